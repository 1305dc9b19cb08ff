// opl2-render LOG OUT.s16: renders an "opl2 register log v1" on the project's
// YM3812 to raw signed 16-bit little-endian mono samples at the chip's 49,716 Hz,
// a write stamped n applied before sample n; --dac passes them through the
// YM3014B as the card does.
#include <CLI/CLI.hpp>

#include <bit>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "apps/cli_status.h"
#include "apps/kolbrand_version.h"
#include "host/files/output_file.h"
#include "opl2/register_log.h"
#include "opl2/ym3014b.h"
#include "opl2/ym3812.h"
#include "pc/dos/dos_host_names.h"

namespace {

static_assert(std::endian::native == std::endian::little, "the samples go out as they are in memory");

// The longest log taken: an hour of samples, and its text.
constexpr uint64_t kMostSamples = uint64_t{opl2::kSampleHz} * 3600;
// The shift gives 67,108,864 bytes, which is 64 MiB; the error message below shifts the same value
// back to print it.
constexpr std::streamsize kMostLogBytes = 64 << 20;

// Checks everything about the input before it touches the output: arguments, name clash, log size,
// then log syntax. Each failure prints one line to stderr and returns at once.
int launch(int argc, char** argv) {
    CLI::App app{"Renders an opl2 register log on the project's YM3812 to raw 16-bit samples\n"
                 "(signed, little-endian, mono, 49,716 Hz), as the chip puts them out.",
                 "opl2-render"};
    std::string log_path;
    std::string out_path;
    bool dac = false;
    app.add_option("LOG", log_path, "The register log (text, \"# opl2 register log v1, rate 49716\")")->required();
    app.add_option("OUT", out_path, "The samples (.s16)")->required();
    app.add_flag("--dac", dac, "Through the YM3014B DAC, as the card plays them (off: the chip's own values)");
    app.set_version_flag("--version", version_line("opl2-render"));
    try {
        // CLI11 also throws for --help and --version, so the handler serves plain requests for
        // information as well as bad arguments.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli_exit_status(app, e);
    }
    if (pc::same_host_file(out_path, log_path)) {
        std::cerr << "opl2-render: " << out_path << ": the output would overwrite " << log_path << '\n';
        return kExitFailure;
    }

    std::ifstream in(log_path, std::ios::binary);
    if (!in) {
        std::cerr << "opl2-render: cannot open " << log_path << '\n';
        return kExitFailure;
    }
    std::string text;
    // One byte over the limit is asked for, so that a log of exactly 67,108,864 bytes passes while
    // one byte more shows up as too long.
    text.resize(static_cast<std::size_t>(kMostLogBytes) + 1);
    in.read(text.data(), kMostLogBytes + 1);
    // A log shorter than the buffer sets eofbit and failbit, which is the normal case; only badbit
    // means a real read error.
    if (in.bad()) {
        std::cerr << "opl2-render: cannot read " << log_path << '\n';
        return kExitFailure;
    }
    // Cuts off the zero fill behind the bytes read, so the parser sees the log's text alone.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > static_cast<std::size_t>(kMostLogBytes)) {
        std::cerr << "opl2-render: " << log_path << ": more than " << (kMostLogBytes >> 20) << " MiB of log\n";
        return kExitFailure;
    }
    const opl2::ParsedLog parsed = opl2::parse_register_log(text, kMostSamples);
    if (!parsed.ok()) {
        std::cerr << "opl2-render: " << log_path << ": " << parsed.error << '\n';
        return kExitFailure;
    }

    // Opened only once the log has parsed, so a bad log never gets as far as the output path.
    host::OutputFile out;
    if (!out.open(out_path)) {
        std::cerr << "opl2-render: cannot write " << out.error().text() << '\n';
        return kExitFailure;
    }
    opl2::Ym3812 chip;
    opl2::LogPlayer player(parsed.log, chip);
    std::vector<int16_t> block(4096);
    // The loop relies on render() moving position() forward. A log of 10,000 samples goes out in
    // blocks of 4096, 4096 and 1808; one of length 0 writes no block.
    while (player.position() < parsed.log.length && out.ok()) {
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(block.size(), parsed.log.length - player.position()));
        const std::span<int16_t> samples(block.data(), n);
        player.render(samples);
        if (dac) opl2::ym3014b(samples);
        out.write({reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()});
    }
    // The loop also ends when a write fails but says nothing about it, so this is where such a
    // failure gets reported.
    if (!out.close()) {
        std::cerr << "opl2-render: cannot write " << out.error().text() << '\n';
        return kExitFailure;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_program("opl2-render", [&] { return launch(argc, argv); });
}
