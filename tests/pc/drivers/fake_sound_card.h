// A Sound Blaster for driver tests: it records the OPL2 writes that reach its ports
// (base + 8 / 9) with their machine times and the voice blocks as they are queued,
// and its DSP answers a reset and takes commands at the base port.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pc/card/sb_ports.h"
#include "pc/card/sound_card.h"
#include "pc/core/device.h"
#include "pc/core/machine.h"
#include "pc/core/time.h"

namespace pc::testing {

class FakeSoundCard : public SoundCard, public PortDevice {
public:
    struct OplWrite {
        Cycles time;
        uint8_t reg;
        uint8_t value;
    };
    struct VoiceBlock {
        Cycles start;
        SampleRate rate;
        std::vector<int16_t> samples;
        Cycles end() const { return start + duration_of(samples.size(), rate); }
    };

    explicit FakeSoundCard(Machine& machine, uint16_t base = 0x220, uint8_t irq = 7, bool dsp = true)
        : machine_(machine), base_(base), irq_(irq) {
        if (dsp) {
            machine.map_ports(base, static_cast<uint16_t>(base + 0x0F), *this);
        } else {
            machine.map_ports(sb::port(base, sb::kOplAddress), sb::port(base, sb::kOplData), *this);
        }
    }

    uint16_t base_port() const { return base_; }
    uint8_t irq() const { return irq_; }

    void voice_submit(Cycles start, SampleRate rate, std::span<const int16_t> samples) override {
        if (start < voice_queued_until()) overlaps = true;
        blocks.push_back(VoiceBlock{start, rate, {samples.begin(), samples.end()}});
    }

    uint64_t voice_cancel_from(Cycles t) override {
        cancels.push_back(t);
        uint64_t played = 0;
        std::vector<VoiceBlock> kept;
        for (VoiceBlock& b : blocks) {
            if (b.start >= t) continue;
            const auto n = std::min<uint64_t>(samples_begun_before(t - b.start, b.rate), b.samples.size());
            b.samples.resize(n);
            played += n;
            kept.push_back(std::move(b));
        }
        blocks = std::move(kept);
        return played;
    }

    Cycles voice_queued_until() const override {
        Cycles end = 0;
        for (const VoiceBlock& b : blocks) end = std::max(end, b.end());
        return end;
    }

    // Every sample that plays, in order, whatever the blocks.
    std::vector<int16_t> voice_samples() const {
        std::vector<int16_t> all;
        for (const VoiceBlock& b : blocks) all.insert(all.end(), b.samples.begin(), b.samples.end());
        return all;
    }

    // The OPL writes as "sample reg val" lines (sample = machine time / 24), from
    // write number first on.
    std::string opl_log(std::size_t first = 0) const {
        std::string out;
        char line[32];
        for (std::size_t i = first; i < opl.size(); ++i) {
            std::snprintf(line, sizeof line, "%llu %02X %02X\n",
                          static_cast<unsigned long long>(opl[i].time / kCyclesPerOplSample), opl[i].reg,
                          opl[i].value);
            out += line;
        }
        return out;
    }

    // --- the OPL2's and the DSP's ports
    uint8_t in8(uint16_t port) override {
        switch (port - base_) {
            case sb::kDspReadData:
                if (reset_answer_) {
                    reset_answer_ = false;
                    return 0xAA;
                }
                return 0xFF;
            case sb::kDspWrite:
                return 0x00;  // always ready for a command
            case sb::kDspReadStatus:
                return reset_answer_ ? 0x80 : 0x00;
            default:
                return 0xFF;
        }
    }

    void out8(uint16_t port, uint8_t value) override {
        switch (port - base_) {
            case sb::kOplAddress:
                opl_index_ = value;
                break;
            case sb::kOplData:
                opl.push_back(OplWrite{machine_.now(), opl_index_, value});
                break;
            case sb::kDspReset:
                if (value == 1) reset_high_ = true;
                if (value == 0 && reset_high_) {
                    reset_high_ = false;
                    reset_answer_ = true;
                }
                break;
            case sb::kDspWrite:
                dsp_commands.push_back(value);
                break;
            default:
                break;
        }
    }

    std::vector<OplWrite> opl;
    std::vector<VoiceBlock> blocks;
    std::vector<Cycles> cancels;
    std::vector<uint8_t> dsp_commands;
    bool overlaps = false;  // a block queued before the end of the one before it

private:
    Machine& machine_;
    uint16_t base_;
    uint8_t irq_;
    bool reset_high_ = false;
    bool reset_answer_ = false;
    uint8_t opl_index_ = 0;
};

}  // namespace pc::testing
