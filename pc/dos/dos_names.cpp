/*
 * Compares DOS names without regard to case, matches them against wildcards and makes 8.3 aliases
 * for host names. Only ASCII letters are folded, through fold; other bytes compare as they are.
 * Patterns and names are split at their last dot and the two parts matched separately. short_names
 * works in two passes over one set of taken names, so that a generated alias cannot take the name
 * of a file that is already short.
 */
#include "pc/dos/dos_names.h"

#include <unordered_set>

namespace pc::dosname {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = fold(c);
    return out;
}

bool has_wildcards(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

namespace {

struct Parts {
    std::string_view base;
    std::string_view extension;
};

Parts split(std::string_view name) {
    if (name == "." || name == "..") return {name, {}};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// One part: '*' any run, '?' one character, and trailing '?'s also match nothing,
// as the blanks that pad an 8.3 name do.
bool match_part(std::string_view p, std::string_view n) {
    // star is the place of the latest '*' and resume where its run ends in the name. On a mismatch
    // the run grows by one character and matching restarts after the star: "*AB" against "AAB"
    // fails at the second A, then matches from there.
    std::size_t pi = 0, ni = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (ni < n.size()) {
        // Tested before the plain comparison, since a host name may itself hold a '*' that would
        // use up the wildcard as a literal.
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            resume = ni;
        } else if (pi < p.size() && (p[pi] == '?' || fold(p[pi]) == fold(n[ni]))) {
            ++pi;
            ++ni;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && (p[pi] == '*' || p[pi] == '?')) ++pi;
    return pi == p.size();
}

bool short_name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// The characters of an alias part: blanks and dots dropped, what DOS cannot hold
// turned into '_', upper case.
std::string alias_part(std::string_view s, std::size_t max) {
    std::string out;
    for (char c : s) {
        // Only kept characters count towards max, so blanks and dots use up no room.
        if (out.size() == max) break;
        if (c == ' ' || c == '.') continue;
        out.push_back(short_name_char(c) ? fold(c) : '_');
    }
    return out;
}

}  // namespace

// "*.*" also matches a name without a dot, as a '*' matches the empty extension; "*" alone matches
// only names whose extension is empty.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    const Parts p = split(pattern);
    const Parts n = split(name);
    return match_part(p.base, n.base) && match_part(p.extension, n.extension);
}

bool is_short_name(std::string_view name) {
    if (name == "." || name == "..") return true;
    // The first dot is taken, so in "A.B.C" the second falls into the extension, where it is
    // refused.
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    for (char c : base) {
        if (!short_name_char(c)) return false;
    }
    if (dot == std::string_view::npos) return true;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3) return false;
    for (char c : ext) {
        if (!short_name_char(c)) return false;
    }
    return true;
}

// Entry i of the result belongs to name i. The numbers are given out in list order, so the same
// names in another order can get other aliases.
std::vector<std::string> short_names(const std::vector<std::string>& sorted_names) {
    std::vector<std::string> result(sorted_names.size());
    std::unordered_set<std::string> taken;
    // Names that are already short keep themselves, the first of a case family wins.
    for (std::size_t i = 0; i < sorted_names.size(); ++i) {
        if (!is_short_name(sorted_names[i])) continue;
        std::string u = upper(sorted_names[i]);
        // Of "README" and "readme" the second finds the name taken, stays empty here and becomes
        // "README~1" in the next pass.
        if (taken.insert(u).second) result[i] = std::move(u);
    }
    for (std::size_t i = 0; i < sorted_names.size(); ++i) {
        if (!result[i].empty()) continue;
        std::string_view name = sorted_names[i];
        std::string_view base_src = name, ext_src;
        const std::size_t dot = name.rfind('.');
        // A dot starts an extension only when something other than dots comes before it:
        // ".profile" is all base and becomes "PROFIL~1".
        if (dot != std::string_view::npos && dot > 0 && name.find_first_not_of('.') < dot) {
            base_src = name.substr(0, dot);
            ext_src = name.substr(dot + 1);
        }
        std::string base = alias_part(base_src, 8);
        if (base.empty()) base.push_back('_');
        const std::string ext = alias_part(ext_src, 3);
        // Seven digits would leave no room for the name: a directory of ten million
        // look-alike names keeps the rest without alias.
        for (unsigned n = 1; n < 1'000'000; ++n) {
            std::string tail(1, '~');
            tail.append(std::to_string(n));
            // The base gives way to the number, so both stay within eight characters: "My long
            // file.text" gives "MYLONG~1.TEX", and from ~10 on five letters remain.
            std::string alias(base, 0, 8 - tail.size());
            alias.append(tail);
            if (!ext.empty()) {
                alias.push_back('.');
                alias.append(ext);
            }
            // The insert both tests and reserves the alias. When every number is taken the entry
            // stays empty, and callers must expect that.
            if (taken.insert(alias).second) {
                result[i] = std::move(alias);
                break;
            }
        }
    }
    return result;
}

}  // namespace pc::dosname
