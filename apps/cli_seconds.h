// --max-seconds S, as kolbrand and sbplay take it: seconds of machine time, a
// finite number from a millisecond to a billion seconds (31 years).
#pragma once

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

inline CLI::Validator machine_seconds() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double s = std::strtod(text.c_str(), &end);
            const bool number = !text.empty() && end == text.c_str() + text.size() && std::isfinite(s);
            if (number && s >= 0.001 && s <= 1e9) return {};
            return "S must be a number of seconds from 0.001 to 1000000000, not " + text;
        },
        "S");
}
