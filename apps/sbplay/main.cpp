// sbplay: plays a CMF music file or a VOC voice file on the virtual Sound Blaster,
// through the card's own drivers, to the audio device in real time, or to a WAV
// file on virtual time as fast as the host can.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "apps/sbplay/player.h"
#include "host/audio_out.h"
#include "host/front_end.h"
#include "host/wav_writer.h"
#include "pc/dos_host_names.h"
#include "pc/machine.h"
#include "pc/sound_blaster.h"
#include "sound/sound.h"

namespace {

constexpr const char* kVersion = "sbplay 0.1.0";

std::string clock_text(pc::Cycles t) {
    const uint64_t ms = static_cast<uint64_t>(static_cast<pc::uint128_t>(t) * 1000 / pc::kPitHz);
    return fmt::format("{}:{:02}.{:03}", ms / 60'000, ms / 1000 % 60, ms % 1000);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Plays a CMF music file or a VOC voice file on a virtual Sound Blaster,\n"
                 "through the card's drivers, and prints the file's markers as they pass.",
                 "sbplay"};
    std::string file;
    std::string wav;
    std::string vgm;
    std::string irq = "7";
    app.add_option("FILE", file, "The music (.cmf) or voice (.voc) file")->required();
    app.add_option("--wav", wav, "Render to this WAV file (16-bit mono, 49,716 Hz) as fast as possible "
                                 "instead of playing")
        ->type_name("OUT.wav");
    app.add_option("--vgm", vgm, "Also write the OPL2 register writes to this VGM file")->type_name("OUT.vgm");
    app.add_option("--irq", irq, "The card's interrupt line")->check(CLI::IsMember({"2", "3", "5", "7"}));
    app.set_version_flag("--version", kVersion);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }

    // The piece is read while its renderings are written: none may replace it.
    for (const std::string* out : {&wav, &vgm}) {
        if (!out->empty() && pc::same_host_file(*out, file)) {
            std::cerr << "sbplay: " << *out << ": the output would overwrite " << file << '\n';
            return 1;
        }
    }

    // Said before anything else starts (the audio device, say).
    if (std::FILE* probe = std::fopen(file.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        std::cerr << "sbplay: cannot open " << file << ": " << std::strerror(errno) << '\n';
        return 1;
    }

    // Ctrl-C ends the piece early; watched before SDL starts, so that it stays ours.
    host::InterruptWatch interrupts;
    const bool render = !wav.empty();
    pc::MachineConfig config;
    config.time_base = render ? pc::TimeBase::Virtual : pc::TimeBase::Real;
    config.sound.irq = static_cast<uint8_t>(std::stoi(irq));
    config.console_out = [](std::string_view) {};
    pc::Machine machine(config);
    pc::MachineScope scope(machine);
    pc::SoundBlaster& card = *pc::sound_blaster(machine);

    std::optional<host::WavWriter> wav_out;
    std::unique_ptr<host::AudioOut> audio;
    if (render) {
        wav_out.emplace(wav, pc::kOplHz);
        if (!wav_out->ok()) {
            std::cerr << "sbplay: cannot write " << wav << '\n';
            return 1;
        }
        card.mixer().set_tap([&](std::span<const int16_t> block) { wav_out->write(block); });
    } else {
        audio = host::open_audio_out(machine, std::cerr, "sbplay");
    }
    if (!vgm.empty()) card.start_capture();

    const bool progress = isatty(STDERR_FILENO) != 0;
    int64_t shown_seconds = -1;
    sbplay::PlayHooks hooks;
    hooks.on_marker = [](pc::Cycles t, uint16_t value) {
        std::cout << "marker " << value << " at " << clock_text(t) << std::endl;
    };
    hooks.keep_going = [] { return !host::InterruptWatch::interrupted(); };
    hooks.on_progress = [&](pc::Cycles elapsed) {
        if (!progress) return;
        const auto seconds = static_cast<int64_t>(elapsed / pc::kPitHz);
        if (seconds == shown_seconds) return;
        shown_seconds = seconds;
        std::fprintf(stderr, "\r%s %s", render ? "rendering" : "playing", clock_text(elapsed).substr(0, 4).c_str());
        std::fflush(stderr);
    };

    const sbplay::PlayResult result = sbplay::play_file(file, hooks);
    if (progress && shown_seconds >= 0) std::fputs("\r\033[K", stderr);
    if (!result.ok) {
        std::cerr << "sbplay: " << result.error << '\n';
        return 1;
    }
    // The piece played as far as it could; a damaged file still fails the run.
    if (!result.warning.empty()) std::cerr << "sbplay: " << result.warning << '\n';
    // The last notes' release, and on a device what is still on its way out.
    if (!result.interrupted) {
        pc::Cycles tail = sbplay::kTail;
        if (audio) tail += pc::cycles_from_ms(static_cast<uint64_t>(audio->latency_seconds() * 1000) + 20);
        machine.wait(tail);
    }
    machine.flush_devices();
    int status = result.interrupted ? 130 : (result.warning.empty() ? 0 : 1);
    if (!vgm.empty() && !card.capture()->write_vgm(vgm, machine.now())) {
        std::cerr << "sbplay: cannot write " << vgm << '\n';
        status = 1;
    }
    if (wav_out && !wav_out->close()) {
        std::cerr << "sbplay: cannot write " << wav << '\n';
        status = 1;
    }
    return status;
}
