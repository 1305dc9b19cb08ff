// Any bytes as the file `fli info` describes: its own walk of the header, the
// frames and their chunks beside the library's reading of them. The command makes
// a machine of its own for each file.
#include <cstdint>
#include <sstream>

#include "apps/fli/commands.h"
#include "fuzz/fuzz_machine.h"

namespace {
std::filesystem::path g_file;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = pc::fuzzing::work_folder("kb_fli_info_fuzz") / "f.fli";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc::fuzzing::write_file(g_file, {data, size});
    std::ostringstream out, err;
    const int status = run_info(g_file.string(), out, err);
    // A file the command refuses says why.
    if (status != 0 && err.str().empty()) __builtin_trap();
    return 0;
}
