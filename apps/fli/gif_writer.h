// The pieces of a GIF89a file as fli convert writes them, on host memory: the
// screen descriptor with its colour table, the loop extension, and images of
// indices whose LZW data is the shortest of a few ways of clearing the code table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/system/work_queue.h"

namespace fli::gif {

// "GIF89a", the logical screen of width x height with a global table of 256
// colours (8 bits a component).
void put_screen(std::vector<uint8_t>& out, int width, int height, std::span<const uint8_t, 768> palette);
// NETSCAPE2.0: the animation repeats for ever.
void put_loop(std::vector<uint8_t>& out);

struct Image {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::optional<std::array<uint8_t, 768>> local;      // a table of its own
    int delay = 0;                                      // hundredths of a second
    std::optional<uint8_t> transparent;                 // the index that leaves a pixel as it was
    std::span<const uint8_t> data;                      // its width x height indices as ShortestLzw makes them
};
// The graphic control extension (left as it is afterwards), the image descriptor,
// its table and its LZW data.
void put_image(std::vector<uint8_t>& out, const Image& image);
void put_trailer(std::vector<uint8_t>& out);

// Indices of 8 bits to encode. other, when not empty, gives each pixel an index
// that may be written in its place (the transparent one, for a pixel that is to
// stay as it was): taken where it goes on with a string the table holds and the
// pixel's own does not.
struct Indices {
    std::span<const uint8_t> pixels;
    std::span<const uint8_t> other;
};

// The image data of a few candidates, the shortest: the minimum code size, the
// codes in sub-blocks of 255 bytes at most, the terminator. Of the ways tried for
// each (clearing the table as soon as it is full, or keeping it while it still
// compresses well; greedy or flexible parsing), the shortest. Every way of every
// candidate runs on threads of its own, so that a frame's encodings take about the
// time of the longest and the caller goes on with the next frame meanwhile.
class ShortestLzw {
public:
    // threads 0: all on the caller's thread; most: the frames on their way at once.
    ShortestLzw(unsigned threads, size_t most);
    // The threads for a writer that runs beside the frames' own workers: what the
    // cores leave, up to one a way of encoding a frame's candidates.
    static unsigned threads_for_host();

    struct Shortest {
        size_t which = 0;           // the first candidate of the shortest data
        std::vector<uint8_t> data;  // its image data
    };
    // A frame's encodings on their way.
    class Encoding {
    public:
        // Waits for them: the shortest, the first on a tie, of the candidates in
        // their order and the ways in theirs.
        Shortest take();

    private:
        friend class ShortestLzw;
        std::vector<std::future<std::vector<uint8_t>>> codes_;
    };
    // The candidates' indices must stay until the encoding is taken.
    Encoding start(std::span<const Indices> candidates);

private:
    using Job = std::packaged_task<std::vector<uint8_t>()>;
    std::vector<std::unique_ptr<host::WorkQueue<Job>>> workers_;
    size_t next_ = 0;
};

}  // namespace fli::gif
