// What the reduction of true-colour images costs and how close it comes: fli encode
// on 12 true-colour frames of 320x200 (gradients with moving shaded discs), with its
// defaults and each palette option, against ffmpeg's two passes (palettegen, then
// paletteuse without dithering; one palette for all, or one per frame).
//   bench_fli_colour [--runs N] [--frames DIR] [--still] [OPTIONS...]
// Each OPTIONS argument is one set of fli encode options ("" is the defaults); with
// none, the defaults and every palette option. --frames keeps the frames there;
// --still keeps the background still, so that only the discs move.
// CPU time is user + system time of the processes and all their threads (the median
// of N runs, default 3); quality is PSNR against the source per frame, PSNR against
// ffmpeg's frame, and the largest RMS error of any 8x8 block.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/apps/process_cost.h"
#include "host/files/png_writer.h"
#include "tests/support/colour_clip.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
constexpr int kFrames = 12;
constexpr size_t kFrameBytes = test_support::kColourFrameBytes;

using benchsupport::Cost;
constexpr auto run = [](const std::vector<std::string>& argv) { return benchsupport::run_cost(argv); };

// Several commands one after the other as one piece of work; the median of runs.
Cost median_cost(const std::vector<std::vector<std::string>>& commands, int runs) {
    std::vector<Cost> costs;
    for (int r = 0; r < runs; ++r) {
        Cost total{true, 0, 0};
        for (const auto& command : commands) {
            const Cost c = run(command);
            total.ok = total.ok && c.ok;
            total.cpu += c.cpu;
            total.wall += c.wall;
        }
        if (!total.ok) return {};
        costs.push_back(total);
    }
    std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) { return a.cpu < b.cpu; });
    return costs[costs.size() / 2];
}

std::vector<std::string> split(const std::string& words) {
    std::istringstream in(words);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The first kFrames frames of an RGB24 file, or none when it holds fewer.
std::vector<Bytes> read_frames(const fs::path& path) {
    const Bytes all = test_support::read_bytes(path);
    if (all.size() < kFrameBytes * kFrames) return {};
    std::vector<Bytes> frames;
    for (int n = 0; n < kFrames; ++n)
        frames.emplace_back(all.begin() + long(n * kFrameBytes), all.begin() + long((n + 1) * kFrameBytes));
    return frames;
}

struct Quality {
    std::vector<double> psnr, block;  // per frame, against the source
};

Quality measure(const std::vector<Bytes>& source, const std::vector<Bytes>& frames) {
    Quality q;
    for (int n = 0; n < kFrames; ++n) {
        q.psnr.push_back(test_support::psnr(source[n].data(), frames[n].data(), kFrameBytes));
        q.block.push_back(test_support::worst_block(source[n].data(), frames[n].data()));
    }
    return q;
}

struct Reference {
    const char* name;
    Cost cost;
    std::vector<Bytes> frames;
    Quality quality;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    fs::path keep;
    std::vector<std::string> option_sets;
    bool options_given = false;
    bool still = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--still") {
            still = true;
        } else if (a == "--frames" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            option_sets.push_back(a);
            options_given = true;
        }
    }
    if (!options_given)
        option_sets = {"", "--palette global", "--palette per-frame", "--dither", "--palette global --dither",
                       "--palette per-frame --dither"};

    const fs::path dir = fs::temp_directory_path() / ("bench_fli_colour_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path frames_dir = keep.empty() ? dir : keep;
    fs::create_directories(frames_dir);
    std::vector<Bytes> source;
    std::vector<std::string> pngs;
    for (int n = 0; n < kFrames; ++n) {
        source.push_back(test_support::colour_frame(n, still));
        char name[32];
        std::snprintf(name, sizeof name, "frame%02d.png", n);
        pngs.push_back((frames_dir / name).string());
        if (!host::write_rgb_png(pngs.back(), 320, 200, source.back())) {
            std::fprintf(stderr, "bench_fli_colour: cannot write %s\n", pngs.back().c_str());
            return 1;
        }
    }
    const std::string pattern = (frames_dir / "frame%02d.png").string();

    // ffmpeg's two passes, when it is there.
    const std::vector<std::string> ff = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> v = ff;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // Global and per frame, without dithering and with Floyd-Steinberg's (for --dither).
    Reference refs[4] = {{"ffmpeg global", {}, {}, {}},
                         {"ffmpeg per-frame", {}, {}, {}},
                         {"ffmpeg global, dithered", {}, {}, {}},
                         {"ffmpeg per-frame, dithered", {}, {}, {}}};
    bool have_ffmpeg = true;
    for (int k = 0; k < 4; ++k) {
        const bool single = k % 2 == 1;
        const std::string palette = (dir / (single ? "palette%02d.png" : "palette.png")).string();
        const std::string out = (dir / "reference.rgb").string();
        const std::string use = std::string("paletteuse=") + (single ? "new=1:" : "") +
                                (k >= 2 ? "dither=floyd_steinberg" : "dither=none");
        refs[k].cost = median_cost(
            {with({"-i", pattern, "-vf", single ? "palettegen=stats_mode=single" : "palettegen", palette}),
             with({"-i", pattern, "-i", palette, "-lavfi", use, "-f", "rawvideo", "-pix_fmt", "rgb24", out})},
            runs);
        refs[k].frames = read_frames(out);
        have_ffmpeg = have_ffmpeg && refs[k].cost.ok && !refs[k].frames.empty();
        if (have_ffmpeg) refs[k].quality = measure(source, refs[k].frames);
    }

    std::printf("fli encode on %d true-colour frames of 320x200 (%s gradients, moving shaded discs)\n", kFrames,
                still ? "still" : "moving");
    std::printf("CPU: user + system seconds of all processes and threads, median of %d runs\n", runs);
    std::printf("PSNR in dB against the source; 'vs ref': against ffmpeg's frame; worst 8x8: largest RMS error\n");
    std::printf("of any 8x8 block, in 8-bit steps. The reference of an option set is ffmpeg in its palette\n");
    std::printf("mode, dithered for --dither (the defaults': the mode of the set which writes the same file;\n");
    std::printf("else ffmpeg's better frame of the two, and the cheaper time). Size: against the first set's.\n\n");
    if (have_ffmpeg) {
        for (const Reference& r : refs) {
            const auto [lo, hi] = std::minmax_element(r.quality.psnr.begin(), r.quality.psnr.end());
            std::printf("%-30s CPU %5.2f s  wall %6.2f s  PSNR %5.2f..%5.2f  worst 8x8 %5.1f\n", r.name, r.cost.cpu,
                        r.cost.wall, *lo, *hi, *std::max_element(r.quality.block.begin(), r.quality.block.end()));
        }
    } else {
        std::printf("(no ffmpeg: no reference)\n");
    }

    const std::string fli_out = (dir / "out.fli").string(), fli_raw = (dir / "out.rgb").string();
    struct Row {
        std::string set, label;
        Cost cost;
        Bytes file;
        Quality quality;
        std::vector<Bytes> frames;
    };
    std::vector<Row> rows;
    int status = 0;
    for (const std::string& set : option_sets) {
        std::vector<std::string> command = {FLI_PATH, "encode", "-y", fli_out};
        command.insert(command.end(), pngs.begin(), pngs.end());
        const std::vector<std::string> extra = split(set);
        command.insert(command.end(), extra.begin(), extra.end());
        Row row{set, set.empty() ? "(defaults)" : set, median_cost({command}, runs), {}, {}, {}};
        if (!row.cost.ok || !run({FLI_PATH, "frames", "-y", fli_out, "--raw", fli_raw}).ok) {
            std::printf("%-30s failed\n", row.label.c_str());
            status = 1;
            continue;
        }
        row.file = test_support::read_bytes(fli_out);
        row.frames = read_frames(fli_raw);
        row.quality = measure(source, row.frames);
        rows.push_back(std::move(row));
    }
    // An option set's palette mode: the one it names, or that of a set which names one
    // and writes the same file (so the defaults find theirs).
    auto named_mode = [](const std::string& set) {
        return set.find("global") != std::string::npos ? 0 : set.find("per-frame") != std::string::npos ? 1 : -1;
    };
    auto mode_of = [&](const Row& row) {
        if (const int mode = named_mode(row.set); mode >= 0) return mode;
        for (const Row& other : rows) {
            if (other.file == row.file && named_mode(other.set) >= 0) return named_mode(other.set);
        }
        return -1;
    };
    std::printf("\n%-30s %6s %6s %7s %9s %6s %13s %8s %8s %13s\n", "fli encode options", "CPU s", "wall s", "CPU",
                "bytes", "size", "PSNR min..max", "vs ref", "frames", "worst 8x8");
    std::printf("%-30s %6s %6s %7s %9s %6s %13s %8s %8s %13s\n", "", "", "", "/ ref", "", "/ 1st", "", "min dB",
                ">= ref", "ours (ref)");
    for (const Row& row : rows) {
        const Quality& q = row.quality;
        const auto [lo, hi] = std::minmax_element(q.psnr.begin(), q.psnr.end());
        const double block = *std::max_element(q.block.begin(), q.block.end());
        char range[32];
        std::snprintf(range, sizeof range, "%5.2f..%5.2f", *lo, *hi);
        const double size_ratio = double(row.file.size()) / double(rows.front().file.size());
        if (!have_ffmpeg) {
            std::printf("%-30s %6.2f %6.2f %7s %9zu %5.2fx %13s %8s %8s %6.1f\n", row.label.c_str(), row.cost.cpu,
                        row.cost.wall, "-", row.file.size(), size_ratio, range, "-", "-", block);
            continue;
        }
        // The reference frame by frame: its palette mode's, or else the better of both
        // for quality and the cheaper for time.
        const int dithered = row.set.find("--dither") != std::string::npos ? 2 : 0;
        const int mode = mode_of(row);
        const Reference& g = refs[dithered], &f = refs[dithered + 1];
        const double ref_cpu = mode >= 0 ? refs[dithered + mode].cost.cpu : std::min(g.cost.cpu, f.cost.cpu);
        int at_or_above = 0;
        double against = 99, ref_block = 0;
        for (int n = 0; n < kFrames; ++n) {
            const Reference& r = mode >= 0 ? refs[dithered + mode] : g.quality.psnr[n] > f.quality.psnr[n] ? g : f;
            at_or_above += q.psnr[n] >= r.quality.psnr[n];
            against = std::min(against, test_support::psnr(r.frames[n].data(), row.frames[n].data(), kFrameBytes));
            ref_block = std::max(ref_block, r.quality.block[n]);
        }
        std::printf("%-30s %6.2f %6.2f %6.2fx %9zu %5.2fx %13s %8.2f %5d/%-2d %6.1f (%4.1f)\n", row.label.c_str(),
                    row.cost.cpu, row.cost.wall, row.cost.cpu / ref_cpu, row.file.size(), size_ratio, range, against,
                    at_or_above, kFrames, block, ref_block);
    }

    if (have_ffmpeg) {
        std::printf("\nPSNR per frame (dB)\n%-30s", "");
        for (int n = 0; n < kFrames; ++n) std::printf(" %5d", n + 1);
        std::printf("\n");
        auto row = [](const std::string& label, const std::vector<double>& v) {
            std::printf("%-30s", label.c_str());
            for (double x : v) std::printf(" %5.2f", x);
            std::printf("\n");
        };
        for (const Reference& r : refs) row(r.name, r.quality.psnr);
        for (const Row& r : rows) row(r.label, r.quality.psnr);
        std::printf("\nworst 8x8 per frame\n");
        for (const Reference& r : refs) row(r.name, r.quality.block);
        for (const Row& r : rows) row(r.label, r.quality.block);
    }
    fs::remove_all(dir);
    return status;
}
