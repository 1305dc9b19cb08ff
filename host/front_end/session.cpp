#include "host/front_end/session.h"

#include <utility>

#include "pc/core/host.h"

namespace host {

Session::Session(std::string program, std::ostream& notices)
    : program_(std::move(program)), notices_(notices) {}

Session::~Session() {
    // The reverse of coming up, spelled out: the members' order alone would do it,
    // but this is the order that matters.
    audio_.reset();
    if (machine_) machine_->set_host(nullptr);
    scope_.reset();
    machine_.reset();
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
    machine_->set_host(host_.get());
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
