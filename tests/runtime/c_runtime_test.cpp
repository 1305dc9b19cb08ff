/*
 * Exercises the C runtime calls against an emulated DOS machine, from console output and strings
 * in emulated memory to files, memory blocks and text mode. Each test builds a new machine whose
 * current directory is a temporary one and whose console callback keeps every write as a separate
 * string. The runtime calls name no machine, so the fixture holds a MachineScope for the length of
 * the test. Results are then checked from the other side, through the machine's memory, its DOS
 * and BIOS objects, or its clock.
 */
#include "runtime/c_runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/core/machine.h"
#include "pc/dos/dos.h"
#include "tests/support/temp_dir.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

constexpr FarPtr kScratch{0x8000, kProgramDataSegment};

class RuntimeTest : public ::testing::Test {
protected:
    RuntimeTest() : machine_(config(writes_, dir_)), scope_(machine_) {}
    static MachineConfig config(std::vector<std::string>& writes, const fs::path& dir) {
        MachineConfig c;
        c.current_directory = dir;
        // One element per callback, so a test can count the writes as well as join them. The
        // vector is captured by reference and has to outlive the machine.
        c.console_out = [&writes](std::string_view bytes) { writes.emplace_back(bytes); };
        return c;
    }
    std::string console() const {
        std::string all;
        for (const std::string& w : writes_) all += w;
        return all;
    }
    FarPtr put(FarPtr p, std::string_view s) {
        // The copy into a std::string supplies the terminating NUL that a string_view need not
        // have.
        runtime::strcpy(p, std::string(s).c_str());
        return p;
    }

    // The order of these members matters: machine_ is built from writes_ and dir_, and dir_ from
    // temp_. Destruction runs backwards, so the scope ends before its machine, and the machine
    // before the vector and directory it uses.
    std::vector<std::string> writes_;
    const test_support::TempDir temp_{"kb_runtime"};
    const fs::path dir_ = temp_.path();
    Machine machine_;
    MachineScope scope_;
};

TEST_F(RuntimeTest, PrintfAndPutsReachTheConsoleUnchanged) {
    // 15 characters up to the number, 2 for the padded 6 and 1 for the newline make 18.
    EXPECT_EQ(runtime::printf("Driver error = %2d\n", 6), 18);
    EXPECT_EQ(runtime::printf("tab\there, CP437 \xB0\xDB, no CR added\n"), 32);
    EXPECT_EQ(runtime::puts("Vennstrom!"), 0);
    EXPECT_EQ(runtime::puts(""), 0);
    EXPECT_EQ(runtime::printf("%s", ""), 0);
    EXPECT_EQ(console(),
              "Driver error =  6\ntab\there, CP437 \xB0\xDB, no CR added\nVennstrom!\n\n");
    // One DOS write for each call that prints something; puts writes its line whole.
    EXPECT_EQ(writes_.size(), 4u);
    EXPECT_EQ(writes_[2], "Vennstrom!\n");
}

TEST_F(RuntimeTest, LongOutputGoesToDosInSeveralWrites) {
    std::string text;
    // 10 lines of 7 bytes, 90 of 8 and 200 of 9 make 2,590 bytes, which must not fit the buffer
    // for the test to see several writes.
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(runtime::printf("%s", text.c_str()), static_cast<int>(text.size()));
    EXPECT_EQ(console(), text);
    EXPECT_GT(writes_.size(), 1u);
    for (const std::string& w : writes_) EXPECT_LE(w.size(), runtime::kStdoutBuffer.size);
    // Through DOS handle 1 from the program's data segment: nothing else reached the
    // console, and the buffer holds the last piece.
    const FarPtr buffer = machine_.static_block(runtime::kStdoutBuffer);
    EXPECT_EQ(buffer.segment, kProgramDataSegment);
    const auto last = machine_.memory().bytes(buffer, static_cast<uint32_t>(writes_.back().size()));
    EXPECT_EQ(std::string(last.begin(), last.end()), writes_.back());
}

TEST_F(RuntimeTest, PrintFailsWhenStandardOutputIsClosed) {
    ASSERT_EQ(machine_.dos().close(1), DosError::None);
    EXPECT_EQ(runtime::printf("lost\n"), -1);
    EXPECT_EQ(runtime::puts("lost"), -1);
    EXPECT_EQ(console(), "");
}

TEST_F(RuntimeTest, SprintfAndStrcpyWriteIntoEmulatedMemory) {
    // The 0xEE filling shows where sprintf stops: 11 characters, the NUL at offset 11, and offset
    // 12 untouched.
    machine_.memory().fill(linear(kScratch), 0xEE, 64);
    EXPECT_EQ(runtime::sprintf(kScratch, "%c:\\%s", 'C', "KOLBRAND"), 11);
    EXPECT_EQ(runtime::read_string(kScratch), "C:\\KOLBRAND");
    EXPECT_EQ(machine_.memory().read8(FarPtr{kScratch.offset + 11, kScratch.segment}), 0);
    EXPECT_EQ(machine_.memory().read8(FarPtr{kScratch.offset + 12, kScratch.segment}), 0xEE);

    const std::string name(63, 'n');
    const FarPtr to{0x9000, kProgramDataSegment};
    EXPECT_EQ(runtime::strcpy(to, name.c_str()), to);
    EXPECT_EQ(runtime::strlen(to), 63u);
    const FarPtr copy{0x9100, kProgramDataSegment};
    EXPECT_EQ(runtime::strcpy(copy, to), copy);
    EXPECT_EQ(runtime::read_string(copy), name);
    EXPECT_EQ(runtime::read_string(copy, 10), std::string(10, 'n'));
}

TEST_F(RuntimeTest, StrcpyStopsAtTheEndOfTheAddressSpace) {
    // 0xFFFF0 + 0xFFF8 = 0x10FFE8, so only '0' to '7' of the 16 digits fit and no NUL is stored.
    const FarPtr top{0xFFF8, 0xFFFF};  // 8 bytes below the top
    runtime::strcpy(top, "0123456789ABCDEF");
    EXPECT_EQ(machine_.memory().read8(LinearAddress{kAddressSpaceSize - 8}), '0');
    EXPECT_EQ(machine_.memory().read8(LinearAddress{kAddressSpaceSize - 1}), '7');
    EXPECT_EQ(runtime::strlen(top), 8u);
    // A source without its NUL ends at the top too.
    const FarPtr below{0xFFF0, 0xFFFF};
    runtime::strcpy(below, top);
    // Sixteen characters come back because the copy adds no NUL after its eight bytes; one would
    // have landed on the first byte of top and cut the string to eight.
    EXPECT_EQ(runtime::read_string(below), "0123456701234567");
    // An overlapping copy upwards repeats its first byte, as the string move does,
    // up to the top and no further.
    runtime::strcpy(FarPtr{0xFFF9, 0xFFFF}, top);
    EXPECT_EQ(runtime::read_string(top), "00000000");
}

TEST_F(RuntimeTest, FileCallsAndFileLength) {
    // 70,000 bytes is more than 16 bits can hold, so the length has to come back wider. The
    // lower-case name is opened below in upper case.
    std::ofstream(dir_ / "music.cmf", std::ios::binary) << std::string(70'000, 'm');
    int handle = -1;
    // DOS error 2 is file not found, and the handle variable keeps its -1.
    EXPECT_EQ(runtime::dos_open(put(kScratch, "MISSING.CMF"), 0, &handle), 2u);
    EXPECT_EQ(handle, -1);
    ASSERT_EQ(runtime::dos_open(put(kScratch, "MUSIC.CMF"), 0, &handle), 0u);
    unsigned unused = 0;
    // Despite its name, the variable receives the block's segment; 0x1000 paragraphs are 65,536
    // bytes.
    ASSERT_EQ(runtime::dos_allocmem(0x1000, &unused), 0u);
    const FarPtr block{0, static_cast<uint16_t>(unused)};
    unsigned n = 0;
    ASSERT_EQ(runtime::dos_read(handle, block, 0x6000, &n), 0u);
    EXPECT_EQ(n, 0x6000u);
    EXPECT_EQ(runtime::filelength(handle), 70'000);
    // The position is where it was.
    ASSERT_EQ(runtime::dos_read(handle, block, 0x6000, &n), 0u);
    // A seek by 0 from the current position reports it: two reads of 0x6000 make 0xC000, so
    // filelength between them moved nothing.
    EXPECT_EQ(machine_.dos().seek(static_cast<uint16_t>(handle), 0, 1).value, 0xC000u);
    EXPECT_EQ(runtime::dos_write(handle, block, 1, &n), 5u);  // opened for reading
    EXPECT_EQ(runtime::dos_close(handle), 0u);
    // The handle is already closed, hence error 6, invalid handle.
    EXPECT_EQ(runtime::dos_close(handle), 6u);
    EXPECT_EQ(runtime::filelength(handle), -1);

    ASSERT_EQ(runtime::dos_open(put(kScratch, "MUSIC.CMF"), 2, &handle), 0u);
    put(block, "written");
    ASSERT_EQ(runtime::dos_write(handle, block, 7, &n), 0u);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(runtime::dos_write(handle, block, 0, &n), 0u);  // cuts the file here
    EXPECT_EQ(runtime::filelength(handle), 7);
}

TEST_F(RuntimeTest, MemoryCallsGiveTheLargestBlockOnFailure) {
    unsigned segment = 0;
    EXPECT_EQ(runtime::dos_allocmem(0xFFFF, &segment), 8u);
    // On failure the variable holds the largest free size in paragraphs, here the whole arena less
    // one for the block's header.
    EXPECT_EQ(segment, unsigned{kArenaEndSegment - kArenaFirstSegment - 1});
    ASSERT_EQ(runtime::dos_allocmem(4096, &segment), 0u);  // a 65,536-byte file's block
    EXPECT_EQ(segment, kArenaFirstSegment + 1u);
    EXPECT_EQ(runtime::dos_freemem(segment), 0u);
    EXPECT_EQ(runtime::dos_freemem(segment), 0u);  // DOS lets a free block be freed again
    // No block starts at this segment, which is error 9.
    EXPECT_EQ(runtime::dos_freemem(0x1234), 9u);
}

TEST_F(RuntimeTest, TheFarHeapTakesBlocksOfUpTo65520BytesFromDos) {
    EXPECT_TRUE(runtime::farmalloc(65'521).is_null());
    EXPECT_TRUE(runtime::farmalloc(1'000'000).is_null());
    EXPECT_TRUE(runtime::farmalloc(0).is_null());
    // 65,520 bytes are 4,095 whole paragraphs, the size read back below from offset 3 of the
    // header paragraph just before the block.
    const FarPtr first = runtime::farmalloc(65'520);
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first.offset, 0);
    EXPECT_EQ(machine_.memory().read16(FarPtr{3, static_cast<uint16_t>(first.segment - 1)}),
              4095);  // paragraphs
    // Until the arena is used up; then null.
    std::vector<FarPtr> blocks{first};
    // The bound only stops a runaway loop: segments are 16 bits wide, so at most 16 blocks of
    // 4,096 paragraphs could exist.
    for (int i = 0; i < 100; ++i) {
        const FarPtr p = runtime::farmalloc(65'520);
        if (p.is_null()) break;
        blocks.push_back(p);
    }
    // Each block takes 4,095 paragraphs and one for its header.
    constexpr unsigned kArenaParagraphs = kArenaEndSegment - kArenaFirstSegment;
    EXPECT_EQ(blocks.size(), kArenaParagraphs / 4096);
    const unsigned rest = kArenaParagraphs % 4096;
    // One paragraph of the remainder goes to the header, so a remainder of 1 leaves nothing to
    // allocate.
    if (rest > 1) {
        const FarPtr last = runtime::farmalloc((rest - 1) * 16);
        ASSERT_FALSE(last.is_null());
        blocks.push_back(last);
    }
    EXPECT_TRUE(runtime::farmalloc(16).is_null());
    // Null is ignored and costs no DOS call.
    const Cycles before = machine_.now();
    runtime::farfree(FarPtr{});
    EXPECT_EQ(machine_.now(), before);
    runtime::farfree(blocks[4]);
    // With the arena full, the hole just freed is the only place that fits. Getting the same
    // address back also keeps the list valid for the loop that frees every block.
    EXPECT_EQ(runtime::farmalloc(65'520), blocks[4]);
    for (const FarPtr& p : blocks) runtime::farfree(p);
    unsigned largest = 0;
    EXPECT_EQ(runtime::dos_allocmem(0xFFFF, &largest), 8u);
    // The full arena is available as one block again, so the freed neighbours have been joined.
    EXPECT_EQ(largest, unsigned{kArenaEndSegment - kArenaFirstSegment - 1});
}

TEST_F(RuntimeTest, TextModeCallsClearTheScreenWithTheBackground) {
    runtime::textmode(3);
    EXPECT_EQ(machine_.memory().read8(FarPtr{kBdaVideoMode, kBiosDataSegment}), 3);
    runtime::printf("credits");
    runtime::textbackground(1);
    runtime::clrscr();
    // This is a view of the screen memory, not a copy: the checks after the later clears read
    // through it again.
    const auto text = machine_.memory().bytes(FarPtr{0, kTextSegment}, 80 * 25 * 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        ASSERT_EQ(text[i], ' ') << i;
        // Background 1 in the high four bits, foreground 7 in the low.
        ASSERT_EQ(text[i + 1], 0x17) << i;
    }
    EXPECT_EQ(machine_.bios().cursor_row(), 0);
    EXPECT_EQ(machine_.bios().cursor_column(), 0);
    // Background 0 and the normal attribute after a mode set.
    runtime::textbackground(0);
    runtime::clrscr();
    EXPECT_EQ(text[1], 0x07);
    runtime::textbackground(4);
    runtime::textmode(3);
    runtime::clrscr();
    // The attribute of the last of 2,000 cells; had background 4 survived the mode set, it would
    // be 0x47.
    EXPECT_EQ(text[3999], 0x07);
}

}  // namespace
}  // namespace pc
