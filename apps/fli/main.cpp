// fli: a tool for FLI animations, built on the animation library running on a
// virtual PC.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include "apps/cli_status.h"
#include "apps/fli/commands.h"
#include "apps/kolbrand_version.h"

namespace {

// --help-all: each command under a heading of its own, its usage line, what it
// does, then its arguments and options (the help flags, which every command has,
// left out), so that the man page made from it has a section for each command.
class AllCommands : public CLI::Formatter {
public:
    std::string make_expanded(const CLI::App* sub) const override {
        std::string usage = make_usage(sub, "fli " + sub->get_name());
        usage = usage.substr(usage.find(':') + 2);
        if (!usage.empty() && usage.back() == '\n') usage.pop_back();
        std::string out = "\nCommand " + usage + ":\n  " + sub->get_description() + "\n\n";
        const std::string items = make_positionals(sub) + make_groups(sub, CLI::AppFormatMode::Normal);
        std::size_t start = 0;
        while (start < items.size()) {
            const std::size_t end = std::min(items.find('\n', start), items.size());
            const std::string line = items.substr(start, end - start);
            start = end + 1;
            const bool label = !line.empty() && line.back() == ':' && line.front() != ' ';
            const bool help = line.find("--help") != std::string::npos;
            if (!line.empty() && !label && !help) out += line + '\n';
        }
        return out;
    }
};

// The commands, as a list for a message: "info, frames, play, encode or convert".
std::string command_list(const CLI::App& app) {
    const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
    std::string list;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
    }
    return list;
}

// The first word that is not an option, when it names no command: what CLI11 would
// only call a missing command.
std::string unknown_command(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.starts_with('-')) continue;
        const auto named = app.get_subcommands([&](const CLI::App* c) { return c->check_name(word); });
        return named.empty() ? word : std::string();
    }
    return {};
}

int launch(int argc, char** argv) {
    CLI::App app{"Inspect, play, make and convert FLI animations (320x200, 256 colours); read FLC and FLI files of any size.", "fli"};
    app.set_version_flag("--version", version_line("fli"));
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");
    app.formatter(std::make_shared<AllCommands>());
    app.require_subcommand(1);

    // --- the commands, registered here
    add_info_command(app);
    add_frames_command(app);
    add_play_command(app);
    add_encode_command(app);
    add_convert_command(app);
    // --- end of the commands

    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();  // a command failed and has said why
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != 0) {
            if (const std::string word = unknown_command(app, argc, argv); !word.empty()) {
                return usage_mistake(app, "unknown command '" + word + "': the commands are " + command_list(app));
            }
            if (app.get_subcommands().empty() && unknown_option(app, argc, argv).empty()) {
                return usage_mistake(app, "a command is needed: " + command_list(app));
            }
        }
        return cli_exit_status(app, e, argc, argv);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_program("fli", [&] { return launch(argc, argv); });
}
