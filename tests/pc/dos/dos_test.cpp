/*
 * Runs the DOS services of an emulated machine against a temporary host directory and compares
 * registers, error numbers, guest memory and host files. Helpers place strings in the data
 * segment, load the registers and raise interrupt 21h; other checks call the typed services on the
 * same Dos object, so both routes share handles, drives and searches. The machine is built on
 * first use, so a test with its own configuration must pass it before another helper needs the
 * machine. Derived fixtures add folders for exact names and searches, and helpers for the memory
 * arena.
 */
#include "pc/dos/dos.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pc/dos/dos_host_names.h"
#include "pc/dos/dos_names.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

// A scratch area in the program's data segment, well above its statics.
constexpr FarPtr kPathA{0x8000, kProgramDataSegment};
// Rename needs two names in memory at once. This one starts 0x400 bytes above kPathA, so the first
// name and its terminating zero must fit in that space.
constexpr FarPtr kPathB{0x8400, kProgramDataSegment};
// int21_path writes at kPathA, well below this address, so data put here survives a path call. The
// round-trip test depends on that: it fills the buffer first and creates the file afterwards.
constexpr FarPtr kBuffer{0x9000, kProgramDataSegment};

// A temporary directory of its own for each test, which is the machine's current
// directory.
class DosTest : public ::testing::Test {
protected:
    // The scope is built from *machine_, so it has to go first. In the other order it would
    // outlive the machine it was made for.
    void TearDown() override {
        scope_.reset();
        machine_.reset();
    }

    // Builds the machine on the first call and returns the same one from then on, so a
    // configuration passed later has no effect. dos(), memory() and int21() come through here with
    // the default configuration, which is why tests with their own drives or table size call this
    // first.
    Machine& machine(MachineConfig config = {}) {
        if (!machine_) {
            // A test may start in another directory, such as dir_ / "work", and keeps it. The
            // console callback, in contrast, is replaced whatever the configuration held, so that
            // output lands in console_.
            if (!config.current_directory) config.current_directory = dir_;
            config.console_out = [this](std::string_view bytes) { console_.append(bytes); };
            machine_ = std::make_unique<Machine>(std::move(config));
            scope_.emplace(*machine_);
        }
        return *machine_;
    }
    Dos& dos() { return machine().dos(); }
    Memory& memory() { return machine().memory(); }

    // Adds the offset to the linear address, so a long string runs on past offset 0xFFFF instead
    // of wrapping to the start of the segment. An empty string still writes its zero, which is how
    // a test passes an empty path.
    void put_string(FarPtr p, std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            memory().write8(LinearAddress{linear(p).value + static_cast<uint32_t>(i)},
                            static_cast<uint8_t>(s[i]));
        }
        memory().write8(LinearAddress{linear(p).value + static_cast<uint32_t>(s.size())}, 0);
    }
    // Stops at the first zero and knows no length. Data that DOS read from a file has no
    // terminator of its own, so the caller must cut the result to the count it got.
    std::string get_string(FarPtr p) {
        std::string s;
        for (uint32_t a = linear(p).value; memory().read8(LinearAddress{a}) != 0; ++a) {
            s.push_back(static_cast<char>(memory().read8(LinearAddress{a})));
        }
        return s;
    }

    // The registers are taken by value and the interrupt changes this copy. The caller's set stays
    // as it was and can be passed again, as the current-directory tests do.
    Registers int21(Registers r) {
        machine().interrupt(0x21, r);
        return r;
    }
    // A call whose DS:DX names path.
    Registers int21_path(uint16_t ax, std::string_view path, uint16_t cx = 0) {
        // The same place is used for each path, so a path lasts until the next call of this
        // helper.
        put_string(kPathA, path);
        Registers r;
        r.ax = ax;
        r.cx = cx;
        r.ds = kPathA.segment;
        r.dx = kPathA.offset;
        return int21(r);
    }
    // Carries its own expectation, so calling it and ignoring the result is already a check that
    // the file opens. The test goes on after a failure, and the value returned is then the DOS
    // error number, not a handle.
    uint16_t open_handle(std::string_view path, uint8_t mode) {
        const Registers r = int21_path(static_cast<uint16_t>(0x3D00 | mode), path);
        EXPECT_FALSE(r.carry()) << path << ": error " << r.ax;
        return r.ax;
    }
    // Read (3Fh) and write (40h) take the same registers: the handle in BX, the byte count in CX
    // and the buffer in DS:DX. AX comes back as the number of bytes moved, or as the error number
    // if carry is set.
    Registers transfer(uint8_t function, uint16_t handle, uint16_t count, FarPtr buffer = kBuffer) {
        Registers r;
        r.ax = static_cast<uint16_t>(function << 8);
        r.bx = handle;
        r.cx = count;
        r.ds = buffer.segment;
        r.dx = buffer.offset;
        return int21(r);
    }
    // DOS takes the signed offset as a 32-bit pattern split over CX:DX. For -3 that is 0xFFFFFFFD,
    // so CX = 0xFFFF and DX = 0xFFFD. The origin goes in AL: 0 for the start, 1 for the current
    // position, 2 for the end.
    Registers seek(uint16_t handle, int32_t offset, uint8_t origin) {
        Registers r;
        r.ax = static_cast<uint16_t>(0x4200 | origin);
        r.bx = handle;
        r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
        r.dx = static_cast<uint16_t>(offset);
        return int21(r);
    }
    // Joins the halves of the position a seek returns: 0x12345 arrives as DX = 1 and AX = 0x2345.
    // DX is widened first so that the shift happens in 32 unsigned bits.
    static uint32_t dx_ax(const Registers& r) { return (uint32_t{r.dx} << 16) | r.ax; }

    // Goes straight to the host and needs no machine, so it may run before machine(config). An
    // existing file is replaced, and the temporary stream is flushed and closed by the end of its
    // statement, so DOS sees the full content at once.
    void write_host(const fs::path& relative, std::string_view content) {
        fs::create_directories((dir_ / relative).parent_path());
        std::ofstream(dir_ / relative, std::ios::binary) << content;
    }
    std::string read_host(const fs::path& relative) {
        return test_support::read_text(dir_ / relative);
    }

    // Must stay above dir_, which is initialised from it. Members are destroyed in reverse order,
    // so the directory also outlasts the machine that works in it.
    const test_support::TempDir temp_{"kb_dos"};
    const fs::path dir_ = temp_.path();
    // Gathers what the machine writes to its console, in order and byte for byte, through the
    // callback installed in machine().
    std::string console_;
    std::unique_ptr<Machine> machine_;
    // Optional because it can be built only once the machine exists. Standing after machine_, it
    // would also be destroyed before it without TearDown.
    std::optional<MachineScope> scope_;
};

// --- files and handles

TEST_F(DosTest, CreateWriteSeekReadRoundTripThroughTheRegisters) {
    put_string(kBuffer, "hello, world");
    const Registers created = int21_path(0x3C00, "NEW.DAT");
    ASSERT_FALSE(created.carry());
    const uint16_t h = created.ax;
    EXPECT_GE(h, 5);  // the five standard handles come first
    Registers w = transfer(0x40, h, 12);
    ASSERT_FALSE(w.carry());
    EXPECT_EQ(w.ax, 12);
    // Position 7 lies just behind "hello, ". The read below asks for 100 bytes but 5 of the 12
    // remain, so it returns 5 with carry clear: a short read at the end of the file is no error.
    Registers s = seek(h, 7, 0);
    ASSERT_FALSE(s.carry());
    EXPECT_EQ(dx_ax(s), 7u);
    // A different buffer from the one that was written, which already holds "world" as part of its
    // text. Finding it here proves that it came from the file.
    Registers rd = transfer(0x3F, h, 100, FarPtr{0xA000, kProgramDataSegment});
    ASSERT_FALSE(rd.carry());
    EXPECT_EQ(rd.ax, 5);
    EXPECT_EQ(get_string(FarPtr{0xA000, kProgramDataSegment}).substr(0, 5), "world");
    Registers c;
    c.ax = 0x3E00;
    c.bx = h;
    EXPECT_FALSE(int21(c).carry());
    EXPECT_EQ(read_host("NEW.DAT"), "hello, world");
    // Create cuts an existing file to length 0.
    const uint16_t again = int21_path(0x3C00, "new.dat").ax;
    // A seek of 0 from the end returns the file's length. The name is in lower case this time and
    // still has to reach NEW.DAT.
    EXPECT_EQ(dos().seek(again, 0, 2).value, 0u);
}

TEST_F(DosTest, PathCallsReportDosErrors) {
    write_host("file.txt", "x");
    write_host("full/inner.txt", "y");
    fs::create_directories(dir_ / "empty");
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so an open
    // that went to the host without a check would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0666), 0);
    struct Case {
        const char* what;
        uint16_t ax;
        const char* path;
        // Create takes the attributes of the new file from CX, which the directory-entry row uses.
        // The other rows pass 0.
        uint16_t cx;
        DosError expected;
    };
    // All rows run against one machine and one directory, so a call that wrongly succeeded could
    // change the result of a later row. The path dir_.c_str() works as a DOS path because C: is
    // the host's root by default and "/" separates names as "\" does.
    const Case cases[] = {
        {"open a missing file", 0x3D00, "MISSING.TXT", 0, DosError::FileNotFound},
        {"open in a missing directory", 0x3D00, "NODIR\\FILE.TXT", 0, DosError::PathNotFound},
        {"open through a file", 0x3D00, "file.txt\\x", 0, DosError::PathNotFound},
        {"open on a drive that is not there", 0x3D00, "Q:\\FILE.TXT", 0, DosError::InvalidDrive},
        {"open a drive that is no letter", 0x3D00, "1:\\FILE.TXT", 0, DosError::InvalidDrive},
        {"open a directory", 0x3D00, "EMPTY", 0, DosError::AccessDenied},
        {"open with access mode 3", 0x3D03, "FILE.TXT", 0, DosError::InvalidAccess},
        {"open nothing", 0x3D00, "", 0, DosError::PathNotFound},
        {"open a FIFO, which must not block", 0x3D00, "pipe", 0, DosError::AccessDenied},
        {"create over a FIFO", 0x3C00, "pipe", 0, DosError::AccessDenied},
        {"create in a missing directory", 0x3C00, "NODIR\\NEW.TXT", 0, DosError::PathNotFound},
        {"create over a directory", 0x3C00, "EMPTY", 0, DosError::AccessDenied},
        {"create a directory entry", 0x3C00, "NEWDIR", kAttrDirectory, DosError::AccessDenied},
        {"delete a missing file", 0x4100, "MISSING.TXT", 0, DosError::FileNotFound},
        {"delete in a missing directory", 0x4100, "NODIR\\X", 0, DosError::PathNotFound},
        {"delete a directory", 0x4100, "EMPTY", 0, DosError::AccessDenied},
        {"make an existing directory", 0x3900, "EMPTY", 0, DosError::AccessDenied},
        {"make a directory in a missing one", 0x3900, "NODIR\\NEW", 0, DosError::PathNotFound},
        {"remove a missing directory", 0x3A00, "NODIR", 0, DosError::PathNotFound},
        {"remove a full directory", 0x3A00, "FULL", 0, DosError::AccessDenied},
        {"remove the current directory", 0x3A00, dir_.c_str(), 0,
         DosError::RemoveCurrentDirectory},
        {"change to a missing directory", 0x3B00, "NODIR", 0, DosError::PathNotFound},
        {"change to a file", 0x3B00, "FILE.TXT", 0, DosError::PathNotFound},
        {"attributes of a missing file", 0x4300, "MISSING.TXT", 0, DosError::FileNotFound},
        {"attribute sub-function 2", 0x4302, "FILE.TXT", 0, DosError::InvalidFunction},
    };
    // AX is an error number only while carry is set, so both are checked. Without the carry check,
    // a handle that happened to equal the error number would pass.
    for (const Case& c : cases) {
        const Registers r = int21_path(c.ax, c.path, c.cx);
        EXPECT_TRUE(r.carry()) << c.what;
        EXPECT_EQ(r.ax, static_cast<uint16_t>(c.expected)) << c.what;
    }
    // Nothing was made or removed on the way.
    EXPECT_FALSE(fs::exists(dir_ / "NEWDIR"));
    EXPECT_TRUE(fs::exists(dir_ / "full" / "inner.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "empty"));
}

TEST_F(DosTest, ADeviceOpensForWritingOnly) {
    if (!fs::exists("/dev/null") || !fs::exists("/dev/full")) GTEST_SKIP() << "no devices";
    // Modes 0 and 2 both ask to read, and a device refuses either one. Mode 1, writing alone, is
    // what succeeds below.
    EXPECT_EQ(dos().open("C:\\dev\\null", 0).error, DosError::AccessDenied);
    EXPECT_EQ(dos().open("C:\\dev\\null", 2).error, DosError::AccessDenied);
    const auto null = dos().open("C:\\dev\\null", 1);
    ASSERT_TRUE(null.ok());
    EXPECT_EQ(dos().close(null.value), DosError::None);
    // A full device takes nothing: the write comes back short, without an error.
    const auto full = dos().create("C:\\dev\\full", 0);
    ASSERT_TRUE(full.ok());
    // The source address is arbitrary: the device accepts no byte, so what lies there does not
    // matter. The count of 0 is what tells the program that the write failed, since ok() stays
    // true.
    const auto written = dos().write(full.value, FarPtr{0, 0x2000}, 100);
    EXPECT_TRUE(written.ok());
    EXPECT_EQ(written.value, 0);
    EXPECT_EQ(dos().close(full.value), DosError::None);
}

// DOS's error numbers say little ("access denied" for a full folder and for a
// directory alike); the host's errno behind the last failed call says what it was,
// and stays until another call fails.
TEST_F(DosTest, TheHostsReasonOfTheLastFailedCallIsKept) {
    write_host("full/inner.txt", "y");
    fs::create_directories(dir_ / "empty");
    // Zero stands for no failure so far, so this must run before the first refused call. Making
    // files on the host does not touch the value.
    EXPECT_EQ(dos().last_host_errno(), 0);
    const struct {
        const char* what;
        uint16_t ax;
        const char* path;
        int expected;
    } cases[] = {
        {"open a missing file", 0x3D00, "MISSING.TXT", ENOENT},
        {"open a directory", 0x3D00, "EMPTY", EISDIR},
        {"remove a full directory", 0x3A00, "FULL", ENOTEMPTY},
        {"make an existing directory", 0x3900, "EMPTY", EEXIST},
        {"create over a directory", 0x3C00, "EMPTY", EISDIR},
        {"create in a missing directory", 0x3C00, "NODIR\\NEW.TXT", ENOENT},
    };
    // The last row leaves ENOENT behind. The calls after the loop succeed, and the test then looks
    // for that same value, so the order of the rows matters.
    for (const auto& c : cases) {
        EXPECT_TRUE(int21_path(c.ax, c.path).carry()) << c.what;
        EXPECT_EQ(dos().last_host_errno(), c.expected) << c.what << ": " << std::strerror(dos().last_host_errno());
    }
    // Calls that succeed leave it as it was.
    const auto made = dos().create("NEW.TXT", 0);
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(dos().write(made.value, kBuffer, 10).ok());
    EXPECT_EQ(dos().close(made.value), DosError::None);
    EXPECT_EQ(dos().last_host_errno(), ENOENT);
    // A write that comes out short for the host's reason keeps it too, and says it.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const auto full = dos().create("C:\\dev\\full", 0);
    ASSERT_TRUE(full.ok());
    const auto written = dos().write(full.value, kBuffer, 100);
    EXPECT_TRUE(written.ok());
    EXPECT_EQ(written.value, 0);
    // The reason travels with this result as well as in last_host_errno(), so a caller can tell a
    // full disk from other short writes even though ok() is true.
    EXPECT_EQ(written.host_errno, ENOSPC);
    EXPECT_EQ(dos().last_host_errno(), ENOSPC);
    EXPECT_EQ(dos().close(full.value), DosError::None);
}

TEST_F(DosTest, HandleCallsOnABadHandleGiveError6) {
    // Handle 7 lies just above the standard ones and has not been opened, while 0xFFFF is the
    // largest value BX can hold. Close, read, write and seek must each look the handle up before
    // doing anything else.
    for (uint16_t bad : {uint16_t{7}, uint16_t{19}, uint16_t{20}, uint16_t{0xFFFF}}) {
        Registers c;
        c.ax = 0x3E00;
        c.bx = bad;
        EXPECT_EQ(int21(c).ax, 6) << bad;
        EXPECT_EQ(transfer(0x3F, bad, 1).ax, 6) << bad;
        EXPECT_EQ(transfer(0x40, bad, 1).ax, 6) << bad;
        const Registers s = seek(bad, 0, 0);
        EXPECT_TRUE(s.carry());
        EXPECT_EQ(s.ax, 6) << bad;
    }
    // A handle is bad again once closed.
    write_host("a.txt", "abc");
    const uint16_t a = open_handle("A.TXT", 0);
    EXPECT_EQ(dos().close(a), DosError::None);
    EXPECT_EQ(dos().close(a), DosError::InvalidHandle);
    // An empty buffer does not excuse the handle: it is checked even when there is nothing to
    // read.
    EXPECT_EQ(dos().read_bytes(a, {}).error, DosError::InvalidHandle);
}

TEST_F(DosTest, TheFilesTableHoldsFilesLessTheStandardHandles) {
    MachineConfig config;
    // Eight entries less the five standard handles leave three, which are given out as 5, 6 and 7.
    // The fourth open then fails with error 4, too many open files, and so does a create.
    config.max_open_files = 8;
    machine(config);
    write_host("f.txt", "data");
    std::vector<uint16_t> handles;
    for (int i = 0; i < 3; ++i) handles.push_back(open_handle("F.TXT", 0));
    EXPECT_EQ(handles, (std::vector<uint16_t>{5, 6, 7}));
    const Registers full = int21_path(0x3D00, "F.TXT");
    EXPECT_TRUE(full.carry());
    EXPECT_EQ(full.ax, 4);
    const Registers create_full = int21_path(0x3C00, "G.TXT");
    EXPECT_EQ(create_full.ax, 4);
    EXPECT_FALSE(fs::exists(dir_ / "G.TXT"));  // refused before touching the disk
    // The count includes the standard handles: 5 + 3 = 8. The two refused calls took no entry.
    EXPECT_EQ(dos().open_file_count(), 8u);
    // The lowest free handle is given next, a closed standard one included.
    EXPECT_EQ(dos().close(6), DosError::None);
    EXPECT_EQ(open_handle("F.TXT", 0), 6);
    // Handle 3 is one of the five open from the start. Once closed it is an ordinary free entry,
    // and being the lowest, it comes before 8 or above.
    EXPECT_EQ(dos().close(3), DosError::None);
    EXPECT_EQ(open_handle("F.TXT", 0), 3);
}

TEST_F(DosTest, NamesAreFoundWithoutRegardToCase) {
    write_host("Data/Sub/kolbrand.fli", "FLI!");
    const uint16_t h = open_handle("DATA\\SUB\\KOLBRAND.FLI", 0);
    std::vector<uint8_t> got(8);
    // The buffer has room for 8 bytes, but the file holds 4, and the result says how many elements
    // are valid.
    EXPECT_EQ(dos().read_bytes(h, got).value, 4);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "FLI!");
    open_handle("data/sub/KolBrand.Fli", 0);
    open_handle((dir_ / "DATA" / "sub" / "KOLBRAND.fli").string(), 0);
    // A new name is made as it is written, in the directory found.
    ASSERT_FALSE(int21_path(0x3C00, "DATA\\New File.Txt").carry());
    EXPECT_TRUE(fs::exists(dir_ / "Data" / "New File.Txt"));
    // The answer has the host's spelling, Data/Sub/kolbrand.fli, and not the one asked for. On a
    // host that tells case apart, a path in the asked spelling would not open.
    EXPECT_EQ(dos().host_path("data\\sub\\KolBrand.FLI"), dir_ / "Data" / "Sub" / "kolbrand.fli");
    // An exact match wins over one that differs in case.
    write_host("Data/Sub/KOLBRAND.FLI", "other");
    // The two files differ in length, "FLI!" with 4 bytes and "other" with 5, so the count alone
    // shows which one was opened.
    const uint16_t exact = open_handle("data/sub/KOLBRAND.FLI", 0);
    EXPECT_EQ(dos().read_bytes(exact, got).value, 5);
}

TEST_F(DosTest, PathsStayOnTheirDrive) {
    fs::create_directories(dir_ / "d" / "inner");
    write_host("outside.txt", "secret");
    write_host("d/inside.txt", "ok");
    MachineConfig config;
    config.drives.push_back({'D', dir_ / "d"});
    machine(config);
    // The ".." at the root is dropped, which leaves D:\outside.txt. No such file exists on the
    // drive, so the error is 2, although a file of that name lies one level above the mounted
    // folder.
    EXPECT_EQ(int21_path(0x3D00, "D:\\..\\outside.txt").ax, 2);
    EXPECT_EQ(int21_path(0x3D00, "D:..\\..\\..\\outside.txt").ax, 2);
    // Climbing further than the path is deep ends at the drive's root, where inside.txt is found.
    // The row also covers forward slashes and a lower-case drive letter.
    EXPECT_EQ(int21_path(0x3D00, "d:/inner/../../../inside.txt").carry(), false);
    EXPECT_EQ(dos().host_path("D:\\..\\..\\etc\\passwd"), dir_ / "d" / "etc" / "passwd");
    // C: is the host's root, where ".." stops too.
    EXPECT_EQ(dos().host_path("C:\\..\\..\\tmp"), fs::path("/tmp"));
    EXPECT_EQ(dos().host_path("Q:\\X"), std::nullopt);
    // The drive's own current directory.
    EXPECT_EQ(dos().change_directory("D:\\INNER"), DosError::None);
    // Two ways of counting meet here. current_directory() counts from 1 for A:, with 0 for the
    // current drive, so 4 is D:. current_drive() counts from 0 for A:, so the 2 below is C:.
    EXPECT_EQ(dos().current_directory(4).value, "inner");
    EXPECT_EQ(int21_path(0x3D00, "D:..\\INSIDE.TXT").carry(), false);
    EXPECT_EQ(dos().current_drive(), 2);  // chdir does not select the drive
}

TEST_F(DosTest, NoPathLeavesItsDriveRoot) {
    fs::create_directories(dir_ / "d" / "sub");
    MachineConfig config;
    config.drives.push_back({'D', dir_ / "d"});
    machine(config);
    // Starts one level below the root, so that paths without a leading separator, such as
    // "D:..\..", have a level to climb before they meet the root.
    ASSERT_EQ(dos().change_directory("D:\\SUB"), DosError::None);
    // Every path of up to five pieces from these, after "D:".
    const char* const pieces[] = {"..", ".", "sub", "\\", "/", "...", "x"};
    std::vector<std::string> paths = {"D:"};
    for (int length = 0; length < 5; ++length) {
        // The size is taken before the inner loops because they append to the same vector. Each
        // round adds seven extensions of every path so far, shorter ones included, so the count
        // grows eightfold: 1, 8, 64 and finally 32,768, with some repeats.
        const std::size_t n = paths.size();
        for (std::size_t i = 0; i < n; ++i) {
            for (const char* piece : pieces) paths.push_back(paths[i] + piece);
        }
    }
    const fs::path root = dir_ / "d";
    for (const std::string& p : paths) {
        const auto host = dos().host_path(p);
        ASSERT_TRUE(host.has_value()) << p;
        // Works on the text of the paths, so the entries need not exist. The root itself gives
        // ".", which passes; a first component of ".." would mean a place outside the drive, and
        // an empty result that the two paths cannot be related.
        const fs::path below = host->lexically_normal().lexically_relative(root);
        ASSERT_FALSE(below.empty()) << p << " -> " << *host;
        ASSERT_NE(*below.begin(), "..") << p << " -> " << *host;
    }
}

TEST_F(DosTest, CMayBeMountedElsewhere) {
    fs::create_directories(dir_ / "work");
    write_host("top.txt", "t");
    MachineConfig config;
    config.drives.push_back({'C', dir_});
    // The host directory is turned into a path below the mount: dir_ / "work" on a drive rooted at
    // dir_ is reported as "work".
    config.current_directory = dir_ / "work";
    machine(config);
    EXPECT_EQ(dos().current_directory(0).value, "work");
    open_handle("\\TOP.TXT", 0);
    // From work the first ".." reaches the mounted root and the second stays there, so TOP.TXT is
    // found and not looked for above dir_.
    open_handle("..\\..\\TOP.TXT", 0);
    EXPECT_EQ(dos().host_path("C:\\..\\etc"), dir_ / "etc");
}

// A folder of names that a forgiving lookup would take for others.
class DosExactTest : public DosTest {
protected:
    // The content of each file says where it lies, so a test can tell which of several x.fli files
    // was opened. The others are traps: an upper-case twin, a name that would have a short alias
    // and a file named like the NUL device.
    void SetUp() override {
        DosTest::SetUp();
        write_host("frame.png", "frame");
        write_host("LongPreciousName.fli", "precious");
        write_host("nul", "keep");
        write_host("out.fli", "old");
        write_host("x.fli", "top");
        write_host("a/x.fli", "under a");
        write_host("a/b/x.fli", "under b");
        // Makes the two ways of reading ".." differ. On the host, link/.. is the parent of a/b and
        // so a; folding the text first would give dir_ instead.
        fs::create_symlink(dir_ / "a" / "b", dir_ / "link");
        // Leads from inside a to the folder above it. With D: mounted on a, following this link
        // would leave the drive.
        fs::create_symlink(dir_, dir_ / "a" / "out");
    }
    // What opening path reads, or "error N".
    std::string read_through(std::string_view path) {
        // An error comes back as text, so one table can hold contents and failures alike. The
        // handle is closed on the way out, or the many rows of a test would use up the handle
        // table.
        const Registers r = int21_path(0x3D00, path);
        if (r.carry()) return "error " + std::to_string(r.ax);
        std::vector<uint8_t> bytes(64);
        const auto n = dos().read_bytes(r.ax, bytes);
        dos().close(r.ax);
        return std::string(bytes.begin(), bytes.begin() + n.value);
    }
};

TEST_F(DosExactTest, AnExactDriveReadsPathsAsTheHostDoes) {
    MachineConfig config;
    // The third value makes the drive exact: names are then taken as the host has them. C: is
    // named here to replace its forgiving default.
    config.drives.push_back({'C', "/", true});
    config.drives.push_back({'D', dir_ / "a", true});
    machine(config);
    const struct {
        const char* path;
        const char* reads;
    } cases[] = {
        {"frame.png", "frame"},
        {"FRAME.PNG", "error 2"},     // no other case
        {"LONGPR~1.FLI", "error 2"},  // no alias
        {"link/../x.fli", "under a"},  // ".." where the link leads
        {"link\\..\\x.fli", "under a"},
        {"missing/../x.fli", "error 3"},  // the host goes through the folder
        {"A/x.fli", "error 3"},
        {"./a/./x.fli", "under a"},
        {"D:x.fli", "under a"},
        {"D:\\..\\..\\x.fli", "under a"},  // ".." at the root stays there
        {"D:b\\..\\..\\b\\x.fli", "under b"},
        {"D:out\\x.fli", "error 3"},  // a link out of the drive
    };
    for (const auto& c : cases) EXPECT_EQ(read_through(c.path), c.reads) << c.path;

    // New names are made as they are, beside the ones that differ in case.
    for (const char* name : {"NUL", "OUT.FLI", "LONGPR~1.FLI"}) {
        // On a forgiving drive these names would reach nul, out.fli and LongPreciousName.fli. Here
        // each is a new file, so it reads back empty, and the three older files keep their
        // content.
        const Registers r = int21_path(0x3C00, name);
        ASSERT_FALSE(r.carry()) << name;
        EXPECT_EQ(dos().close(r.ax), DosError::None);
        EXPECT_EQ(read_host(name), "") << name;
    }
    EXPECT_EQ(read_host("nul"), "keep");
    EXPECT_EQ(read_host("out.fli"), "old");
    EXPECT_EQ(read_host("LongPreciousName.fli"), "precious");
    EXPECT_EQ(dos().host_path("link/../x.fli"), dir_ / "a" / "x.fli");

    // The current directory follows the host too.
    ASSERT_EQ(dos().change_directory("link/.."), DosError::None);
    EXPECT_EQ(read_through("x.fli"), "under a");
    // DOS gives the current directory without drive or leading separator and with backslashes.
    // relative_path() drops the host's leading "/" and the replacement turns the rest, which fits
    // because C: is mounted at "/".
    std::string a = (dir_ / "a").relative_path().string();
    std::replace(a.begin(), a.end(), '/', '\\');
    EXPECT_EQ(dos().current_directory(0).value, a);
}

TEST_F(DosExactTest, FindFirstShowsTheNamesAnExactDriveOpens) {
    MachineConfig config;
    config.drives.push_back({'D', dir_, true});
    machine(config);
    std::vector<std::string> names;
    const FarPtr dta = dos().dta();
    // The first call takes the pattern; later ones pass nothing but the function number. The
    // search goes on from the current transfer area, so that must not change while the loop runs.
    for (Registers r = int21_path(0x4E00, "D:*.*", 0); !r.carry(); r = int21(Registers{.ax = 0x4F00})) {
        names.push_back(get_string(FarPtr{static_cast<uint16_t>(dta.offset + 0x1E), dta.segment}));
    }
    // As the host has them; LongPreciousName.fli does not fit the find data.
    EXPECT_EQ(names, (std::vector<std::string>{"frame.png", "nul", "out.fli", "x.fli"}));
    // Each name listed has to open again through the same drive. rfind(..., 0) returns 0 if the
    // text starts with "error", hence the check that it does not.
    for (const std::string& name : names) EXPECT_NE(read_through("D:" + name).rfind("error", 0), 0u) << name;
    EXPECT_EQ(int21_path(0x4E00, "D:LONGPR~1.FLI", 0).ax, 18);
}

TEST_F(DosExactTest, AHostPathIsNamedByItsFolderOnADriveOfItsOwn) {
    // Neither name can be written in a plain DOS path: "\" would separate two folders and "c:"
    // would choose a drive. Mounting the folder itself takes "we\ird" out of the path, and after a
    // drive and root the colon in "c:x" is no longer in the place of a drive letter.
    write_host("we\\ird/f.txt", "weird");
    write_host("c:x", "colon");
    machine();  // C: as forgiving as ever
    const struct {
        fs::path host;
        const char* reads;  // or the start of the problem
    } cases[] = {
        {dir_ / "frame.png", "frame"},
        {dir_ / "FRAME.PNG", "error 2"},
        {dir_ / "LONGPR~1.FLI", "error 2"},
        {dir_ / "link" / ".." / "x.fli", "under a"},
        {dir_ / "we\\ird" / "f.txt", "weird"},
        {dir_ / "c:x", "colon"},
        {dir_ / "missing" / ".." / "x.fli", "error"},  // not there, as on the host
        {dir_ / "a\\x.fli", "DOS cannot name a file with '\\'"},
        {dir_ / "a" / "", "names a folder"},
        {dir_ / "a" / "..", "names a folder"},
        {"", "not a file name"},
    };
    for (const auto& c : cases) {
        // A name that was accepted is opened at once, so the row checks that the path works and
        // not how it looks. For a refused one the problem text is compared instead, by its
        // beginning.
        const HostFileName name = dos().name_host_file(c.host.string());
        const std::string got = name.ok() ? read_through(name.path) : name.problem;
        EXPECT_EQ(got.rfind(c.reads, 0), 0u) << c.host << " as " << name.path << ": " << got;
    }
    // One drive a folder, reached from its root whatever its current directory.
    const HostFileName x = dos().name_host_file((dir_ / "x.fli").string());
    // The first three characters are the drive letter, the colon and the backslash. Two files in
    // one folder share them, so the second call must reuse the drive of the first.
    EXPECT_EQ(dos().name_host_file((dir_ / "nul").string()).path.substr(0, 3), x.path.substr(0, 3));
    // Moves that drive's current directory into a, where another x.fli holds "under a". Reading
    // "top" shows that the path starts at the root and does not depend on the current directory.
    ASSERT_EQ(dos().change_directory(x.path.substr(0, 2) + "a"), DosError::None);
    EXPECT_EQ(read_through(x.path), "top");
}

TEST(DosHostNames, WhatDosReadsAsTheHostDoesAndWhichFilesAreOne) {
    // A colon matters as the second character alone: "c:x" means drive C, while in "./c:x" it
    // belongs to the file name. Device names and names that look like aliases count as plain names
    // here.
    for (const char* path : {"x.fli", "/tmp/x.fli", "a/../b", "NUL", "./c:x", "LONGPR~1.FLI", ""}) {
        EXPECT_TRUE(dos_reads_as_host(path)) << path;
    }
    for (const char* path : {"c:x", "a\\b", "\\tmp"}) EXPECT_FALSE(dos_reads_as_host(path)) << path;

    const test_support::TempDir temp("kb_same");
    const fs::path& dir = temp.path();
    std::ofstream(dir / "one") << "1";
    std::ofstream(dir / "two") << "1";
    fs::create_hard_link(dir / "one", dir / "hard");
    // The target is relative and is resolved from the link's own folder, so it leads to dir /
    // "one" whatever the process's current directory.
    fs::create_symlink("one", dir / "soft");
    EXPECT_TRUE(same_host_file(dir / "one", dir / "hard"));
    EXPECT_TRUE(same_host_file(dir / "soft", dir / "." / "one"));
    // The two files have equal content, so the answer must come from the identity of the file and
    // not from its bytes. The hard link above is the reverse case: another name, the same file.
    EXPECT_FALSE(same_host_file(dir / "one", dir / "two"));
    EXPECT_FALSE(same_host_file(dir / "one", dir / "missing"));
}

// The one way a host path gets a DOS name, for a launcher's drives as for a DOS's.
TEST(DosHostNames, AFolderGetsOneDriveOfExactNamesAndANameItsLimit) {
    const test_support::TempDir temp("kb_names");
    const fs::path& dir = temp.path();
    // C: is exact but rooted elsewhere, and D: is on the right folder but forgiving, so neither
    // will do for dir. A new exact drive is added under the next free letter, E:, and the vector
    // is changed in place.
    std::vector<DriveMount> drives = {{'C', "/", true}, {'D', dir, false}};
    // The limit covers the whole DOS path. "E:\a.fli" has exactly 8 characters and passes, while
    // "E:\long.voc" would have 11 and is refused.
    const HostFileName a = name_on_drive((dir / "a.fli").string(), drives, 8);
    EXPECT_EQ(a.path, "E:\\a.fli") << "a forgiving drive on the folder is not taken";
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_TRUE(drives.back().exact);
    // The "." is taken out before folders are compared, so the file counts as lying in dir and the
    // drive from the first call serves again.
    EXPECT_EQ(name_on_drive((dir / "." / "b.cmf").string(), drives, 8).path, "E:\\b.cmf");
    const HostFileName c = name_on_drive((dir / "long.voc").string(), drives, 8);
    EXPECT_TRUE(c.too_long);
    EXPECT_FALSE(c.ok());
    const HostFileName d = name_on_drive("/long.voc", drives, 8);
    EXPECT_TRUE(d.too_long);
    EXPECT_EQ(drives.size(), 3u) << "nothing is mounted for a name that is refused";
}

TEST_F(DosTest, WritingNothingSetsTheLengthAtThePosition) {
    write_host("t.bin", "0123456789");
    const uint16_t h = open_handle("T.BIN", 2);
    ASSERT_FALSE(seek(h, 4, 0).carry());
    // With CX = 0 function 40h does not write but cuts or extends the file to the current
    // position, here 4.
    const Registers w = transfer(0x40, h, 0);
    EXPECT_FALSE(w.carry());
    EXPECT_EQ(w.ax, 0);
    EXPECT_EQ(read_host("t.bin"), "0123");
    // And past the end it lengthens the file.
    seek(h, 6, 0);
    transfer(0x40, h, 0);
    // The count of 6 is needed because a string built from the literal alone would end at its
    // first zero byte. The added bytes read as zeros.
    EXPECT_EQ(read_host("t.bin"), std::string("0123\0\0", 6));
    // A file opened for reading is not cut.
    const uint16_t r = open_handle("T.BIN", 0);
    // Error 5 is access denied. The length check that follows shows the refused call left all 6
    // bytes in place.
    EXPECT_EQ(transfer(0x40, r, 0).ax, 5);
    EXPECT_EQ(fs::file_size(dir_ / "t.bin"), 6u);
}

TEST_F(DosTest, SeekFromEveryOriginAndBeyondTheEnds) {
    write_host("s.bin", "abcdefghij");
    const uint16_t h = open_handle("S.BIN", 2);
    struct Case {
        int32_t offset;
        uint8_t origin;
        uint32_t expected;
    };
    // The rows share one file position and depend on their order: from 3, moving by 2 gives 5, and
    // by -1 gives 4. Origin 2 counts from the end of the 10-byte file, so -3 gives 7 and 5 gives
    // 15.
    const Case cases[] = {
        {3, 0, 3},   {2, 1, 5},  {-1, 1, 4},  {-3, 2, 7},
        {0, 2, 10},  {5, 2, 15}, {0x12345, 0, 0x12345},
        {-20, 0, 0xFFFF'FFEC},  // DOS lets the pointer go before the start
    };
    for (const Case& c : cases) {
        const Registers r = seek(h, c.offset, c.origin);
        EXPECT_FALSE(r.carry()) << c.offset << "," << int{c.origin};
        EXPECT_EQ(dx_ax(r), c.expected) << c.offset << "," << int{c.origin};
    }
    // Origins end at 2. A fourth one counts as an unknown sub-function, so the error is 1 and not
    // one about the position.
    const Registers bad_origin = seek(h, 0, 3);
    EXPECT_TRUE(bad_origin.carry());
    EXPECT_EQ(bad_origin.ax, 1);
    // Before the start and past the end nothing is read.
    EXPECT_EQ(transfer(0x3F, h, 4).ax, 0);
    // Position 15 is five bytes past the end. The read returns 0 without moving, so the write
    // below starts at 15: ten old bytes, five zeros and the Z make 16.
    seek(h, 5, 2);
    EXPECT_EQ(transfer(0x3F, h, 4).ax, 0);
    // A write past the end fills the gap with zeros.
    put_string(kBuffer, "Z");
    EXPECT_EQ(transfer(0x40, h, 1).ax, 1);
    EXPECT_EQ(read_host("s.bin"), std::string("abcdefghij\0\0\0\0\0Z", 16));
    seek(h, -3, 2);
    const Registers tail = transfer(0x3F, h, 100);
    EXPECT_EQ(tail.ax, 3);
    // Moving by 0 from the current position reports it without changing it. The read began at 13
    // and advanced by the 3 bytes it got, not by the 100 asked for.
    EXPECT_EQ(dos().seek(h, 0, 1).value, 16u);
}

TEST_F(DosTest, AccessModesAndTheReadOnlyAttribute) {
    write_host("m.txt", "mode");
    const uint16_t reader = open_handle("M.TXT", 0);
    // Error 5 comes from the mode of the handle, since the file itself may be written. The writer
    // below is refused the opposite direction in the same way.
    EXPECT_EQ(transfer(0x40, reader, 1).ax, 5);
    const uint16_t writer = open_handle("M.TXT", 1);
    EXPECT_EQ(transfer(0x3F, writer, 1).ax, 5);
    EXPECT_EQ(transfer(0x40, writer, 1).ax, 1);
    // Sharing bits in the mode are taken and ignored.
    open_handle("M.TXT", 0x40);

    Registers a = int21_path(0x4300, "M.TXT");
    ASSERT_FALSE(a.carry());
    EXPECT_EQ(a.cx, kAttrArchive);
    // Setting the attribute also takes away the host's write permission, which the probe further
    // down relies on.
    ASSERT_FALSE(int21_path(0x4301, "M.TXT", kAttrReadOnly | kAttrArchive).carry());
    EXPECT_EQ(int21_path(0x4300, "m.txt").cx, kAttrReadOnly | kAttrArchive);
    // The superuser may write to a file without write permission, so the host probe proves nothing
    // there. The DOS checks below run for all users and must refuse by the attribute itself.
    if (::geteuid() != 0) {
        std::ofstream probe(dir_ / "m.txt", std::ios::app);
        EXPECT_FALSE(probe.is_open());
    }
    EXPECT_EQ(int21_path(0x3D02, "M.TXT").ax, 5);
    EXPECT_EQ(int21_path(0x3D01, "M.TXT").ax, 5);
    EXPECT_EQ(int21_path(0x3C00, "M.TXT").ax, 5);
    EXPECT_EQ(int21_path(0x4100, "M.TXT").ax, 5);
    // Read-only forbids opening for writing, creating over the file and deleting it, but reading
    // goes on as before.
    open_handle("M.TXT", 0);
    // Clearing the attributes gives the write permission back, and the delete that failed above
    // now succeeds. The archive bit is reported although CX was 0.
    ASSERT_FALSE(int21_path(0x4301, "M.TXT", 0).carry());
    EXPECT_EQ(int21_path(0x4300, "M.TXT").cx, kAttrArchive);
    EXPECT_FALSE(int21_path(0x4100, "M.TXT").carry());
    EXPECT_FALSE(fs::exists(dir_ / "m.txt"));

    fs::create_directories(dir_ / "sub");
    EXPECT_EQ(int21_path(0x4300, "SUB").cx, kAttrDirectory);
    write_host(".profile", "");
    // A host name that begins with a dot is shown as hidden. The file is otherwise ordinary and
    // keeps its archive bit.
    EXPECT_EQ(int21_path(0x4300, ".PROFILE").cx, kAttrHidden | kAttrArchive);
}

TEST_F(DosTest, CreateWithReadOnlyGivesAWritableHandleToAReadOnlyFile) {
    const Registers c = int21_path(0x3C00, "RO.TXT", kAttrReadOnly);
    ASSERT_FALSE(c.carry());
    put_string(kBuffer, "abc");
    // The attribute applies to later opens, not to the handle that create returned. Without this a
    // program could never fill a read-only file it had just made.
    EXPECT_EQ(transfer(0x40, c.ax, 3).ax, 3);
    EXPECT_EQ(read_host("RO.TXT"), "abc");
    EXPECT_EQ(int21_path(0x4300, "RO.TXT").cx, kAttrReadOnly | kAttrArchive);
}

TEST_F(DosTest, RenameMovesWithinADriveAndNeverReplaces) {
    write_host("old.txt", "1");
    write_host("other.txt", "2");
    fs::create_directories(dir_ / "dest");
    fs::create_directories(dir_ / "d");
    MachineConfig config;
    config.drives.push_back({'D', dir_ / "d"});
    machine(config);
    // DS:DX holds the old name and ES:DI the new one. int21_path fills a single path, so both are
    // placed by hand at separate addresses.
    auto rename = [&](std::string_view from, std::string_view to) {
        put_string(kPathA, from);
        put_string(kPathB, to);
        Registers r;
        r.ax = 0x5600;
        r.ds = kPathA.segment;
        r.dx = kPathA.offset;
        r.es = kPathB.segment;
        r.di = kPathB.offset;
        return int21(r);
    };
    // Four refusals with different reasons: the target exists (5), the source is missing (2), the
    // target's directory is missing (3) and the target is on another drive (17). OLD.TXT must come
    // through all of them, since the next rename moves it.
    EXPECT_EQ(rename("OLD.TXT", "OTHER.TXT").ax, 5);
    EXPECT_EQ(rename("MISSING.TXT", "NEW.TXT").ax, 2);
    EXPECT_EQ(rename("OLD.TXT", "NODIR\\NEW.TXT").ax, 3);
    EXPECT_EQ(rename("OLD.TXT", "D:\\NEW.TXT").ax, 17);
    EXPECT_FALSE(rename("OLD.TXT", "DEST\\New.txt").carry());
    EXPECT_EQ(read_host("dest/New.txt"), "1");
    EXPECT_EQ(read_host("other.txt"), "2");
    // A change of case alone is allowed.
    EXPECT_FALSE(rename("dest\\new.txt", "dest\\NEW.TXT").carry());
    EXPECT_TRUE(fs::exists(dir_ / "dest" / "NEW.TXT"));
    EXPECT_FALSE(fs::exists(dir_ / "dest" / "New.txt"));
}

TEST_F(DosTest, TheStandardHandlesAreTheConsoleAuxAndPrinter) {
    put_string(kBuffer, "out\n");
    EXPECT_EQ(transfer(0x40, 1, 4).ax, 4);
    // 0xB0 is no ASCII character. It has to reach the callback as the single byte it is, without
    // conversion.
    put_string(kBuffer, "err\xB0");
    EXPECT_EQ(transfer(0x40, 2, 4).ax, 4);
    EXPECT_EQ(console_, "out\nerr\xB0");
    // Input from the console gives 0 bytes at once, as at the end of a file, so a program that
    // reads it does not wait.
    const Registers in = transfer(0x3F, 0, 10);
    EXPECT_FALSE(in.carry());
    EXPECT_EQ(in.ax, 0);
    // Both devices report the full count, so a program that prints sees no error.
    EXPECT_EQ(transfer(0x40, 3, 4).ax, 4);
    EXPECT_EQ(transfer(0x40, 4, 4).ax, 4);
    EXPECT_EQ(console_, "out\nerr\xB0");  // nothing is attached to AUX and PRN
    // A device has no position, so a seek to 100 succeeds and reports 0. An error would have shown
    // up here as a number other than 0 in AX.
    EXPECT_EQ(dx_ax(seek(1, 100, 0)), 0u);
}

TEST_F(DosTest, ATransferIsCutAtTheEndOfTheAddressSpace) {
    write_host("big.bin", std::string(100, 'x'));
    const uint16_t h = open_handle("BIG.BIN", 0);
    // The file has enough for all 100 bytes, so the count of 10h can only come from the buffer's
    // place. AX reports the cut, and the next read would go on from there.
    const Registers r = transfer(0x3F, h, 100, FarPtr{0xFFF0, 0xFFFF});
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.ax, 0x10);  // FFFF:FFF0 is 16 bytes below the top
    // The very last byte of memory was filled, so the cut drops nothing that would have fitted.
    EXPECT_EQ(memory().read8(LinearAddress{kAddressSpaceSize - 1}), 'x');
}

TEST_F(DosTest, CallsCostMachineTimeByTheirBytes) {
    write_host("c.bin", std::string(1000, 'c'));
    const uint16_t h = open_handle("C.BIN", 0);
    Cycles t0 = machine().now();
    transfer(0x3F, h, 800);
    EXPECT_EQ(machine().now() - t0, kInterruptCost + kDosCallCost + 800 / kDosBytesPerCycle);
    // What a byte count leaves over is carried to the next transfer.
    t0 = machine().now();
    // Eight bytes cost one cycle, so 2 bytes are a quarter of one. Rounding each call down would
    // charge nothing for the four, and rounding up would charge 4; carrying the remainder charges
    // exactly 1.
    for (int i = 0; i < 4; ++i) transfer(0x3F, h, 2);
    EXPECT_EQ(machine().now() - t0, 4 * (kInterruptCost + kDosCallCost) + 1);
    // The typed services cost the same without the interrupt.
    t0 = machine().now();
    std::vector<uint8_t> bytes(80);
    EXPECT_EQ(dos().read_bytes(h, bytes).value, 80);
    // 80 bytes at 8 per cycle are 10 cycles. The transfers before left no remainder, or this could
    // come out one higher.
    EXPECT_EQ(machine().now() - t0, kDosCallCost + 10);
    // The position adds up over both routes: 800 + 4 * 2 + 80 = 888.
    EXPECT_EQ(dos().seek(h, 0, 1).value, 888u);
}

TEST_F(DosTest, UnknownFunctionsFailWithError1) {
    Registers r;
    r.ax = 0x6C00;
    r = int21(r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 1);
}

// --- directories and drives

// Drive C: is mounted on the test's folder, so that the DOS paths have a length of
// their own, wherever the host keeps its temporary files.
TEST_F(DosTest, TheCurrentDirectoryStartsAtTheHostsAndFollowsChanges) {
    fs::create_directories(dir_ / "Host" / "Work" / "deep");
    MachineConfig config;
    config.drives.push_back({'C', dir_});
    config.current_directory = dir_ / "Host";
    machine(config);
    // Old text in the buffer shows that the result is written with its own zero. Without one, the
    // rest of "garbage" would follow "Host".
    put_string(kBuffer, "garbage");
    Registers r;
    r.ax = 0x4700;
    // DL chooses the drive, counted from 1 for A:, and 0 means the current one.
    r.dx = 0;
    r.ds = kBuffer.segment;
    r.si = kBuffer.offset;
    Registers got = int21(r);
    ASSERT_FALSE(got.carry());
    // KEPT: MS-DOS leaves 0100h in AX.
    EXPECT_EQ(got.ax, 0x0100);
    EXPECT_EQ(get_string(kBuffer), "Host");

    // The path is typed in another case, but the directory is reported in the host's spelling,
    // "Host\Work\deep". int21(r) can be repeated because r itself is not changed.
    EXPECT_FALSE(int21_path(0x3B00, "work\\DEEP").carry());
    int21(r);
    EXPECT_EQ(get_string(kBuffer), "Host\\Work\\deep");
    EXPECT_FALSE(int21_path(0x3B00, "..").carry());
    EXPECT_EQ(dos().current_directory(0).value, "Host\\Work");
    EXPECT_FALSE(int21_path(0x3B00, "\\").carry());
    int21(r);
    EXPECT_EQ(get_string(kBuffer), "");  // the root: nothing at all
    EXPECT_FALSE(int21_path(0x3B00, "\\..\\..").carry());
    // Number 3 is C: by name, which must agree with the 0 used above, as C: is the current drive.
    EXPECT_EQ(dos().current_directory(3).value, "");
    // Relative names now start at the root.
    EXPECT_EQ(dos().host_path("tmp"), dir_ / "tmp");

    r.dx = 26;  // drive Z:, not there
    got = int21(r);
    EXPECT_TRUE(got.carry());
    // Error 15 is an invalid drive. It is told apart from a missing path, which would be 3.
    EXPECT_EQ(got.ax, 15);
}

// The caller's buffer holds 64 bytes, the terminating zero among them.
TEST_F(DosTest, ADirectoryTooDeepForTheCallersBufferIsNotWritten) {
    // 31 + 1 + 31 = 63 bytes, and the terminating zero makes 64, so this path fills the buffer
    // exactly. One byte more must fail, which the second half of the test shows.
    const std::string fits = std::string(31, 'a') + "/" + std::string(31, 'b');  // 63 bytes
    fs::create_directories(dir_ / fits / "c");
    MachineConfig config;
    config.drives.push_back({'C', dir_});
    config.current_directory = dir_ / fits;
    machine(config);
    Registers r;
    r.ax = 0x4700;
    r.ds = kBuffer.segment;
    r.si = kBuffer.offset;
    ASSERT_FALSE(int21(r).carry());
    EXPECT_EQ(get_string(kBuffer), std::string(31, 'a') + "\\" + std::string(31, 'b'));

    // One more level: the directory is DOS's all the same, but no longer fits.
    EXPECT_FALSE(int21_path(0x3B00, "c").carry());
    // Written after the change of directory and before the call, so that a partial copy would show
    // in the text.
    put_string(kBuffer, "untouched");
    const Registers got = int21(r);
    EXPECT_TRUE(got.carry());
    EXPECT_EQ(got.ax, 3);
    EXPECT_EQ(get_string(kBuffer), "untouched");
    // 63 bytes plus a separator and "c" make 65. The typed service returns a string and so has no
    // limit of 64; the limit belongs to the interrupt's buffer.
    EXPECT_EQ(dos().current_directory(0).value.size(), 65u);
}

TEST_F(DosTest, MakeAndRemoveDirectories) {
    EXPECT_FALSE(int21_path(0x3900, "NEWDIR").carry());
    EXPECT_TRUE(fs::is_directory(dir_ / "NEWDIR"));
    // The existing part of the path is found in any case, while the new last part is made as it is
    // written.
    EXPECT_FALSE(int21_path(0x3900, "newdir\\Inner").carry());
    EXPECT_TRUE(fs::is_directory(dir_ / "NEWDIR" / "Inner"));
    EXPECT_FALSE(int21_path(0x3B00, "NEWDIR\\INNER").carry());
    // Error 16 is an attempt to remove the current directory. It is recognised although the path
    // names it by way of its parent and in another case.
    EXPECT_EQ(int21_path(0x3A00, "..\\INNER").ax, 16);
    EXPECT_FALSE(int21_path(0x3B00, "..").carry());
    EXPECT_FALSE(int21_path(0x3A00, "INNER").carry());
    EXPECT_FALSE(fs::exists(dir_ / "NEWDIR" / "Inner"));
    // The root is refused with access denied, here while NEWDIR is current, so this is not the
    // check for the current directory.
    EXPECT_EQ(int21_path(0x3A00, "\\").ax, 5);
}

TEST_F(DosTest, SelectDriveAndCurrentDrive) {
    fs::create_directories(dir_ / "d");
    MachineConfig config;
    config.drives.push_back({'D', dir_ / "d"});
    // A lower-case letter in the configuration must mount the same drive as an upper-case one. It
    // leaves E: and F: as gaps below G:.
    config.drives.push_back({'g', dir_});
    machine(config);
    auto current = [&] {
        Registers r;
        r.ax = 0x1900;
        return int21(r).al();
    };
    auto select = [&](uint8_t drive) {
        Registers r;
        r.ax = 0x0E00;
        r.dx = drive;
        return int21(r).al();
    };
    EXPECT_EQ(current(), 2);
    // Function 0Eh takes a drive number from 0 and returns a count: G: is number 6, so the count
    // is 7. Gaps are counted too, as C:, D: and G: are just three drives.
    EXPECT_EQ(select(3), 7);  // LASTDRIVE: the highest drive, G:
    EXPECT_EQ(current(), 3);
    write_host("d/on_d.txt", "d");
    open_handle("ON_D.TXT", 0);  // relative to D:'s root now
    EXPECT_EQ(select(25), 7);    // not there: nothing changes
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(select(0), 7);  // no A:
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(select(6), 7);
    EXPECT_EQ(current(), 6);
    // Drives may be added while the machine runs. E: fills a gap below G:, so it can be selected
    // at once and the count stays 7.
    dos().mount('E', dir_);
    EXPECT_EQ(select(4), 7);
    EXPECT_EQ(current(), 4);
    // "D" has no colon and so is a folder on the current drive E:, found as d, and not the drive
    // D:.
    open_handle("D\\ON_D.TXT", 0);
}

// --- find first / find next

TEST(DosWildcards, MatchAsDosDoesAndLongNamesSensibly) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Name and extension are matched apart, split at the last dot. "v1.*" therefore fails on
    // v1.2.fli, whose name part is "v1.2", and "*" fails on .hidden, which has an empty name and
    // an extension. A "?" may match nothing at the end of a part, but within one it needs a
    // character, so "A?C" does not match AC.
    const Case cases[] = {
        {"*.*", "KOLBRAND.FLI", true},   {"*.*", "README", true},
        {"*.FLI", "kolbrand.fli", true}, {"*.FLI", "KOLBRAND.CMF", false},
        {"*", "README", true},           {"*", "KOLBRAND.FLI", false},
        {"*.", "README", true},          {"*.", "A.B", false},
        {"K*.F?I", "KOLBRAND.FLI", true}, {"K*.F?I", "KOLBRAND.FI", false},
        {"????????.???", "KOLBRAND.FLI", true}, {"????????.???", "A.B", true},
        {"???", "ABCD", false},          {"A?C", "AC", false},
        {"FILE?.TXT", "FILE.TXT", true},  // a trailing ? matches nothing
        {"FILE?.TXT", "FILE12.TXT", false},
        {"KOLBRAND.FLI", "Kolbrand.Fli", true},
        {"*.fli", "my animation.fli", true},
        {"*.FLI", "movie.flic", false},  // no 8.3 alias makes .FLIC look like .FLI
        {"*.fli", "v1.2.fli", true},     {"v1.*", "v1.2.fli", false},
        {"*intro*.*", "the intro part.fli", true},
        {"*.*", ".", true},              {"*.*", "..", true},
        {"*", ".", true},                {"*.*", ".hidden", true},
        {"*", ".hidden", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dosname::wildcard_match(c.pattern, c.name), c.match)
            << c.pattern << " vs " << c.name;
    }
}

TEST(DosWildcards, LongNamesGetUniqueShortAliases) {
    // The order matters because names are served in turn. "a.txt" comes after "A.TXT" and equals
    // it in upper case, so it has to take a number, and the two animations share their first six
    // letters and become ~1 and ~2. Spaces are dropped, "+" becomes "_", and the extension is what
    // follows the last dot, cut to three characters.
    const std::vector<std::string> names = {"A.TXT",         "KOLBRAND.FLI",     "a.txt",
                                            "my animation.fli", "my animation2.fli", "x+y.c",
                                            "archive.tar.gz", "readme.markdown", "short"};
    const std::vector<std::string> expected = {"A.TXT",        "KOLBRAND.FLI", "A~1.TXT",
                                               "MYANIM~1.FLI", "MYANIM~2.FLI", "X_Y~1.C",
                                               "ARCHIV~1.GZ",  "README~1.MAR", "SHORT"};
    EXPECT_EQ(dosname::short_names(names), expected);
    for (const std::string& s : expected) EXPECT_TRUE(dosname::is_short_name(s)) << s;
}

// Provides a folder with one example of each case a search must handle: short names in both cases,
// one without an extension, a hidden one, one too long for 8.3 and a subdirectory. Later tests
// rely on the sizes, such as the 300 bytes of KOLBRAND.FLI.
class DosFindTest : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        write_host("KOLBRAND.FLI", std::string(300, 'f'));
        write_host("music.cmf", "cmf");
        write_host("voice.voc", "voc");
        write_host("readme", "r");
        write_host(".hidden", "h");
        write_host("my animation.fli", "long");
        fs::create_directories(dir_ / "SUB");
        write_host("SUB/inner.txt", "i");
    }
    // Every name that find first/next gives, in order.
    std::vector<std::string> find_all(std::string_view pattern, uint16_t attributes,
                                      uint16_t* error = nullptr) {
        std::vector<std::string> names;
        const FarPtr dta = dos().dta();
        Registers r = int21_path(0x4E00, pattern, attributes);
        while (!r.carry()) {
            // Find first and find next leave the name 1Eh bytes into the transfer area, ended by a
            // zero. It must be copied out here, since the next call overwrites it.
            names.push_back(get_string(FarPtr{static_cast<uint16_t>(dta.offset + 0x1E), dta.segment}));
            Registers next;
            next.ax = 0x4F00;
            r = int21(next);
        }
        // The loop ends only when a call has failed, so AX holds an error number at this point.
        // After a normal search that is 18, no more files.
        if (error != nullptr) *error = r.ax;
        return names;
    }
};

TEST_F(DosFindTest, FindsByPatternAndAttributeMask) {
    using Names = std::vector<std::string>;
    // The pattern is matched in either case and results are in upper case. "my animation.fli" does
    // not fit 8.3 and appears under its alias.
    EXPECT_EQ(find_all("*.FLI", 0), (Names{"KOLBRAND.FLI", "MYANIM~1.FLI"}));
    // In the host's byte order of names.
    EXPECT_EQ(find_all("*.*", 0),
              (Names{"KOLBRAND.FLI", "MUSIC.CMF", "MYANIM~1.FLI", "README", "VOICE.VOC"}));
    // The mask adds directories to the plain files and does not replace them. "." and ".." come
    // before the sorted names, and SUB stands ahead of music.cmf because upper-case letters have
    // the lower byte values.
    EXPECT_EQ(find_all("*.*", kAttrDirectory), (Names{".", "..", "KOLBRAND.FLI", "SUB", "MUSIC.CMF",
                                                      "MYANIM~1.FLI", "README", "VOICE.VOC"}));
    // HIDDEN~1 comes first because sorting uses the host's name, ".hidden", and a dot sorts before
    // letters. The directory stays out, as its bit is not in this mask.
    EXPECT_EQ(find_all("*.*", kAttrHidden),
              (Names{"HIDDEN~1", "KOLBRAND.FLI", "MUSIC.CMF", "MYANIM~1.FLI", "README",
                     "VOICE.VOC"}));
    EXPECT_EQ(find_all("*", 0), (Names{"README"}));
    EXPECT_EQ(find_all("kolbrand.fli", 0), (Names{"KOLBRAND.FLI"}));
    EXPECT_EQ(find_all("MYANIM~1.FLI", 0), (Names{"MYANIM~1.FLI"}));
    EXPECT_EQ(find_all("SUB\\*.*", kAttrDirectory), (Names{".", "..", "INNER.TXT"}));
    // A full host path serves as a pattern too, with forward slashes and "sub" in another case
    // than on disk. Only its last part is matched as a wildcard.
    EXPECT_EQ(find_all((dir_ / "sub" / "*.TXT").string(), 0), (Names{"INNER.TXT"}));
    EXPECT_EQ(find_all("C:*.CMF", 0), (Names{"MUSIC.CMF"}));
    // A found alias opens the file.
    const uint16_t h = open_handle("MYANIM~1.FLI", 0);
    std::vector<uint8_t> bytes(10);
    // The count of 4 is the length of "long", the content of "my animation.fli", so the alias led
    // to the right file.
    EXPECT_EQ(dos().read_bytes(h, bytes).value, 4);
}

TEST_F(DosFindTest, LinksAreListedWhereTheyLeadAndOtherEntriesNotAtAll) {
    using Names = std::vector<std::string>;
    fs::create_symlink(dir_ / "music.cmf", dir_ / "tune.cmf");
    fs::create_symlink(dir_ / "SUB", dir_ / "LINKED");
    // This link leads nowhere. It is neither listed nor opened below, while the two links with a
    // target behave like the file and the folder they lead to.
    fs::create_symlink(dir_ / "missing", dir_ / "gone.cmf");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.cmf").c_str(), 0666), 0);
    EXPECT_EQ(find_all("*.CMF", 0), (Names{"MUSIC.CMF", "TUNE.CMF"}));
    EXPECT_EQ(find_all("L*.*", kAttrDirectory), (Names{"LINKED"}));
    EXPECT_EQ(find_all("LINKED\\*.TXT", 0), (Names{"INNER.TXT"}));
    open_handle("TUNE.CMF", 0);
    EXPECT_TRUE(int21_path(0x3D00, "GONE.CMF").carry());
    // With nothing found, the path comes back in the spelling asked for, as it would for a new
    // file. A match would have given "pipe.cmf".
    EXPECT_EQ(dos().host_path("PIPE.CMF"), dir_ / "PIPE.CMF") << "a FIFO is no name DOS finds";
    // Of two names that differ in case only, neither the one asked for, the first
    // in the host's byte order.
    write_host("Twin.txt", "lower");
    write_host("TWIN.TXT", "upper");
    // "W" has a lower byte value than "w", so TWIN.TXT comes first. The next line asks for an
    // exact spelling, which wins over that order.
    EXPECT_EQ(dos().host_path("twin.txt"), dir_ / "TWIN.TXT");
    EXPECT_EQ(dos().host_path("Twin.txt"), dir_ / "Twin.txt");
}

TEST_F(DosFindTest, ReportsNoMoreFilesAndMissingPaths) {
    uint16_t error = 0;
    // A pattern without a match fails at find first, with the same error 18 that ends a successful
    // search. A program can treat both alike.
    EXPECT_TRUE(find_all("*.XYZ", 0, &error).empty());
    EXPECT_EQ(error, 18);
    find_all("*.VOC", 0, &error);
    EXPECT_EQ(error, 18);  // find next after the last one
    Registers again;
    again.ax = 0x4F00;
    EXPECT_EQ(int21(again).ax, 18);  // and it stays so
    // A missing directory gives 3 and a missing drive 15, so neither looks like an empty result.
    EXPECT_TRUE(find_all("NODIR\\*.*", 0, &error).empty());
    EXPECT_EQ(error, 3);
    EXPECT_TRUE(find_all("Q:\\*.*", 0, &error).empty());
    EXPECT_EQ(error, 15);
    EXPECT_TRUE(find_all("*.*", kAttrVolume, &error).empty());  // no volume labels
    EXPECT_EQ(error, 18);
    // The path ends in a separator, so the pattern is empty and matches no name. The folder
    // exists, which is why the error is 18 and not 3.
    EXPECT_TRUE(find_all("SUB\\", kAttrDirectory, &error).empty());
    EXPECT_EQ(error, 18);
}

TEST_F(DosFindTest, TheFindDataHaveDossLayout) {
    // 2024-05-17 13:45:58 local time.
    tm when{};
    // tm counts years from 1900 and months from 0, so 4 is May. DOS counts years from 1980 and
    // months from 1, which gives the 44 and the 5 in the date check further down.
    when.tm_year = 2024 - 1900;
    when.tm_mon = 4;
    when.tm_mday = 17;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 58;
    // A negative value lets mktime find out whether summer time applied on that day. A fixed guess
    // could shift the hour by one.
    when.tm_isdst = -1;
    const timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "KOLBRAND.FLI").c_str(), times, 0), 0);

    const FarPtr dta{0x7000, kProgramDataSegment};
    // Fills the area with a marker that the call should not produce, so that a byte written past
    // the end of the find data can be seen.
    for (uint16_t i = 0; i < 64; ++i) memory().write8(FarPtr{static_cast<uint16_t>(dta.offset + i), dta.segment}, 0xEE);
    Registers set;
    set.ax = 0x1A00;
    set.ds = dta.segment;
    set.dx = dta.offset;
    int21(set);
    // Function 2Fh returns the address in ES:BX, while 1Ah took it in DS:DX.
    Registers get;
    get.ax = 0x2F00;
    get = int21(get);
    EXPECT_EQ(get.es, dta.segment);
    EXPECT_EQ(get.bx, dta.offset);

    ASSERT_FALSE(int21_path(0x4E00, "KOLB*.*", 0).carry());
    // A view of guest memory and not a copy, so the later searches in this test show through it
    // without being fetched again.
    const auto bytes = memory().bytes(dta, 64);
    EXPECT_EQ(bytes[0x15], kAttrArchive);
    // The time packs hours, minutes and seconds into 5, 6 and 5 bits. Seconds are stored halved to
    // fit, so 58 becomes 29.
    EXPECT_EQ(bytes[0x16] | bytes[0x17] << 8, (13 << 11) | (45 << 5) | 29);
    // The date packs the years since 1980 into the top 7 bits, then 4 bits for the month and 5 for
    // the day: 2024 - 1980 = 44.
    EXPECT_EQ(bytes[0x18] | bytes[0x19] << 8, (44 << 9) | (5 << 5) | 17);
    EXPECT_EQ(memory().read32(FarPtr{static_cast<uint16_t>(dta.offset + 0x1A), dta.segment}), 300u);
    const std::string name(reinterpret_cast<const char*>(&bytes[0x1E]), 13);
    EXPECT_EQ(name, std::string("KOLBRAND.FLI\0", 13));
    // The name field starts at 30 and has 13 bytes, so 43 is the first offset behind the structure
    // and must keep its marker.
    EXPECT_EQ(bytes[43], 0xEE);  // 43 bytes and no more

    // A short name is padded with NULs to the end of its 13 bytes.
    ASSERT_FALSE(int21_path(0x4E00, "README", 0).carry());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[0x1E]), 13),
              std::string("README\0\0\0\0\0\0\0", 13));
    EXPECT_EQ(bytes[0x15], kAttrArchive);
    EXPECT_EQ(memory().read32(FarPtr{static_cast<uint16_t>(dta.offset + 0x1A), dta.segment}), 1u);
    ASSERT_FALSE(int21_path(0x4E00, "SUB", kAttrDirectory).carry());
    EXPECT_EQ(bytes[0x15], kAttrDirectory);
    // A directory reports a size of 0, whatever the host says about it.
    EXPECT_EQ(memory().read32(FarPtr{static_cast<uint16_t>(dta.offset + 0x1A), dta.segment}), 0u);
}

TEST_F(DosFindTest, SearchesInTwoTransferAreasGoOnSeparately) {
    const FarPtr first{0x7000, kProgramDataSegment};
    const FarPtr second{0x7100, kProgramDataSegment};
    auto name_in = [&](FarPtr dta) {
        return get_string(FarPtr{static_cast<uint16_t>(dta.offset + 0x1E), dta.segment});
    };
    // A search belongs to the transfer area it was started with. Finishing the one in the second
    // area must not end or move the one in the first.
    dos().set_dta(first);
    ASSERT_EQ(dos().find_first("*.*", 0), DosError::None);
    EXPECT_EQ(name_in(first), "KOLBRAND.FLI");
    dos().set_dta(second);
    ASSERT_EQ(dos().find_first("*.VOC", 0), DosError::None);
    EXPECT_EQ(dos().find_next(), DosError::NoMoreFiles);
    dos().set_dta(first);
    // Deleting what was found does not disturb the search.
    EXPECT_EQ(dos().remove("MYANIM~1.FLI"), DosError::None);
    ASSERT_EQ(dos().find_next(), DosError::None);
    EXPECT_EQ(name_in(first), "MUSIC.CMF");
    ASSERT_EQ(dos().find_next(), DosError::None);
    EXPECT_EQ(name_in(first), "MYANIM~1.FLI");
    EXPECT_EQ(name_in(second), "VOICE.VOC");
}

// --- memory blocks

class DosMemoryTest : public DosTest {
protected:
    // The fields of a memory control block that the tests look at. The type is 'M' for a block
    // with others after it and 'Z' for the last, an owner of 0 marks a free block, and the size
    // counts 16-byte paragraphs without the header.
    struct Mcb {
        uint8_t type;
        uint16_t owner;
        uint16_t size;
    };
    // Takes the segment that DOS gave out. The control block fills the paragraph just below it,
    // with the type at offset 0, the owner at 1 and the size at 3.
    Mcb mcb(uint16_t block) {
        const FarPtr header{0, static_cast<uint16_t>(block - 1)};
        return {memory().read8(header),
                memory().read16(FarPtr{1, header.segment}),
                memory().read16(FarPtr{3, header.segment})};
    }
    // On success AX is the segment of the new block. On failure AX is the error number and BX the
    // size of the largest free block.
    Registers allocate(uint16_t paragraphs) {
        Registers r;
        r.ax = 0x4800;
        r.bx = paragraphs;
        return int21(r);
    }
    Registers release(uint16_t segment) {
        Registers r;
        r.ax = 0x4900;
        r.es = segment;
        return int21(r);
    }
    Registers resize(uint16_t segment, uint16_t paragraphs) {
        Registers r;
        r.ax = 0x4A00;
        r.es = segment;
        r.bx = paragraphs;
        return int21(r);
    }
    // The largest block an untouched arena can give: its paragraphs less one for the first control
    // block.
    static constexpr uint16_t kWhole = kArenaEndSegment - kArenaFirstSegment - 1;
};

TEST_F(DosMemoryTest, BlocksAreCarvedFromTheArenaWithControlBlocks) {
    const Registers a = allocate(0x100);
    ASSERT_FALSE(a.carry());
    EXPECT_EQ(a.ax, kArenaFirstSegment + 1);
    const Registers b = allocate(0x20);
    // The second block starts behind the first one's control block and 100h paragraphs, plus one
    // paragraph for its own control block.
    EXPECT_EQ(b.ax, kArenaFirstSegment + 1 + 0x100 + 1);
    EXPECT_EQ(mcb(a.ax).type, 'M');
    EXPECT_EQ(mcb(a.ax).owner, kProgramPspSegment);
    EXPECT_EQ(mcb(a.ax).size, 0x100);
    EXPECT_EQ(mcb(b.ax).size, 0x20);
    const uint16_t rest = static_cast<uint16_t>(b.ax + 0x20 + 1);
    EXPECT_EQ(mcb(rest).type, 'Z');
    EXPECT_EQ(mcb(rest).owner, 0);
    EXPECT_EQ(mcb(rest).size, kWhole - 0x100 - 1 - 0x20 - 1);
    // The sizes and headers must cover the arena without a gap, so the last block ends exactly at
    // its end.
    EXPECT_EQ(uint32_t{rest} + mcb(rest).size, kArenaEndSegment);
    // A block of nothing is a block too.
    const Registers empty = allocate(0);
    EXPECT_FALSE(empty.carry());
    // The empty block takes over the place of the free rest and costs one paragraph for the
    // control block that now has to follow it.
    EXPECT_EQ(empty.ax, rest);
}

TEST_F(DosMemoryTest, TooLargeARequestGivesError8AndTheLargestBlock) {
    // No arena can be this large, so the request fails on purpose: this is how a program asks how
    // much memory is free.
    Registers r = allocate(0xFFFF);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 8);
    EXPECT_EQ(r.bx, kWhole);
    const uint16_t a = allocate(0x1000).ax;
    r = allocate(0xFFFF);
    // The block of 1000h also uses a paragraph for its control block, so 1001h are gone.
    EXPECT_EQ(r.bx, kWhole - 0x1001);
    // The whole remainder can then be had, and nothing after it.
    ASSERT_FALSE(allocate(r.bx).carry());
    r = allocate(1);
    EXPECT_EQ(r.ax, 8);
    EXPECT_EQ(r.bx, 0);
    EXPECT_FALSE(release(a).carry());
    // The free areas are two separate things: the rest was taken whole, so the released block of
    // 1000h is the largest there is.
    EXPECT_EQ(allocate(0xFFFF).bx, 0x1000);
}

TEST_F(DosMemoryTest, FreedNeighboursMergeAndFirstFitTakesTheLowest) {
    const uint16_t a = allocate(0x10).ax;
    const uint16_t b = allocate(0x20).ax;
    const uint16_t c = allocate(0x30).ax;
    const uint16_t d = allocate(0x40).ax;
    // b stays between the two freed blocks, so they cannot merge and leave two holes of different
    // size.
    EXPECT_FALSE(release(c).carry());
    EXPECT_FALSE(release(a).carry());
    // Two holes: 10h at a, 30h at c. First fit puts 8 paragraphs in the first.
    EXPECT_EQ(allocate(0x08).ax, a);
    // The hole at a has 7 paragraphs left, too few for 28h, so the search goes on to the hole at
    // c.
    EXPECT_EQ(allocate(0x28).ax, c);
    EXPECT_FALSE(release(a).carry());
    EXPECT_FALSE(release(b).carry());
    // a (08h), the 07h left after it and b (20h) are one block of 08+1+07+1+20 now.
    EXPECT_EQ(mcb(a).size, 0x08 + 1 + 0x07 + 1 + 0x20);
    // The sum above is 31h, so this request fits exactly. It would fail if even one of the control
    // blocks in between had not been turned into usable space.
    EXPECT_EQ(allocate(0x31).ax, a);
    EXPECT_FALSE(release(d).carry());
    EXPECT_FALSE(release(a).carry());
    EXPECT_FALSE(release(c).carry());
    // With the last blocks freed, in mixed order, the arena is a single block again.
    EXPECT_EQ(allocate(0xFFFF).bx, kWhole);
}

TEST_F(DosMemoryTest, FreeingWhatIsNoBlockGivesError9) {
    const uint16_t a = allocate(0x10).ax;
    // a + 1 lies inside a block, and kArenaFirstSegment is where the first control block lies, not
    // the memory behind it. DOS must accept only the start of a block, or it would read arbitrary
    // bytes as a header.
    for (uint16_t bad : {uint16_t{0x1234}, static_cast<uint16_t>(a + 1), uint16_t{0},
                         uint16_t{0xB800}, kArenaFirstSegment}) {
        const Registers r = release(bad);
        EXPECT_TRUE(r.carry()) << bad;
        EXPECT_EQ(r.ax, 9) << bad;
        EXPECT_EQ(resize(bad, 1).ax, 9) << bad;
    }
    EXPECT_EQ(mcb(a).owner, kProgramPspSegment);
}

TEST_F(DosMemoryTest, ResizeShrinksAndGrowsInPlace) {
    const uint16_t a = allocate(0x100).ax;
    const uint16_t b = allocate(0x100).ax;
    Registers r = resize(a, 0x40);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(mcb(a).size, 0x40);
    EXPECT_EQ(mcb(static_cast<uint16_t>(a + 0x41)).owner, 0);
    // The part cut off needs a control block of its own, which takes one of the C0h paragraphs and
    // leaves BFh.
    EXPECT_EQ(mcb(static_cast<uint16_t>(a + 0x41)).size, 0x100 - 0x40 - 1);
    // Growing back absorbs the free piece and its control block: 40h + 1 + BFh = 100h. Block b
    // behind it does not move.
    EXPECT_FALSE(resize(a, 0x100).carry());
    EXPECT_EQ(mcb(a).size, 0x100);
    EXPECT_EQ(mcb(b).size, 0x100);
    // The last block grows into the free rest of the arena, and shrinks back.
    EXPECT_FALSE(resize(b, 0x2000).carry());
    EXPECT_EQ(mcb(b).size, 0x2000);
    EXPECT_FALSE(resize(b, 0x10).carry());
    // What is missing from the whole is both blocks with their control blocks: 100h + 1 and 10h +
    // 1.
    EXPECT_EQ(allocate(0xFFFF).bx, kWhole - 0x101 - 0x11);
}

TEST_F(DosMemoryTest, FailedGrowLeavesTheBlockAsLargeAsPossible) {
    const uint16_t a = allocate(0x100).ax;
    const uint16_t b = allocate(0x100).ax;
    // A third block keeps b from merging with the free rest once it is released, so a can grow by
    // b's space and no further.
    allocate(0x100);
    EXPECT_FALSE(release(b).carry());
    const Registers r = resize(a, 0x300);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 8);
    EXPECT_EQ(r.bx, 0x100 + 1 + 0x100);
    // The call fails and still changes the block: it now has the 201h paragraphs that BX reports.
    // A program that gets error 8 here must not assume the old size.
    EXPECT_EQ(mcb(a).size, 0x201);
    EXPECT_EQ(mcb(a).type, 'M');
}

TEST_F(DosMemoryTest, ADamagedChainGivesError7) {
    const uint16_t a = allocate(0x10).ax;
    // Only 'M' and 'Z' are valid types. With another value the chain cannot be followed, so even
    // freeing a known block gives error 7 and not 9.
    memory().write8(FarPtr{0, static_cast<uint16_t>(a - 1)}, 'X');
    EXPECT_EQ(allocate(1).ax, 7);
    EXPECT_EQ(release(a).ax, 7);
    EXPECT_EQ(resize(a, 1).ax, 7);
    // A size that runs past the end of the arena is damage too.
    memory().write8(FarPtr{0, static_cast<uint16_t>(a - 1)}, 'M');
    // The type is valid again, so the size alone has to give the damage away. Following it would
    // lead to a header outside the arena.
    memory().write16(FarPtr{3, static_cast<uint16_t>(a - 1)}, 0xF000);
    EXPECT_EQ(allocate(1).ax, 7);
}

}  // namespace
}  // namespace pc
