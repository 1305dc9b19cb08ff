// DOS names: wildcards, 8.3 short names and the aliases that long host names get.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pc::dosname {

// ASCII case folding only; bytes above 7Fh are compared as they are.
char fold(char c);
bool iequal(std::string_view a, std::string_view b);
std::string upper(std::string_view s);

bool has_wildcards(std::string_view pattern);

// DOS wildcard match, without regard to case. Pattern and name are each split at
// their last dot into a base and an extension, which match separately: '*' takes
// any run, '?' one character or nothing at the end of a part, and a pattern
// without a dot matches only names without an extension ("*.*" matches all).
// "." and ".." are names without an extension.
bool wildcard_match(std::string_view pattern, std::string_view name);

// A name DOS itself could hold: 1-8 characters, then optionally a dot and 1-3,
// from DOS's character set (lower case counts as its upper case).
bool is_short_name(std::string_view name);

// The 8.3 names under which DOS sees the host names of one directory, which must
// be sorted: a short name stands for itself in upper case, every other name (and a
// name whose upper case an earlier one already took) gets an alias like
// LONGNA~1.EXT, unique in the directory.
std::vector<std::string> short_names(const std::vector<std::string>& sorted_names);

}  // namespace pc::dosname
