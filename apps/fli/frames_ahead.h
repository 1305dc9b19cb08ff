// Pictures on their way to frames: each brought onto the screen and, in true
// colour, its own palette worked out (Quantiser::frame_palette) on worker threads,
// several at once, while the caller takes them back in order and reduces them
// frame after frame. libimagequant takes most of a frame's time, and a frame's own
// palette does not depend on the frames before it.
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "apps/fli/picture.h"
#include "apps/fli/quantise.h"
#include "host/system/work_queue.h"

namespace fli {

class FramesAhead {
public:
    // workers 0: the work is done on the caller's thread, as each picture is pushed.
    FramesAhead(const Quantiser& quantiser, Fit fit, unsigned workers);
    // The workers to give a sequence of count pictures: none for one or two, else up
    // to three, a core left for the caller.
    static unsigned workers_for(size_t count);

    // Whether as many pictures are on their way as the workers can hold.
    bool full() const { return pending_.size() >= most_; }
    bool empty() const { return pending_.empty(); }
    // fitted: on the screen already.
    void push(Picture picture, std::string where, bool fitted);

    struct Ready {
        Picture picture;
        std::string where;  // what a message names for it
        std::unique_ptr<Quantiser::FramePalette> palette;  // for a true-colour picture
    };
    // The oldest picture pushed, once it is ready.
    Ready take();

private:
    using Job = std::packaged_task<Ready()>;

    const Quantiser& quantiser_;
    Fit fit_;
    size_t most_;
    std::deque<std::future<Ready>> pending_;
    std::vector<std::unique_ptr<host::WorkQueue<Job>>> workers_;
    size_t next_worker_ = 0;
};

}  // namespace fli
