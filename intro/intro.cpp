#include "intro/intro.h"

#include <algorithm>
#include <array>
#include <utility>

#include "anim/display.h"
#include "anim/files.h"
#include "anim/player.h"
#include "intro/music_playing.h"
#include "intro/texts.h"
#include "pc/core/machine.h"
#include "pc/drivers/cmf_format.h"
#include "runtime/c_runtime.h"
#include "sound/sound.h"

namespace cmf = pc::cmf;

namespace {

constexpr uint16_t kNameBufferSize = kLongestName + 1;
constexpr uint16_t kVoiceDiskBuffer = 16;
constexpr uint16_t kMusicPiece = 0x6000;
constexpr uint32_t kLargestMusicFile = 65'536;
constexpr int32_t kTimerInputHz = cmf::kDivisorClockHz;  // what the program divides by

uint32_t delay_counter = 0;

// PORT: the pause's passes from counter on, one addition each. The barrier keeps the
// build from folding them into one sum; the count stays in a register, so a pass is
// an addition, a comparison and a jump. The fuzzers' tracing leaves these alike
// passes out (it can only where the loop is not inlined into traced code).
#if defined(__clang__)
__attribute__((noinline, no_sanitize("coverage")))
#endif
uint32_t count_pause(uint32_t counter) {
    while (counter <= kPauseLastCount) {
        counter = counter + 1;
        asm volatile("" : "+r"(counter));
    }
    return counter;
}

std::string host_text(pc::FarPtr s) { return runtime::read_string(s, kNameBufferSize); }

pc::Memory& memory() { return pc::machine().memory(); }

}  // namespace

namespace {
constexpr pc::StaticBlock kAnimPath{"anim_path", kNameBufferSize};
constexpr pc::StaticBlock kMusicPath{"music_path", kNameBufferSize};
constexpr pc::StaticBlock kVoicePath{"voice_path", kNameBufferSize};
constexpr pc::StaticBlock kMusicImage{"music_image", 4};

void set_music_image(pc::FarPtr p) { memory().write_far(pc::machine().static_block(kMusicImage), p); }
}  // namespace

pc::FarPtr anim_path() { return pc::machine().static_block(kAnimPath); }
pc::FarPtr music_path() { return pc::machine().static_block(kMusicPath); }
pc::FarPtr voice_path() { return pc::machine().static_block(kVoicePath); }
pc::FarPtr music_image() { return memory().read_far(pc::machine().static_block(kMusicImage)); }

uint32_t delay_count() { return delay_counter; }

int intro_main(const std::vector<std::string>& words) {
    std::vector<std::string> line = {"KOLBRAND.EXE"};
    line.insert(line.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : line) argv.push_back(w.data());
    argv.push_back(nullptr);
    return intro_main(static_cast<int>(line.size()), argv.data());
}

int intro_main(int argc, char** argv) {
    delay_counter = 0;
    bool names_fit = argc >= 4;
    for (int i = 1; names_fit && i <= 3; ++i) {
        // PORT: a name longer than its buffer is refused like a missing one.
        names_fit = std::char_traits<char>::length(argv[i]) < kNameBufferSize;
    }
    if (!names_fit) {
        for (int i = 0; i < kBannerFormattedLines; ++i) runtime::printf("%s", kUsageBanner[i]);
        for (int i = kBannerFormattedLines; i < 9; ++i) runtime::puts(kUsageBanner[i]);
        return 0;
    }

    runtime::textmode(3);
    runtime::textbackground(0);
    runtime::clrscr();
    for (const char* line : kCredits) runtime::printf("%s", line);
    // The pause counts and reads no clock.
    delay_counter = count_pause(delay_counter);
    // PORT: counted here it is over in a few milliseconds; the machine's processor
    // is charged the clocks the passes took then, so the credits stay up as long
    // (IntroTest.TheCreditsStayUpForAsLongAsThePauseTookThen).
    pc::machine().run_processor(uint64_t{delay_counter} * kPausePassClocks);

    runtime::strcpy(anim_path(), argv[1]);
    runtime::strcpy(music_path(), argv[2]);
    runtime::strcpy(voice_path(), argv[3]);

    // Sound start-up.
    memory().write16(sb_base_port(), 0x220);
    if ((probe_card() & 4) == 0) {
        runtime::printf("Sound Blaster card not found\n");
        return 0;
    }
    if (probe_irq() == 0) {
        runtime::printf("Interrupt error\n");
        return 0;
    }
    if (voice_open_driver(kVoiceDiskBuffer) != 0) {
        report_voice_error();
        return 0;
    }
    run_voice(voice_path());
    voice_close_driver();
    return 0;
}

void run_voice(pc::FarPtr path) {
    int handle = 0;
    if (runtime::dos_open(path, 0, &handle) != 0) {
        runtime::printf("Open %s file error\n", host_text(path).c_str());
        return;
    }
    voice_speaker(1);
    if (voice_play_handle(static_cast<uint16_t>(handle)) != 0) {
        report_voice_error();
    } else {
        run_music();
        if (voice_driver_error() != 0) {
            report_voice_error();
        } else {
            runtime::puts(kClosingVennstrom);
        }
        runtime::puts(kClosingMadeIn);
        runtime::puts(kClosingAddress);
        runtime::puts(kClosingRights);
    }
    runtime::dos_close(handle);
}

void report_voice_error() {
    const uint16_t e = voice_driver_error();
    runtime::printf("Driver error = %2d\n", e);
    if (e != 6 && e != 2) runtime::printf("DOS error = %2d\n", voice_dos_error());
}

void run_music() {
    voice_pause();
    fm_attach();  // the result is not tested: the music is loaded and started anyway
    play_music(music_path());
    fm_detach();
}

void play_music(pc::FarPtr path) {
    if (load_music(path) == 1) {
        start_music();
        animate_while_music();
    }
}

namespace {
// PORT: the music driver is never handed data outside the loaded file: an image too
// short for the header fields read, with a table or music data that starts outside
// it, or with a tick rate whose divisor does not fit 16 bits, is refused
// (IntroTest.MusicFilesTheDriverCannotPlayAreRefusedBeforeAnythingStarts).
bool music_image_is_usable(pc::FarPtr image, uint32_t length) {
    const auto header = cmf::header_fields(std::as_const(memory()).bytes(image, length));
    return header && cmf::playable(*header, length);
}
}  // namespace

int16_t load_music(pc::FarPtr path) {
    int handle = 0;
    if (runtime::dos_open(path, 0, &handle) != 0) {
        runtime::printf("Error in openning %s.", host_text(path).c_str());
        return 0;
    }
    const int32_t length = runtime::filelength(handle);
    if (length < 0 || static_cast<uint32_t>(length) > kLargestMusicFile) {
        // PORT: a file that cannot lie in one 64 KB segment is refused.
        runtime::dos_close(handle);
        runtime::printf("Load file error.\n");
        return 0;
    }
    // PORT: room after the file for its end event (fm_end_music_image).
    const uint32_t room = std::min(static_cast<uint32_t>(length) + FM_END_OF_MUSIC_BYTES, kLargestMusicFile);
    const auto paragraphs = static_cast<uint16_t>((room + 15) >> 4);
    unsigned segment = 0;
    if (runtime::dos_allocmem(paragraphs, &segment) != 0) {
        runtime::dos_close(handle);
        return 0;
    }
    set_music_image(pc::FarPtr{0, static_cast<uint16_t>(segment)});
    pc::FarPtr position = music_image();
    int16_t result = 1;
    uint32_t loaded = 0;
    for (;;) {
        unsigned count = 0;
        if (runtime::dos_read(handle, position, kMusicPiece, &count) != 0) {
            result = 0;
            runtime::printf("Load file error.\n");
            break;
        }
        position.offset = static_cast<uint16_t>(position.offset + count);
        loaded += count;
        if (count != kMusicPiece) break;
    }
    if (result == 1) {
        fm_end_music_image(static_cast<uint16_t>(segment), std::min(loaded, static_cast<uint32_t>(length)),
                        uint32_t{paragraphs} * 16);
    }
    if (result == 1 && !music_image_is_usable(music_image(), static_cast<uint32_t>(length))) {
        result = 0;
        runtime::printf("Load file error.\n");
    }
    runtime::dos_close(handle);
    return result;
}

void start_music() {
    const pc::FarPtr image = music_image();
    auto field = [&](uint16_t offset) {
        return memory().read16(pc::FarPtr{static_cast<uint16_t>(image.offset + offset), image.segment});
    };
    const pc::FarPtr table{static_cast<uint16_t>(image.offset + field(cmf::kInstrumentOffset)), image.segment};
    const pc::FarPtr music{static_cast<uint16_t>(image.offset + field(cmf::kMusicOffset)), image.segment};
    fm_reset();
    const int32_t ticks = static_cast<int16_t>(field(cmf::kTicksPerSecond));
    fm_set_clock(static_cast<uint16_t>(kTimerInputHz / ticks));
    if (field(cmf::kInstrumentOffset) != 0) {
        const auto count = static_cast<int16_t>(static_cast<int8_t>(
            memory().read8(pc::FarPtr{static_cast<uint16_t>(image.offset + cmf::kInstrumentCount), image.segment})));
        fm_set_instruments(table, count);
    }
    fm_play(music);
}

int16_t play_anim_while_music(pc::FarPtr path) { return anim_play_until(path, -1, music_playing); }

void animate_while_music() {
    while (fm_take_status() != 0) {
        const uint16_t mode = video_get_mode();
        video_set_mode(0x13);
        if (video_get_mode() == 0x13) {
            voice_resume();
            const int16_t e = play_anim_while_music(anim_path());
            video_set_mode(mode);
            if (e < 0) runtime::puts(anim_error_text(e));
        } else {
            runtime::puts("Not a vga/mcga display");
        }
    }
}
