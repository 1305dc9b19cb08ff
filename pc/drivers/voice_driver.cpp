/*
 * Plays a voice file in the background of the emulated machine and answers the program's driver
 * calls, which arrive in registers. Each refill decodes up to one disk buffer of the file, hands
 * the sound to the card behind what is already queued there, and schedules the next refill or the
 * end of the voice. The driver keeps its own queue of what the card was given, so that markers
 * fire on time and a pause can take back the unplayed rest. A successful initialise must come
 * before play, and one voice runs at a time.
 */
#include "pc/drivers/voice_driver.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "pc/card/sb_ports.h"
#include "pc/dos/dos.h"
#include "pc/drivers/voc_decoder.h"

namespace pc {

namespace {

using sb::kDspReadData;
using sb::kDspReadStatus;
using sb::kDspReset;
using sb::kDspWrite;
using sb::kDspResetAnswer;
constexpr uint8_t kDspSpeakerOn = 0xD1;
constexpr uint8_t kDspSpeakerOff = 0xD3;
constexpr Cycles kDspTimeout = cycles_from_us(1000);
// A second bound beside the timeout: the wait ends even if machine time does not advance while
// polling.
constexpr uint32_t kDspMaxPolls = 100'000;

constexpr uint16_t kStatusStopped = 0x0000;
constexpr uint16_t kStatusPlaying = 0xFFFF;
constexpr uint32_t kMaxBufferKb = 64;
// What one pump of the decoder may hand on at most, whatever the input: a silence
// block or a tight repeat loop makes many samples of few bytes.
constexpr uint32_t kPumpSamples = 128 * 1024;

// How many samples of a run that started at start have played before t.
uint64_t samples_before(Cycles start, Cycles t, SampleRate rate) {
    // The subtraction is made only when t lies after start, so a run that has not begun counts as
    // 0 samples played.
    return t <= start ? 0 : samples_begun_before(t - start, rate);
}

// The voice file through DOS: the data from where the handle stood at the start of
// play, read in pieces of the disk buffer. A repeat loop inside the buffer is
// served from it.
// PORT: the buffer is the driver's own memory, not a block of the DOS arena, so the
// program's own allocations land where they would without the driver.
class DosVocSource : public VocSource {
public:
    // Position 0 of the source is byte base of the file. The handle must already stand at base,
    // which play sees to by seeking back, so a first fill at position 0 needs no seek.
    DosVocSource(Dos& dos, uint16_t handle, uint32_t base, uint32_t size, uint32_t buffer_bytes)
        : dos_(dos), handle_(handle), base_(base), size_(size), buffer_(buffer_bytes),
          dos_position_(base) {}

    uint32_t size() const override { return size_; }

    // Copies from the buffered window and refills it whenever position leaves it, so one call may
    // span several fills. With 4096 bytes cached from 0, a read of 200 at 4000 takes 96 bytes,
    // fills from 4096 and takes the other 104. On an error the count still tells how many bytes
    // were copied before it.
    Read read(uint32_t position, std::span<uint8_t> out) override {
        Read r;
        while (r.count < out.size() && position < size_) {
            if (position < cached_at_ || position >= cached_at_ + cached_) {
                r.error = fill(position);
                if (r.error != DosError::None) return r;
                if (cached_ == 0) break;  // the file is shorter than it was
            }
            const uint32_t from = position - cached_at_;
            const uint32_t n = std::min<uint32_t>(cached_ - from, static_cast<uint32_t>(out.size() - r.count));
            std::memcpy(out.data() + r.count, buffer_.data() + from, n);
            r.count += n;
            position += n;
        }
        return r;
    }

private:
    DosError fill(uint32_t position) {
        // The window is emptied first, so a failed seek cannot leave old bytes passing for the new
        // position.
        cached_at_ = position;
        cached_ = 0;
        // Reading straight on costs no seek. The position is tracked here and not asked of DOS, so
        // nothing else may move the handle while a voice plays.
        if (dos_position_ != base_ + position) {
            const auto s = dos_.seek(handle_, static_cast<int32_t>(base_ + position), 0);
            if (!s.ok()) return s.error;
            dos_position_ = s.value;
        }
        while (cached_ < buffer_.size()) {
            // One read asks for at most 0xFFFF bytes, so a 64 KB buffer takes two: 65535 bytes,
            // then 1.
            const uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(buffer_.size()) - cached_, 0xFFFF);
            const auto r = dos_.read_bytes(handle_, std::span(buffer_.data() + cached_, want));
            if (!r.ok()) return r.error;
            cached_ += r.value;
            dos_position_ += r.value;
            // A short read means the end of the file; the window then holds fewer bytes than the
            // buffer.
            if (r.value < want) break;
        }
        return DosError::None;
    }

    Dos& dos_;
    uint16_t handle_;
    uint32_t base_;
    uint32_t size_;
    std::vector<uint8_t> buffer_;
    uint32_t cached_at_ = 0;
    uint32_t cached_ = 0;
    uint32_t dos_position_;
};

// What has gone to the card and not yet played, in playing order.
struct Queued {
    VocItem::Kind kind = VocItem::Kind::Sound;
    SampleRate rate{};
    // Kept after the card has them, because pause cuts off the played part and resume submits the
    // remainder again.
    std::vector<int16_t> samples;
    Cycles start = 0;  // of the first sample, or the marker's time
    Cycles end = 0;
    uint16_t marker = 0;
    // Given to markers and loop-backs only. Such an entry has fired once its serial is below
    // markers_fired.
    uint64_t serial = 0;
    Scheduler::EventId event{};
};

}  // namespace

// The driver's whole state. The source, the stream and the queue belong to the voice being played
// and go in release_voice; ports, buffer size, status address and last error outlast it.
struct VoiceDriver::Impl {
    Impl(Machine& m, SoundCard& c, DriverConfig f, DriverLog& l) : machine(m), card(c), config(f), log(l) {}

    Machine& machine;
    SoundCard& card;
    const DriverConfig config;
    DriverLog& log;

    uint16_t base_port = 0x220;
    uint8_t irq = 7;
    bool ready = false;
    uint32_t buffer_bytes = 0;
    FarPtr status_address{};
    // A copy of the last value written, so that an address given later can receive the current
    // status at once.
    uint16_t status = kStatusStopped;
    VoiceError error = VoiceError::None;
    DosError dos_error = DosError::None;

    // One voice at a time.
    bool active = false;
    bool paused = false;
    std::unique_ptr<DosVocSource> source;
    std::unique_ptr<VocStream> stream;
    std::deque<Queued> queue;
    Scheduler::EventId refill_event{};
    Scheduler::EventId end_event{};
    // Neither this nor markers_fired starts again with a new voice. Serials only rise, so a count
    // left by an earlier voice cannot make a new marker look fired.
    uint64_t next_marker_serial = 0;
    uint64_t markers_fired = 0;
    bool output_noted = false;  // the log has the start of this voice's output

    // How long the latest pump that added sound will play; schedule_refill uses it as its lead
    // time.
    Cycles last_pump_duration = 0;

    // ---- small helpers

    void set_error(VoiceError e, DosError d = DosError::None) {
        error = e;
        dos_error = d;
    }

    void write_status(uint16_t value) {
        status = value;
        if (!status_address.is_null()) machine.memory().write16(status_address, value);
    }

    // Where the next thing handed to the card starts: the card's own account of
    // its queue is what will be heard, rounding and all.
    Cycles output_end() const { return std::max(card.voice_queued_until(), machine.now()); }

    // The least delay before a refill: one DOS call and the transfer of a full buffer. It keeps
    // refills apart even when the card has run dry.
    Cycles refill_gap() const { return kDosCallCost + buffer_bytes / kDosBytesPerCycle; }

    void cancel(Scheduler::EventId& id) {
        machine.scheduler().cancel(id);
        id = Scheduler::EventId{};
    }

    // ---- the DSP, through its ports

    bool dsp_wait(uint16_t port, bool until_set) {
        // Polls bit 7 of the port until it has the wanted state. The port is tested before the
        // clock, so at least one poll is made.
        const Cycles begin = machine.now();
        for (uint32_t polls = 0; polls < kDspMaxPolls; ++polls) {
            const bool set = (machine.port_in8(static_cast<uint16_t>(base_port + port)) & 0x80) != 0;
            if (set == until_set) return true;
            if (machine.now() - begin > kDspTimeout) break;
        }
        return false;
    }

    // The DSP's reset handshake: raise the reset port, hold it a little over 3 microseconds, lower
    // it, then wait for the answer byte. False means that no answer, or a wrong one, came from
    // base_port.
    bool dsp_reset() {
        machine.port_out8(static_cast<uint16_t>(base_port + kDspReset), 1);
        machine.wait(cycles_from_us(3) + 1);
        machine.port_out8(static_cast<uint16_t>(base_port + kDspReset), 0);
        if (!dsp_wait(kDspReadStatus, true)) return false;
        return machine.port_in8(static_cast<uint16_t>(base_port + kDspReadData)) == kDspResetAnswer;
    }

    // If the DSP stays busy past the timeout the byte is dropped, and the caller is not told.
    void dsp_write(uint8_t value) {
        if (dsp_wait(kDspWrite, false)) {
            machine.port_out8(static_cast<uint16_t>(base_port + kDspWrite), value);
        }
    }

    // ---- laying the voice out on machine time

    void submit_sound(SampleRate rate, std::vector<int16_t> samples) {
        if (samples.empty()) return;
        // Must be read before the submit, which moves the end of the card's queue. The samples are
        // moved into the queue only after the card call and the duration have used them.
        const Cycles start = output_end();
        card.voice_submit(start, rate, samples);
        Queued& q = queue.emplace_back();
        q.kind = VocItem::Kind::Sound;
        q.rate = rate;
        q.start = start;
        q.end = start + duration_of(samples.size(), rate);
        q.samples = std::move(samples);
    }

    // A marker, or a loop-back, which only the host's log sees: it takes effect once
    // everything before it has played.
    void submit_point(VocItem::Kind kind, uint16_t value) {
        // The point is set for the end of the sound queued so far, or for now if nothing is left
        // to play. The event captures the serial and not the entry, since entries are moved or
        // dropped while the voice runs.
        Queued& q = queue.emplace_back();
        q.kind = kind;
        q.marker = value;
        q.serial = next_marker_serial++;
        q.start = q.end = output_end();
        const uint64_t serial = q.serial;
        q.event = machine.scheduler().at(q.start, [this, serial, kind, value](Cycles due) {
            markers_fired = serial + 1;
            reach_point(kind, value, due);
        });
    }

    // A marker reaches the program through the status word, which holds its value until the next
    // marker or the end of the voice.
    void reach_point(VocItem::Kind kind, uint16_t value, Cycles at) {
        if (kind == VocItem::Kind::LoopBack) {
            log.add(DriverEvent::Kind::LoopBack, at);
            return;
        }
        log.add(DriverEvent::Kind::Marker, at, value);
        write_status(value);
    }

    void prune() {
        const Cycles now = machine.now();
        while (!queue.empty()) {
            const Queued& q = queue.front();
            // Sound is done when its time is up, a point only when its event has run: one due at
            // this very moment may still be waiting, and its entry holds the id needed to cancel
            // it.
            const bool done = q.kind == VocItem::Kind::Sound ? q.end <= now : q.serial < markers_fired;
            if (!done) break;
            queue.pop_front();
        }
    }

    void schedule_refill() {
        // Refills when about one pump's worth is left to play, but no sooner than the gap allows.
        // With now 1000, output ending at 9000, a last pump of 5000 and a gap of 500, the refill
        // comes at 4000; with output ending at 5500 it comes at 1500. The inner min stops the
        // subtraction at zero.
        const Cycles at = std::max(output_end() - std::min(output_end(), last_pump_duration),
                                   machine.now() + refill_gap());
        refill_event = machine.scheduler().at(at, [this](Cycles) {
            refill_event = Scheduler::EventId{};
            refill();
        });
    }

    void schedule_end() {
        end_event = machine.scheduler().at(output_end(), [this](Cycles) {
            // This event is already running, so its id is cleared before release_voice cancels
            // whatever is still pending.
            end_event = Scheduler::EventId{};
            release_voice();
        });
    }

    // One disk buffer's worth: decode, hand to the card, plan the next.
    void refill() {
        prune();
        VocOutput out;
        // Input is limited to one buffer and output to kPumpSamples, whichever is reached first.
        stream->pump(out, VocStream::Limits{buffer_bytes, kPumpSamples});
        const Cycles before = output_end();
        if (!output_noted) {
            log.add(DriverEvent::Kind::Started, before);
            output_noted = true;
        }
        for (VocItem& item : out.items()) {
            if (item.kind == VocItem::Kind::Sound) {
                submit_sound(item.rate, std::move(item.samples));
            } else {
                submit_point(item.kind, item.marker);
            }
        }
        // A pump that yields only markers adds no time; the earlier duration then stays in use.
        if (const Cycles d = output_end() - before; d > 0) last_pump_duration = d;
        if (stream->ended()) {
            // The error is recorded at once, but sound decoded before it still plays out and the
            // status changes only at the end.
            if (stream->error() != VoiceError::None) set_error(stream->error(), stream->dos_error());
            schedule_end();
            return;
        }
        schedule_refill();
    }

    // Ends the voice for the driver alone; sound still on the card must be cancelled first, as
    // stop does. The stream goes before the source it refers to. The last error is left as it was,
    // so the program can ask for it afterwards.
    void release_voice() {
        cancel(refill_event);
        cancel(end_event);
        for (Queued& q : queue) {
            if (q.kind != VocItem::Kind::Sound) cancel(q.event);
        }
        queue.clear();
        stream.reset();
        source.reset();
        if (active) log.add(DriverEvent::Kind::Ended, machine.now());
        active = false;
        paused = false;
        write_status(kStatusStopped);
    }

    void stop() {
        if (!active) return;
        card.voice_cancel_from(machine.now());
        release_voice();
    }

    // ---- the functions

    uint16_t initialise(uint16_t kb) {
        // Any voice is stopped and ready withdrawn before the checks, so after a failed call play
        // refuses until a later call succeeds.
        stop();
        ready = false;
        if (kb == 0 || kb > kMaxBufferKb) {
            set_error(VoiceError::BufferSize, DosError::InsufficientMemory);
            return static_cast<uint16_t>(error);
        }
        // The line given must be the one the card is wired to, as configured.
        if (!dsp_reset() || irq != config.irq || irq == 0) {
            set_error(VoiceError::NotReady);
            return static_cast<uint16_t>(error);
        }
        buffer_bytes = uint32_t{kb} * 1024u;
        ready = true;
        set_error(VoiceError::None);
        return 0;
    }

    // Returns 0 once the voice is under way, otherwise the error code. A paused voice still counts
    // as active. The first refill runs inside this call, later ones from scheduler events.
    uint16_t play(uint16_t handle) {
        if (!ready) {
            set_error(VoiceError::NotReady);
            return static_cast<uint16_t>(error);
        }
        if (active) {
            set_error(VoiceError::Active);
            return static_cast<uint16_t>(error);
        }
        Dos& dos = machine.dos();
        const auto here = dos.seek(handle, 0, 1);
        if (!here.ok()) {
            set_error(VoiceError::ReadFailed, here.error);
            return static_cast<uint16_t>(error);
        }
        // Both seeks are made before either result is looked at, so the handle is put back even if
        // finding the end failed.
        const auto end = dos.seek(handle, 0, 2);
        const auto back = dos.seek(handle, static_cast<int32_t>(here.value), 0);
        if (!end.ok() || !back.ok()) {
            set_error(VoiceError::ReadFailed, end.ok() ? back.error : end.error);
            return static_cast<uint16_t>(error);
        }
        // The voice data runs from the handle's position to the end: at 100 in a file of 5100
        // bytes the size is 5000. A handle past the end gives 0.
        const uint32_t size = end.value >= here.value ? end.value - here.value : 0;
        source = std::make_unique<DosVocSource>(dos, handle, here.value, size, buffer_bytes);
        stream = std::make_unique<VocStream>(*source);
        // A bad header is refused before active is set, so neither the status word nor the log
        // sees this voice.
        if (const VoiceError e = stream->start(); e != VoiceError::None) {
            set_error(e, stream->dos_error());
            stream.reset();
            source.reset();
            return static_cast<uint16_t>(error);
        }
        set_error(VoiceError::None);
        active = true;
        paused = false;
        output_noted = false;
        last_pump_duration = 0;
        write_status(kStatusPlaying);
        refill();
        // If anything was queued before the error, play returns 0 instead and the error is left
        // for LastError.
        if (stream && stream->ended() && error != VoiceError::None && queue.empty()) {
            // Nothing could be played at all: output did not start.
            const VoiceError e = error;
            const DosError d = dos_error;
            release_voice();
            set_error(e, d);
            return static_cast<uint16_t>(e);
        }
        return 0;
    }

    // Takes the unplayed sound back from the card and keeps it in the queue, with the points still
    // to come. The status word is not changed by the pause itself.
    void pause() {
        if (!active || paused) return;
        const Cycles now = machine.now();
        card.voice_cancel_from(now);
        cancel(refill_event);
        cancel(end_event);
        std::deque<Queued> rest;
        for (Queued& q : queue) {
            if (q.kind != VocItem::Kind::Sound) {
                cancel(q.event);
                if (q.serial < markers_fired) continue;
                // Its event has just been cancelled, so the point is carried out here, with its
                // own due time; otherwise it would be held and fire after resume.
                if (q.start <= now) {  // reached, its event not yet run
                    markers_fired = q.serial + 1;
                    reach_point(q.kind, q.marker, q.start);
                    continue;
                }
                rest.push_back(std::move(q));
                continue;
            }
            if (q.end <= now) continue;
            // Of a run of 1000 samples with 300 begun, 700 are held. The cap keeps the erase
            // inside the run should the count come out higher.
            const uint64_t played = std::min<uint64_t>(samples_before(q.start, now, q.rate), q.samples.size());
            q.samples.erase(q.samples.begin(), q.samples.begin() + static_cast<std::ptrdiff_t>(played));
            if (!q.samples.empty()) rest.push_back(std::move(q));
        }
        queue = std::move(rest);
        paused = true;
        // The end event was cancelled above, so a voice with nothing left must be released here.
        // If the stream has more to give, an empty queue simply waits for resume.
        if (stream->ended() && queue.empty()) release_voice();  // it had played out
    }

    void resume() {
        if (!active || !paused) return;
        paused = false;
        // The held entries are moved out because the submit calls append to queue. Each is laid
        // out afresh from now in the old order, and points get new times, serials and events.
        std::deque<Queued> held = std::move(queue);
        queue.clear();
        for (Queued& q : held) {
            if (q.kind == VocItem::Kind::Sound) {
                submit_sound(q.rate, std::move(q.samples));
            } else {
                submit_point(q.kind, q.marker);
            }
        }
        if (stream->ended()) {
            schedule_end();
        } else {
            schedule_refill();
        }
    }

    // Play needs a new Initialise after this.
    void close() {
        stop();
        ready = false;
        buffer_bytes = 0;
    }
};

VoiceDriver::VoiceDriver(Machine& machine, SoundCard& card, DriverConfig config, DriverLog& log)
    : impl_(std::make_unique<Impl>(machine, card, config, log)) {}

VoiceDriver::~VoiceDriver() {
    // Leave no event behind that points at us.
    impl_->cancel(impl_->refill_event);
    impl_->cancel(impl_->end_event);
    for (Queued& q : impl_->queue) impl_->cancel(q.event);
}

// The function number is in BX and arguments are in AX and DX. Carry is set only for an unknown
// function; Initialise and PlayHandle report failure as a code in AX, with 0 for success.
void VoiceDriver::call(Registers& r) {
    Impl& d = *impl_;
    r.set_carry(false);
    switch (static_cast<VoiceFunction>(r.bx)) {
        case VoiceFunction::SetBasePort:
            // Port and line are only stored here; Initialise is what tests them.
            d.base_port = r.ax;
            break;
        case VoiceFunction::SetIrq:
            d.irq = r.al();
            break;
        case VoiceFunction::Initialise:
            r.ax = d.initialise(r.ax);
            break;
        case VoiceFunction::Speaker:
            d.dsp_write(r.ax != 0 ? kDspSpeakerOn : kDspSpeakerOff);
            break;
        case VoiceFunction::SetStatusAddress:
            d.status_address = FarPtr{r.ax, r.dx};
            // The word at the new address is brought up to date at once, not at the next change.
            d.write_status(d.status);
            break;
        case VoiceFunction::PlayHandle:
            r.ax = d.play(r.ax);
            break;
        case VoiceFunction::Stop:
            d.stop();
            break;
        case VoiceFunction::Close:
            d.close();
            break;
        case VoiceFunction::Pause:
            d.pause();
            break;
        case VoiceFunction::Resume:
            d.resume();
            break;
        case VoiceFunction::LastError:
            // Reading the error does not clear it.
            r.ax = static_cast<uint16_t>(d.error);
            r.dx = static_cast<uint16_t>(d.dos_error);
            break;
        default:
            r.set_carry(true);
            break;
    }
}

}  // namespace pc
