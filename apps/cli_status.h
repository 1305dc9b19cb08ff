// How the programs end on a command line that CLI11 did not take: help and version
// on standard output with status 0, usage errors on standard error with status 2.
#pragma once

#include <CLI/CLI.hpp>

inline int cli_exit_status(const CLI::App& app, const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
}
