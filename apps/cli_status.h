// How the programs end. Help and version go to standard output with status 0;
// a usage mistake (a command line that CLI11 did not take, or options that exclude
// each other) to standard error with status 2; a failure, said on standard error,
// with status 1.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "apps/standard_output.h"
#include "host/system/interruption.h"

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A word of the command line that looks like an option but is none of app's or its
// commands' ("-dash.fli"), when there is one: said as such, it tells the user that a
// file whose name starts with '-' goes after "--", where CLI11 would only say that a
// file is missing.
inline std::string unknown_option(const CLI::App& app, int argc, char** argv) {
    std::vector<const CLI::App*> apps = app.get_subcommands([](const CLI::App*) { return true; });
    apps.push_back(&app);
    const auto known = [&](const std::string& name) {
        for (const CLI::App* a : apps) {
            if (a->get_option_no_throw(name) != nullptr) return true;
        }
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;
        if (word.size() < 2 || word[0] != '-') continue;
        char* end = nullptr;
        std::strtod(word.c_str(), &end);
        if (*end == '\0') continue;  // a negative number, an option's value
        const std::string name = word.substr(0, word.find('='));
        // "-abc" may be short flags run together.
        if (!known(name) && !(name[1] != '-' && known(name.substr(0, 2)))) return word;
    }
    return {};
}

// A mistake on the command line, said after the program's name, and the status for it.
inline int usage_mistake(const CLI::App& app, const std::string& what) {
    std::cerr << app.get_name() << ": " << what << "\nRun with --help for more information.\n";
    return kExitUsage;
}

inline int cli_exit_status(const CLI::App& app, const CLI::ParseError& e, int argc = 0, char** argv = nullptr) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    if (argv != nullptr) {
        if (const std::string word = unknown_option(app, argc, argv); !word.empty()) {
            return usage_mistake(app, "unknown option " + word + " (a file whose name starts with - goes after --)");
        }
    }
    return usage_mistake(app, e.what());
}

// Whether standard output has taken all that was written to it; else why not.
inline std::string standard_output_problem() {
    std::cout.flush();
    if (StandardOutput* out = StandardOutput::installed()) return out->problem();
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? std::string() : "a write failed";
}

// Runs a program's body: what escapes it (memory that ran out, a fault of the host
// library) is a failure that is said, not a crash, and so is standard output that
// did not take what the program wrote. A signal that ends it leaves nothing half
// made (host/interruption.h).
template <typename Body>
int run_program(const char* program, Body&& body) {
    host::end_on_signals(program);
    StandardOutput output;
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
