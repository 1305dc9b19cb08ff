// MS-DOS: interrupt 21h in three layers. The handler only moves registers; the typed
// services below work on handles and paths; the drive back end touches host files.
//
// C: is the host's root and further drives are host directories; the current
// directory starts as the host's, so host paths name the same files. '\' and '/'
// both separate, "." and ".." are taken as text (".." at a drive's root stays
// there), and a name that does not exist exactly is looked up without regard to
// case, then as the 8.3 alias under which find first/next show a long name. A drive
// of exact names (DriveMount::exact) reads a path as the host does instead, so that
// a path a user typed on the host names the file it names there. Every service
// costs kDosCallCost of machine time, plus a cycle for each kDosBytesPerCycle bytes
// moved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pc/core/machine.h"
#include "pc/dos/dos_host_names.h"

namespace pc {

// DOS's own error numbers.
enum class DosError : uint16_t {
    None = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    ArenaTrashed = 7,
    InsufficientMemory = 8,
    InvalidBlock = 9,
    InvalidAccess = 12,
    InvalidDrive = 15,
    RemoveCurrentDirectory = 16,
    NotSameDevice = 17,
    NoMoreFiles = 18,
    WriteFault = 29,
    ReadFault = 30,
    FileExists = 80,
};

// File attributes as DOS keeps them in a directory entry.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// The size of the find data that 4Eh and 4Fh leave in the transfer area.
constexpr uint16_t kFindDataSize = 43;

// The program's PSP, which owns the memory blocks it allocates.
constexpr uint16_t kProgramPspSegment = kProgramDataSegment;

// A value or the DOS error that prevented it; host_errno is the host's errno behind
// the error or behind a short count (0: the host gave no reason).
template <class T>
struct DosResult {
    T value{};
    DosError error = DosError::None;
    int host_errno = 0;
    bool ok() const { return error == DosError::None; }
};

class Dos {
public:
    explicit Dos(Machine& machine);
    ~Dos();

    // --- typed services (what interrupt 21h does, without the registers)
    DosResult<uint16_t> open(std::string_view path, uint8_t mode);
    DosResult<uint16_t> create(std::string_view path, uint16_t attributes);
    DosError close(uint16_t handle);
    // Reads into / writes from emulated memory at buffer.
    DosResult<uint16_t> read(uint16_t handle, FarPtr buffer, uint16_t count);
    DosResult<uint16_t> write(uint16_t handle, FarPtr buffer, uint16_t count);
    // The same on host bytes, for the machine's own resident drivers.
    DosResult<uint16_t> read_bytes(uint16_t handle, std::span<uint8_t> out);
    DosResult<uint16_t> write_bytes(uint16_t handle, std::span<const uint8_t> in);
    // origin 0: from the start, 1: from the current position, 2: from the end. The
    // pointer may go past the end, or before the start, where it wraps as DOS's does.
    DosResult<uint32_t> seek(uint16_t handle, int32_t offset, uint8_t origin);
    DosResult<uint8_t> get_attributes(std::string_view path);
    DosError set_attributes(std::string_view path, uint8_t attributes);
    DosError remove(std::string_view path);
    DosError rename(std::string_view from, std::string_view to);
    DosError make_directory(std::string_view path);
    DosError remove_directory(std::string_view path);
    DosError change_directory(std::string_view path);
    // The current directory of drive (0 = default, 1 = A), without drive and
    // leading backslash.
    DosResult<std::string> current_directory(uint8_t drive);
    uint8_t current_drive() const;  // 0 = A
    // Selects drive (0 = A) when it is there; returns the number of drives (LASTDRIVE).
    uint8_t select_drive(uint8_t drive);
    uint8_t drive_count() const;
    FarPtr dta() const { return dta_; }
    void set_dta(FarPtr dta) { dta_ = dta; }
    // Find data go to the transfer area, which also keeps the search's state.
    DosError find_first(std::string_view pattern, uint16_t attributes);
    DosError find_next();
    // Memory blocks in paragraphs, segment = the block's first paragraph. On
    // InsufficientMemory the value is the largest free block (allocate) or the
    // largest size the block can take (resize, which leaves it at that size).
    DosResult<uint16_t> allocate(uint16_t paragraphs);
    DosError free(uint16_t segment);
    DosResult<uint16_t> resize(uint16_t segment, uint16_t paragraphs);
    // The largest block allocate could give now.
    DosResult<uint16_t> largest_free_block();
    // Where the allocated block that holds address ends, as its control block says;
    // nothing when no allocated block of the arena holds it. Reads the chain only,
    // for a resident driver that bounds what it reads by its owner's block.
    std::optional<LinearAddress> allocated_block_end(LinearAddress address) const;

    // The host file that a DOS path names (it need not exist yet), or nothing when
    // the drive is not there.
    std::optional<std::filesystem::path> host_path(std::string_view path) const;
    // Drive letter A-Z (either case); the drive starts at its root. C: may be moved.
    // exact: as DriveMount::exact.
    void mount(char letter, const std::filesystem::path& host_root, bool exact = false);
    // The DOS path under which the program reaches exactly the host file that
    // host_path names on the host (name_on_drive, pc/dos/dos_host_names.h), its
    // drive mounted now unless one is there already.
    HostFileName name_host_file(std::string_view host_path);
    // The host's errno behind the last service that failed, or moved fewer bytes
    // than asked, for a reason of the host's (0 while none has): what a program
    // that has only DOS's error numbers cannot tell its user.
    int last_host_errno() const;
    // Handles in use, the five standard ones included while they are open.
    std::size_t open_file_count() const;

    struct Impl;  // shared by the DOS sources, in pc/dos/dos_internal.h

private:
    std::unique_ptr<Impl> impl_;
    Machine& machine_;
    FarPtr dta_{0x0080, kProgramDataSegment};
    void interrupt21(Registers& r);
    void charge(uint64_t bytes = 0);
};

}  // namespace pc
