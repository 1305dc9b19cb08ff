// The Sound Blaster's I/O ports, as offsets from its base port (220h by default),
// and the AdLib pair that reaches the same OPL2. The card decodes them; the
// drivers, the probes and the tests reach it through them.
#pragma once

#include <cstdint>

namespace pc::sb {

constexpr uint16_t kDspReset = 0x6;       // write 1, then 0: the DSP answers AAh
constexpr uint16_t kOplAddress = 0x8;     // write: register index; read: OPL2 status
constexpr uint16_t kOplData = 0x9;        // write: the indexed register's value
constexpr uint16_t kDspReadData = 0xA;
constexpr uint16_t kDspWrite = 0xC;       // write: command or argument; read: bit 7 busy
constexpr uint16_t kDspReadStatus = 0xE;  // bit 7: data to read; reading it acks the IRQ
constexpr uint8_t kDspResetAnswer = 0xAA;

constexpr uint16_t kAdlibAddress = 0x388;
constexpr uint16_t kAdlibData = 0x389;

constexpr uint16_t port(uint16_t base, uint16_t offset) { return static_cast<uint16_t>(base + offset); }

}  // namespace pc::sb
