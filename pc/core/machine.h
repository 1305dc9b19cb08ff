// The virtual PC. One Machine owns memory, time and whatever a board installs in it
// (pc/board.h: the devices and the resident drivers); the program's own procedures
// are free functions that reach the machine in use through pc::machine().
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pc/core/memory.h"
#include "pc/core/rate.h"
#include "pc/core/scheduler.h"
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
class DisplayAdapter;
struct DisplaySnapshot;

// The register block of an interrupt or a far call into a driver.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t flags = 0;

    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
    void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
    void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
    void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
    void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
    void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
    bool carry() const { return (flags & kCarryFlag) != 0; }
    void set_carry(bool on) {
        flags = static_cast<uint16_t>(on ? (flags | kCarryFlag) : (flags & ~kCarryFlag));
    }

    static constexpr uint16_t kCarryFlag = 0x0001;
    static constexpr uint16_t kZeroFlag = 0x0040;
    static constexpr uint16_t kInterruptFlag = 0x0200;
};

using InterruptHandler = std::function<void(Registers&)>;
using FarCallHandler = std::function<void(Registers&)>;

// A device behind I/O ports.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t in8(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;
};

// A device that produces output continuously (sound) and is brought up to the
// present on every service.
class SyncDevice {
public:
    virtual ~SyncDevice() = default;
    // May leave the last moments for later, to work in larger pieces.
    virtual void catch_up(Cycles now) = 0;
    // Exactly up to now.
    virtual void flush(Cycles now) { catch_up(now); }
};

// The front end as the machine sees it.
class Host {
public:
    virtual ~Host() = default;
    // From the machine's service: on real time at most about once a millisecond of
    // host time, on virtual time every 256 cycles or so. May feed keys, present a
    // picture, or throw PowerOff.
    virtual void on_service(class Machine&) {}
    // At the start of every vertical retrace: the picture the VGA scanned out is whole.
    virtual void on_retrace(class Machine&) {}
    // On real time, when the machine has nothing to do until host_ns (host_ns()):
    // a host whose thread must not block waits its own way and returns true (it may
    // wake late: a poller steps through what it missed). False: the machine sleeps.
    virtual bool sleep_until(class Machine&, int64_t /*host_ns*/) { return false; }
};

// The machine was switched off mid-run (window closed, Ctrl-C). Thrown from a
// front end's hook and caught by the launcher.
struct PowerOff : std::exception {
    const char* what() const noexcept override { return "the machine was switched off"; }
};

struct DriveMount {
    char letter = 'D';
    std::filesystem::path host_root;
    // Names on the drive are the host's: taken exactly as they are (no case folding,
    // no short aliases), with ".." after the links, as the host itself reads a path.
    bool exact = false;
};

struct SoundCardConfig {
    bool present = true;
    uint16_t base_port = 0x220;
    uint8_t irq = 7;  // 2, 3, 5 or 7; 0 = the card's interrupt reaches no line
    // The chip's synthesis on a thread of its own; false: in place, on the machine's
    // thread (where there are no threads). The output is the same sample for sample.
    bool chip_thread = true;
};

// A typical processor of 1993: a 386DX or 486 at 33 MHz.
constexpr uint32_t kDefaultCpuHz = 33'000'000;

struct MachineConfig {
    TimeBase time_base = TimeBase::Virtual;
    // The processor's clock, for work the program counts rather than times
    // (run_processor); 0: such work takes no machine time.
    uint32_t cpu_hz = kDefaultCpuHz;
    bool mode13h = true;  // false: an adapter without mode 13h (EGA)
    std::vector<DriveMount> drives;  // besides C:, which is the host's root (or replacing it)
    std::optional<std::filesystem::path> current_directory;  // default: the host's
    // BIOS ticks since midnight at power-on. Default: 0 on virtual time, the host's
    // local time of day on real time.
    std::optional<uint32_t> start_ticks;
    // Where the bytes the program writes to standard output go. Default: the host's
    // standard output.
    std::function<void(std::string_view)> console_out;
    SoundCardConfig sound;
    uint16_t max_open_files = 20;  // FILES= in CONFIG.SYS, the five standard handles included
};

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
    // A block of the program's statics, by name: allocated and zeroed on first use,
    // the same address afterwards. created tells whether this call made it.
    FarPtr static_block(std::string_view name, uint16_t size, bool* created = nullptr);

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
    // Looked up by string_view without making a string: the program asks for its
    // statics on hot paths (a predicate polled thousands of times a frame).
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, FarPtr, NameHash, std::equal_to<>> statics_;
    const std::pair<const std::string, FarPtr>* last_static_ = nullptr;  // nodes stay put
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
