// Handles and the files behind them.
#include <algorithm>
#include <cerrno>

#include "pc/bios/console.h"
#include "pc/dos/dos.h"
#include "pc/dos/dos_internal.h"

namespace pc {

namespace {

// The part of [p, p + count) that lies inside the address space.
std::span<uint8_t> memory_span(Memory& memory, FarPtr p, uint16_t count) {
    return memory.bytes_within(p, count);
}

}  // namespace

// Null covers both a number outside the table and a free slot; the services answer it with
// InvalidHandle.
Dos::Impl::OpenFile* Dos::Impl::file(uint16_t handle) {
    if (handle >= files.size() || !files[handle].in_use) return nullptr;
    return &files[handle];
}

// Gives the lowest free number, which DOS programs rely on to redirect output: with 0 to 4 in use,
// closing 1 makes the next open return 1. The slot is not reserved; it counts as used once the
// caller fills it, so a failed open has nothing to undo.
DosResult<uint16_t> Dos::Impl::free_handle() const {
    for (uint16_t h = 0; h < files.size(); ++h) {
        if (!files[h].in_use) return {h, DosError::None};
    }
    return {0, DosError::TooManyOpenFiles};
}

int Dos::last_host_errno() const { return impl_->host_errno; }

std::size_t Dos::open_file_count() const {
    return static_cast<std::size_t>(std::count_if(impl_->files.begin(), impl_->files.end(),
                                                  [](const Impl::OpenFile& f) { return f.in_use; }));
}

DosResult<uint16_t> Dos::open(std::string_view path, uint8_t mode) {
    charge();
    // Mode 0x42, for example, leaves access 2, read and write.
    const uint8_t access = mode & 0x07;  // the sharing and inheritance bits are not modelled
    if (access > 2) return {0, DosError::InvalidAccess};
    const auto r = impl_->resolve(path);
    if (!r.ok()) return {0, impl_->note_lookup(r.error)};
    if (r.value.name.empty()) return {0, DosError::PathNotFound};
    if (!r.value.exists) return {0, impl_->note_lookup(DosError::FileNotFound)};
    const dosfs::EntryInfo info = dosfs::entry_info(r.value.host());
    // A device can be opened for writing alone, the same rule that HostFile::open applies.
    const bool writing_a_device = info.kind == dosfs::Kind::Device && access == 1;
    if (info.kind != dosfs::Kind::File && !writing_a_device) {
        // The host was never asked to open the directory, so its reason is supplied by hand.
        if (info.kind == dosfs::Kind::Directory) impl_->note(EISDIR);
        return {0, DosError::AccessDenied};
    }
    // Decided from the attribute before the host is asked, so it holds even for a host user whom
    // file permissions do not stop.
    if (access != 0 && (info.attributes & kAttrReadOnly) != 0) return {0, DosError::AccessDenied};
    const auto handle = impl_->free_handle();
    if (!handle.ok()) return handle;
    auto host = dosfs::HostFile::open(r.value.host(), access, false);
    impl_->note(host.host_errno);
    if (!host.ok()) return {0, host.error, host.host_errno};
    Impl::OpenFile& f = impl_->files[handle.value];
    // The access kept here is what read_bytes and write_bytes check later; the position starts at
    // 0.
    f = Impl::OpenFile{true, Impl::Device::None, std::move(host.value), access, 0};
    return handle;
}

DosResult<uint16_t> Dos::create(std::string_view path, uint16_t attributes) {
    charge();
    // Volume labels and directories are not made through this call: 0x21 passes, while 0x10 and
    // 0x100 are refused. Of the bits that pass, the read-only bit alone changes the host file.
    if ((attributes & (kAttrVolume | kAttrDirectory)) != 0 || attributes > 0xFF) {
        return {0, DosError::AccessDenied};
    }
    const auto r = impl_->resolve(path);
    if (!r.ok()) return {0, impl_->note_lookup(r.error)};
    if (r.value.name.empty()) return {0, DosError::PathNotFound};
    if (r.value.exists) {
        const dosfs::EntryInfo info = dosfs::entry_info(r.value.host());
        const bool file_or_device = info.kind == dosfs::Kind::File || info.kind == dosfs::Kind::Device;
        // An existing file is about to lose its contents, so its kind and read-only attribute are
        // checked first.
        if (!file_or_device || (info.attributes & kAttrReadOnly) != 0) {
            if (info.kind == dosfs::Kind::Directory) impl_->note(EISDIR);
            return {0, DosError::AccessDenied};
        }
    }
    // The slot must be found before the host file is opened: that open cuts an existing file to
    // nothing, and a full handle table must not cost the program its data.
    const auto handle = impl_->free_handle();
    if (!handle.ok()) return handle;
    auto host = dosfs::HostFile::open(r.value.host(), 2, true);
    impl_->note(host.host_errno);
    if (!host.ok()) return {0, host.error, host.host_errno};
    // The new file is read-only from now on, but this handle may still write it.
    if ((attributes & kAttrReadOnly) != 0) impl_->note(dosfs::set_read_only(r.value.host(), true));
    Impl::OpenFile& f = impl_->files[handle.value];
    f = Impl::OpenFile{true, Impl::Device::None, std::move(host.value), 2, 0};
    return handle;
}

// Assigning an empty OpenFile closes the host descriptor through HostFile's move assignment and
// frees the slot in the same step.
DosError Dos::close(uint16_t handle) {
    charge();
    Impl::OpenFile* f = impl_->file(handle);
    if (f == nullptr) return DosError::InvalidHandle;
    *f = Impl::OpenFile{};
    return DosError::None;
}

// There is no charge here because read_bytes charges on each of its paths; another would bill the
// call twice. The same goes for write.
DosResult<uint16_t> Dos::read(uint16_t handle, FarPtr buffer, uint16_t count) {
    return read_bytes(handle, memory_span(machine_.memory(), buffer, count));
}

DosResult<uint16_t> Dos::write(uint16_t handle, FarPtr buffer, uint16_t count) {
    return write_bytes(handle, memory_span(machine_.memory(), buffer, count));
}

DosResult<uint16_t> Dos::read_bytes(uint16_t handle, std::span<uint8_t> out) {
    Impl::OpenFile* f = impl_->file(handle);
    if (f == nullptr) {
        charge();
        return {0, DosError::InvalidHandle};
    }
    // The console has no keyboard behind it here: reads find nothing typed.
    if (f->device != Impl::Device::None) {
        charge();
        return {0, DosError::None};
    }
    if (f->access == 1) {
        charge();
        return {0, DosError::AccessDenied};
    }
    // Keeps the count within the 16 bits of the result; 0x10000 bytes would otherwise be reported
    // as 0.
    out = out.first(std::min<std::size_t>(out.size(), 0xFFFF));
    const auto n = f->host.read(f->position, out);
    // Charged after the transfer because the cost depends on the bytes really moved.
    charge(n.value);
    impl_->note(n.host_errno);
    if (!n.ok()) return {0, n.error, n.host_errno};
    // The position advances by what was read: with 100 bytes in the file and the position at 90, a
    // request for 20 returns 10 and leaves it at 100, and the next read returns 0. A failed read
    // leaves it alone.
    f->position += static_cast<uint32_t>(n.value);
    return {static_cast<uint16_t>(n.value), DosError::None, n.host_errno};
}

DosResult<uint16_t> Dos::write_bytes(uint16_t handle, std::span<const uint8_t> in) {
    Impl::OpenFile* f = impl_->file(handle);
    if (f == nullptr) {
        charge();
        return {0, DosError::InvalidHandle};
    }
    in = in.first(std::min<std::size_t>(in.size(), 0xFFFF));
    const auto count = static_cast<uint16_t>(in.size());
    // Devices are dealt with before the access and zero-count checks, so an empty write to one of
    // them has no file to cut.
    switch (f->device) {
        case Impl::Device::Console:
            charge(count);
            if (count > 0) machine_.console().write(in);
            return {count, DosError::None};
        case Impl::Device::Aux:
        case Impl::Device::Printer:
            // Nothing is attached; the device takes the bytes.
            charge(count);
            return {count, DosError::None};
        case Impl::Device::None:
            break;
    }
    // Must come before the zero-count case, or a handle opened for reading could change the file's
    // length.
    if (f->access == 0) {
        charge();
        return {0, DosError::AccessDenied};
    }
    // In a file of 100 bytes, an empty write at position 10 cuts it to 10 bytes, and one at 200
    // extends it to 200 with zeros. The position itself stays.
    if (count == 0) {
        // Writing nothing sets the file's length to the current position.
        charge();
        const dosfs::HostStatus cut = f->host.truncate(f->position);
        return {0, impl_->note(cut), cut.host_errno};
    }
    const auto n = f->host.write(f->position, in);
    charge(n.value);
    impl_->note(n.host_errno);
    if (!n.ok()) return {0, n.error, n.host_errno};
    // On a full disk or at the size limit n.value is below count with no error, so the program has
    // to compare the two.
    f->position += static_cast<uint32_t>(n.value);
    return {static_cast<uint16_t>(n.value), DosError::None, n.host_errno};
}

DosResult<uint32_t> Dos::seek(uint16_t handle, int32_t offset, uint8_t origin) {
    charge();
    Impl::OpenFile* f = impl_->file(handle);
    if (f == nullptr) return {0, DosError::InvalidHandle};
    if (origin > 2) return {0, DosError::InvalidFunction};
    // Devices have no position; the seek succeeds and reports 0.
    if (f->device != Impl::Device::None) return {0, DosError::None};
    uint32_t base = 0;
    if (origin == 1) {
        base = f->position;
    } else if (origin == 2) {
        // The size is asked of the host at each seek, so it includes what has been written since
        // the open.
        const auto size = f->host.size();
        impl_->note(size.host_errno);
        if (!size.ok()) return size;
        base = size.value;
    }
    // DOS does not check: a pointer before the start wraps, and I/O there finds
    // nothing to read and no room to write.
    f->position = base + static_cast<uint32_t>(offset);
    return {f->position, DosError::None};
}

DosError Dos::remove(std::string_view path) {
    charge();
    const auto r = impl_->resolve(path);
    if (!r.ok()) return r.error;
    if (r.value.name.empty()) return DosError::PathNotFound;
    if (!r.value.exists) return DosError::FileNotFound;
    const dosfs::EntryInfo info = dosfs::entry_info(r.value.host());
    // The host judges a removal by the directory's permissions, not the file's, so the read-only
    // attribute has to be enforced here. Directories are refused too; remove_directory is the call
    // for them.
    if (info.kind != dosfs::Kind::File || (info.attributes & kAttrReadOnly) != 0) {
        return DosError::AccessDenied;
    }
    return impl_->note(dosfs::remove_file(r.value.host()));
}

DosError Dos::rename(std::string_view from, std::string_view to) {
    charge();
    const auto a = impl_->resolve(from);
    if (!a.ok()) return a.error;
    const auto b = impl_->resolve(to);
    if (!b.ok()) return b.error;
    // Two drives may well lie on one host file system, where the move would work, so the rule is
    // kept here and not left to the host.
    if (a.value.drive != b.value.drive) return DosError::NotSameDevice;
    if (a.value.name.empty()) return DosError::PathNotFound;
    if (!a.value.exists) return DosError::FileNotFound;
    // An existing target is refused unless both paths resolved to the same directory and name, as
    // when "readme.txt" becomes "README.TXT".
    if (b.value.name.empty() || b.value.exists) {
        // Only a change of case of the same name is no clash.
        if (!(b.value.exists && a.value.dir == b.value.dir && a.value.name == b.value.name)) {
            return DosError::AccessDenied;
        }
    }
    // Takes the last part of the path as the program spelled it; when no separator is found, npos
    // + 1 is 0 and the whole text is used. In a change of case b.value.name equals the old name,
    // so renaming to it would change nothing.
    const std::string new_name = std::string(to.substr(to.find_last_of("\\/:") + 1));
    return impl_->note(dosfs::rename(a.value.host(), b.value.dir / (b.value.exists ? new_name : b.value.name)));
}

DosResult<uint8_t> Dos::get_attributes(std::string_view path) {
    charge();
    const auto r = impl_->resolve(path);
    if (!r.ok()) return {0, r.error};
    if (r.value.name.empty()) return {0, DosError::PathNotFound};
    if (!r.value.exists) return {0, DosError::FileNotFound};
    const dosfs::EntryInfo info = dosfs::entry_info(r.value.host());
    // entry_info says Missing whenever its stat fails, so a name that resolved may still have no
    // attributes to give.
    if (info.kind == dosfs::Kind::Missing) return {0, DosError::FileNotFound};
    return {info.attributes, DosError::None};
}

DosError Dos::set_attributes(std::string_view path, uint8_t attributes) {
    charge();
    // These two bits say what an entry is and cannot be set on an existing one.
    if ((attributes & (kAttrVolume | kAttrDirectory)) != 0) return DosError::AccessDenied;
    const auto r = impl_->resolve(path);
    if (!r.ok()) return r.error;
    if (r.value.name.empty()) return DosError::PathNotFound;
    if (!r.value.exists) return DosError::FileNotFound;
    const dosfs::EntryInfo info = dosfs::entry_info(r.value.host());
    if (info.kind == dosfs::Kind::Missing) return DosError::FileNotFound;
    // The host file keeps nothing but the read-only bit: after setting 0x23 on a plain file
    // get_attributes returns 0x21, and setting 0x20 makes the file writable again.
    return impl_->note(dosfs::set_read_only(r.value.host(), (attributes & kAttrReadOnly) != 0));
}

}  // namespace pc
