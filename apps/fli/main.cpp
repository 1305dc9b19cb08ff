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
        return cli_exit_status(app, e, argc, argv);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_program("fli", [&] { return launch(argc, argv); });
}
