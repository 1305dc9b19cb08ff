// Arbitrary path strings through the DOS services that take them (open, create,
// find first/next, change, make and remove directory, delete, rename, attributes),
// on two drives whose folders lie inside this process's scratch folder: C: is
// moved there too, so nothing the input names can reach another host file. Each
// path's host file must lie inside the drives' folder, and a folder beside it is
// checked to stay as it was.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "pc/dos/dos.h"

namespace {

namespace fs = std::filesystem;

fs::path g_root;     // the drives
fs::path g_outside;  // must never change

void put(const fs::path& p, std::string_view text) {
    pc::fuzzing::write_file(p, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// A small tree with the names DOS's lookup is forgiving about: a folder where there
// is no text.
struct TreeEntry {
    const char* path = nullptr;
    const char* text = nullptr;
};
constexpr TreeEntry kTree[] = {
    {"c"},
    {"c/sub"},
    {"c/sub/Deeper Folder"},
    {"d"},
    {"d/DATA"},
    {"c/LongPreciousName.fli", "long"},
    {"c/frame-0001.png", "one"},
    {"c/FRAME-0002.PNG", "two"},
    {"c/.hidden", "hidden"},
    {"c/sub/x.txt", "x"},
    {"d/DATA/A.TXT", "a"},
};

int remove_entry(const char* path, const struct stat*, int, FTW*) {
    ::remove(path);
    return 0;
}

// Made again before every input with the host's own calls: the tree is most of an
// input's file system work, and these are a fraction of the library's cost.
void fresh_tree() {
    ::nftw(g_root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    ::mkdir(g_root.c_str(), 0755);
    const int root = ::open(g_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const TreeEntry& entry : kTree) {
        if (entry.text == nullptr) {
            ::mkdirat(root, entry.path, 0755);
            continue;
        }
        const int fd = ::openat(root, entry.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        const std::string_view text = entry.text;
        // A short file only makes a lookup fail, as a missing one does.
        if (::write(fd, text.data(), text.size()) < 0) ::unlinkat(root, entry.path, 0);
        ::close(fd);
    }
    if (root >= 0) ::close(root);
}

std::vector<std::string>* g_listing = nullptr;

int list_entry(const char* path, const struct stat* st, int, FTW* walk) {
    if (walk->level > 0) {
        g_listing->push_back(std::string(path) + ":" + std::to_string(S_ISREG(st->st_mode) ? st->st_size : 0));
    }
    return 0;
}

// Every entry below dir with its size, links not followed.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    g_listing = &names;
    ::nftw(dir.c_str(), list_entry, 16, FTW_PHYS);
    g_listing = nullptr;
    return names;
}

std::vector<std::string> g_outside_listing;

bool inside(const fs::path& p) {
    const fs::path rel = p.lexically_normal().lexically_relative(g_root);
    return !rel.empty() && *rel.begin() != "..";
}

// The input, taken apart: a byte, or a path up to a NUL (at most 100 bytes).
struct Reader {
    std::span<const uint8_t> rest;
    bool done() const { return rest.empty(); }
    uint8_t byte() {
        if (rest.empty()) return 0;
        const uint8_t b = rest[0];
        rest = rest.subspan(1);
        return b;
    }
    std::string path() {
        std::string s;
        while (!rest.empty() && rest[0] != 0 && s.size() < 100) s.push_back(static_cast<char>(byte()));
        byte();
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path& dir = pc::fuzzing::work_folder("kb_dos_paths_fuzz");
    g_root = dir / "drives";
    g_outside = dir / "outside";
    fs::create_directories(g_outside / "c");
    put(g_outside / "LongPreciousName.fli", "precious");
    put(g_outside / "c" / "x.txt", "x");
    g_outside_listing = listing(g_outside);
    fresh_tree();
    pc::MachineConfig config;
    config.sound.present = false;
    config.drives = {pc::DriveMount{'D', g_root / "d"}};
    config.current_directory = g_root / "c";
    config.max_open_files = 8;
    pc::fuzzing::process_machine(std::move(config));
    return 0;
}

// Whether the last input may have changed the tree: it made a call that changes
// what is on a drive, and the call did not fail (a refusal leaves the drive as it
// was). Many inputs change nothing, and the tree is then kept for the next.
bool g_tree_changed = true;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_tree_changed) fresh_tree();
    g_tree_changed = false;
    auto changed = [](pc::DosError e) { g_tree_changed = g_tree_changed || e == pc::DosError::None; };
    pc::fuzzing::process_machine().run(pc::kPitHz, [&](pc::Machine& machine) {
        pc::Dos& dos = machine.dos();
        dos.mount('C', g_root / "c");
        Reader in{std::span(data, size)};
        auto checked = [&dos](const std::string& p) {
            if (const auto host = dos.host_path(p); host && !inside(*host)) __builtin_trap();
            return p;
        };
        static constexpr pc::StaticBlock kBuffer{"fuzz.buffer", 64};
        const pc::FarPtr buffer = machine.static_block(kBuffer);
        uint16_t last = 0;
        for (int op = 0; op < 64 && !in.done(); ++op) {
            switch (in.byte() % 12) {
            case 0: {
                const uint8_t mode = in.byte();
                const auto h = dos.open(checked(in.path()), mode);
                if (h.ok()) last = h.value;
                break;
            }
            case 1: {
                const uint8_t attributes = in.byte();
                const auto h = dos.create(checked(in.path()), attributes);
                changed(h.error);
                if (h.ok()) last = h.value;
                break;
            }
            case 2: {
                const uint8_t attributes = in.byte();
                if (dos.find_first(checked(in.path()), attributes) == pc::DosError::None) {
                    for (int i = 0; i < 16 && dos.find_next() == pc::DosError::None; ++i) {
                    }
                }
                break;
            }
            case 3: dos.change_directory(checked(in.path())); break;
            case 4: changed(dos.make_directory(checked(in.path()))); break;
            case 5: changed(dos.remove_directory(checked(in.path()))); break;
            case 6: changed(dos.remove(checked(in.path()))); break;
            case 7: {
                const std::string from = checked(in.path());
                changed(dos.rename(from, checked(in.path())));
                break;
            }
            case 8: {
                const uint8_t attributes = in.byte();
                const std::string p = checked(in.path());
                dos.get_attributes(p);
                changed(dos.set_attributes(p, attributes));
                break;
            }
            case 9: dos.select_drive(in.byte() % 28); break;
            case 10: dos.current_directory(in.byte() % 28); break;
            case 11: {
                const uint8_t n = in.byte() % 64;
                changed(dos.write(last, buffer, n).error);
                dos.seek(last, 0, 0);
                dos.read(last, buffer, n);
                dos.close(last);
                break;
            }
            }
        }
    });
    if (listing(g_outside) != g_outside_listing) __builtin_trap();
    return 0;
}
