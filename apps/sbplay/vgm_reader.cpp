/*
 * Checks a VGM file held in memory and steps through its commands. read_vgm() settles where the
 * data lies, refuses a file that needs any chip but one YM3812, and walks each command once to
 * find the length, the loop and the end. command_at() decodes one command without checking bounds,
 * so it depends on that walk having passed first. VgmCursor::next() then goes over the same
 * commands, adding up waits, and hands out the register writes with their times.
 */
#include "apps/sbplay/vgm_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/little_endian.h"

namespace sbplay {

namespace {

// The header fields that are read without a further check (04h, 08h, 14h, 1Ch and 34h) all lie
// below this size. It is also where the data starts when the header does not say.
constexpr std::size_t kMinimumHeader = 0x40;
constexpr std::size_t kYm3812ClockField = 0x50;
constexpr uint32_t kSecondChip = 1u << 30;  // a clock's flag for a second chip of the kind

// The four bytes at this offset must lie inside b; callers see to that first.
uint32_t le32(std::span<const uint8_t> b, std::size_t at) { return base::load_le32(b.data() + at); }

// The chips a VGM header gives a clock to, other than the YM3812, by field.
constexpr std::array<std::pair<std::size_t, const char*>, 38> kOtherClocks = {{
    {0x0C, "SN76489"},   {0x10, "YM2413"},  {0x2C, "YM2612"},    {0x30, "YM2151"},    {0x38, "Sega PCM"},
    {0x40, "RF5C68"},    {0x44, "YM2203"},  {0x48, "YM2608"},    {0x4C, "YM2610"},    {0x54, "YM3526"},
    {0x58, "Y8950"},     {0x5C, "YMF262"},  {0x60, "YMF278B"},   {0x64, "YMF271"},    {0x68, "YMZ280B"},
    {0x6C, "RF5C164"},   {0x70, "PWM"},     {0x74, "AY8910"},    {0x80, "Game Boy DMG"}, {0x84, "NES APU"},
    {0x88, "MultiPCM"},  {0x8C, "uPD7759"}, {0x90, "OKIM6258"},  {0x98, "OKIM6295"},  {0x9C, "K051649"},
    {0xA0, "K054539"},   {0xA4, "HuC6280"}, {0xA8, "C140"},      {0xAC, "K053260"},   {0xB0, "Pokey"},
    {0xB4, "QSound"},    {0xB8, "SCSP"},    {0xC0, "WonderSwan"}, {0xC4, "VSU"},      {0xC8, "SAA1099"},
    {0xCC, "ES5503"},    {0xD0, "ES5506"},  {0xD8, "X1-010"},
}};

// The chips of the writes 51h-5Fh (and, for a second chip of each, A1h-AFh).
constexpr std::array<const char*, 15> kWriteChips = {"YM2413", "YM2612", "YM2612", "YM2151", "YM2203",
                                                     "YM2608", "YM2608", "YM2610", "YM2610", "YM3812",
                                                     "YM3526", "Y8950",  "YMZ280B", "YMF262", "YMF262"};
// This table and the two after it are indexed by the command less B0h, C0h or D0h. Their order and
// lengths must match the ranges tested in shape_of().
constexpr std::array<const char*, 16> kB0Chips = {"RF5C68",  "RF5C164",  "PWM",     "Game Boy DMG", "NES APU", "MultiPCM",
                                                  "uPD7759", "OKIM6258", "OKIM6295", "HuC6280",    "K053260", "Pokey",
                                                  "WonderSwan", "SAA1099", "ES5506", "GA20"};
constexpr std::array<const char*, 9> kC0Chips = {"Sega PCM", "RF5C68", "RF5C164", "MultiPCM", "QSound",
                                                 "SCSP",     "WonderSwan", "VSU", "X1-010"};
constexpr std::array<const char*, 7> kD0Chips = {"YMF278B", "YMF271", "K051649", "K054539", "C140", "ES5503", "ES5506"};

// A command's size, and the chip it writes to when that is another; size 0: not
// a command.
struct Shape {
    std::size_t size = 0;
    std::string other_chip;
};

Shape shape_of(uint8_t c) {
    // Must come before the 51h-5Fh test, whose table would name the YM3812 as another chip and
    // have the file refused.
    if (c == 0x5A) return {3, {}};
    if (c == 0x4F || c == 0x50) return {2, "SN76489"};
    // For example, 5Eh takes entry 13, YMF262.
    if (c >= 0x51 && c <= 0x5F) return {3, kWriteChips[c - 0x51u]};
    if (c == 0x30 || c == 0x3F) return {2, "second SN76489"};
    if (c == 0x31) return {2, "AY8910"};
    // A size with no chip lets the walk pass over the command, where a named chip makes read_vgm()
    // refuse the file.
    if (c > 0x31 && c < 0x3F) return {2, {}};
    if (c == 0x40) return {3, "Mikey"};
    if (c > 0x40 && c < 0x4F) return {3, {}};
    if (c == 0x61) return {3, {}};
    if (c == 0x62 || c == 0x63 || c == 0x66) return {1, {}};
    if (c >= 0x70 && c <= 0x7F) return {1, {}};
    if (c >= 0x80 && c <= 0x8F) return {1, "YM2612"};
    if (c == 0x68) return {12, {}};
    if (c == 0x90 || c == 0x91 || c == 0x95) return {5, {}};
    if (c == 0x92) return {6, {}};
    if (c == 0x93) return {11, {}};
    if (c == 0x94) return {2, {}};
    if (c == 0xA0) return {3, "AY8910"};
    if (c >= 0xA1 && c <= 0xAF) return {3, std::string("second ") + kWriteChips[c - 0xA1u]};
    if (c >= 0xB0 && c <= 0xBF) return {3, kB0Chips[c - 0xB0u]};
    if (c >= 0xC0 && c <= 0xC8) return {4, kC0Chips[c - 0xC0u]};
    if (c >= 0xC9 && c <= 0xCF) return {4, {}};
    if (c >= 0xD0 && c <= 0xD6) return {4, kD0Chips[c - 0xD0u]};
    if (c >= 0xD7 && c <= 0xDF) return {4, {}};
    if (c == 0xE1) return {5, "C352"};
    if (c >= 0xE0) return {5, {}};
    // 67h ends up here too: its size stands in the data, so callers work it out before they ask.
    return {};
}

// Up to 80 printable characters of a NUL-terminated UTF-16LE string at pos;
// moves pos past it. False when the string runs past end.
bool gd3_string(std::span<const uint8_t> b, std::size_t& pos, std::size_t end, std::string& text) {
    text.clear();
    while (pos + 2 <= end) {
        const uint16_t unit = base::load_le16(b.data() + pos);
        pos += 2;
        if (unit == 0) return true;
        // Units past the 80th are dropped but still read, so pos ends at the start of the next
        // string. Anything outside printable ASCII becomes a question mark.
        if (text.size() < 80) text += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
    }
    return false;
}

// The track's title and author (English) from the GD3 tag, where it holds together.
void read_gd3(Vgm& vgm) {
    const std::span<const uint8_t> b = vgm.bytes;
    const uint32_t offset = le32(b, 0x14);
    if (offset == 0) return;
    // The offset counts from its own field at 14h.
    const std::size_t at = std::size_t{offset} + 0x14;
    if (at + 12 > b.size() || std::memcmp(b.data() + at, "Gd3 ", 4) != 0) return;
    // The tag's stated length follows its name and version; a length that runs past the file is
    // cut to it.
    const std::size_t end = std::min<std::size_t>(b.size(), at + 12 + le32(b, at + 8));
    std::size_t pos = at + 12;
    // The strings come in a fixed order, the author's English name seventh, so the ones between
    // must be read to reach it. If any of the seven is cut short, neither title nor author is set.
    std::string field[7];
    for (std::string& f : field) {
        if (!gd3_string(b, pos, end, f)) return;
    }
    vgm.title = field[0];
    vgm.author = field[6];
}

}  // namespace

// pos must be the start of a command that read_vgm() has passed, as the operand bytes are read
// unchecked.
Vgm::Command Vgm::command_at(std::size_t pos) const {
    Command c;
    const uint8_t op = bytes[pos];
    if (op == 0x67) {
        // Seven bytes of block header, the last four of them the payload's size, then the payload:
        // a size of 100 gives 107.
        c.size = 7 + std::size_t{le32(bytes, pos + 3)};
        return c;
    }
    c.size = shape_of(op).size;
    if (op == 0x5A) {
        c.kind = Command::Kind::Write;
        c.reg = bytes[pos + 1];
        c.value = bytes[pos + 2];
    } else if (op == 0x61) {
        c.kind = Command::Kind::Wait;
        c.wait = base::load_le16(bytes.data() + pos + 1);
    } else if (op == 0x62 || op == 0x63) {
        c.kind = Command::Kind::Wait;
        // Waits are in samples at 44,100 Hz, so these are one sixtieth and one fiftieth of a
        // second.
        c.wait = op == 0x62 ? 735 : 882;
    } else if (op >= 0x70 && op <= 0x7F) {
        c.kind = Command::Kind::Wait;
        // 70h waits 1 sample and 7Fh waits 16.
        c.wait = (op & 0x0Fu) + 1;
    } else if (op == 0x66) {
        c.kind = Command::Kind::End;
    }
    return c;
}

VgmRead read_vgm(std::vector<uint8_t> bytes) {
    VgmRead r;
    Vgm& vgm = r.vgm;
    vgm.bytes = std::move(bytes);
    // Taken after the move, so that it views the bytes vgm now owns.
    const std::span<const uint8_t> b = vgm.bytes;
    if (b.size() < kMinimumHeader || std::memcmp(b.data(), "Vgm ", 4) != 0) {
        r.error = "too short for a VGM file";
        return r;
    }
    const uint32_t version = le32(b, 0x08);
    // Before version 1.50 this field is not used. The offset counts from 34h, so 0Ch means data at
    // 40h.
    const uint32_t data_offset = version >= 0x150 ? le32(b, 0x34) : 0;
    vgm.data_start = data_offset == 0 ? kMinimumHeader : std::size_t{data_offset} + 0x34;
    const uint32_t eof = le32(b, 0x04);
    vgm.data_end = eof == 0 ? b.size() : std::min<std::size_t>(b.size(), std::size_t{eof} + 4);
    // data_end is at most the file's size. Once this test passes, a header field below data_start
    // can be read, and data_end - pos in the walk cannot wrap.
    if (vgm.data_start > vgm.data_end) {
        r.error = fmt::format("a damaged header (its data at byte {} of {})", vgm.data_start, vgm.data_end);
        return r;
    }
    // A field of the header is one only below the data.
    auto field = [&](std::size_t at) { return at + 4 <= vgm.data_start ? le32(b, at) : 0u; };
    std::vector<std::string> others;
    // With data at 40h, the entry for 40h and all later ones read as 0, since those bytes are
    // commands and not clocks.
    for (const auto& [at, name] : kOtherClocks) {
        if (field(at) != 0) others.emplace_back(name);
    }
    const uint32_t clock = field(kYm3812ClockField);
    if (clock & kSecondChip) others.emplace_back("second YM3812");
    if (!others.empty()) {
        std::string list = others[0];
        // Three names read as "A, the B and the C".
        for (std::size_t i = 1; i < others.size(); ++i) list += (i + 1 == others.size() ? " and the " : ", the ") + others[i];
        r.error = fmt::format("a VGM for the {} as well: only its YM3812 (OPL2) plays here", list);
        return r;
    }
    // The top two bits are not part of the rate, so a field with just bit 31 set counts as no
    // clock.
    vgm.clock = clock & ~kSecondChip & ~(1u << 31);
    if (vgm.clock == 0) {
        r.error = "a VGM with no YM3812 (OPL2) in it";
        return r;
    }
    const uint32_t loop = le32(b, 0x1C);
    const std::size_t loop_at = loop == 0 ? 0 : std::size_t{loop} + 0x1C;

    // Every command, to the end: whole, known, for this chip alone.
    bool loop_found = loop_at == 0;
    bool ended = false;
    uint64_t time = 0;
    std::size_t pos = vgm.data_start;
    while (pos < vgm.data_end) {
        // Tested at command starts, so a loop offset that points inside a command, or outside the
        // data, is never found.
        if (pos == loop_at) {
            loop_found = true;
            vgm.loop_time = time;
        }
        const uint8_t op = b[pos];
        // The block's size field must be inside the data before the next step reads it.
        if (op == 0x67 && pos + 7 > vgm.data_end) {
            r.error = fmt::format("a data block cut short at byte {}", pos);
            return r;
        }
        const Shape shape = op == 0x67 ? Shape{7 + std::size_t{le32(b, pos + 3)}, {}} : shape_of(op);
        if (shape.size == 0) {
            r.error = fmt::format("an unknown command {:02X}h at byte {}", op, pos);
            return r;
        }
        if (!shape.other_chip.empty()) {
            r.error = fmt::format("the VGM writes to the {} (at byte {}): only its YM3812 (OPL2) plays here",
                                  shape.other_chip, pos);
            return r;
        }
        // Compared with what is left rather than by adding to pos, so that a huge block size
        // cannot overflow.
        if (shape.size > vgm.data_end - pos) {
            r.error = fmt::format("a command cut short at byte {}", pos);
            return r;
        }
        const Vgm::Command c = vgm.command_at(pos);
        if (c.kind == Vgm::Command::Kind::End) {
            ended = true;
            // The end command itself is left outside the data, so the cursor stops on position
            // alone.
            vgm.data_end = pos;
            break;
        }
        time += c.wait;
        pos += c.size;
    }
    vgm.length = time;
    if (!ended) r.warning = "the VGM has no end command: played to the end of its data";
    if (!loop_found) {
        r.warning = "its loop does not start on one of its commands: played once";
    } else if (loop_at != 0 && vgm.loop_time < vgm.length) {
        // Set only when time passes between the loop's start and the end; a loop with no waits
        // would repeat without the clock moving.
        vgm.loop_start = loop_at;
    }
    read_gd3(vgm);
    return r;
}

bool VgmCursor::next(Write& write, bool loop) {
    bool looped = false;
    for (;;) {
        // time_ is not reset on going back, so times keep rising from one pass to the next. When
        // this returns false, time_ also includes the waits after the last write.
        if (pos_ >= vgm_.data_end) {
            // A second time round without a write: the loop holds none, and would
            // turn for ever.
            if (!loop || vgm_.loop_start == 0 || looped) return false;
            looped = true;
            pos_ = vgm_.loop_start;
            ++loops_;
        }
        const Vgm::Command c = vgm_.command_at(pos_);
        pos_ += c.size;
        time_ += c.wait;
        if (c.kind == Vgm::Command::Kind::Write) {
            // The time includes every wait before the write: after a wait of 100 samples, it is
            // stamped 100 later than the write before that wait.
            write = {time_, c.reg, c.value};
            return true;
        }
    }
}

}  // namespace sbplay
