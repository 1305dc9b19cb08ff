// The whole intro on three small files cut from one input: two little-endian
// lengths, then the animation, the music and the voice. It runs on the real card
// for at most 150 ms of machine time, long enough for the voice to start, the
// music to load and the first frames of the animation. The chip takes the music's
// writes but renders silence: the opl2_log fuzzer covers its synthesis.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/fuzz_machine.h"
#include "intro/intro.h"

namespace {

constexpr pc::Cycles kBudget = pc::kPitHz * 15 / 100;

std::filesystem::path g_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = pc::fuzzing::work_folder("kb_intro_fuzz");
    pc::MachineConfig config;
    config.current_directory = g_dir;
    // The credits' pause would spend the whole budget: counted work costs nothing.
    config.cpu_hz = 0;
    config.sound.chip_synthesis = false;
    pc::fuzzing::process_machine(std::move(config));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> rest(data, size);
    auto take = [&rest](size_t n) {
        const std::span<const uint8_t> part = rest.first(std::min(n, rest.size()));
        rest = rest.subspan(part.size());
        return part;
    };
    auto length = [&take] {
        const auto b = take(2);
        return b.size() == 2 ? size_t{b[0]} | size_t{b[1]} << 8 : 0;
    };
    const size_t fli = length();
    const size_t cmf = length();
    pc::fuzzing::write_file(g_dir / "A.FLI", take(fli));
    pc::fuzzing::write_file(g_dir / "M.CMF", take(cmf));
    pc::fuzzing::write_file(g_dir / "V.VOC", rest);
    pc::fuzzing::process_machine().run(kBudget, [](pc::Machine&) {
        std::string words[] = {"KOLBRAND", "A.FLI", "M.CMF", "V.VOC"};
        char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
        intro_main(4, argv);
    });
    return 0;
}
