// How fast the YM3812 model renders the reference register logs, against the OPL3
// core of Debian's libadplug (Nuked OPL3 1.7.4, run as an OPL2 at 49,716 Hz) on the
// same writes at the same samples, in turns, so that both see the same load.
//
//   bench_opl2 [ROUNDS]
// Prints each core's CPU time for all the logs, and the ratio (median of rounds).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/cpu_time.h"
#include "opl2/register_log.h"
#include "opl2/ym3812.h"

#ifdef KOLBRAND_BENCH_PACKAGED_CORE
extern "C" {
#include <adplug/nukedopl.h>
}
#endif

namespace {

using benchsupport::thread_cpu_seconds;

std::vector<opl2::RegisterLog> read_logs(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<opl2::RegisterLog> logs;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        opl2::ParsedLog parsed = opl2::parse_register_log(text, uint64_t{1} << 26);
        if (!parsed.ok()) {
            std::fprintf(stderr, "bench_opl2: %s: %s\n", file.c_str(), parsed.error.c_str());
            continue;
        }
        logs.push_back(std::move(parsed.log));
    }
    return logs;
}

// Every core renders in blocks as the card's mixer hands them out, split at the
// writes; a checksum keeps the work.
constexpr std::size_t kBlock = 512;

double time_model(const std::vector<opl2::RegisterLog>& logs, int64_t& checksum) {
    const double t0 = thread_cpu_seconds();
    std::vector<int16_t> block(kBlock);
    for (const opl2::RegisterLog& log : logs) {
        opl2::Ym3812 chip;
        opl2::LogPlayer player(log, chip);
        while (player.position() < log.length) {
            const auto n = static_cast<std::size_t>(std::min<uint64_t>(kBlock, log.length - player.position()));
            player.render(std::span(block).first(n));
            checksum += block[n - 1];
        }
    }
    return thread_cpu_seconds() - t0;
}

#ifdef KOLBRAND_BENCH_PACKAGED_CORE
double time_packaged(const std::vector<opl2::RegisterLog>& logs, int64_t& checksum) {
    const double t0 = thread_cpu_seconds();
    std::vector<int16_t> block(kBlock);
    for (const opl2::RegisterLog& log : logs) {
        opl3_chip chip{};
        OPL3_Reset(&chip, opl2::kSampleHz);
        std::size_t next = 0;
        for (uint64_t at = 0; at < log.length;) {
            while (next < log.writes.size() && log.writes[next].sample <= at) {
                OPL3_WriteReg(&chip, log.writes[next].reg, log.writes[next].value);
                ++next;
            }
            uint64_t end = std::min<uint64_t>(log.length, at + kBlock);
            if (next < log.writes.size()) end = std::min(end, log.writes[next].sample);
            for (; at < end; ++at) {
                Bit16s frame[2];
                OPL3_Generate(&chip, frame);
                // The left channel: the right one lags it by a sample.
                block[at % kBlock] = frame[0];
            }
            checksum += block[(end - 1) % kBlock];
        }
    }
    return thread_cpu_seconds() - t0;
}
#endif

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<opl2::RegisterLog> logs = read_logs(OPL2_FIXTURES);
    uint64_t samples = 0;
    for (const auto& log : logs) samples += log.length;
    if (logs.empty() || samples == 0) {
        std::fprintf(stderr, "bench_opl2: no register logs in %s\n", OPL2_FIXTURES);
        return 1;
    }
    const double audio = static_cast<double>(samples) / opl2::kSampleHz;
    std::printf("%zu register logs, %.1f s of audio at 49,716 Hz, %d rounds\n", logs.size(), audio, rounds);
    int64_t checksum = 0;
    std::vector<double> model, packaged, ratios;
    for (int r = 0; r < rounds; ++r) {
        model.push_back(time_model(logs, checksum));
#ifdef KOLBRAND_BENCH_PACKAGED_CORE
        packaged.push_back(time_packaged(logs, checksum));
        ratios.push_back(packaged.back() / model.back());
#endif
    }
    const double best_model = *std::min_element(model.begin(), model.end());
    std::printf("  the YM3812 model (opl2/):              %6.3f s of CPU, %6.0f x real time (best round)\n", best_model,
                audio / best_model);
    if (packaged.empty()) {
        std::printf("  the packaged core (libadplug's Nuked OPL3) is not in this build: no ratio\n");
    } else {
        const double best_packaged = *std::min_element(packaged.begin(), packaged.end());
        std::printf("  Nuked OPL3 1.7.4 (Debian's libadplug): %6.3f s of CPU, %6.0f x real time (best round)\n",
                    best_packaged, audio / best_packaged);
        std::printf("  the model is %.2f x as fast (median of the rounds' ratios; at least 2 wanted)\n", median(ratios));
    }
    if (checksum == 1) std::puts("");  // keeps the work
    return 0;
}
