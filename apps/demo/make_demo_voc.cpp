// Writes the demo's voice: espeak-ng speaks the greeting into a WAV file, which is
// resampled to the rate the card plays for time constant 166 (1,000,000 / 90 Hz),
// turned into 8-bit unsigned samples and stored twice: as 8-bit PCM and as the
// card's 4-bit ADPCM.
//
//   make_demo_voc ESPEAK PCM.voc ADPCM.voc
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/little_endian.h"

#include "apps/demo/voc_writer.h"

extern char** environ;

namespace {

constexpr const char* kGreeting = "The Vennstrom presents... Kolbrand Tessari.";
constexpr uint32_t kRateHz = 11'111;  // time constant 166: a 90 us sample period

struct Wave {
    uint32_t rate = 0;
    std::vector<double> samples;  // -1..1
};

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A RIFF WAVE file of 16-bit PCM, any channel count (mixed down to one).
Wave parse_wav(const std::vector<uint8_t>& b) {
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        throw std::runtime_error("espeak-ng gave no WAVE file");
    Wave wave;
    uint32_t channels = 0, bits = 0;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at),
                             b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::size_t length = std::min<std::size_t>(base::load_le32(b.data() + at + 4), b.size() - at - 8);
        const std::size_t body = at + 8;
        if (id == "fmt " && length >= 16) {
            if (base::load_le16(b.data() + body) != 1) throw std::runtime_error("WAVE data is not PCM");
            channels = base::load_le16(b.data() + body + 2);
            wave.rate = base::load_le32(b.data() + body + 4);
            bits = base::load_le16(b.data() + body + 14);
        } else if (id == "data") {
            if (channels == 0 || bits != 16 || wave.rate == 0)
                throw std::runtime_error("WAVE data is not 16-bit PCM");
            const std::size_t frame = 2u * channels;
            for (std::size_t f = body; f + frame <= body + length; f += frame) {
                double sum = 0;
                for (std::size_t c = 0; c < channels; ++c)
                    sum += static_cast<int16_t>(base::load_le16(b.data() + f + 2 * c)) / 32768.0;
                wave.samples.push_back(sum / channels);
            }
            return wave;
        }
        at = body + length + (length & 1);
    }
    throw std::runtime_error("WAVE file without data");
}

// Band-limited resampling at the exact ratio out_num / (out_den * in_rate): output
// sample n lies at input position n * in_rate * out_den / out_num, kept as an
// integer and a remainder. Windowed-sinc kernel, cut off just below the lower
// Nyquist rate, each tap set normalised to unity gain.
std::vector<double> resample(const std::vector<double>& in, uint32_t in_rate, uint64_t out_num,
                             uint64_t out_den) {
    const double ratio = static_cast<double>(out_num) / (static_cast<double>(out_den) * in_rate);
    const double cutoff = 0.46 * std::min(1.0, ratio);  // cycles per input sample
    const int half = static_cast<int>(std::ceil(12.0 / cutoff));
    const uint64_t step_num = uint64_t{in_rate} * out_den;  // input samples per output, times out_num
    const uint64_t count = in.size() * out_num / step_num;
    std::vector<double> out;
    out.reserve(count);
    for (uint64_t n = 0; n < count; ++n) {
        const uint64_t pos = n * step_num;
        const int64_t centre = static_cast<int64_t>(pos / out_num);
        const double frac = static_cast<double>(pos % out_num) / static_cast<double>(out_num);
        double sum = 0, weight = 0;
        for (int k = -half + 1; k <= half; ++k) {
            const double u = k - frac;
            const double x = 2 * cutoff * u;
            const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = std::abs(u) >= half ? 0.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * u / half);
            const double h = sinc * window;
            const int64_t i = centre + k;
            if (i >= 0 && i < static_cast<int64_t>(in.size())) sum += h * in[static_cast<std::size_t>(i)];
            weight += h;
        }
        out.push_back(sum / weight);
    }
    return out;
}

// Peak at 0.9 of full scale, rounded to unsigned 8-bit around 0x80.
std::vector<uint8_t> to_unsigned8(const std::vector<double>& in) {
    double peak = 1e-9;
    for (double v : in) peak = std::max(peak, std::abs(v));
    const double gain = 0.9 / peak;
    std::vector<uint8_t> out;
    out.reserve(in.size());
    for (double v : in)
        out.push_back(static_cast<uint8_t>(std::clamp(std::lround(128.0 + 127.0 * gain * v), 0L, 255L)));
    return out;
}

// espeak-ng with a fixed voice, speed and pitch; the WAV file it writes.
std::vector<uint8_t> speak(const std::string& espeak) {
    std::string temp = (std::filesystem::temp_directory_path() / "kolbrand-voice-XXXXXX.wav").string();
    const int fd = mkstemps(temp.data(), 4);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    close(fd);
    // The default amplitude: louder settings come near clipping inside espeak-ng,
    // and the level is set afterwards anyway.
    std::vector<std::string> args{espeak, "-v", "en-gb", "-s", "130", "-p", "35", "-g", "4",
                                  "-w", temp, kGreeting};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, espeak.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::filesystem::remove(temp);
        throw std::runtime_error("cannot run " + espeak);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    std::optional<std::vector<uint8_t>> wav;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) wav = read_file(temp);
    std::filesystem::remove(temp);
    if (!wav) throw std::runtime_error(espeak + " failed");
    return *wav;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || argv[1][0] == '-') {
        std::fputs("usage: make_demo_voc ESPEAK PCM.voc ADPCM.voc\n", stderr);
        return 2;
    }
    try {
        const Wave wave = parse_wav(speak(argv[1]));
        const uint8_t tc = demo::voc_time_constant(kRateHz);
        // The card's real rate for tc, 1,000,000 / (256 - tc), as an exact fraction.
        const std::vector<uint8_t> samples =
            to_unsigned8(resample(wave.samples, wave.rate, 1'000'000, 256u - tc));
        write_file(argv[2], demo::voc_file(samples, tc, pc::voc::kPackPcm8));
        write_file(argv[3], demo::voc_file(demo::adpcm4_encode(samples), tc, pc::voc::kPackAdpcm4));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo_voc: %s\n", e.what());
        return 1;
    }
    return 0;
}
