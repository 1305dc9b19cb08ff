// fli: a tool for FLI animations, built on the animation library running on a
// virtual PC.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "apps/cli_status.h"
#include "apps/fli/commands.h"
#include "apps/help/help_formatter.h"
#include "apps/kolbrand_version.h"

namespace {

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
    app.formatter(std::make_shared<HelpFormatter>());
    app.require_subcommand(1);

    // --- the commands, registered here
    add_info_command(app);
    add_frames_command(app);
    add_play_command(app);
    add_encode_command(app);
    add_convert_command(app);
    // --- end of the commands
    // After the commands, which would each take it too: it is the whole tool's.
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");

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
