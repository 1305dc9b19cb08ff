// Any bytes as an image for `fli encode`: its PNG decoding of outside images and
// the writer behind it. The first byte chooses the options (bit 0: a palette per
// frame, bit 1: dithering, bit 2: the image twice, so the second frame is a
// delta); the rest is the PNG file, made to start as one (other images go to the
// ffmpeg program, whose start would cost more than the rest) and whose chunk
// checksums are made right first, so that mutations reach the decoder instead of
// its signature and checksum tests. The command runs on the process's machine,
// reset after each input.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

#include "apps/fli/encode.h"
#include "apps/fli/fli_file.h"
#include "fuzz/fuzz_machine.h"

namespace {

std::filesystem::path g_dir;

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void mend_checksums(std::vector<uint8_t>& png) {
    size_t at = 8;
    while (png.size() - at >= 12 && at <= png.size()) {
        const uint32_t length = be32(&png[at]);
        if (length > png.size() - at - 12) break;
        const uint32_t crc =
            static_cast<uint32_t>(::crc32(0, &png[at + 4], static_cast<uInt>(length + 4)));
        uint8_t* field = &png[at + 8 + length];
        for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + size_t{length};
    }
}

}  // namespace

// A budget of machine time no input's writing comes near: the writer's DOS calls
// take it, and nothing else does.
constexpr pc::Cycles kBudget = pc::kPitHz * 3600;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = pc::fuzzing::work_folder("kb_fli_encode_fuzz");
    pc::fuzzing::process_machine(fli::quiet_machine(pc::TimeBase::Virtual));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> png(data + 1, data + size);
    if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) {
        png.insert(png.begin(), kSignature, kSignature + 8);
    }
    mend_checksums(png);
    const std::filesystem::path image = g_dir / "in.png";
    const std::filesystem::path output = g_dir / "out.fli";
    pc::fuzzing::write_file(image, png);
    EncodeOptions options;
    options.output = output.string();
    options.images.assign((data[0] & 4) != 0 ? 2 : 1, image.string());
    options.per_frame_palette = (data[0] & 1) != 0;
    options.dither = (data[0] & 2) != 0;
    options.quiet = true;
    std::ostringstream out, err;
    int status = 1;
    pc::fuzzing::process_machine().run(kBudget, [&](pc::Machine&) { status = encode_on_machine(options, out, err); });
    if (status != 0 && err.str().empty()) __builtin_trap();
    std::error_code ec;
    std::filesystem::remove(output, ec);
    return 0;
}
