/*
 * Each push queues a future before its job runs, so take, which waits on the oldest one, gives
 * pictures back in push order whichever worker finishes first. An exception in a job comes out of
 * take. take needs a picture still pending.
 */
#include "apps/fli/frames_ahead.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace fli {

FramesAhead::FramesAhead(const Quantiser& quantiser, Fit fit, unsigned workers)
    : quantiser_(quantiser), fit_(fit), most_(workers == 0 ? 1 : size_t{workers} * 2) {
    for (unsigned i = 0; i < workers; ++i) {
        workers_.push_back(std::make_unique<host::WorkQueue<Job>>("fli-frames", 2, [](Job& job) { job(); }));
    }
}

unsigned FramesAhead::workers_for(size_t count) {
    if (count < 3) return 0;
    // hardware_concurrency may return 0, and cores - 1 would then wrap. One core gives 0 workers,
    // two give 1, eight give 3.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(3u, cores - 1);
}

void FramesAhead::push(Picture picture, std::string where, bool fitted) {
    Job job([this, picture = std::move(picture), where = std::move(where), fitted]() mutable {
        if (!fitted) fit_to_screen(picture, fit_);
        Ready ready{std::move(picture), std::move(where), nullptr};
        if (!ready.picture.indexed) ready.palette = quantiser_.frame_palette(ready.picture.rgba, ready.picture.width);
        return ready;
    });
    pending_.push_back(job.get_future());
    if (workers_.empty()) {
        job();
        return;
    }
    workers_[next_worker_]->push(std::move(job));
    next_worker_ = (next_worker_ + 1) % workers_.size();
}

FramesAhead::Ready FramesAhead::take() {
    Ready ready = pending_.front().get();
    pending_.pop_front();
    return ready;
}

}  // namespace fli
