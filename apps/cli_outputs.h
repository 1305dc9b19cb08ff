// What every program that writes files takes alike: -y to replace outputs that are
// there already (without it they are refused, as ffmpeg refuses them without a
// terminal), and -q for no progress line and no closing summary.
#pragma once

#include <CLI/CLI.hpp>

#include "host/files/new_file.h"

inline void add_yes_flag(CLI::App& app, bool& yes) {
    app.add_flag("-y,--yes", yes,
                 "Replace outputs that are there already (without it, one that is there is refused, with status 1)");
}

inline void add_quiet_flag(CLI::App& app, bool& quiet) {
    app.add_flag("-q,--quiet", quiet, "No progress line and no closing summary; errors are still said");
}

inline host::NewFile::Existing existing_outputs(bool yes) {
    return yes ? host::NewFile::Existing::replaced : host::NewFile::Existing::refused;
}
