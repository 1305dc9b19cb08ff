// The virtual PC. One Machine owns memory, time and whatever a board installs in it
// (pc/board.h: the devices and the resident drivers); the program's own procedures
// are free functions that reach the machine in use through pc::machine().
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pc/core/machine_config.h"
#include "pc/core/memory.h"
#include "pc/core/rate.h"
#include "pc/core/registers.h"
#include "pc/core/scheduler.h"
#include "pc/core/static_block.h"
#include "pc/core/time.h"

namespace pc {

class Vga;
class Pit;
class Pic;
class Bios;
class Keyboard;
class Dos;
class Console;
class SoundCard;
class DriverLog;
class DisplayAdapter;
struct DisplaySnapshot;
class Host;
class PortDevice;
class SyncDevice;

using InterruptHandler = std::function<void(Registers&)>;
using FarCallHandler = std::function<void(Registers&)>;

class Machine {
public:
    // The PC that the configuration describes, with every device and the resident
    // drivers (the board, pc/board.cpp, builds it).
    explicit Machine(MachineConfig config = {});
    // Memory, time, interrupts and ports, with what board installs (nothing when it
    // is null); reset installs it again.
    using Board = void (*)(Machine&);
    Machine(MachineConfig config, Board board);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Back to power-on, as a new machine of the same configuration: memory cleared,
    // every device and resident driver made anew, DOS's handles closed and its
    // arena whole, the program's statics gone, time at 0. The host stays set.
    // References to devices taken before are no longer valid; no MachineScope
    // needs changing. For runs one after another that must not see each other.
    void reset();

    const MachineConfig& config() const { return config_; }
    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }

    // --- time
    TimeBase time_base() const { return config_.time_base; }
    // The present; inside a timed event, the time the event was due.
    Cycles now() const { return event_time_ != kNever ? event_time_ : now_; }
    // Runs due events in time order and brings the sound devices up to now. Every
    // call into the machine runs it first.
    void service();
    // The cost of an action on the virtual time base; nothing on real time, where
    // the host's clock runs by itself.
    void spend(Cycles cost);
    // Services, then brings every device exactly up to now: before output is taken
    // away at the end of a run.
    void flush_devices();
    // Lets duration pass in either time base, servicing meanwhile (a mode set).
    void wait(Cycles duration);
    // Work the program counts rather than times (a loop that counts to a number):
    // lets the time that clocks of the processor take at cpu_hz pass, as wait does.
    // Nothing without a processor clock.
    void run_processor(uint64_t clocks);
    // A read that only watches for a change. On real time, a program that does
    // nothing but poll is put to sleep until something can have changed.
    void note_poll();
    Scheduler& scheduler() { return scheduler_; }
    // Host nanoseconds since power-on (steady clock), for front ends.
    int64_t host_ns() const;

    // --- interrupts, far calls, ports
    uint16_t interrupt(uint8_t number, Registers& regs);
    void set_interrupt_handler(uint8_t number, InterruptHandler handler);
    FarPtr add_far_entry(FarCallHandler handler);
    // False (and carry set) when nothing resides at entry.
    bool far_call(FarPtr entry, Registers& regs);
    uint8_t port_in8(uint16_t port);
    void port_out8(uint16_t port, uint8_t value);
    // A port write from a resident driver's code. The far call or the timed event
    // that runs the driver has paid for its time, so the write lands at now()
    // without a service or a charge of its own.
    void driver_out8(uint16_t port, uint8_t value);
    void map_ports(uint16_t first, uint16_t last, PortDevice& device);
    void add_sync_device(SyncDevice& device);

    // --- the program's data segment
    // Where a static of the program lies: allocated and zeroed on first use, the
    // same address afterwards; null when the segment has no room left. created
    // tells whether this call made it.
    FarPtr static_block(const StaticBlock& block, bool* created = nullptr);
    // A static is its declaration: a temporary would be a new one at every call.
    FarPtr static_block(const StaticBlock&& block, bool* created = nullptr) = delete;

    // --- what the board installed
    // The machine keeps a part until it goes; the last installed goes first.
    template <class T>
    T& keep(std::unique_ptr<T> part) {
        T& kept = *part;
        parts_.push_back(std::shared_ptr<void>(std::move(part)));
        return kept;
    }
    Vga& vga() { return *vga_; }
    Pit& pit() { return *pit_; }
    Pic& pic() { return *pic_; }
    Bios& bios() { return *bios_; }
    Keyboard& keyboard() { return *keyboard_; }
    Dos& dos() { return *dos_; }
    Console& console() { return *console_; }
    SoundCard* sound_card() { return sound_card_; }
    // What the resident drivers did with their status words (pc/drivers/driver_log.h),
    // for a host that must see every change; null without a card.
    DriverLog* driver_log() { return driver_log_; }

    DisplaySnapshot display_snapshot() const;

    void set_host(Host* host) { host_ = host; }
    Host* host() const { return host_; }

private:
    friend void install_board(Machine&);

    void remove_parts();
    void sync_real_time();
    void sleep_until(Cycles target);

    MachineConfig config_;
    Memory memory_;
    Scheduler scheduler_;
    Cycles now_ = 0;
    Cycles event_time_ = kNever;
    bool in_service_ = false;
    Cycles next_sync_ = 0;
    std::chrono::steady_clock::time_point power_on_;
    int64_t last_host_hook_ns_ = -1'000'000'000;
    Cycles poll_window_end_ = 0;
    bool catching_up_ = false;  // a poller steps behind the host's time (note_poll)
    // Clocks of the processor to cycles of machine time (unused without a clock).
    CarriedRate processor_rate() const { return CarriedRate{kPitHz, config_.cpu_hz == 0 ? 1u : config_.cpu_hz}; }
    CarriedRate processor_cycles_ = processor_rate();
    uint32_t polls_in_window_ = 0;

    std::array<InterruptHandler, 256> interrupt_handlers_;
    std::vector<FarCallHandler> far_entries_;
    std::array<PortDevice*, 65536> ports_{};
    // The ranges mapped since power-on: all a reset has to clear of ports_.
    std::vector<std::pair<uint16_t, uint16_t>> mapped_ports_;
    std::vector<SyncDevice*> sync_devices_;
    std::unordered_map<const StaticBlock*, FarPtr> statics_;
    // The program asks for the same static many times in a row on hot paths (a
    // predicate polled thousands of times a frame): the last one found comes first.
    const StaticBlock* last_static_ = nullptr;
    FarPtr last_static_address_{};
    uint16_t statics_next_offset_ = 0x0100;
    Host* host_ = nullptr;

    // Set by the board; owned through parts_.
    Vga* vga_ = nullptr;
    Pit* pit_ = nullptr;
    Pic* pic_ = nullptr;
    Bios* bios_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    Dos* dos_ = nullptr;
    Console* console_ = nullptr;
    SoundCard* sound_card_ = nullptr;  // null: no card
    DriverLog* driver_log_ = nullptr;
    DisplayAdapter* display_ = nullptr;
    Board board_ = nullptr;
    // Last, so that the parts go before the rest of the machine.
    std::vector<std::shared_ptr<void>> parts_;
};

// The machine in use. Exactly one MachineScope is alive while the program runs.
Machine& machine();
bool has_machine();

class MachineScope {
public:
    explicit MachineScope(Machine& m);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

private:
    Machine* previous_;
};

}  // namespace pc
