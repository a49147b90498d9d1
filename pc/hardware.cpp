// Wiring of the PC hardware and the delivery of interrupts.
#include "pc/hardware.h"

#include "pc/machine.h"

namespace pc {

Hardware::Hardware(Machine& machine)
    : machine_(machine),
      bus_([&machine](std::string_view line) { machine.report(line); }),
      pic_(bus_, [&machine](std::string_view line) { machine.report(line); }),
      timer_(machine) {
    cpu_.set_vector_observer([this](std::uint8_t number) {
        if (number == Cpu::user_tick_vector) timer_.set_running(cpu_.vector(number) != &Cpu::bios_user_tick);
    });
    for (int n = 1; n <= 4; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        // COM1 and COM3 share IRQ4, COM2 and COM4 IRQ3: each drives its own
        // source bit on the line.
        const unsigned source_bit = n <= 2 ? 1u : 2u;
        uarts_[i] = std::make_unique<Uart8250>(
            machine, bus_, pic_, com_base[i], com_irq[i], source_bit,
            [this, n]() -> std::unique_ptr<SerialLink> { return opener_ ? opener_(n) : nullptr; },
            [&machine](std::string_view line) { machine.report(line); });
    }
}

Hardware::~Hardware() = default;

bool Hardware::deliver_interrupts() {
    bool delivered = false;
    while (cpu_.interrupts_enabled() && !cpu_.in_handler()) {
        // IRQ0, the timer, has the highest priority.
        if (!(pic_.mask() & Pic8259::line_bit(Pic8259::timer_irq)) && timer_.take_tick()) {
            cpu_.invoke(Cpu::user_tick_vector);
            delivered = true;
            continue;
        }
        const int irq = pic_.next_request();
        if (irq < 0) break;
        pic_.acknowledge(irq);
        cpu_.invoke(static_cast<std::uint8_t>(Pic8259::vector_base + irq));
        pic_.handler_returned(irq);
        delivered = true;
    }
    return delivered;
}

void Hardware::enable_interrupts() {
    const bool was_enabled = cpu_.set_interrupts_enabled(true);
    if (!was_enabled && !cpu_.in_handler()) machine_.service();
}

}  // namespace pc
