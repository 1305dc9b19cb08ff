/*
 * Compares host paths after following links as far as the paths exist, part by part rather than as
 * text.
 */
#include "host/files/paths.h"

#include <algorithm>

#include "pc/dos/dos_host_names.h"

namespace host {

namespace fs = std::filesystem;

bool same_file(const fs::path& a, const fs::path& b) { return pc::same_host_file(a, b); }

namespace {

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path, ec).lexically_normal() : out;
}

}  // namespace

bool lies_in(const fs::path& path, const fs::path& folder) {
    const fs::path file = resolved(path);
    const fs::path in = resolved(folder);
    auto f = file.begin();
    for (const fs::path& part : in) {
        if (part.empty()) continue;  // the empty name a trailing '/' leaves
        if (f == file.end() || *f != part) return false;
        ++f;
    }
    // Something must remain after the folder's parts: /a/b/c lies in /a/b, but /a/b itself and
    // /a/b/ do not.
    return f != file.end() && !f->empty();
}

// The second test settles names that are not there yet, where same_file gives false.
bool same_output(const fs::path& a, const fs::path& b) { return same_file(a, b) || resolved(a) == resolved(b); }

}  // namespace host
