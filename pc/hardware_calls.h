// Port input and output, interrupt vectors and the interrupt flag, under
// the names the program's DOS compiler library gave them.
#pragma once

#include <cstdint>

#include "pc/cpu.h"

namespace pc::dos {

using InterruptHandler = pc::InterruptHandler;

std::uint8_t inportb(std::uint16_t port);
void outportb(std::uint16_t port, std::uint8_t value);
// 16-bit OUT: low byte to port, high byte to port + 1.
void outport(std::uint16_t port, std::uint16_t value);

InterruptHandler getvect(int vector);
void setvect(int vector, InterruptHandler handler);

// CLI. Interrupts that come meanwhile wait for enable().
void disable();
// STI. Ending a disable section, it is a service point: what became
// pending is handled here.
void enable();
// INT n: interrupts off, call through the vector, flag restored.
void geninterrupt(int vector);
// Calls a saved handler as an interrupt (flags pushed, far call), for
// chaining to the previous handler of a vector.
void call_interrupt_handler(InterruptHandler handler);

}  // namespace pc::dos

// The same calls directly in namespace pc.
namespace pc {
using dos::call_interrupt_handler;
using dos::disable;
using dos::enable;
using dos::geninterrupt;
using dos::getvect;
using dos::inportb;
using dos::outport;
using dos::outportb;
using dos::setvect;
}  // namespace pc
