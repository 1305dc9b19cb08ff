/*
 * Drives the animation writer on an emulated machine and checks the bytes it leaves on the host's
 * disk. A typical test creates a file, stores host images on emulated screens, writes a frame for
 * each against the previous screen, then finishes, which adds the ring frame and rewrites the
 * header. The file is then read back and cut into frames and chunks. Two headers matter here: the
 * one in emulated memory grows with each frame, while the one in the file keeps its creation
 * values until finishing. Other tests limit the disk or the heap and check what a failed call
 * leaves behind.
 */
#include "animwrite/writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include <sys/resource.h>

#include "anim/files.h"
#include "anim/fli_format.h"
#include "animwrite/memory_screen.h"
#include "pc/dos/dos.h"
#include "support.h"

namespace awtest {
namespace {

struct Chunk {
    uint32_t offset = 0;  // in the file
    ChunkHeader header;
};
struct Frame {
    uint32_t offset = 0;
    FrameHeader header;
    std::vector<Chunk> chunks;
};

// The frames of a file as its bytes lay them out.
std::vector<Frame> frames_of(const Bytes& file) {
    std::vector<Frame> frames;
    // Frames start right after the 128-byte file header. A size below 16 or one reaching past the
    // end stops the walk, so a damaged file gives fewer frames and a test's count check fails,
    // rather than the loop running on.
    for (uint32_t at = 128; at + 16 <= file.size();) {
        Frame f;
        f.offset = at;
        f.header = frame_header_from_bytes(std::span(file).subspan(at, 16));
        if (f.header.size < 16 || at + f.header.size > file.size()) break;
        for (uint32_t c = at + 16; c + 6 <= at + f.header.size;) {
            Chunk chunk{c, chunk_header_from_bytes(std::span(file).subspan(c, 6))};
            f.chunks.push_back(chunk);
            // A chunk of size 0 would never move c forward; it is kept in the list and ends this
            // frame's walk.
            if (chunk.header.size == 0) break;
            c += chunk.header.size;
        }
        frames.push_back(f);
        at += f.header.size;
    }
    return frames;
}

// Compressible on purpose: runs of seven equal pixels. With seed 1, pixels 0 to 6 are 1 and pixels
// 7 to 13 are 2. Colour values stay within 0 to 63, and neighbouring seeds differ in every pixel
// and every colour byte.
Image pattern_image(uint32_t seed) {
    Image image;
    for (uint32_t i = 0; i < 64'000; ++i) image.pixels[i] = static_cast<uint8_t>((i / 7 + seed) % 5);
    for (uint32_t i = 0; i < 768; ++i) image.colours[i] = static_cast<uint8_t>((i + seed) % 64);
    return image;
}

Image noise_image(uint32_t seed) {
    std::mt19937 rng(seed);
    Image image = pattern_image(seed);
    // Draws again until the pixel differs from its left neighbour, so no row holds a run for
    // byte-run packing to shorten. The first pixel of a row has no left neighbour there and takes
    // the first draw. The seed fixes the result, so the same call gives the same image again.
    for (uint32_t i = 0; i < 64'000; ++i)
        do image.pixels[i] = static_cast<uint8_t>(rng());
        while (i % 320 > 0 && image.pixels[i] == image.pixels[i - 1]);
    return image;
}

class Writer : public WriterTest {
protected:
    // The base class has already made the machine current, so the heap and the static block are
    // ready here. The base outlives this class's destructor too, which lets the screens be freed
    // while their machine still exists.
    Writer() {
        header_ = machine_.static_block(kHeaderBlock);
        screen_ = screen_alloc_320x200();
        previous_ = screen_alloc_320x200();
        work_ = screen_alloc_320x200();
    }
    ~Writer() override {
        screen_free(work_);
        screen_free(previous_);
        screen_free(screen_);
    }

    // Returns the handle, or the writer's error code when creation fails. path_ is set before the
    // call, so a test can read the file back even after a failure.
    int16_t create(const std::string& name, int16_t speed = 5) {
        path_ = temp(name);
        return anim_create(dos_string(path_.string()), header_, speed);
    }
    // Writes the images as one file and finishes it.
    Bytes write_file(const std::vector<Image>& images, int16_t speed = 5) {
        const int16_t handle = create("seq.fli", speed);
        EXPECT_GT(handle, 0);
        for (size_t i = 0; i < images.size(); ++i) {
            store(screen_, images[i]);
            // A null previous screen marks the first frame, which is written whole. Later frames
            // are compared with previous_, so the copy below must follow each write.
            EXPECT_EQ(anim_write_next_frame(handle, header_, screen_, i == 0 ? pc::FarPtr{} : previous_),
                      ANIM_OK);
            screen_copy(screen_, previous_);
        }
        // previous_ now holds the last image, the one from which the ring frame leads back to
        // frame 1. work_ is scratch space and is overwritten.
        EXPECT_EQ(anim_finish(handle, header_, previous_, work_), ANIM_OK);
        file_close(handle);
        return read_file(path_);
    }
    AnimHeader header() const { return anim_header_load(header_); }

    pc::FarPtr header_, screen_, previous_, work_;
    std::filesystem::path path_;
};

TEST_F(Writer, CreateWritesTheCreationHeader) {
    const int16_t handle = create("new.fli", -3);
    ASSERT_GT(handle, 0);
    file_close(handle);
    const Bytes file = read_file(path_);
    ASSERT_EQ(file.size(), 128u);
    const AnimHeader h = anim_header_from_bytes(file);
    EXPECT_EQ(h.size, 128u);
    EXPECT_EQ(h.magic, ANIM_MAGIC);
    EXPECT_EQ(h.frames, 0);
    EXPECT_EQ(h.width, 320);
    EXPECT_EQ(h.height, 200);
    EXPECT_EQ(h.depth, 8);
    EXPECT_EQ(h.flags, 0);
    EXPECT_EQ(h.speed, -3);
    // The fields checked above fill the first 18 bytes: a four-byte size and seven two-byte
    // values. The other 110 must be zero.
    EXPECT_EQ(Bytes(file.begin() + 18, file.end()), Bytes(110, 0));
}

TEST_F(Writer, FirstFrameHoldsAllColoursAndAByteRunChunk) {
    const Image image = pattern_image(1);
    const Bytes file = write_file({image});
    const auto frames = frames_of(file);
    ASSERT_EQ(frames.size(), 2u);  // frame 1 and the ring frame
    const Frame& f = frames[0];
    EXPECT_EQ(f.header.magic, FRAME_MAGIC);
    EXPECT_EQ(f.header.chunks, 2);
    EXPECT_EQ(Bytes(file.begin() + 136, file.begin() + 144), Bytes(8, 0));
    ASSERT_EQ(f.chunks.size(), 2u);
    EXPECT_EQ(f.chunks[0].header.type, FLI_COLOR);
    EXPECT_EQ(f.chunks[0].header.size, 778u);
    // Frame 1 starts at 128 and its first chunk at 144, so the chunk's data starts at 150: one
    // packet as a two-byte count, then skip 0, then count 0, which stands for 256 colours. The 768
    // colour bytes follow at 154, and 6 + 4 + 768 makes the 778 above.
    EXPECT_EQ(Bytes(file.begin() + 150, file.begin() + 154), (Bytes{1, 0, 0, 0}));
    EXPECT_TRUE(std::equal(image.colours.begin(), image.colours.end(), file.begin() + 154));
    EXPECT_EQ(f.chunks[1].header.type, FLI_BRUN);
    EXPECT_EQ(f.chunks[1].header.size % 2, 0u);
    EXPECT_EQ(f.header.size, 16 + 778 + f.chunks[1].header.size);

    // One image: the ring frame is a bare header, and the totals add up.
    EXPECT_EQ(frames[1].header.size, 16u);
    EXPECT_EQ(frames[1].header.chunks, 0);
    const AnimHeader h = anim_header_from_bytes(file);
    EXPECT_EQ(h.frames, 1);
    EXPECT_EQ(h.flags, ANIM_FLAGS_FINISHED);
    EXPECT_EQ(h.size, 128 + f.header.size + 16);
    EXPECT_EQ(h.size, file.size());
}

TEST_F(Writer, FirstFrameOfNoiseIsAPlainCopy) {
    const Image image = noise_image(2);
    const Bytes file = write_file({image});
    const auto frames = frames_of(file);
    ASSERT_GE(frames.size(), 1u);
    // 16 for the frame header, 778 for the colours and 64,006 for the copy chunk, which is 6 bytes
    // of header and the raw pixels.
    EXPECT_EQ(frames[0].header.size, 64'800u);
    ASSERT_EQ(frames[0].chunks.size(), 2u);
    EXPECT_EQ(frames[0].chunks[1].header.type, FLI_COPY);
    EXPECT_EQ(frames[0].chunks[1].header.size, 64'006u);
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), file.begin() + 128 + 16 + 778 + 6));
}

TEST_F(Writer, LaterFramesHoldOnlyWhatChanged) {
    const Image first = pattern_image(3);
    Image colours_only = first;
    // Byte 300 is the first component of colour 100, so a single colour changes. Its packet is a
    // two-byte count, skip, count and three components: 7 bytes, padded to 8.
    colours_only.colours[300] ^= 1;
    Image pixels_only = colours_only;
    // Row 38, column 185: one changed pixel, which line compression stores in a small chunk.
    pixels_only.pixels[12'345] ^= 1;
    Image big = noise_image(4);  // line data past 60,000 and every colour new
    // Single bytes may still match the frame before: byte 28 becomes 63 - 32 = 31, which it
    // already was. Its neighbours in colour 9 do change, so the colour counts as new and the chunk
    // comes out at its full 778 bytes.
    for (auto& v : big.colours) v = static_cast<uint8_t>(63 - v);

    const Bytes file = write_file({first, first, colours_only, pixels_only, big});
    const auto frames = frames_of(file);
    ASSERT_EQ(frames.size(), 6u);

    EXPECT_EQ(frames[1].header.size, 16u) << "nothing changed";
    EXPECT_EQ(frames[1].header.chunks, 0);

    ASSERT_EQ(frames[2].chunks.size(), 1u);
    EXPECT_EQ(frames[2].header.chunks, 1);
    EXPECT_EQ(frames[2].chunks[0].header.type, FLI_COLOR);
    EXPECT_EQ(frames[2].chunks[0].header.size, 6u + 8u);  // one packet, padded

    ASSERT_EQ(frames[3].header.chunks, 1);
    EXPECT_EQ(frames[3].chunks[0].offset, frames[3].offset + 16);
    EXPECT_EQ(frames[3].chunks[0].header.type, FLI_LC);

    EXPECT_EQ(frames[4].header.size, 64'800u) << "16 + 778 + 64,006: the whole buffer";
    ASSERT_EQ(frames[4].header.chunks, 2);
    EXPECT_EQ(frames[4].chunks[0].header.size, 778u);
    EXPECT_EQ(frames[4].chunks[1].header.type, FLI_COPY);

    // The ring frame follows the last frame; the header counts it in size only.
    const AnimHeader h = anim_header_from_bytes(file);
    // Six frames lie in the file, but the ring frame is left out of this count.
    EXPECT_EQ(h.frames, 5);
    EXPECT_EQ(h.flags, ANIM_FLAGS_FINISHED);
    uint32_t total = 128;
    for (const Frame& f : frames) total += f.header.size;
    EXPECT_EQ(h.size, total);
    EXPECT_EQ(h.size, file.size());
    EXPECT_EQ(frames[5].offset, frames[4].offset + frames[4].header.size);
    for (const Frame& f : frames)
        EXPECT_EQ(Bytes(file.begin() + f.offset + 8, file.begin() + f.offset + 16), Bytes(8, 0));
}

TEST_F(Writer, HeaderGrowsByEachFrameAndOnlyFinishingRewritesTheFile) {
    const int16_t handle = create("grow.fli");
    ASSERT_GT(handle, 0);
    store(screen_, pattern_image(5));
    ASSERT_EQ(anim_write_next_frame(handle, header_, screen_, {}), ANIM_OK);
    const uint32_t first = header().size - 128;
    screen_copy(screen_, previous_);
    ASSERT_EQ(anim_write_next_frame(handle, header_, screen_, previous_), ANIM_OK);
    EXPECT_EQ(header().frames, 2);
    // The second image equals the first, so its frame adds only a 16-byte header.
    EXPECT_EQ(header().size, 128 + first + 16);
    EXPECT_EQ(anim_header_from_bytes(read_file(path_)).frames, 0) << "the file keeps the creation values";
    ASSERT_EQ(anim_finish(handle, header_, screen_, work_), ANIM_OK);
    file_close(handle);
    EXPECT_EQ(anim_header_from_bytes(read_file(path_)).frames, 2);
    EXPECT_EQ(load(work_), pattern_image(5)) << "frame 1 was decoded onto the work screen";
}

TEST_F(Writer, FinishingWithNoFrameIsTooShortAndLeavesTheHeader) {
    const int16_t handle = create("empty.fli");
    ASSERT_GT(handle, 0);
    // Only the 128-byte header is in the file, so there is no frame 1 to read back for the ring
    // frame.
    EXPECT_EQ(anim_finish(handle, header_, screen_, work_), ANIM_ERR_SHORT);
    file_close(handle);
    const AnimHeader h = anim_header_from_bytes(read_file(path_));
    EXPECT_EQ(h.size, 128u);
    EXPECT_EQ(h.flags, 0);
}

TEST_F(Writer, FinishingOnABadHandleIsASeekError) {
    const int16_t handle = create("closed.fli");
    ASSERT_GT(handle, 0);
    file_close(handle);
    EXPECT_EQ(anim_finish(handle, header_, screen_, work_), ANIM_ERR_SEEK);
}

TEST_F(Writer, CreateFailsWhereNoFileCanBeMade) {
    path_ = temp("no/such/folder/x.fli");
    EXPECT_EQ(anim_create(dos_string(path_.string()), header_, 0), ANIM_ERR_CREATE);
}

// Writing to /dev/full through the DOS layer (C: is the host's root): every write
// comes back short, as on a full disk, and the writer says so and closes the file.
TEST_F(Writer, AFullDiskGivesAWriteError) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Comparing the count before and after shows that the failed call left no handle open, since
    // it returns none for the test to close.
    const size_t open_before = machine_.dos().open_file_count();
    EXPECT_EQ(anim_create(dos_string("C:\\dev\\full"), header_, 0), ANIM_ERR_WRITE);
    EXPECT_EQ(machine_.dos().open_file_count(), open_before);
}

// A disk that fills up: the host stops the file at a size limit, so writes past it
// come back short, as they do on a full disk.
class DiskFull {
public:
    explicit DiskFull(rlim_t bytes) {
        // Passing the limit raises SIGXFSZ, which would end the process by default, so it must be
        // ignored before the limit is set. The destructor undoes the two in reverse order for the
        // same reason. The limit holds for the whole process, so keep the scope short.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Lowers only the soft limit; the hard one stays, so the destructor can raise the soft one
        // again.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~DiskFull() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST_F(Writer, AFullDiskIsAWriteErrorNeverACrash) {
    const size_t open_before = machine_.dos().open_file_count();
    {
        DiskFull full(100);
        EXPECT_EQ(create("header.fli"), ANIM_ERR_WRITE) << "100 bytes of the header fit";
    }
    EXPECT_EQ(machine_.dos().open_file_count(), open_before) << "the handle was closed";
    EXPECT_EQ(read_file(path_).size(), 100u) << "the file stays on disk";

    store(screen_, pattern_image(6));
    store(previous_, noise_image(7));
    {
        DiskFull full(1000);
        const int16_t handle = create("frames.fli");
        ASSERT_GT(handle, 0);
        EXPECT_EQ(anim_write_next_frame(handle, header_, screen_, {}), ANIM_ERR_WRITE);
        // KEPT: the header counts the frame all the same.
        EXPECT_EQ(header().frames, 1);
        const uint32_t first = header().size - 128;
        // Frame 1 alone is larger than the limit, so its write is sure to be cut short.
        EXPECT_GT(first, 1000u);
        // The two screens swap roles: the noise is the new image and the pattern the one before.
        // All pixels and colours count as changed enough to need the 64,800-byte frame.
        EXPECT_EQ(anim_write_next_frame(handle, header_, previous_, screen_), ANIM_ERR_WRITE);
        EXPECT_EQ(header().frames, 2);
        EXPECT_EQ(header().size, 128 + first + 64'800u) << "all colours and a plain copy";
        file_close(handle);
    }
    EXPECT_EQ(read_file(path_).size(), 1000u);

    // Frame 1 fits; the ring frame does not, and finishing says so.
    uint32_t first_frame = 0;
    {
        // Writes the same image without a limit to learn the size of frame 1, from which the next
        // limit is worked out.
        const int16_t probe = create("probe.fli");
        ASSERT_GT(probe, 0);
        ASSERT_EQ(anim_write_next_frame(probe, header_, screen_, {}), ANIM_OK);
        first_frame = header().size - 128;
        file_close(probe);
    }
    {
        // Room for the header, frame 1 and 100 bytes more, so the second frame is cut off.
        DiskFull full(128 + first_frame + 100);
        const int16_t handle = create("ring.fli");
        ASSERT_GT(handle, 0);
        ASSERT_EQ(anim_write_next_frame(handle, header_, screen_, {}), ANIM_OK);
        ASSERT_EQ(anim_write_next_frame(handle, header_, previous_, screen_), ANIM_ERR_WRITE);
        EXPECT_EQ(anim_finish(handle, header_, previous_, work_), ANIM_ERR_WRITE);
        file_close(handle);
    }
    EXPECT_EQ(anim_header_from_bytes(read_file(path_)).flags, 0) << "the header was not rewritten";
}

// Takes every block the far heap has; gives them back on destruction.
struct HeapHog {
    struct Block {
        pc::FarPtr p;
        uint16_t size;
    };
    std::vector<Block> blocks;
    HeapHog() {
        // Asks for each size until the heap refuses, then goes on to the next smaller one to fill
        // the gaps. The last entry therefore has the smallest size that still succeeded.
        for (uint16_t size : {uint16_t{65'520}, uint16_t{4096}, uint16_t{256}, uint16_t{32}})
            for (pc::FarPtr b; !(b = far_alloc(size)).is_null();) blocks.push_back({b, size});
    }
    ~HeapHog() {
        for (const Block& b : blocks) far_free(b.p);
    }
};

TEST_F(Writer, NoMemoryForTheFrameBufferWritesNothing) {
    const int16_t handle = create("nomem.fli");
    ASSERT_GT(handle, 0);
    const AnimHeader before = header();
    {
        // Made after the file and the screens, which need heap of their own; store only writes
        // into a screen that already exists.
        HeapHog hog;
        store(screen_, pattern_image(8));
        EXPECT_EQ(anim_write_next_frame(handle, header_, screen_, {}), ANIM_ERR_NO_MEMORY);
    }
    EXPECT_EQ(header().frames, before.frames);
    EXPECT_EQ(header().size, before.size);
    // The position is still just behind the creation header, so not even part of a frame went out.
    EXPECT_EQ(file_tell(handle), 128);
    file_close(handle);
}

TEST_F(Writer, MemoryScreens) {
    const Screen s = screen_load(screen_);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.height, 200);
    EXPECT_EQ(s.bytes_per_row, 320);
    EXPECT_EQ(s.size, 64'000u);
    EXPECT_FALSE(s.block.is_null());
    // An address with offset 0 is a multiple of 16, so the block is 16 bytes larger than the
    // pixels to leave room for moving their start up to one.
    EXPECT_EQ(s.pixels.offset, 0);
    const uint32_t block = pc::linear(s.block).value;
    const uint32_t pixels = pc::linear(s.pixels).value;
    EXPECT_GT(pixels, block);
    EXPECT_LE(pixels, block + 16) << "the pixels start in the block's extra paragraph";
    EXPECT_FALSE(s.colour_map.is_null());

    // Copy: pixels by the destination's size, and all colours; clear: pixels only.
    const Image a = pattern_image(9);
    store(screen_, a);
    store(previous_, pattern_image(10));
    screen_copy(screen_, previous_);
    EXPECT_EQ(load(previous_), a);
    screen_clear(previous_);
    Image cleared = a;
    std::fill(cleared.pixels.begin(), cleared.pixels.end(), 0);
    EXPECT_EQ(load(previous_), cleared);

    screen_free(pc::FarPtr{});  // nothing
}

TEST_F(Writer, MemoryScreensRefuseSizesThatDoNotFitOneBlock) {
    // The sum is 65,552, above the 65,535 that 16 bits hold, while 255 x 256 below needs only
    // 65,296.
    EXPECT_TRUE(screen_alloc(0, 0, 256, 256).is_null()) << "65,536 + 16 does not fit 16 bits";
    EXPECT_TRUE(screen_alloc(0, 0, -1, 100).is_null());
    const pc::FarPtr odd = screen_alloc(3, 4, 255, 256);  // 65,280 + 16 fits
    ASSERT_FALSE(odd.is_null());
    EXPECT_EQ(screen_load(odd).size, 65'280u);
    EXPECT_EQ(screen_load(odd).x, 3);
    screen_free(odd);
}

TEST_F(Writer, AFailedMemoryScreenGivesBackWhatItTook) {
    HeapHog hog;
    // Free one small block: room for the record, none for the pixels.
    ASSERT_FALSE(hog.blocks.empty());
    const HeapHog::Block hole = hog.blocks.back();
    ASSERT_LE(hole.size, 4096);
    // Taken off the list before it is freed, or the hog's destructor would free it a second time.
    hog.blocks.pop_back();
    far_free(hole.p);
    EXPECT_TRUE(screen_alloc_320x200().is_null());
    // A block of the full old size fits in the hole only if the failed call freed its record. The
    // block then goes back on the list for the hog to free.
    const pc::FarPtr again = far_alloc(hole.size);
    EXPECT_FALSE(again.is_null()) << "the record was given back";
    hog.blocks.push_back({again, hole.size});
}

}  // namespace
}  // namespace awtest
