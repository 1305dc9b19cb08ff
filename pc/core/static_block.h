// A static of the program: a block of its data segment, zeroed when it is first
// used and at the same address from then on. Each is declared once, at namespace
// scope, and reached through that declaration, so that a misspelt static does not
// compile:
//   constexpr pc::StaticBlock kMusicStatus{"music_status", 2};
//   const pc::FarPtr at = pc::machine().static_block(kMusicStatus);
// The machine tells statics apart by their declaration; the name is for people.
#pragma once

#include <cstdint>

namespace pc {

struct StaticBlock {
    const char* name = "";
    uint16_t size = 0;
};

}  // namespace pc
