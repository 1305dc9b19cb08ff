// Placeholder until the DOS services land.
#include "pc/dos.h"

namespace pc {
struct Dos::Impl {};
Dos::Dos(Machine& machine) : impl_(std::make_unique<Impl>()), machine_(machine) {
    machine_.set_interrupt_handler(0x21, [this](Registers& r) { interrupt21(r); });
}
Dos::~Dos() = default;
void Dos::interrupt21(Registers& r) { r.set_carry(true); r.ax = 1; }
}  // namespace pc
