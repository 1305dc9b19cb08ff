// The player on virtual time: opening, frame reading and its errors, the predicate's
// arguments, pacing, and the loop through the ring frame.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "anim/clock.h"
#include "anim/display.h"
#include "anim/files.h"
#include "anim/player.h"
#include "pc/devices/vga.h"
#include "pc/dos/dos.h"
#include "tests/anim/fixture.h"

namespace animtest {
namespace {

using Args = std::array<int16_t, 3>;
constexpr pc::StaticBlock kHeader{"test.header", ANIM_HEADER_SIZE};
// Converts the player's clock units into machine time. The longest delay used below, 32,760 units,
// is 8,386,560 cycles.
constexpr pc::Cycles kCyclesPerUnit = 256;

// What the predicate saw, and what it answers.
struct Recorder {
    std::vector<Args> calls;
    // Runs parallel to calls: times[i] belongs to calls[i], and wait_ends relies on the two having
    // equal length.
    std::vector<pc::Cycles> times;
    std::vector<uint32_t> display_crcs;  // at the first call of each frame counter
    std::function<bool(const Args&)> go = [](const Args&) { return true; };
    // Machine time to spend at the first call after a frame was drawn, standing for a
    // frame that takes that long to read and decode.
    pc::Cycles frame_cost = 0;
    // Optional. While it is empty no picture is taken and display_crcs stays empty.
    std::function<uint32_t()> snapshot;
};
// The player takes a plain function with no context argument, so the predicate finds its recorder
// here. Tests start over by assigning a new Recorder to recorder_, which keeps its address, so
// this pointer stays good until TearDown.
Recorder* g_recorder = nullptr;

int16_t recording_predicate(int16_t counter, int16_t count, int16_t loops) {
    Recorder& r = *g_recorder;
    const Args args{counter, count, loops};
    // Has to be worked out before args is stored, since it compares with the previous call. A new
    // triple means that the player has moved on to another frame.
    const bool first = r.calls.empty() || r.calls.back() != args;
    // The very first call is left out because no frame has been drawn yet. The time is spent
    // before the clock is noted below, so times already include it.
    if (first && r.frame_cost != 0 && !r.calls.empty()) pc::machine().spend(r.frame_cost);
    if (first && r.snapshot) r.display_crcs.push_back(r.snapshot());
    r.calls.push_back(args);
    r.times.push_back(pc::machine().now());
    // Whatever the test asks, virtual time must not run away.
    if (pc::machine().now() > 50ull * pc::kPitHz) return 0;
    return r.go(args) ? 1 : 0;
}

// Consecutive equal triples folded into one.
std::vector<Args> distinct(const std::vector<Args>& calls) {
    std::vector<Args> out;
    for (const Args& a : calls) {
        // Only neighbours are compared; a triple that came back after a different one would be
        // listed again.
        if (out.empty() || out.back() != a) out.push_back(a);
    }
    return out;
}

// The time of the last predicate call for each distinct triple: the wait for the
// next frame ends right after it.
std::vector<pc::Cycles> wait_ends(const Recorder& r) {
    std::vector<pc::Cycles> out;
    for (std::size_t i = 0; i < r.calls.size(); ++i) {
        // Calls A, A, B at times 10, 20, 30 give 20 and 30: an entry counts when the next one
        // differs or when there is no next one.
        if (i + 1 == r.calls.size() || r.calls[i + 1] != r.calls[i]) out.push_back(r.times[i]);
    }
    return out;
}

// Adds to the fresh machine a recorder for the predicate, mode 13h, and three pictures with one
// colour map. A test that calls restart loses the video mode and has to set it again.
class PlayerTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        g_recorder = &recorder_;
        video_set_mode(0x13);
    }
    void TearDown() override {
        g_recorder = nullptr;
        AnimTest::TearDown();
    }
    // Joins pixels and colours in the same order as display_crc, so equal sums mean that both the
    // picture and the DAC match.
    uint32_t expected_crc(const Image& image, const ColourMap& colours) {
        Bytes all = image;
        all.insert(all.end(), colours.begin(), colours.end());
        return crc32(all);
    }
    // 0xFFFF paragraphs are more than DOS can ever give. The request fails, and DOS answers it
    // with the size of the largest free block, so nothing is taken.
    uint16_t largest_free() { return m().dos().allocate(0xFFFF).value; }
    // Takes every block the heap has; returns them for far_free.
    std::vector<pc::FarPtr> exhaust_heap() {
        std::vector<pc::FarPtr> blocks;
        // The sizes go from large to small so that each round fills the gaps the one before could
        // not use. After the last, not even a single 16-byte paragraph is left.
        for (uint16_t size : {uint16_t{65'520}, uint16_t{4096}, uint16_t{256}, uint16_t{16}}) {
            for (pc::FarPtr b = far_alloc(size); !b.is_null(); b = far_alloc(size)) blocks.push_back(b);
        }
        return blocks;
    }

    Recorder recorder_;
    const std::vector<Image> images_ = {pattern(11), pattern(12), pattern(13)};
    const ColourMap colours_ = ramp_colours(9);
};

TEST_F(PlayerTest, PredicateArgumentsAndPicturesThroughTwoPasses) {
    write_file("three.fli", anim_file_of(images_, colours_, 1));
    // Play ends at the call with counter 7, which is recorded before it is refused; that is why
    // the expected list has eight triples.
    recorder_.go = [](const Args& a) { return a[0] < 7; };
    recorder_.snapshot = [this] { return display_crc(); };
    EXPECT_EQ(anim_play_until(text("three.fli"), -1, recording_predicate), ANIM_OK);
    // The counter runs on through the passes while the loop count goes up right after each third
    // frame has been followed by the ring frame, at counters 4 and 7.
    const std::vector<Args> expected = {{0, 3, 0}, {1, 3, 0}, {2, 3, 0}, {3, 3, 0},
                                        {4, 3, 1}, {5, 3, 1}, {6, 3, 1}, {7, 3, 2}};
    EXPECT_EQ(distinct(recorder_.calls), expected);
    ASSERT_EQ(recorder_.display_crcs.size(), 8u);
    // Entry 0 was taken before anything was drawn, so the check starts at 1. Counter 4 maps to
    // picture (4 - 1) % 3 = 0: the ring frame has turned picture 3 back into picture 1.
    for (int c = 1; c <= 7; ++c) {
        EXPECT_EQ(recorder_.display_crcs[c], expected_crc(images_[(c - 1) % 3], colours_))
            << "frame counter " << c;
    }
    // The five are the standard handles DOS opens for a program, so any more would be a leak.
    EXPECT_EQ(m().dos().open_file_count(), 5u) << "the file is closed";
}

TEST_F(PlayerTest, PacingFollowsTheDelay) {
    Bytes file = anim_file_of(images_, colours_, 5);
    write_file("paced.fli", file);
    // Frames that take 0 or 100 clock units to read and decode (besides the retrace
    // wait, at most 67 units) start 325 units apart ...
    for (pc::Cycles cost : {0u, 100u}) {
        SCOPED_TRACE(cost);
        recorder_ = Recorder{};
        // Given in clock units and spent in cycles: 100 units are 25,600 cycles.
        recorder_.frame_cost = cost * kCyclesPerUnit;
        recorder_.go = [](const Args& a) { return a[0] < 8; };
        EXPECT_EQ(anim_play_until(text("paced.fli"), -1, recording_predicate), ANIM_OK);
        const auto ends = wait_ends(recorder_);
        ASSERT_EQ(ends.size(), 9u);
        // The gap before index 1 covers the start of play and is skipped. So is the last entry,
        // the refused call, which comes without a wait before it. Speed 5 gives 5 * 65 = 325
        // units, and 300 cycles of tolerance is little more than one unit.
        for (std::size_t i = 2; i + 1 < ends.size(); ++i) {
            EXPECT_NEAR(static_cast<int64_t>(ends[i] - ends[i - 1]), 325 * 256, 300) << i;
        }
    }
    // ... and frames that take 400 follow as fast as they can be read: a late wait is
    // not made up later.
    recorder_ = Recorder{};
    recorder_.frame_cost = 400 * kCyclesPerUnit;
    recorder_.go = [](const Args& a) { return a[0] < 8; };
    EXPECT_EQ(anim_play_until(text("paced.fli"), -1, recording_predicate), ANIM_OK);
    const auto ends = wait_ends(recorder_);
    ASSERT_EQ(ends.size(), 9u);
    for (std::size_t i = 2; i + 1 < ends.size(); ++i) {
        const pc::Cycles gap = ends[i] - ends[i - 1];
        // The upper limit is the 400 units of work plus the retrace wait of at most 67, with a
        // little to spare. A full delay on top would make at least 725 units and fail.
        EXPECT_GE(gap, 400u * 256) << i;
        EXPECT_LE(gap, 470u * 256) << i;
        // Late frames are asked about once each, so calls has one entry per triple, and index i
        // means the same frame in calls and in ends.
        EXPECT_EQ(std::count(recorder_.calls.begin(), recorder_.calls.end(), recorder_.calls[i]), 1)
            << "a late frame asks the predicate only once";
    }
}

TEST_F(PlayerTest, SpeedArgumentAndHeaderSpeed) {
    write_file("s.fli", anim_file_of(images_, colours_, 2));
    // Negative arguments fall back on the header's speed of 2, which makes 2 * 65 = 130 units.
    // Positive ones replace it: 1 gives 65 and 7 gives 455.
    const std::pair<int16_t, int64_t> cases[] = {{-1, 130}, {-5, 130}, {1, 65}, {7, 455}};
    for (const auto& [speed, units] : cases) {
        SCOPED_TRACE(speed);
        recorder_ = Recorder{};
        recorder_.go = [](const Args& a) { return a[0] < 5; };
        EXPECT_EQ(anim_play_until(text("s.fli"), speed, recording_predicate), ANIM_OK);
        const auto ends = wait_ends(recorder_);
        ASSERT_GE(ends.size(), 4u);
        EXPECT_NEAR(static_cast<int64_t>(ends[3] - ends[2]), units * 256, 300);
    }
}

TEST_F(PlayerTest, SpeedZeroAsksOncePerFrame) {
    write_file("fast.fli", anim_file_of(images_, colours_, 0));
    // Speed 505 makes a 16-bit delay of -32,711: no frame waits either.
    for (int16_t speed : {int16_t{-1}, int16_t{0}, int16_t{505}}) {
        SCOPED_TRACE(speed);
        recorder_ = Recorder{};
        recorder_.go = [](const Args& a) { return a[0] < 10; };
        EXPECT_EQ(anim_play_until(text("fast.fli"), speed, recording_predicate), ANIM_OK);
        // Counters 0 to 10 make eleven calls, the last being the one refused. Any waiting would
        // ask again with the same triple and raise the first number but not the second.
        EXPECT_EQ(recorder_.calls.size(), 11u);
        EXPECT_EQ(distinct(recorder_.calls).size(), 11u);
    }
    // Speed 504 is the longest delay: 32,760 units.
    recorder_ = Recorder{};
    recorder_.go = [](const Args& a) { return a[0] < 3; };
    // 504 * 65 = 32,760 still fits a signed 16-bit delay; one step more is 32,825, which wraps to
    // a negative value.
    EXPECT_EQ(anim_play_until(text("fast.fli"), 504, recording_predicate), ANIM_OK);
    const auto ends = wait_ends(recorder_);
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_NEAR(static_cast<int64_t>(ends[2] - ends[1]), 32'760 * 256, 300);
}

TEST_F(PlayerTest, StopBeforeFrameOneDrawsNothing) {
    write_file("x.fli", anim_file_of(images_, colours_, 1));
    // auto makes this a copy. A reference would compare the DAC with itself below.
    const auto dac_before = m().vga().dac();
    recorder_.go = [](const Args&) { return false; };
    EXPECT_EQ(anim_play_until(text("x.fli"), -1, recording_predicate), ANIM_OK);
    EXPECT_EQ(recorder_.calls, (std::vector<Args>{{0, 3, 0}}));
    EXPECT_EQ(display_image(), solid(0));
    EXPECT_EQ(m().vga().dac(), dac_before);
    EXPECT_EQ(m().dos().open_file_count(), 5u);
}

TEST_F(PlayerTest, OpenFailuresNeverAskThePredicate) {
    write_file("short.fli", Bytes(100, 0));
    Bytes wrong = anim_file_of(images_, colours_, 1);
    // Byte 4 is the low byte of the magic word at offset 4, so this turns 0xAF11 into 0xAF12.
    wrong[4] = 0x12;
    write_file("wrong.fli", wrong);
    // A file too short to hold the 128-byte header counts as the wrong type, not as a short file.
    const std::pair<const char*, int16_t> cases[] = {
        {"none.fli", ANIM_ERR_NOT_FOUND}, {"short.fli", ANIM_ERR_BAD_TYPE}, {"wrong.fli", ANIM_ERR_BAD_TYPE}};
    for (const auto& [name, code] : cases) {
        EXPECT_EQ(anim_play_until(text(name), -1, recording_predicate), code) << name;
        const pc::FarPtr header = m().static_block(kHeader);
        EXPECT_EQ(anim_open(text(name), header), code) << name;
    }
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_EQ(m().dos().open_file_count(), 5u);
}

TEST_F(PlayerTest, OpenReadsTheHeaderAndLeavesTheFileAtFrameOne) {
    Bytes file = anim_file_of(images_, colours_, 4);
    // A header that claims 640x480 at depth 4 is taken like any other.
    file[8] = 0x80;
    file[9] = 0x02;
    file[10] = 0xE0;
    file[11] = 0x01;
    file[12] = 4;
    write_file("big.fli", file);
    const pc::FarPtr header = m().static_block(kHeader);
    const int16_t handle = anim_open(text("BIG.FLI"), header);
    // One signed result carries both outcomes: a handle is positive, an error code negative.
    ASSERT_GT(handle, 0);
    EXPECT_EQ(file_tell(static_cast<uint16_t>(handle)), 128);
    const AnimHeader h = anim_header_load(header);
    EXPECT_EQ(h.width, 640);
    EXPECT_EQ(h.frames, 3);
    EXPECT_EQ(h.speed, 4);
    EXPECT_EQ(anim_next_frame(static_cast<uint16_t>(handle)), ANIM_OK);
    // The frame is drawn as 320x200 although the header claims otherwise.
    EXPECT_EQ(display_image(), images_[0]);
    file_close(static_cast<uint16_t>(handle));
}

TEST_F(PlayerTest, ReadFrameOntoAMemoryScreenLeavesTheHardwareAlone) {
    write_file("m.fli", anim_file_of(images_, colours_, 1));
    // The address leaves unused memory on both sides, which memory_screen needs for its guards.
    const pc::FarPtr pixels{0, 0x8000};
    const pc::FarPtr screen = memory_screen(pixels);
    const auto dac_before = m().vga().dac();
    const pc::FarPtr header = m().static_block(kHeader);
    const auto handle = static_cast<uint16_t>(anim_open(text("m.fli"), header));
    ASSERT_EQ(anim_read_frame(handle, screen, 0), ANIM_OK);
    const auto got = pixels_of(pixels);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), images_[0].begin()));
    EXPECT_EQ(colour_map_load(screen_colour_map(screen)), colours_);
    // The colours went into the screen's own map, checked above, and neither the DAC nor video
    // memory changed.
    EXPECT_EQ(m().vga().dac(), dac_before);
    EXPECT_EQ(display_image(), solid(0));
    EXPECT_TRUE(guards_intact(pixels));
    // The frame header takes 16 bytes and each chunk header 6. The colour body is 772 bytes: a
    // packet count of 2, a skip byte, a count byte, and 256 * 3 = 768 for the colours.
    const int32_t frame1 = static_cast<int32_t>(16 + 6 + 772 + 6 + brun_body(images_[0]).size());
    EXPECT_EQ(file_tell(handle), 128 + frame1) << "just after the frame";
    file_close(handle);
}

TEST_F(PlayerTest, FrameReadErrors) {
    const Bytes good = frame({chunk(FLI_BLACK, {})});
    struct Case {
        const char* name;
        Bytes frames;
        int16_t code;
    };
    Bytes cut_body = frame({chunk(FLI_COPY, Bytes(64'000, 1))});
    // The headers still claim the full length while the last 10 bytes are gone, so the read of the
    // body comes up short.
    cut_body.resize(cut_body.size() - 10);
    // The size in a frame header includes its own 16 bytes, so 15 or 0 leaves no valid body
    // length. The last case has a body of 65,600 + 6 = 65,606 bytes, above the 65,520 that
    // far_alloc can give.
    const Case cases[] = {
        {"end_of_file", {}, ANIM_ERR_SHORT},
        {"header_cut", Bytes(good.begin(), good.begin() + 10), ANIM_ERR_SHORT},
        {"body_cut", cut_body, ANIM_ERR_SHORT},
        {"wrong_magic", frame({chunk(FLI_BLACK, {})}, with_magic(0xF1FB)), ANIM_ERR_DAMAGED},
        {"size_below_16", frame({}, with_size(15)), ANIM_ERR_DAMAGED},
        {"size_0", frame({}, with_size(0)), ANIM_ERR_DAMAGED},
        {"body_over_65520", frame({chunk(FLI_COPY, Bytes(65'600, 1))}), ANIM_ERR_DAMAGED},
    };
    const pc::FarPtr header = m().static_block(kHeader);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("e.fli", anim_file(1, 0, {c.frames}));
        // Measured before the frame is read and again after its error: if the body block were
        // kept, the largest free block could come out smaller.
        const uint16_t free_before = largest_free();
        const auto handle = static_cast<uint16_t>(anim_open(text("e.fli"), header));
        EXPECT_EQ(anim_read_frame(handle, display_screen(), 1), c.code);
        EXPECT_EQ(largest_free(), free_before) << "the body block is given back";
        file_close(handle);
    }
}

TEST_F(PlayerTest, OversizedFramesAreRefusedBeforeAnyAllocation) {
    // With the heap full a frame that got as far as far_alloc would say "Out of
    // memory"; these frames are damaged before that.
    const pc::FarPtr header = m().static_block(kHeader);
    const std::vector<pc::FarPtr> blocks = exhaust_heap();
    for (const Bytes& f : {frame({}, with_size(8)), frame({chunk(FLI_COPY, Bytes(65'600, 1))})}) {
        write_file("o.fli", anim_file(1, 0, {f}));
        const auto handle = static_cast<uint16_t>(anim_open(text("o.fli"), header));
        EXPECT_EQ(anim_read_frame(handle, display_screen(), 1), ANIM_ERR_DAMAGED);
        file_close(handle);
    }
    write_file("n.fli", anim_file(1, 0, {frame({chunk(FLI_BLACK, {})})}));
    const auto handle = static_cast<uint16_t>(anim_open(text("n.fli"), header));
    // The counterpart to the loop above: a sound frame does reach the allocation and fails there,
    // which proves that the heap really was full.
    EXPECT_EQ(anim_read_frame(handle, display_screen(), 1), ANIM_ERR_NO_MEMORY);
    file_close(handle);
    // The blocks go back one by one, so the list has to be kept until the end of the test.
    for (pc::FarPtr b : blocks) far_free(b);
}

TEST_F(PlayerTest, EmptyFramesDrawNothingButKeepTheirPlace) {
    // Frame 2 of 3 is a bare header with a chunk count that says otherwise.
    std::vector<Bytes> frames = {
        frame({chunk(FLI_COLOR, colour_body_full(colours_)), chunk(FLI_BRUN, brun_body(images_[0]))}),
        frame({}, with_chunks(5)),
        frame({chunk(FLI_LC, lc_body(images_[0], images_[1]))}),
        frame({chunk(FLI_LC, lc_body(images_[1], images_[0]))}),
    };
    // The header counts three frames and the list holds four; the extra one is the ring frame,
    // which leads from the second picture back to the first.
    write_file("e.fli", anim_file(3, 3, frames));
    recorder_.go = [](const Args& a) { return a[0] < 6; };
    recorder_.snapshot = [this] { return display_crc(); };
    EXPECT_EQ(anim_play_until(text("e.fli"), -1, recording_predicate), ANIM_OK);
    EXPECT_EQ(distinct(recorder_.calls).size(), 7u);
    // Frame 2 has no body, so its chunk count of 5 is never acted on. Frame 3 is encoded as a
    // change from the first picture, which holds only because frame 2 left it in place.
    EXPECT_EQ(recorder_.display_crcs[2], recorder_.display_crcs[1]) << "the empty frame changed nothing";
    EXPECT_EQ(recorder_.display_crcs[3], expected_crc(images_[1], colours_));
    const auto ends = wait_ends(recorder_);
    // Speed 3 gives 3 * 65 = 195 units.
    EXPECT_NEAR(static_cast<int64_t>(ends[3] - ends[2]), 195 * 256, 300) << "its delay still passes";

    // Read on its own, an empty frame neither draws nor waits for a retrace.
    const pc::FarPtr header = m().static_block(kHeader);
    const auto handle = static_cast<uint16_t>(anim_open(text("e.fli"), header));
    ASSERT_EQ(anim_read_frame(handle, display_screen(), 1), ANIM_OK);
    const pc::Cycles before = m().now();
    const Image shown = display_image();
    EXPECT_EQ(anim_read_frame(handle, display_screen(), 1), ANIM_OK);
    // 2,000 cycles are under 8 units, while a wait for the retrace can take up to 67 units, or
    // 17,152 cycles.
    EXPECT_LT(m().now() - before, 2000u);
    EXPECT_EQ(display_image(), shown);
    file_close(handle);
}

TEST_F(PlayerTest, ErrorsInThePassEndPlayWithTheFileClosed) {
    // A damaged frame 3, and a file that lacks its ring frame.
    std::vector<Bytes> frames = {
        frame({chunk(FLI_COLOR, colour_body_full(colours_)), chunk(FLI_BRUN, brun_body(images_[0]))}),
        frame({chunk(FLI_LC, lc_body(images_[0], images_[1]))}),
        frame({chunk(FLI_LC, lc_body(images_[1], images_[2]))}, with_magic(0x1234)),
    };
    write_file("damaged.fli", anim_file(3, 0, frames));
    // The third frame is made good again. The file then holds all the frames its header counts and
    // ends where the ring frame would start.
    frames.back() = frame({chunk(FLI_LC, lc_body(images_[1], images_[2]))});
    write_file("noring.fli", anim_file(3, 0, frames));
    EXPECT_EQ(anim_play_until(text("damaged.fli"), -1, recording_predicate), ANIM_ERR_DAMAGED);
    // Frame 3 fails while it is being read, so the predicate never sees a counter of 3.
    EXPECT_EQ(distinct(recorder_.calls).back(), (Args{2, 3, 0}));
    // The new recorder's go always agrees, so only the read error can end this play.
    recorder_ = Recorder{};
    EXPECT_EQ(anim_play_until(text("noring.fli"), -1, recording_predicate), ANIM_ERR_SHORT);
    EXPECT_EQ(distinct(recorder_.calls).back(), (Args{3, 3, 0}));
    EXPECT_EQ(display_image(), images_[2]) << "frames 1 to 3 were shown";
    // A first frame that fails ends play with its code.
    write_file("bad1.fli", anim_file(3, 0, {frame({}, with_magic(0))}));
    // The header promises three frames, but the one that is there has a magic of 0, so the failure
    // comes from its header and not from the end of the file.
    EXPECT_EQ(anim_play_until(text("bad1.fli"), -1, recording_predicate), ANIM_ERR_DAMAGED);
    EXPECT_EQ(m().dos().open_file_count(), 5u);
}

TEST_F(PlayerTest, PlayOnce) {
    write_file("one.fli", anim_file_of({images_[0]}, colours_, 50));
    const pc::Cycles start = m().now();
    EXPECT_EQ(anim_play_once(text("one.fli")), ANIM_OK);
    EXPECT_EQ(display_image(), images_[0]);
    // The delay would be 50 * 65 = 3,250 units. With the only frame shown the predicate refuses at
    // once, before any of it has passed.
    EXPECT_LT(m().now() - start, 50u * 65 * 256) << "returns without waiting out the delay";

    write_file("three.fli", anim_file_of(images_, colours_, 1));
    EXPECT_EQ(anim_play_once(text("three.fli")), ANIM_OK);
    EXPECT_EQ(display_image(), images_[2]) << "the ring frame is not shown";

    // Setting the mode clears the picture left by the plays above, so that a blank screen below
    // proves that nothing was drawn.
    video_set_mode(0x13);
    Bytes unfinished = anim_file_of(images_, colours_, 1);
    // The frame count is the word at offset 6. Its high byte is already 0 for three frames, so
    // clearing the low byte is enough.
    unfinished[6] = 0;  // frames 0
    write_file("zero.fli", unfinished);
    EXPECT_EQ(anim_play_once(text("zero.fli")), ANIM_OK);
    EXPECT_EQ(display_image(), solid(0));
    // The loop count of 9 makes no difference; only the counter and the frame count decide.
    EXPECT_EQ(play_once_predicate(2, 3, 9), 1);
    EXPECT_EQ(play_once_predicate(3, 3, 0), 0);
    EXPECT_EQ(play_once_predicate(-1, -2, 0), 0) << "a signed comparison";
}

// With a predicate that agrees, a frame count of 0 does not stop play: frame 1 is drawn, the
// counter stays at 0 and the loop count rises with each pass. Only the third argument changes, so
// the stop condition has to use it.
TEST_F(PlayerTest, ZeroFramesStillWaitsAndAsks) {
    Bytes unfinished = anim_file_of(images_, colours_, 4);
    unfinished[6] = 0;
    write_file("zero.fli", unfinished);
    recorder_.go = [](const Args& a) { return a[2] < 3; };
    EXPECT_EQ(anim_play_until(text("zero.fli"), -1, recording_predicate), ANIM_OK);
    const std::vector<Args> expected = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
    EXPECT_EQ(distinct(recorder_.calls), expected);
    EXPECT_EQ(display_image(), images_[0]) << "frame 1 is drawn";
    const auto ends = wait_ends(recorder_);
    // Speed 4 gives 4 * 65 = 260 units between two passes.
    EXPECT_NEAR(static_cast<int64_t>(ends[2] - ends[1]), 260 * 256, 300) << "one delay a pass";
}

TEST_F(PlayerTest, AWaitAcrossMidnightEndsOnTime) {
    pc::MachineConfig config;
    // 0x1800B0 is the number of BIOS timer ticks in a day, at which the count starts again from 0.
    // Three ticks are 768 units, so midnight falls within the third wait of 260.
    config.start_ticks = 0x1800B0 - 3;  // three ticks before midnight
    restart(config);
    // restart built a new machine, so the mode set in SetUp is gone.
    video_set_mode(0x13);
    write_file("m.fli", anim_file_of(images_, colours_, 4));  // 260 units, about a tick
    recorder_.go = [](const Args& a) { return a[0] < 6; };
    EXPECT_EQ(anim_play_until(text("m.fli"), -1, recording_predicate), ANIM_OK);
    EXPECT_EQ(distinct(recorder_.calls).size(), 7u);
    const auto ends = wait_ends(recorder_);
    for (std::size_t i = 2; i + 1 < ends.size(); ++i) {
        // A wait that compared clock values without allowing for the jump back to 0 would end
        // early or run on for far too long, and one of these gaps would be off.
        EXPECT_NEAR(static_cast<int64_t>(ends[i] - ends[i - 1]), 260 * 256, 300) << i;
    }
    // The limit is ten ticks of 256 units. Just before midnight the clock reads in the hundreds of
    // millions, so a small value can only come from the new day.
    EXPECT_LT(clock_read(), 10u * 256) << "the clock did pass midnight";
}

}  // namespace
}  // namespace animtest
