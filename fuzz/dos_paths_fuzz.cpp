// Arbitrary path strings through the DOS services that take them (open, create,
// find first/next, change, make and remove directory, delete, rename, attributes),
// on two drives whose folders lie inside this process's scratch folder: C: is
// moved there too, so nothing the input names can reach another host file. Each
// path's host file must lie inside the drives' folder, and a folder beside it is
// checked to stay as it was.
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

// A small tree with the names DOS's lookup is forgiving about.
void fresh_tree() {
    std::error_code ec;
    fs::remove_all(g_root, ec);
    fs::create_directories(g_root / "c" / "sub" / "Deeper Folder");
    fs::create_directories(g_root / "d" / "DATA");
    put(g_root / "c" / "LongPreciousName.fli", "long");
    put(g_root / "c" / "frame-0001.png", "one");
    put(g_root / "c" / "FRAME-0002.PNG", "two");
    put(g_root / "c" / ".hidden", "hidden");
    put(g_root / "c" / "sub" / "x.txt", "x");
    put(g_root / "d" / "DATA" / "A.TXT", "a");
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        names.push_back(it->path().string() + ":" +
                        std::to_string(it->is_regular_file(ec) ? fs::file_size(it->path(), ec) : 0));
    }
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fresh_tree();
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
            case 4: dos.make_directory(checked(in.path())); break;
            case 5: dos.remove_directory(checked(in.path())); break;
            case 6: dos.remove(checked(in.path())); break;
            case 7: {
                const std::string from = checked(in.path());
                dos.rename(from, checked(in.path()));
                break;
            }
            case 8: {
                const uint8_t attributes = in.byte();
                const std::string p = checked(in.path());
                dos.get_attributes(p);
                dos.set_attributes(p, attributes);
                break;
            }
            case 9: dos.select_drive(in.byte() % 28); break;
            case 10: dos.current_directory(in.byte() % 28); break;
            case 11: {
                const uint8_t n = in.byte() % 64;
                dos.write(last, buffer, n);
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
