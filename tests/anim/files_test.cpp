// The file, memory and error layer over DOS: what reaches DOS, in what pieces, and
// what comes back.
#include <gtest/gtest.h>

#include <string>

#include "anim/files.h"
#include "pc/dos/dos.h"
#include "runtime/c_runtime.h"
#include "tests/anim/fixture.h"

namespace animtest {
namespace {

using FilesTest = AnimTest;

// Zero and positive codes both count as success here, and -11 and -32768, the lowest int16_t,
// share the text of ANIM_ERR_UNKNOWN. A code added to the library needs its own row, or this test
// says nothing about it.
TEST_F(FilesTest, ErrorTexts) {
    const std::pair<int16_t, const char*> cases[] = {
        {0, "Everything seems ok"},
        {5, "Everything seems ok"},
        {ANIM_ERR_UNKNOWN, "Unknown error"},
        {ANIM_ERR_NO_MEMORY, "Out of memory"},
        {ANIM_ERR_NOT_FOUND, "Can't find file"},
        {ANIM_ERR_CREATE, "Can't make file (disk write-protected?)"},
        {ANIM_ERR_BAD_TYPE, "Not correct type of file"},
        {ANIM_ERR_DAMAGED, "File internally damaged"},
        {ANIM_ERR_RESOLUTION, "Wrong resolution, not 320x200"},
        {ANIM_ERR_SHORT, "File too short"},
        {ANIM_ERR_WRITE, "Unable to write all of file"},
        {ANIM_ERR_SEEK, "Error during seek"},
        {-11, "Unknown error"},
        {-32768, "Unknown error"},
    };
    for (const auto& [code, expected] : cases) EXPECT_STREQ(anim_error_text(code), expected) << code;
}

// A DOS that logs every call and forwards the few the tests use to the machine's
// typed services; it can fail the nth read.
class LoggedDos {
public:
    // The handler captures this, so the object has to stay at its address for as long as the
    // machine may raise interrupt 21h. It also belongs to one machine: a test that calls restart
    // has to do so before it builds this.
    explicit LoggedDos(pc::Machine& m) : m_(m) {
        m.set_interrupt_handler(0x21, [this](pc::Registers& r) { call(r); });
    }
    // One DOS call as the library made it: the function number and CX as they were on entry, and
    // AX as the service left it. For a successful read ax_out is the byte count, for a failed one
    // the error code.
    struct Call {
        uint8_t function;
        uint16_t cx;
        uint16_t ax_out;
    };
    std::vector<Call> calls;
    // Zero never matches, because reads_ is raised before it is compared; a test that leaves the
    // field alone gets no failures.
    int fail_read_number = 0;  // 1 = the first read fails

    // Drops the registers so that a test can compare the order of calls with a plain list of
    // function numbers.
    std::vector<uint8_t> functions() const {
        std::vector<uint8_t> f;
        for (const Call& c : calls) f.push_back(c.function);
        return f;
    }

private:
    void call(pc::Registers& r) {
        pc::Dos& dos = m_.dos();
        // AH and CX are saved before the dispatch because done overwrites the whole of AX, and the
        // log has to show the values on entry.
        const uint8_t function = r.ah();
        const uint16_t cx = r.cx;
        // DOS reports through the carry flag: clear means AX holds the result, set means AX holds
        // an error code.
        auto done = [&r](bool ok, uint16_t ax) {
            r.ax = ax;
            r.set_carry(!ok);
        };
        switch (function) {
            case 0x3D: {
                // DS:DX points to the name, and FarPtr takes the offset first. AL carries the
                // access mode.
                const auto h = dos.open(runtime::read_string(pc::FarPtr{r.dx, r.ds}), r.al());
                // Whatever the reason for a failed open, the caller sees code 2, which is DOS's
                // "file not found".
                done(h.ok(), h.ok() ? h.value : 2);
                break;
            }
            case 0x3E: done(dos.close(r.bx) == pc::DosError::None, 0); break;
            case 0x3F: {
                ++reads_;
                // A read chosen to fail returns before the real service is reached, so no byte is
                // stored and the file position stays where it was. Code 5 is DOS's "access
                // denied".
                if (reads_ == fail_read_number) {
                    done(false, 5);
                    break;
                }
                const auto n = dos.read(r.bx, pc::FarPtr{r.dx, r.ds}, r.cx);
                done(n.ok(), n.value);
                break;
            }
            // Functions 19h and 0Eh answer in AL alone and have no error return, so they bypass
            // done and only clear the carry.
            case 0x19: r.set_al(dos.current_drive()); r.set_carry(false); break;
            case 0x0E: r.set_al(dos.select_drive(r.dl())); r.set_carry(false); break;
            case 0x3B: {
                const auto e = dos.change_directory(runtime::read_string(pc::FarPtr{r.dx, r.ds}));
                // AX is 3, "path not found", after a success as well; the carry alone tells the
                // two apart.
                done(e == pc::DosError::None, 3);
                break;
            }
            // A function not listed above fails with code 1, "invalid function". A test that needs
            // another service under this log has to add a case for it first.
            default: done(false, 1); break;
        }
        // Logged after the switch so that ax_out shows the outcome. Failed and unknown calls are
        // logged too.
        calls.push_back({function, cx, r.ax});
    }

    pc::Machine& m_;
    int reads_ = 0;
};

// The request is larger than the file. The first piece brings 49,152 bytes and leaves 50,848
// wanted, so the second again asks for 0xC000 and gets 60,000 - 49,152 = 10,848. That short piece
// has to end the loop, hence exactly two calls.
TEST_F(FilesTest, ReadsGoToDosInPiecesOfC000) {
    write_file("big.bin", Bytes(60'000, 0x42));
    LoggedDos dos(m());
    const uint16_t handle = file_open(text("big.bin"), 0);
    ASSERT_NE(handle, 0);
    const pc::FarPtr buffer{0x0008, 0x2000};
    // Discards the call made by file_open, so that index 0 is the first read.
    dos.calls.clear();
    EXPECT_EQ(file_read(handle, buffer, 100'000), 60'000);
    ASSERT_EQ(dos.calls.size(), 2u);
    EXPECT_EQ(dos.calls[0].cx, 0xC000);
    EXPECT_EQ(dos.calls[0].ax_out, 49'152);
    EXPECT_EQ(dos.calls[1].cx, 0xC000);
    EXPECT_EQ(dos.calls[1].ax_out, 10'848);
    // The second piece landed right behind the first, across the segment boundary.
    const uint32_t end = pc::linear(buffer).value + 60'000;
    // The last byte of the file and the one after it: the transfer has to reach the former and
    // leave the latter at zero.
    EXPECT_EQ(m().memory().read8(pc::LinearAddress{end - 1}), 0x42);
    EXPECT_EQ(m().memory().read8(pc::LinearAddress{end}), 0x00);

    // Counts of 0 or less make no DOS call.
    dos.calls.clear();
    EXPECT_EQ(file_read(handle, buffer, 0), 0);
    EXPECT_EQ(file_read(handle, buffer, -5), 0);
    EXPECT_EQ(file_write(handle, buffer, 0), 0);
    EXPECT_TRUE(dos.calls.empty());
    file_close(handle);
}

// The file holds more than the 100,000 bytes asked for, so only the injected failure can shorten
// the result. The caller gets the count that did arrive, not an error value.
TEST_F(FilesTest, AFailedSecondPieceReturnsTheFirst) {
    write_file("big.bin", Bytes(120'000, 0x42));
    LoggedDos dos(m());
    dos.fail_read_number = 2;
    const uint16_t handle = file_open(text("big.bin"), 0);
    EXPECT_EQ(file_read(handle, pc::FarPtr{0, 0x2000}, 100'000), 49'152);
    file_close(handle);
}

TEST_F(FilesTest, WriteSeekTellAndAZeroWrite) {
    const uint16_t handle = file_create(text("out.bin"));
    ASSERT_NE(handle, 0);
    const pc::FarPtr buffer{0, 0x2000};
    // 70,000 does not fit in 16 bits, so the write needs several DOS calls, and the returned count
    // and position have to be 32 bits wide.
    m().memory().fill(pc::linear(buffer), 0x61, 70'000);
    EXPECT_EQ(file_write(handle, buffer, 70'000), 70'000);
    EXPECT_EQ(file_tell(handle), 70'000);
    EXPECT_EQ(file_seek(handle, 10, 0), 10);
    // A DOS write with CX = 0 cuts the file at the current position, here 10. The size check after
    // the close would then find 10 bytes instead of 70,000.
    EXPECT_EQ(file_write(handle, buffer, 0), 0) << "a zero count must not truncate";
    EXPECT_EQ(file_seek(handle, -4, 2), 69'996);
    // From 69,996 six bytes on is 70,002, two past the end. DOS allows that, and without a write
    // there the file does not grow.
    EXPECT_EQ(file_seek(handle, 6, 1), 70'002);
    file_close(handle);
    EXPECT_EQ(read_file("out.bin").size(), 70'000u);
    EXPECT_EQ(file_seek(handle, 0, 0), -1) << "a closed handle";
    EXPECT_EQ(file_tell(handle), -1);
    EXPECT_EQ(file_tell(200), -1);
    // A failed open gives 0, unlike seek and tell, which give -1 because 0 is a valid position.
    EXPECT_EQ(file_open(text("missing.bin"), 0), 0);
}

// The steps build on each other: a.fli becomes b.fli, so the second rename has no source, and the
// second delete and second dir_remove find nothing left. The upper-case name in the first check
// shows that case does not matter.
TEST_F(FilesTest, ExistsDeleteRenameAndDirectories) {
    write_file("a.fli", Bytes(10, 1));
    const std::size_t open_before = m().dos().open_file_count();
    EXPECT_EQ(file_exists(text("A.FLI")), 1);
    EXPECT_EQ(m().dos().open_file_count(), open_before) << "file_exists closes what it opened";
    EXPECT_EQ(file_exists(text("b.fli")), 0);
    EXPECT_EQ(file_rename(text("a.fli"), text("b.fli")), 1);
    EXPECT_EQ(file_exists(text("b.fli")), 1);
    EXPECT_EQ(file_rename(text("a.fli"), text("c.fli")), 0);
    EXPECT_EQ(file_delete(text("b.fli")), 1);
    EXPECT_EQ(file_delete(text("b.fli")), 0);
    EXPECT_EQ(dir_make(text("sub")), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir() / "sub"));
    EXPECT_EQ(dir_make(text("sub")), 0);
    EXPECT_EQ(dir_remove(text("sub")), 1);
    EXPECT_EQ(dir_remove(text("sub")), 0);
}

TEST_F(FilesTest, DirChange) {
    std::filesystem::create_directories(dir() / "d_root" / "inner");
    std::filesystem::create_directories(dir() / "here");
    pc::MachineConfig config;
    config.drives.push_back(pc::DriveMount{'D', dir() / "d_root"});
    // This destroys the old machine, so it has to come before LoggedDos takes a reference to the
    // machine.
    restart(config);
    LoggedDos dos(m());
    // Drives count from A = 0, which makes C 2 and D 3.
    const int16_t c = 2;
    const int16_t d = 3;
    ASSERT_EQ(drive_current(), c);

    dos.calls.clear();
    // An empty path succeeds and changes nothing; the one DOS call it makes asks for the current
    // drive.
    EXPECT_EQ(dir_change(text("")), 1);
    EXPECT_EQ(dos.functions(), (std::vector<uint8_t>{0x19}));

    dos.calls.clear();
    EXPECT_EQ(dir_change(text("d:")), 1);
    EXPECT_EQ(drive_current(), d);
    for (const auto& call : dos.calls) EXPECT_NE(call.function, 0x3B) << "no directory call for a drive alone";

    EXPECT_EQ(dir_change(text("inner")), 1);
    // Drive 0 means the current drive in this call, which is D by now.
    EXPECT_EQ(m().dos().current_directory(0).value, "inner");

    // Back on C, then a failed change that names D: the entry drive C returns.
    ASSERT_EQ(dir_change(text("C:")), 1);
    EXPECT_EQ(dir_change(text("d:\\nowhere")), 0);
    EXPECT_EQ(drive_current(), c);
    // The directory "here" exists beside C's files and not on D, so this success confirms that
    // both the drive and its directory survived the failed change.
    EXPECT_EQ(dir_change(text("here")), 1);
    // A letter that is no drive.
    EXPECT_EQ(dir_change(text("1:")), 0);
    EXPECT_EQ(drive_current(), c);
}

TEST_F(FilesTest, DirCurrentInTheRootOfC) {
    pc::MachineConfig config;
    // restart fills in the temp dir only when this field is unset, so the root given here is kept.
    config.current_directory = "/";
    restart(config);
    const pc::FarPtr out = scratch(80);
    // The 0xEE filling shows how far dir_current writes: three characters and the NUL, so the byte
    // at offset 4 has to keep its 0xEE. A second backslash after the root would overwrite it.
    m().memory().fill(pc::linear(out), 0xEE, 80);
    EXPECT_EQ(dir_current(out), 1);
    EXPECT_EQ(runtime::read_string(out), "C:\\");
    EXPECT_EQ(m().memory().read8(pc::LinearAddress{pc::linear(out).value + 3}), 0);
    EXPECT_EQ(m().memory().read8(pc::LinearAddress{pc::linear(out).value + 4}), 0xEE);
}

TEST_F(FilesTest, FindFirstAndNextFillTheTransferArea) {
    write_file("one.fli", Bytes(3, 0));
    write_file("two.fli", Bytes(4, 0));
    write_file("other.txt", Bytes(5, 0));
    const pc::FarPtr dta = dta_get();
    EXPECT_EQ(dta, m().dos().dta());
    std::vector<std::string> names;
    for (int16_t found = find_first(text("*.FLI"), 0); found != 0; found = find_next()) {
        // DOS puts the found name at offset 1Eh of the transfer area, in 13 bytes: 8 for the name,
        // a dot, 3 for the extension and a NUL. Each search step overwrites it, so it is copied
        // out at once.
        names.push_back(runtime::read_string(pc::FarPtr{static_cast<uint16_t>(dta.offset + 0x1E), dta.segment}, 13));
    }
    // DOS promises no order for found files, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ONE.FLI", "TWO.FLI"}));
    EXPECT_EQ(find_first(text("*.xyz"), 0), 0);
}

TEST_F(FilesTest, FarHeapAndPointers) {
    far_free(pc::FarPtr{});  // nothing happens
    // 65,520 is 4,095 paragraphs of 16 bytes, the largest request granted. One byte more would
    // round up to 65,536, which 16 bits cannot hold.
    const pc::FarPtr a = far_alloc(65'520);
    EXPECT_FALSE(a.is_null());
    EXPECT_TRUE(far_alloc(65'521).is_null());
    far_free(a);
    const pc::FarPtr p = ptr_make(0x1234, 0xABCD);
    EXPECT_EQ(ptr_offset(p), 0x1234);
    EXPECT_EQ(ptr_segment(p), 0xABCD);
}

TEST_F(FilesTest, SysInterruptPassesAllRegistersAndTheCarry) {
    m().set_interrupt_handler(0x60, [](pc::Registers& r) {
        // Each input register holds a different value from 1 to 7, so the sum 28 shows that all of
        // them arrived; one that was lost would lower it.
        r.ax = static_cast<uint16_t>(r.bx + r.cx + r.dx + r.si + r.di + r.ds + r.es);
        r.es = 0x1234;
        r.set_carry(r.bx == 1);
    });
    RegisterBlock in;
    in.bx = 1;
    in.cx = 2;
    in.dx = 3;
    in.si = 4;
    in.di = 5;
    in.ds = 6;
    in.es = 7;
    RegisterBlock out;
    const uint16_t flags = sys_interrupt(0x160, &in, &out);  // the low byte selects
    EXPECT_EQ(flags & FLAG_CARRY, FLAG_CARRY);
    EXPECT_EQ(flags & 0x0200, 0x0200) << "interrupts read as enabled";
    EXPECT_EQ(out.ax, 28);
    EXPECT_EQ(out.es, 0x1234);
    // With separate blocks the changed ES goes to out only, and the caller's input stays as it
    // was.
    EXPECT_EQ(in.es, 7);
    // With BX at 0 the handler leaves the carry clear and the sum drops to 27. Since the same
    // block serves for input and output, the registers have to be loaded before any result is
    // stored.
    in.bx = 0;
    EXPECT_EQ(sys_interrupt(0x60, &in, &in) & FLAG_CARRY, 0);
    EXPECT_EQ(in.ax, 27) << "in and out may be the same block";
}

}  // namespace
}  // namespace animtest
