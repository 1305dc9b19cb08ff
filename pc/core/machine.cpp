#include "pc/core/machine.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "pc/core/device.h"
#include "pc/core/display_snapshot.h"
#include "pc/core/host.h"

namespace pc {

namespace {
Machine* g_machine = nullptr;

// A polling loop may look this many times within one window before it sleeps.
constexpr uint32_t kPollsPerWindow = 4;
// The window: two units of the fine clock that programs build from timer 0 (about
// 0.43 ms), so a poller sees its deadline late by a fraction of a millisecond at
// most while the host core stays nearly idle.
constexpr Cycles kPollWindow = 512;
// How often, at most, the devices are brought up to date between events: a fifth
// of a millisecond, a few OPL2 samples.
constexpr Cycles kSyncInterval = 256;
// A poller that woke later than this behind the host's time does not step
// through what it missed: the machine was stalled (a hidden page), not late.
constexpr Cycles kMostCatchUp = kPitHz / 20;
// How often the front end's hook runs, in host time.
constexpr int64_t kHostHookIntervalNs = 1'000'000;
}  // namespace

Machine& machine() { return *g_machine; }
bool has_machine() { return g_machine != nullptr; }

MachineScope::MachineScope(Machine& m) : previous_(g_machine) { g_machine = &m; }
MachineScope::~MachineScope() { g_machine = previous_; }

Machine::Machine(MachineConfig config, Board board)
    : config_(std::move(config)), power_on_(std::chrono::steady_clock::now()), board_(board) {
    if (config_.time_base == TimeBase::Real) {
#ifdef __linux__
        // Wake-ups of polling loops must be close to their deadline.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    }
    if (board_ != nullptr) board_(*this);
}

Machine::~Machine() { remove_parts(); }

void Machine::remove_parts() {
    // The last installed goes first: a driver before the card it talks to, the card
    // (and the thread of its chip) while everything it may reach is still there.
    while (!parts_.empty()) parts_.pop_back();
    vga_ = nullptr;
    pit_ = nullptr;
    pic_ = nullptr;
    bios_ = nullptr;
    keyboard_ = nullptr;
    dos_ = nullptr;
    console_ = nullptr;
    sound_card_ = nullptr;
    driver_log_ = nullptr;
    display_ = nullptr;
}

void Machine::reset() {
    remove_parts();

    memory_.clear();
    scheduler_ = Scheduler{};
    now_ = 0;
    event_time_ = kNever;
    in_service_ = false;
    next_sync_ = 0;
    power_on_ = std::chrono::steady_clock::now();
    last_host_hook_ns_ = -1'000'000'000;
    poll_window_end_ = 0;
    catching_up_ = false;
    processor_cycles_ = processor_rate();
    polls_in_window_ = 0;
    interrupt_handlers_.fill(InterruptHandler{});
    far_entries_.clear();
    for (const auto& [first, last] : mapped_ports_) std::fill(&ports_[first], &ports_[last] + 1, nullptr);
    mapped_ports_.clear();
    sync_devices_.clear();
    statics_.clear();
    last_static_ = nullptr;
    last_static_address_ = FarPtr{};
    statics_next_offset_ = 0x0100;

    if (board_ != nullptr) board_(*this);
}

int64_t Machine::host_ns() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now() - power_on_)
        .count();
}

void Machine::sync_real_time() {
    if (config_.time_base != TimeBase::Real) return;
    const Cycles host_now = cycles_from_ns(host_ns());
    if (catching_up_) {
        // A poller is stepping through what a late wake-up skipped: it sees every
        // moment it waits for, as a processor that never stops polling would.
        if (host_now > now_ && host_now - now_ <= kMostCatchUp) return;
        catching_up_ = false;
    }
    if (host_now > now_) now_ = host_now;
}

void Machine::service() {
    if (in_service_) return;
    sync_real_time();
    // Between events the devices need bringing up to date only now and then: each
    // device brings itself up to the present before anything about it changes.
    if (now_ < next_sync_ && now_ < scheduler_.next_due()) return;
    in_service_ = true;
    struct Leave {
        Machine& m;
        ~Leave() {
            m.in_service_ = false;
            m.event_time_ = kNever;
        }
    } leave{*this};

    Cycles due = 0;
    Scheduler::Callback callback;
    while (scheduler_.pop_due(now_, due, callback)) {
        event_time_ = due;
        callback(due);
    }
    event_time_ = kNever;
    for (SyncDevice* device : sync_devices_) device->catch_up(now_);
    next_sync_ = now_ + kSyncInterval;

    if (host_ != nullptr) {
        if (config_.time_base == TimeBase::Virtual) {
            // On virtual time the hook runs at every device update, so what it
            // records depends on machine time alone.
            host_->on_service(*this);
        } else {
            const int64_t host_now = host_ns();
            if (host_now - last_host_hook_ns_ >= kHostHookIntervalNs) {
                last_host_hook_ns_ = host_now;
                host_->on_service(*this);
            }
        }
    }
}

void Machine::flush_devices() {
    service();
    for (SyncDevice* device : sync_devices_) device->flush(now());
}

void Machine::spend(Cycles cost) {
    if (config_.time_base == TimeBase::Virtual && event_time_ == kNever) now_ += cost;
}

void Machine::sleep_until(Cycles target) {
    const int64_t target_ns = ns_from_cycles(target);
    if (host_ != nullptr && host_->sleep_until(*this, target_ns)) return;
    timespec ts{};
    const auto origin =
        std::chrono::duration_cast<std::chrono::nanoseconds>(power_on_.time_since_epoch())
            .count();
    const int64_t absolute = origin + target_ns;
    ts.tv_sec = static_cast<time_t>(absolute / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(absolute % 1'000'000'000);
    // steady_clock is CLOCK_MONOTONIC on Linux.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void Machine::wait(Cycles duration) {
    catching_up_ = false;  // a wait is no poll: it takes the host's time
    service();
    const Cycles target = now_ + duration;
    if (config_.time_base == TimeBase::Virtual) {
        // Step through the events on the way, so that they run at their times.
        while (now_ < target) {
            const Cycles next = std::min(target, scheduler_.next_due());
            now_ = std::max(now_, next);
            service();
        }
        return;
    }
    while (now_ < target) {
        sleep_until(std::min(target, scheduler_.next_due()));
        service();
    }
}

void Machine::run_processor(uint64_t clocks) {
    if (config_.cpu_hz == 0) return;
    // Remainders carried, so that work charged in pieces adds up exactly.
    wait(processor_cycles_.take(clocks));
}

void Machine::note_poll() {
    if (config_.time_base != TimeBase::Real) return;
    if (now_ >= poll_window_end_) {
        poll_window_end_ = (now_ / kPollWindow + 1) * kPollWindow;
        polls_in_window_ = 0;
    }
    if (++polls_in_window_ <= kPollsPerWindow) return;
    // Nothing a poller reads changes before the window ends, the next event runs,
    // or the VGA's retrace signal changes.
    Cycles wake = std::min(poll_window_end_, scheduler_.next_due());
    if (display_ != nullptr) wake = std::min(wake, display_->next_retrace_edge(now_));
    if (wake > now_) {
        if (cycles_from_ns(host_ns()) < wake) sleep_until(wake);
        // PORT: the poller reads the machine at the moment it slept for however
        // late the host woke it, and steps on from there until it is back on the
        // host's time: a retrace of 64 us is not missed for a wake-up a
        // millisecond late (a browser's timers).
        now_ = wake;
        catching_up_ = cycles_from_ns(host_ns()) > wake;
    }
    service();
}

uint16_t Machine::interrupt(uint8_t number, Registers& regs) {
    service();
    spend(kInterruptCost);
    regs.flags = static_cast<uint16_t>(regs.flags | Registers::kInterruptFlag);
    if (const auto& handler = interrupt_handlers_[number]) {
        handler(regs);
    } else {
        regs.set_carry(true);
    }
    return regs.flags;
}

void Machine::set_interrupt_handler(uint8_t number, InterruptHandler handler) {
    interrupt_handlers_[number] = std::move(handler);
}

FarPtr Machine::add_far_entry(FarCallHandler handler) {
    far_entries_.push_back(std::move(handler));
    // Each entry point is a distinct address in the BIOS area.
    return FarPtr{static_cast<uint16_t>(0x0100 + 16 * (far_entries_.size() - 1)), kDriverSegment};
}

bool Machine::far_call(FarPtr entry, Registers& regs) {
    service();
    spend(kFarCallCost);
    if (entry.segment == kDriverSegment && entry.offset >= 0x0100 && entry.offset % 16 == 0) {
        const std::size_t index = (entry.offset - 0x0100u) / 16u;
        if (index < far_entries_.size() && far_entries_[index]) {
            far_entries_[index](regs);
            return true;
        }
    }
    regs.set_carry(true);
    return false;
}

uint8_t Machine::port_in8(uint16_t port) {
    service();
    spend(kPortAccessCost);
    note_poll();
    PortDevice* device = ports_[port];
    return device != nullptr ? device->in8(port) : uint8_t{0xFF};
}

void Machine::port_out8(uint16_t port, uint8_t value) {
    service();
    spend(kPortAccessCost);
    driver_out8(port, value);
}

void Machine::driver_out8(uint16_t port, uint8_t value) {
    if (PortDevice* device = ports_[port]) device->out8(port, value);
}

void Machine::map_ports(uint16_t first, uint16_t last, PortDevice& device) {
    for (uint32_t p = first; p <= last; ++p) ports_[p] = &device;
    mapped_ports_.emplace_back(first, last);
}

void Machine::add_sync_device(SyncDevice& device) { sync_devices_.push_back(&device); }

FarPtr Machine::static_block(const StaticBlock& block, bool* created) {
    if (created != nullptr) *created = false;
    if (last_static_ == &block) return last_static_address_;
    if (auto it = statics_.find(&block); it != statics_.end()) {
        last_static_ = &block;
        last_static_address_ = it->second;
        return it->second;
    }
    // Paragraph-aligned, so a block never straddles the end of the segment unseen.
    const uint32_t offset = statics_next_offset_;
    const uint32_t end = (offset + block.size + 15u) & ~15u;
    if (end > 0xFFFFu) return FarPtr{};
    statics_next_offset_ = static_cast<uint16_t>(end);
    const FarPtr p{static_cast<uint16_t>(offset), kProgramDataSegment};
    memory_.fill(linear(p), 0, block.size);
    statics_.emplace(&block, p);
    if (created != nullptr) *created = true;
    return p;
}

DisplaySnapshot Machine::display_snapshot() const {
    return display_ != nullptr ? display_->snapshot() : DisplaySnapshot{};
}

}  // namespace pc
