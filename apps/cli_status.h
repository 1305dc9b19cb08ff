// How the programs end. Help and version go to standard output with status 0;
// a usage mistake (a command line that CLI11 did not take, or options that exclude
// each other) to standard error with status 2; a failure, said on standard error,
// with status 1.
#pragma once

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

inline int cli_exit_status(const CLI::App& app, const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kExitUsage;
}

// Runs a program's body: what escapes it (memory that ran out, a fault of the host
// library) is a failure that is said, not a crash.
template <typename Body>
int run_program(const char* program, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << '\n';
        return kExitFailure;
    }
}
