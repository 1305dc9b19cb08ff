// What the fuzz targets share: one scratch folder per process that goes when the
// process does, however it ends, and one machine reused from input to input, reset
// before each and switched off once the input's budget of machine time is spent.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <system_error>

#include "pc/core/host.h"
#include "pc/core/machine.h"

namespace pc::fuzzing {

namespace detail {

inline std::filesystem::path& folder_path() {
    static std::filesystem::path path;
    return path;
}

inline void remove_folder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_path(), ec);
}

}  // namespace detail

// The process's scratch folder under $TMPDIR. A crash, a timeout or SIGKILL runs no
// exit handler, so a watcher forked here removes the folder once the pipe it
// holds reports that this process is gone. Call from LLVMFuzzerInitialize, before
// any thread exists.
inline const std::filesystem::path& work_folder(const char* stem) {
    std::filesystem::path& path = detail::folder_path();
    if (!path.empty()) return path;
    path = std::filesystem::temp_directory_path() / (std::string(stem) + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            // Only the end of the fuzzing process ends the watcher, not a signal
            // sent to the whole process group.
            ::signal(SIGINT, SIG_IGN);
            ::signal(SIGTERM, SIG_IGN);
            ::signal(SIGHUP, SIG_IGN);
            ::close(fds[1]);
            char byte = 0;
            while (::read(fds[0], &byte, 1) != 0) {
            }
            detail::remove_folder();
            ::_exit(0);
        }
        ::close(fds[0]);
        if (watcher < 0) ::close(fds[1]);  // the write end stays open as long as this process
    }
    std::atexit(detail::remove_folder);
    return path;
}

inline void write_file(const std::filesystem::path& path, std::span<const uint8_t> data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Switches the machine off when its time reaches the budget: every input ends,
// whatever it holds (a voice that repeats forever, music with a delay of days).
class BudgetHost : public Host {
public:
    void arm(Cycles limit) {
        limit_ = limit;
        fired_ = false;
    }
    void on_service(Machine& m) override {
        // Once only, so that code unwinding from it can still call the machine.
        if (!fired_ && m.now() >= limit_) {
            fired_ = true;
            throw PowerOff();
        }
    }

private:
    Cycles limit_ = 0;
    bool fired_ = false;
};

// One machine for every input of the process.
class FuzzMachine {
public:
    explicit FuzzMachine(MachineConfig config) : machine_(quiet(std::move(config))), scope_(machine_) {
        machine_.set_host(&host_);
    }

    // Runs one input from power-on, for at most budget of machine time. The reset
    // comes after the input, so that what the input made is freed within it:
    // libFuzzer takes an input that ends with more allocations than it began
    // with for a leak, and runs it again to see.
    void run(Cycles budget, const std::function<void(Machine&)>& input) {
        host_.arm(budget);
        try {
            input(machine_);
        } catch (const PowerOff&) {
        }
        machine_.reset();
    }

    Machine& machine() { return machine_; }

private:
    static MachineConfig quiet(MachineConfig config) {
        config.time_base = TimeBase::Virtual;
        // The chip in place: the same jobs in the same order as on its own thread,
        // without a hand-over to another thread, which a busy host is slow to
        // schedule, at every input's flush.
        config.sound.chip_thread = false;
        if (!config.console_out) config.console_out = [](std::string_view) {};
        return config;
    }

    Machine machine_;
    MachineScope scope_;
    BudgetHost host_;
};

// The process's one machine: the first call makes it with config (after
// work_folder, whose watcher must be forked before the card starts a thread).
inline FuzzMachine& process_machine(MachineConfig config = {}) {
    static FuzzMachine m{std::move(config)};
    return m;
}

}  // namespace pc::fuzzing
