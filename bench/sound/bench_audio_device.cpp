// The device path against the wall clock, which the tests leave alone: a real-time
// machine plays a 500 Hz voice for two seconds into SDL's file-writing driver (or
// the default device with --device), and this prints the rate the device took the
// sound at, the pitch of what it was given, the delay from the card to the device,
// and the underruns and drops. SDL's file driver sleeps a buffer's time after each
// buffer it writes, so it takes the sound some percent slower than its rate: the
// feed lets the excess go in small drops, each a few milliseconds, and the pitch
// of what is left is that much high.
//
//   bench_audio_device [--device]
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/audio/audio_out.h"
#include "host/audio/audio_out_feed.h"
#include "pc/card/sound_blaster.h"
#include "pc/core/machine.h"

namespace {

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Rising zero crossings per second over what is louder than a threshold.
double pitch(const std::vector<int16_t>& s, std::size_t from, int rate) {
    std::size_t first = 0, last = 0, count = 0;
    for (std::size_t i = from + 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    return count < 2 ? 0 : static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

}  // namespace

int main(int argc, char** argv) {
    const bool device = argc == 2 && std::strcmp(argv[1], "--device") == 0;
    if (argc > 2 || (argc == 2 && !device)) {
        std::fprintf(stderr, "usage: bench_audio_device [--device]\n");
        return 2;
    }
    const auto file = std::filesystem::temp_directory_path() / ("kb_bench_audio_device_" + std::to_string(::getpid()) + ".raw");
    if (!device) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    constexpr double kSeconds = 2.0;
    std::shared_ptr<const host::DeviceFeed> feed;
    double opened = 0, submitted = 0, ended = 0;
    uint64_t underruns = 0, dropped = 0;
    {
        pc::MachineConfig config;
        config.time_base = pc::TimeBase::Real;
        config.console_out = [](std::string_view) {};
        pc::Machine m(config);
        pc::MachineScope scope(m);
        std::ostringstream notices;
        opened = wall_seconds();
        auto out = host::open_audio_out(m, notices, "bench_audio_device");
        feed = out->feed();
        if (!feed) {
            std::fprintf(stderr, "%s", notices.str().c_str());
            return 1;
        }
        m.wait(pc::cycles_from_ms(100));
        std::vector<int16_t> voice(static_cast<std::size_t>(8000 * kSeconds));
        for (std::size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 500 * i / 8000.0));
        m.port_out8(0x22C, 0xD1);
        submitted = wall_seconds();
        pc::sound_blaster(m)->voice_submit(m.now(), pc::SampleRate{8000, 1}, voice);
        m.wait(pc::cycles_from_ms(static_cast<uint64_t>(kSeconds * 1000) + 100));
        ended = wall_seconds();
        underruns = out->underruns();
        dropped = out->dropped();
    }
    const int rate = feed->rate();
    std::printf("device %d Hz: took %.0f samples a second of the wall clock (%+.2f %%)\n", rate,
                static_cast<double>(feed->played()) / (ended - opened),
                (static_cast<double>(feed->played()) / (ended - opened) / rate - 1) * 100);
    std::printf("feed: latency %.1f ms by its buffers; %llu underruns, %llu card samples dropped\n",
                feed->latency_seconds() * 1000, static_cast<unsigned long long>(underruns),
                static_cast<unsigned long long>(dropped));
    if (!device) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::filesystem::remove(file);
        std::vector<int16_t> s(bytes.size() / 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        // SDL's silence while the device opened paused comes first.
        const std::size_t lead = s.size() > feed->played() ? s.size() - feed->played() : 0;
        std::size_t first = lead;
        while (first < s.size() && std::abs(s[first]) <= 500) ++first;
        if (first == s.size()) {
            std::printf("the voice never reached the device\n");
            return 1;
        }
        const double delay = static_cast<double>(first - lead) / rate - (submitted - opened);
        const double hz = pitch(s, first, rate);
        std::printf("voice: %.2f Hz (%+.2f %%), heard %.1f ms after the card played it\n", hz, (hz / 500 - 1) * 100,
                    delay * 1000);
    }
    return 0;
}
