// The player: header check, frame reading into a block of its own, and the paced
// loop through the ring frame under the caller's predicate.
#include "anim/player.h"

#include "anim/clock.h"
#include "anim/decode.h"
#include "anim/display.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "pc/core/machine.h"

namespace {

// The records the DOS reads land in: the player's locals, in the data segment
// because DOS reads into a far address.
constexpr pc::StaticBlock kFrameHeader{"anim_read_frame.header", FRAME_HEADER_SIZE};
constexpr pc::StaticBlock kPlayHeader{"anim_play_until.header", ANIM_HEADER_SIZE};

pc::FarPtr frame_header_slot() { return pc::machine().static_block(kFrameHeader); }
pc::FarPtr play_header_slot() { return pc::machine().static_block(kPlayHeader); }

// Whether now is still before last + delay.
// PORT: the clock starts again at midnight, so the two clock values are compared
// within one day: a wait that spans midnight ends on time instead of waiting for a
// clock value that will not come. Within a day this is the plain signed comparison
// (a reading that comes out a little low, with a tick falling between the BIOS
// count and the timer latch, still counts as earlier).
bool before_target(uint32_t now, uint32_t last, int16_t delay) {
    constexpr int64_t day = CLOCK_UNITS_PER_DAY;
    int64_t elapsed = int64_t{now % CLOCK_UNITS_PER_DAY} - int64_t{last % CLOCK_UNITS_PER_DAY};
    if (elapsed > day / 2) {
        elapsed -= day;
    } else if (elapsed <= -day / 2) {
        elapsed += day;
    }
    return elapsed < delay;
}

struct PlayState {
    PlayPredicate predicate = nullptr;
    uint16_t frames = 0;
    uint16_t frame_counter = 0;
    uint16_t loop_count = 0;
    int16_t delay = 0;
    uint32_t last_time = 0;
};

// Asks the predicate at least once, then reads the clock, until a delay has passed
// since the last time. False when the predicate stopped play.
bool wait_frame(PlayState& s) {
    uint32_t now = 0;
    do {
        if (s.predicate(static_cast<int16_t>(s.frame_counter), static_cast<int16_t>(s.frames),
                        static_cast<int16_t>(s.loop_count)) == 0) {
            return false;
        }
        now = clock_read();
    } while (before_target(now, s.last_time, s.delay));
    s.last_time = now;
    return true;
}

}  // namespace

int16_t anim_open(pc::FarPtr path, pc::FarPtr header) {
    const uint16_t handle = file_open(path, 0);
    if (handle == 0) return ANIM_ERR_NOT_FOUND;
    if (file_read(handle, header, ANIM_HEADER_SIZE) == ANIM_HEADER_SIZE &&
        anim_header_load(header).magic == ANIM_MAGIC) {
        return static_cast<int16_t>(handle);
    }
    file_close(handle);
    return ANIM_ERR_BAD_TYPE;
}

int16_t anim_read_frame(uint16_t handle, pc::FarPtr screen, uint16_t hardware) {
    const pc::FarPtr header = frame_header_slot();
    if (file_read(handle, header, FRAME_HEADER_SIZE) != FRAME_HEADER_SIZE) return ANIM_ERR_SHORT;
    const FrameHeader frame = frame_header_load(header);
    if (frame.magic != FRAME_MAGIC) return ANIM_ERR_DAMAGED;
    // PORT: a frame shorter than its header, or with a body larger than one block,
    // cannot be read into one block: it is damaged, and nothing is allocated for it.
    if (frame.size < FRAME_HEADER_SIZE) return ANIM_ERR_DAMAGED;
    const uint32_t length = frame.size - FRAME_HEADER_SIZE;
    if (length == 0) return ANIM_OK;
    if (length > MAX_FRAME_BODY) return ANIM_ERR_DAMAGED;

    const pc::FarPtr body = far_alloc(static_cast<uint16_t>(length));
    if (body.is_null()) return ANIM_ERR_NO_MEMORY;
    if (file_read(handle, body, static_cast<int32_t>(length)) != static_cast<int32_t>(length)) {
        far_free(body);
        return ANIM_ERR_SHORT;
    }
    anim_decode_frame(screen, header, body, hardware);
    far_free(body);
    return ANIM_OK;
}

int16_t anim_next_frame(uint16_t handle) { return anim_read_frame(handle, display_screen(), 1); }

int16_t anim_play_until(pc::FarPtr path, int16_t speed, PlayPredicate predicate) {
    PlayState s;
    s.predicate = predicate;
    clock_init();

    const pc::FarPtr header_slot = play_header_slot();
    const int16_t opened = anim_open(path, header_slot);
    if (opened < 0) return opened;
    const auto handle = static_cast<uint16_t>(opened);
    const AnimHeader header = anim_header_load(header_slot);
    s.frames = header.frames;

    if (predicate(0, static_cast<int16_t>(s.frames), 0) == 0) {
        file_close(handle);
        return ANIM_OK;
    }
    if (const int16_t result = anim_next_frame(handle); result < 0) {
        file_close(handle);
        return result;
    }
    const int32_t loop_position = file_tell(handle);
    s.last_time = clock_read();
    if (speed < 0) speed = header.speed;
    // KEPT: a 16-bit product, so speeds above 504 wrap to negative delays
    // (PlayerTest.SpeedZeroAsksOncePerFrame).
    s.delay = anim_frame_delay(speed);

    for (;;) {
        file_seek(handle, loop_position, 0);
        // PORT: a file whose frames is 0 has nothing to show in a pass; the pass still
        // waits one delay asking the predicate, so the caller can end play.
        if (s.frames == 0 && !wait_frame(s)) {
            file_close(handle);
            return ANIM_OK;
        }
        for (uint16_t i = 0; i < s.frames; ++i) {
            ++s.frame_counter;
            if (!wait_frame(s)) {
                file_close(handle);
                return ANIM_OK;
            }
            if (const int16_t result = anim_next_frame(handle); result < 0) {
                file_close(handle);
                return result;
            }
        }
        ++s.loop_count;
    }
}

int16_t play_once_predicate(int16_t frame_counter, int16_t frame_count, int16_t /*loop_count*/) {
    return frame_counter < frame_count ? 1 : 0;
}

int16_t anim_play_once(pc::FarPtr path) { return anim_play_until(path, -1, play_once_predicate); }
