// Any bytes as an animated GIF for `fli convert`: giflib's reading, the frames laid
// on the canvas as a viewer lays them (sub-pictures, transparency, disposal), their
// sizing onto the screen and the writer behind it. The first byte chooses the
// options (bits 0-1: fit, crop or stretch; bit 2: a palette per frame); the rest is
// the file, made to start as a GIF so that every input reaches giflib. The command
// runs on the process's machine, reset after each input.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

#include "apps/fli/commands.h"
#include "apps/fli/fli_file.h"
#include "fuzz/fuzz_machine.h"

namespace {
std::filesystem::path g_dir;
// A budget of machine time no input's writing comes near: the writer's DOS calls
// take it, and nothing else does.
constexpr pc::Cycles kBudget = pc::kPitHz * 3600;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = pc::fuzzing::work_folder("kb_fli_convert_fuzz");
    pc::fuzzing::process_machine(fli::quiet_machine(pc::TimeBase::Virtual));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> gif(data + 1, data + size);
    static constexpr uint8_t kMagic[] = {'G', 'I', 'F', '8', '9', 'a'};
    if (gif.size() < 4 || !std::equal(kMagic, kMagic + 4, gif.begin())) gif.insert(gif.begin(), kMagic, kMagic + 6);
    const std::filesystem::path input = g_dir / "in.gif";
    const std::filesystem::path output = g_dir / "out.fli";
    pc::fuzzing::write_file(input, gif);
    ConvertOptions options;
    options.input = input.string();
    options.output = output.string();
    const int fit = data[0] & 3;
    options.pictures.fit = fit == 1 ? fli::Fit::crop : fit == 2 ? fli::Fit::stretch : fli::Fit::fit;
    options.pictures.per_frame_palette = (data[0] & 4) != 0;
    options.quiet = true;
    std::ostringstream out, err;
    int status = 1;
    pc::fuzzing::process_machine().run(kBudget, [&](pc::Machine&) { status = convert_on_machine(options, out, err); });
    if (status != 0 && err.str().empty()) __builtin_trap();
    std::error_code ec;
    std::filesystem::remove(output, ec);
    return 0;
}
