// A thread of its own that takes jobs in order from a bounded queue: the machine's
// thread hands over what it has taken and runs on, and waits only when the worker
// is that far behind. The worker sees only its jobs, never machine state.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace host {

template <class Job>
class WorkQueue {
public:
    // name: the thread's name (15 characters at most); most: jobs held at once.
    WorkQueue(std::string name, std::size_t most, std::function<void(Job&)> work)
        : most_(most), work_(std::move(work)) {
        thread_ = std::thread([this, name = std::move(name)] {
            pthread_setname_np(pthread_self(), name.c_str());
            // The launcher's thread takes the signals that end a run; a pipe that
            // closes is a failed write the worker reports, not the end of the process.
            sigset_t blocked;
            sigemptyset(&blocked);
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&blocked, s);
            pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
            run();
        });
    }
    ~WorkQueue() { close(); }
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void push(Job job) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return jobs_.size() < most_; });
        jobs_.push_back(std::move(job));
        lock.unlock();
        changed_.notify_all();
    }

    // Does every job pushed so far, then ends the thread.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            changed_.notify_all();
            work_(job);
        }
    }

    const std::size_t most_;
    std::function<void(Job&)> work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace host
