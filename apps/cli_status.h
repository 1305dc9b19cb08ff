// How the programs end. Help and version go to standard output with status 0;
// a usage mistake (a command line that CLI11 did not take, or options that exclude
// each other) to standard error with status 2; a failure, said on standard error,
// with status 1.
#pragma once

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "host/interruption.h"

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

inline int cli_exit_status(const CLI::App& app, const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kExitUsage;
}

// Whether standard output has taken all that was written to it; else why not.
inline std::string standard_output_problem() {
    errno = 0;
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout) && std::cout.good()) return {};
    return errno != 0 ? std::strerror(errno) : "a write failed";
}

// Runs a program's body: what escapes it (memory that ran out, a fault of the host
// library) is a failure that is said, not a crash, and so is standard output that
// did not take what the program wrote. A signal that ends it leaves nothing half
// made (host/interruption.h).
template <typename Body>
int run_program(const char* program, Body&& body) {
    host::end_on_signals(program);
    int status = kExitFailure;
    try {
        status = body();
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << '\n';
    }
    if (const std::string problem = standard_output_problem(); !problem.empty()) {
        std::cerr << program << ": standard output: " << problem << '\n';
        if (status == 0) status = kExitFailure;
    }
    return status;
}
