#include "host/front_end/session.h"

#include <functional>
#include <utility>

#include "pc/core/host.h"

namespace host {

namespace {

// A host that hands every hook on to another, and each retrace to a follower too.
class FollowedHost final : public pc::Host {
public:
    FollowedHost(pc::Host* host, std::function<void(pc::Machine&)> follower)
        : host_(host), follower_(std::move(follower)) {}
    void on_service(pc::Machine& m) override {
        if (host_) host_->on_service(m);
    }
    void on_retrace(pc::Machine& m) override {
        if (host_) host_->on_retrace(m);
        follower_(m);
    }
    bool sleep_until(pc::Machine& m, int64_t host_ns) override { return host_ && host_->sleep_until(m, host_ns); }

private:
    pc::Host* host_;
    std::function<void(pc::Machine&)> follower_;
};

}  // namespace

Session::Session(std::string program, std::ostream& notices)
    : program_(std::move(program)), notices_(notices) {}

Session::~Session() {
    // The reverse of coming up, spelled out: the members' order alone would do it,
    // but this is the order that matters.
    audio_.reset();
    if (machine_) machine_->set_host(nullptr);
    scope_.reset();
    machine_.reset();
    following_.reset();
    host_.reset();
}

FrontEnd& Session::open_front_end(FrontEndOptions options) {
    options.program = program_;
    std::unique_ptr<FrontEnd> front_end = host::open_front_end(options, notices_);
    front_end_ = front_end.get();
    host_ = std::move(front_end);
    return *front_end_;
}

pc::Machine& Session::start(pc::MachineConfig config) {
    machine_ = std::make_unique<pc::Machine>(std::move(config));
    scope_.emplace(*machine_);
    if (each_retrace_) following_ = std::make_unique<FollowedHost>(host_.get(), each_retrace_);
    machine_->set_host(following_ ? following_.get() : host_.get());
    return *machine_;
}

bool Session::run(const std::function<void()>& program) {
    try {
        program();
        return true;
    } catch (const pc::PowerOff&) {
        return false;  // the machine closes its files as it goes
    }
}

void Session::linger() {
    if (front_end_ != nullptr && machine_) front_end_->linger(*machine_);
}

}  // namespace host
