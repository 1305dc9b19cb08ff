// The intro's texts: the usage banner, the credits and the closing lines.
#pragma once

#include <array>

// The usage banner: six formatted prints, then three line prints.
constexpr int kBannerFormattedLines = 6;
extern const std::array<const char*, 9> kUsageBanner;
// The credits screen: thirteen formatted prints.
extern const std::array<const char*, 13> kCredits;
// The closing lines, each printed with the line print.
extern const char* const kClosingVennstrom;  // A
extern const char* const kClosingMadeIn;     // B
extern const char* const kClosingAddress;    // C
extern const char* const kClosingRights;     // D
