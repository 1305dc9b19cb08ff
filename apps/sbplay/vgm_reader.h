// A VGM file as sbplay plays it: the YM3812's register writes, timed by the running
// sum of the file's waits in 44,100 Hz samples, up to its end command, and the
// part its loop offset repeats. A file for any other chip is refused by the chip's
// name; so is one that does not hold together.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sbplay {

// The OPL2 sample that VGM time t (in 44,100 Hz samples) falls nearest to:
// floor((t * 49,716 + 22,050) / 44,100). 49,716 / 44,100 is 1,381 / 1,225, with an
// odd denominator: no time falls half-way.
constexpr uint64_t opl_sample_of_vgm_time(uint64_t t) { return (t * 49'716 + 22'050) / 44'100; }

struct Vgm {
    std::vector<uint8_t> bytes;
    std::size_t data_start = 0;
    std::size_t data_end = 0;  // the end command, or the end of the data
    std::size_t loop_start = 0;  // 0: no loop
    uint64_t length = 0;         // VGM time of the end
    uint64_t loop_time = 0;      // VGM time at the loop's start
    uint32_t clock = 0;          // the YM3812's, in Hz
    std::string title;           // from the GD3 tag, where there is one
    std::string author;

    // One command of the data, at pos.
    struct Command {
        enum class Kind { Write, Wait, End, Other } kind = Kind::Other;
        std::size_t size = 1;
        uint32_t wait = 0;
        uint8_t reg = 0;
        uint8_t value = 0;
    };
    // The command at pos, which read_vgm has found whole.
    Command command_at(std::size_t pos) const;
};

struct VgmRead {
    Vgm vgm;
    std::string error;    // why the file cannot be played; empty when it can
    std::string warning;  // played, with a remark
    bool ok() const { return error.empty(); }
};

// Checks the whole file: the header, every command, the loop.
VgmRead read_vgm(std::vector<uint8_t> bytes);

// Plays a Vgm's writes in order with their VGM times, through its loop when asked.
class VgmCursor {
public:
    explicit VgmCursor(const Vgm& vgm) : vgm_(vgm), pos_(vgm.data_start) {}

    struct Write {
        uint64_t time = 0;
        uint8_t reg = 0;
        uint8_t value = 0;
    };
    // The next write; false at the end of the data (past the loop's every pass,
    // when loop is set and the file loops, never, unless its loop holds no write).
    // time() is then the end's time.
    bool next(Write& write, bool loop);
    uint64_t time() const { return time_; }
    // How many times the loop went back.
    uint64_t loops() const { return loops_; }

private:
    const Vgm& vgm_;
    std::size_t pos_;
    uint64_t time_ = 0;
    uint64_t loops_ = 0;
};

}  // namespace sbplay
