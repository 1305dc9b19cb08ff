#include "pc/drivers/fm_driver.h"

#include "pc/card/sb_ports.h"
#include "pc/dos/dos.h"
#include "pc/drivers/cmf_sequencer.h"

namespace pc {

struct FmDriver::Impl {
    Impl(Machine& m, DriverConfig c, DriverLog& l)
        : machine(m), config(c), log(l), sequencer([this](uint8_t reg, uint8_t value) { opl_out(reg, value); }) {}

    Machine& machine;
    const DriverConfig config;
    DriverLog& log;
    CmfSequencer sequencer;
    uint16_t base_port = 0x220;
    FarPtr status_address{};
    uint16_t divisor = kDefaultMusicDivisor;
    bool playing = false;
    Scheduler::EventId tick_event{};

    // The chip through its card's ports, base + 8 the index and base + 9 the value,
    // as the driver's OUTs reach it. Only at the base the driver was configured for,
    // where Initialise finds the chip: at any other base the writes go nowhere.
    void opl_out(uint8_t reg, uint8_t value) {
        if (base_port != config.base_port) return;
        machine.driver_out8(sb::port(base_port, sb::kOplAddress), reg);
        machine.driver_out8(sb::port(base_port, sb::kOplData), value);
    }

    Cycles period() const { return divisor == 0 ? Cycles{65536} : Cycles{divisor}; }

    void write_status(uint8_t value) {
        if (!status_address.is_null()) machine.memory().write8(status_address, value);
    }

    void schedule_tick(Cycles at) {
        tick_event = machine.scheduler().at(at, [this](Cycles due) { on_tick(due); });
    }

    // The music clock: one tick every divisor cycles of machine time, exactly.
    void on_tick(Cycles due) {
        tick_event = Scheduler::EventId{};
        const bool more = sequencer.tick([this, due](uint8_t value) {
            log.add(DriverEvent::Kind::Marker, due, value);
            write_status(value);
        });
        if (!more) {
            finish();
            return;
        }
        schedule_tick(due + period());
    }

    void finish() {
        machine.scheduler().cancel(tick_event);
        tick_event = Scheduler::EventId{};
        sequencer.silence();
        playing = false;
        log.add(DriverEvent::Kind::Ended, machine.now());
        write_status(0);
    }

    void stop() {
        if (playing) finish();
    }

    uint16_t play(FarPtr music) {
        if (playing) return 1;
        playing = true;
        log.add(DriverEvent::Kind::Started, machine.now());
        write_status(kMusicStatusPlaying);
        // The driver is handed a far pointer only: what it reads is bounded by the
        // DOS block that holds the music, where the program loaded it.
        const auto limit = machine.dos().allocated_block_end(linear(music));
        if (!sequencer.start(machine.memory(), music, limit)) {
            finish();  // not even a first delta: over at once
            return 0;
        }
        schedule_tick(machine.now() + period());
        return 0;
    }
};

FmDriver::FmDriver(Machine& machine, DriverConfig config, DriverLog& log)
    : impl_(std::make_unique<Impl>(machine, config, log)) {}

FmDriver::~FmDriver() { impl_->machine.scheduler().cancel(impl_->tick_event); }

void FmDriver::call(Registers& r) {
    Impl& d = *impl_;
    r.set_carry(false);
    switch (static_cast<FmFunction>(static_cast<int16_t>(r.bx))) {
        case FmFunction::SetBasePort:
            d.base_port = r.ax;
            break;
        case FmFunction::Detach:
            d.stop();
            d.status_address = FarPtr{};
            r.ax = 0;
            break;
        case FmFunction::Initialise:
            d.stop();
            d.sequencer.reset();
            r.ax = d.base_port == d.config.base_port ? 0 : 1;  // 1: no chip at that base
            break;
        case FmFunction::SetStatusAddress: {
            const FarPtr previous = d.status_address;
            d.status_address = FarPtr{r.ax, r.dx};
            d.write_status(0);
            r.ax = previous.offset;
            r.dx = previous.segment;
            break;
        }
        case FmFunction::SetInstruments:
            d.sequencer.load_instruments(d.machine.memory(), FarPtr{r.ax, r.dx}, r.cl());
            break;
        case FmFunction::SetClock:
            // From the next tick on: the one under way keeps its period.
            d.divisor = r.ax;
            break;
        case FmFunction::Transpose:
            d.sequencer.set_transpose(static_cast<int16_t>(r.ax));
            break;
        case FmFunction::Play:
            r.ax = d.play(FarPtr{r.ax, r.dx});
            break;
        case FmFunction::Stop:
            d.stop();
            break;
        case FmFunction::Reset:
            d.stop();
            d.sequencer.reset();
            r.ax = 0;
            break;
        default:
            r.set_carry(true);
            break;
    }
}

}  // namespace pc
