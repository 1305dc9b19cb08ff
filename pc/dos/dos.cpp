// Interrupt 21h: registers in, one typed service, AX and carry out.
#include "pc/dos/dos.h"

#include "pc/dos/dos_internal.h"

namespace pc {

namespace {

// A NUL-terminated name at p; nothing when it does not end within kMaxPathBytes
// or the address space.
std::optional<std::string> read_path(const Memory& memory, FarPtr p) {
    // The linear address is stepped, not the offset, so a name running past the end of its segment
    // goes on into the next bytes instead of wrapping to offset 0.
    std::string s;
    LinearAddress a = linear(p);
    // The limit counts the terminating NUL, so the longest accepted name is kMaxPathBytes - 1
    // characters.
    for (uint32_t i = 0; i < kMaxPathBytes; ++i, ++a.value) {
        if (a.value >= kAddressSpaceSize) return std::nullopt;
        const uint8_t c = memory.read8(a);
        if (c == 0) return s;
        s.push_back(static_cast<char>(c));
    }
    return std::nullopt;
}

// The DOS error convention: carry set and the code in AX, replacing whatever AX held.
void fail(Registers& r, DosError e) {
    r.ax = static_cast<uint16_t>(e);
    r.set_carry(true);
}

// Leaves AX alone; cases that return a value there store it afterwards.
void succeed(Registers& r) { r.set_carry(false); }

template <class T>
bool check(Registers& r, const DosResult<T>& result) {
    if (!result.ok()) {
        fail(r, result.error);
        return false;
    }
    succeed(r);
    return true;
}

// The same for services that return only an error code.
bool check(Registers& r, DosError e) {
    if (e != DosError::None) {
        fail(r, e);
        return false;
    }
    succeed(r);
    return true;
}

}  // namespace

Dos::Dos(Machine& machine) : impl_(std::make_unique<Impl>(machine)), machine_(machine) {
    // The handler captures this, so the object must stay in place for as long as the machine can
    // raise the interrupt.
    machine_.set_interrupt_handler(0x21, [this](Registers& r) { interrupt21(r); });
    largest_free_block();  // lays out the empty arena
}

Dos::~Dos() = default;

// Spends the fixed cost of a call plus transfer time. Bytes short of a whole cycle are carried to
// the next call, so many small transfers cost as much as one large one: two calls of 5 bytes spend
// 120 and then 121 cycles, leaving 2 bytes over.
void Dos::charge(uint64_t bytes) {
    const uint64_t total = impl_->transfer_remainder + bytes;
    impl_->transfer_remainder = total % kDosBytesPerCycle;
    machine_.spend(kDosCallCost + total / kDosBytesPerCycle);
}

// Dispatches on AH. Each case unpacks its arguments from the registers, calls one service and
// packs the answer back; the carry flag tells the program whether it worked.
void Dos::interrupt21(Registers& r) {
    Memory& memory = machine_.memory();
    // A path argument at the given address, or the failure it makes.
    auto path_at = [&](uint16_t segment, uint16_t offset) -> std::optional<std::string> {
        auto path = read_path(memory, FarPtr{offset, segment});
        if (!path) {
            // No service is reached with an unreadable name, so the call's time is spent here. The
            // registers are then complete, and the case only has to break.
            charge();
            fail(r, DosError::PathNotFound);
        }
        return path;
    };

    switch (r.ah()) {
        case 0x0E:  // select drive
            r.set_al(select_drive(r.dl()));
            succeed(r);
            break;
        case 0x19:  // current drive
            charge();
            r.set_al(current_drive());
            succeed(r);
            break;
        case 0x1A:  // set transfer area
            charge();
            set_dta(FarPtr{r.dx, r.ds});
            succeed(r);
            break;
        case 0x2F:  // get transfer area
            charge();
            r.es = dta_.segment;
            r.bx = dta_.offset;
            succeed(r);
            break;
        case 0x30:  // DOS version: 5.0
            charge();
            // AL is the major version and AH the minor, so 0005h reads as 5.0.
            r.ax = 0x0005;
            r.bx = 0;
            r.cx = 0;
            succeed(r);
            break;
        case 0x39:  // make directory
        case 0x3A:  // remove directory
        case 0x3B:  // change directory
        case 0x41: {  // delete file
            const auto path = path_at(r.ds, r.dx);
            if (!path) break;
            // The four calls share their argument, a path at DS:DX, and return nothing but success
            // or an error.
            const DosError e = r.ah() == 0x39   ? make_directory(*path)
                               : r.ah() == 0x3A ? remove_directory(*path)
                               : r.ah() == 0x3B ? change_directory(*path)
                                                : remove(*path);
            check(r, e);
            break;
        }
        case 0x3C:  // create
        case 0x3D: {  // open
            const auto path = path_at(r.ds, r.dx);
            if (!path) break;
            // Create takes file attributes from CX, open an access mode from AL.
            const auto handle = r.ah() == 0x3C ? create(*path, r.cx) : open(*path, r.al());
            if (check(r, handle)) r.ax = handle.value;
            break;
        }
        case 0x3E:  // close
            check(r, close(r.bx));
            break;
        case 0x3F:  // read
        case 0x40: {  // write
            const FarPtr buffer{r.dx, r.ds};
            // BX is the handle, CX the byte count and DS:DX the buffer in both directions; AX
            // returns the number of bytes moved.
            const auto moved = r.ah() == 0x3F ? read(r.bx, buffer, r.cx) : write(r.bx, buffer, r.cx);
            if (check(r, moved)) r.ax = moved.value;
            break;
        }
        case 0x42: {  // move file pointer
            // CX:DX is a signed 32-bit distance: FFFFh and FFF0h make -16, which moves backwards.
            // AL selects the origin.
            const auto offset = static_cast<int32_t>((uint32_t{r.cx} << 16) | r.dx);
            const auto position = seek(r.bx, offset, r.al());
            if (check(r, position)) {
                // The new position comes back in DX:AX: 12345h gives AX = 2345h and DX = 1.
                r.ax = static_cast<uint16_t>(position.value);
                r.dx = static_cast<uint16_t>(position.value >> 16);
            }
            break;
        }
        case 0x43: {  // get / set attributes
            const auto path = path_at(r.ds, r.dx);
            if (!path) break;
            if (r.al() == 0x00) {
                const auto attributes = get_attributes(*path);
                if (check(r, attributes)) r.cx = attributes.value;
            } else if (r.al() == 0x01) {
                // Attributes are a single byte; a larger CX is refused here because the cast below
                // would silently drop its high bits.
                if (r.cx > 0xFF) {
                    charge();
                    fail(r, DosError::AccessDenied);
                    break;
                }
                check(r, set_attributes(*path, static_cast<uint8_t>(r.cx)));
            } else {
                charge();
                fail(r, DosError::InvalidFunction);
            }
            break;
        }
        case 0x47: {  // current directory
            const auto directory = current_directory(r.dl());
            if (!check(r, directory)) break;
            // The caller's buffer holds 64 bytes; a deeper host directory does not fit.
            if (directory.value.size() > 63) {
                // Undoes the success that check has just recorded, before anything is written to
                // the caller's buffer.
                fail(r, DosError::PathNotFound);
                break;
            }
            const LinearAddress out = linear(FarPtr{r.si, r.ds});
            // The loop runs one step past the last character to write the NUL, so 63 characters
            // fill the 64 bytes exactly.
            for (std::size_t i = 0; i <= directory.value.size(); ++i) {
                const char c = i < directory.value.size() ? directory.value[i] : '\0';
                memory.write8(LinearAddress{out.value + static_cast<uint32_t>(i)},
                              static_cast<uint8_t>(c));
            }
            // KEPT: MS-DOS leaves 0100h in AX
            // (DosTest.TheCurrentDirectoryStartsAtTheHostsAndFollowsChanges).
            r.ax = 0x0100;
            break;
        }
        case 0x48: {  // allocate memory
            const auto block = allocate(r.bx);
            if (check(r, block)) {
                r.ax = block.value;
            } else if (block.error == DosError::InsufficientMemory) {
                // AX keeps the error code while BX gets the value that came with the failure,
                // where DOS programs look for the largest available size in paragraphs. Programs
                // often ask for FFFFh paragraphs just to learn it.
                r.bx = block.value;
            }
            break;
        }
        case 0x49:  // free memory
            check(r, free(r.es));
            break;
        case 0x4A: {  // resize memory block
            const auto size = resize(r.es, r.bx);
            // BX changes only when memory is short; after a successful resize it still holds the
            // requested size.
            if (!check(r, size) && size.error == DosError::InsufficientMemory) r.bx = size.value;
            break;
        }
        case 0x4E: {  // find first
            const auto pattern = path_at(r.ds, r.dx);
            if (!pattern) break;
            if (check(r, find_first(*pattern, r.cx))) r.ax = 0;
            break;
        }
        case 0x4F:  // find next
            // Takes no arguments from the registers: it continues a search begun by find first.
            if (check(r, find_next())) r.ax = 0;
            break;
        case 0x56: {  // rename
            const auto from = path_at(r.ds, r.dx);
            if (!from) break;
            // The new name is at ES:DI, and both names must be readable before anything is
            // renamed.
            const auto to = path_at(r.es, r.di);
            if (!to) break;
            check(r, rename(*from, *to));
            break;
        }
        default:
            // Unsupported functions still cost a call's time, then fail with carry set, so a
            // program can test for them.
            charge();
            fail(r, DosError::InvalidFunction);
            break;
    }
}

}  // namespace pc
