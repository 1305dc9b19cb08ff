// Find first / find next and the find data in the transfer area.
//
// The 21 reserved bytes at the start of the find data keep the search: the drive
// (1 = A) at 00h, the attribute mask at 0Ch, the index of the next entry at 0Dh
// and the search's number at 0Fh. The entries themselves are taken when the search
// starts, so deleting what was found does not disturb it.
#include <algorithm>

#include "pc/dos/dos.h"
#include "pc/dos/dos_internal.h"
#include "pc/dos/dos_names.h"

namespace pc {

namespace {

constexpr uint32_t kStateDrive = 0x00;
constexpr uint32_t kStateMask = 0x0C;
constexpr uint32_t kStateIndex = 0x0D;
constexpr uint32_t kStateId = 0x0F;
constexpr uint32_t kFoundAttribute = 0x15;
constexpr uint32_t kFoundTime = 0x16;
constexpr uint32_t kFoundDate = 0x18;
constexpr uint32_t kFoundSize = 0x1A;
constexpr uint32_t kFoundName = 0x1E;
constexpr uint32_t kFoundNameBytes = 13;

LinearAddress at(FarPtr dta, uint32_t offset) { return LinearAddress{linear(dta).value + offset}; }

void store_entry(Memory& memory, FarPtr dta, const Dos::Impl::FoundEntry& entry) {
    memory.write8(at(dta, kFoundAttribute), entry.info.attributes);
    memory.write16(at(dta, kFoundTime), entry.info.time);
    memory.write16(at(dta, kFoundDate), entry.info.date);
    memory.write32(at(dta, kFoundSize), entry.info.size);
    for (uint32_t i = 0; i < kFoundNameBytes; ++i) {
        const char c = i < entry.short_name.size() ? entry.short_name[i] : '\0';
        memory.write8(at(dta, kFoundName + i), static_cast<uint8_t>(c));
    }
}

// Hidden, system and directory entries are found only when the mask asks for them.
bool attributes_match(uint8_t attributes, uint16_t mask) {
    constexpr uint8_t kExclusive = kAttrHidden | kAttrSystem | kAttrDirectory;
    return (attributes & kExclusive & ~mask) == 0;
}

}  // namespace

DosError Dos::find_first(std::string_view pattern, uint16_t attributes) {
    charge();
    const std::size_t cut = pattern.find_last_of("\\/:");
    const std::string_view name_pattern =
        cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    std::string directory(cut == std::string_view::npos ? std::string_view{}
                                                         : pattern.substr(0, cut + 1));
    // "X:" alone and nothing at all name the current directory.
    if (directory.empty() || directory.back() == ':') directory += '.';
    const auto dir = impl_->resolve_directory(directory);
    if (!dir.ok()) return dir.error;

    Impl::Search search;
    search.id = impl_->next_search_id++;
    // A volume label is all that a mask of 08h looks for, and these drives have none.
    if ((attributes & 0xFF) != kAttrVolume && !name_pattern.empty()) {
        const bool exact = impl_->drives[dir.value.drive]->exact;
        const bool by_alias = !exact && !dosname::has_wildcards(name_pattern) &&
                              name_pattern.find('~') != std::string_view::npos;
        auto consider = [&](const std::string& host_name, const std::string& short_name,
                            const dosfs::EntryInfo& info) {
            if (search.entries.size() == 0xFFFF) return;  // the index is a word
            if (short_name.empty() || info.kind == dosfs::Kind::Missing ||
                info.kind == dosfs::Kind::Other || info.kind == dosfs::Kind::Device ||
                !attributes_match(info.attributes, attributes)) {
                return;
            }
            if (dosname::wildcard_match(name_pattern, host_name) ||
                (by_alias && dosname::iequal(name_pattern, short_name))) {
                search.entries.push_back({short_name, info});
            }
        };
        if (!dir.value.dirs.empty()) {
            dosfs::EntryInfo self = dosfs::entry_info(dir.value.dir);
            self.attributes = kAttrDirectory;
            consider(".", ".", self);
            consider("..", "..", self);
        }
        const std::vector<std::string> names = dosfs::list_directory(dir.value.dir);
        // A drive of exact names shows each file under its own name, which opens it,
        // and leaves out those too long for the find data.
        std::vector<std::string> shorts = exact ? names : dosname::short_names(names);
        if (exact) {
            for (std::string& name : shorts) {
                if (name.size() >= kFoundNameBytes) name.clear();
            }
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            consider(names[i], shorts[i], dosfs::entry_info(dir.value.dir / names[i]));
        }
    }

    Memory& memory = machine_.memory();
    for (uint32_t i = 0; i < 0x15; ++i) memory.write8(at(dta_, i), 0);
    memory.write8(at(dta_, kStateDrive), static_cast<uint8_t>(dir.value.drive + 1));
    memory.write8(at(dta_, kStateMask), static_cast<uint8_t>(attributes));
    memory.write32(at(dta_, kStateId), search.id);
    memory.write16(at(dta_, kStateIndex), 0);
    if (search.entries.empty()) return DosError::NoMoreFiles;
    store_entry(memory, dta_, search.entries.front());
    memory.write16(at(dta_, kStateIndex), 1);
    impl_->searches.push_back(std::move(search));
    if (impl_->searches.size() > kSearchesKept) impl_->searches.pop_front();
    return DosError::None;
}

DosError Dos::find_next() {
    charge();
    Memory& memory = machine_.memory();
    const uint32_t id = memory.read32(at(dta_, kStateId));
    const uint16_t index = memory.read16(at(dta_, kStateIndex));
    const auto it = std::find_if(impl_->searches.begin(), impl_->searches.end(),
                                 [id](const Impl::Search& s) { return s.id == id; });
    if (it == impl_->searches.end() || index >= it->entries.size()) return DosError::NoMoreFiles;
    store_entry(memory, dta_, it->entries[index]);
    memory.write16(at(dta_, kStateIndex), static_cast<uint16_t>(index + 1));
    // A finished search is dropped; its DTA then reports no more files.
    if (index + 1u == it->entries.size()) impl_->searches.erase(it);
    return DosError::None;
}

}  // namespace pc
