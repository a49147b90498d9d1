// The program's port, vector and interrupt-flag calls on the current machine.
#include "pc/hardware_calls.h"

#include "pc/hardware.h"
#include "pc/machine.h"

namespace pc::dos {

// None of these calls keeps state: each looks up machine() again, so it acts on whichever machine
// is current at that moment.
std::uint8_t inportb(std::uint16_t port) { return machine().hardware().bus().read(port); }

void outportb(std::uint16_t port, std::uint8_t value) { machine().hardware().bus().write(port, value); }

void outport(std::uint16_t port, std::uint16_t value) { machine().hardware().bus().write16(port, value); }

// Only the low byte of the number counts, so 0x10C names the same vector as 0x0C.
InterruptHandler getvect(int vector) { return machine().hardware().cpu().vector(static_cast<std::uint8_t>(vector)); }

void setvect(int vector, InterruptHandler handler) {
    machine().hardware().cpu().set_vector(static_cast<std::uint8_t>(vector), handler);
}

void disable() { machine().hardware().disable_interrupts(); }

// Handlers may run inside this call: if the flag was off and no handler is running, the machine is
// serviced before it returns.
void enable() { machine().hardware().enable_interrupts(); }

void geninterrupt(int vector) { machine().hardware().cpu().invoke(static_cast<std::uint8_t>(vector)); }

void call_interrupt_handler(InterruptHandler handler) { machine().hardware().cpu().call(handler); }

}  // namespace pc::dos
