// The PC hardware of the machine: the I/O bus with the interrupt
// controller and the four UARTs on it, the processor's interrupt side and
// the timer tick. Interrupts are delivered only at service points
// (deliver_interrupts), in main-program context with interrupts enabled.
#pragma once

#include <array>
#include <memory>

#include "pc/cpu.h"
#include "pc/io_bus.h"
#include "pc/pic8259.h"
#include "pc/serial_link.h"
#include "pc/timer_tick.h"
#include "pc/uart8250.h"

namespace pc {

class Machine;

class Hardware {
public:
    // COMn base addresses and IRQ lines of the standard PC.
    static constexpr std::array<std::uint16_t, 4> com_base = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    static constexpr std::array<int, 4> com_irq = {4, 3, 4, 3};

    explicit Hardware(Machine& machine);
    ~Hardware();
    Hardware(const Hardware&) = delete;
    Hardware& operator=(const Hardware&) = delete;

    IoBus& bus() { return bus_; }
    Pic8259& pic() { return pic_; }
    Cpu& cpu() { return cpu_; }
    TimerTick& timer() { return timer_; }
    // com_number 1..4.
    Uart8250& uart(int com_number) { return *uarts_.at(static_cast<std::size_t>(com_number - 1)); }

    // How a UART finds its host device when first programmed. None: the
    // line stays dead (a test machine without a scripted link).
    void set_serial_opener(SerialOpener opener) { opener_ = std::move(opener); }

    // Calls the handlers of everything pending, in priority order, as long
    // as interrupts are enabled and no handler is running; true when one ran.
    bool deliver_interrupts();
    // STI: ends a disable section at a service point.
    void enable_interrupts();
    void disable_interrupts() { cpu_.set_interrupts_enabled(false); }

private:
    Machine& machine_;
    IoBus bus_;
    Pic8259 pic_;
    Cpu cpu_;
    TimerTick timer_;
    SerialOpener opener_;
    std::array<std::unique_ptr<Uart8250>, 4> uarts_;
};

}  // namespace pc
