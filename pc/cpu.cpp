// Vector table, interrupt flag and handler calls.
#include "pc/cpu.h"

#include "pc/hardware.h"
#include "pc/machine.h"

namespace pc {

Cpu::Cpu() {
    vectors_.fill(&Cpu::ignore_interrupt);
    // The BIOS's hardware handlers on IRQ 0-7 only acknowledge here; the
    // timer tick reaches 0x1C directly.
    for (int irq = 0; irq < Pic8259::line_count; ++irq) vectors_[Pic8259::vector_base + irq] = &Cpu::acknowledge_irq;
    vectors_[user_tick_vector] = &Cpu::bios_user_tick;
}

void Cpu::set_vector(std::uint8_t number, InterruptHandler handler) {
    vectors_[number] = handler != nullptr ? handler : &Cpu::ignore_interrupt;
    if (observer_) observer_(number);
}

bool Cpu::set_interrupts_enabled(bool enabled) {
    const bool was = interrupt_flag_;
    interrupt_flag_ = enabled;
    return was;
}

void Cpu::call(InterruptHandler handler) {
    struct Frame {
        Cpu& cpu;
        bool saved_flag;
        ~Frame() {
            --cpu.depth_;
            cpu.interrupt_flag_ = saved_flag;
        }
    };
    Frame frame{*this, interrupt_flag_};
    interrupt_flag_ = false;
    ++depth_;
    if (handler != nullptr) handler();
}

void Cpu::ignore_interrupt() {}

void Cpu::bios_user_tick() {}

void Cpu::acknowledge_irq() { machine().hardware().bus().write(Pic8259::command_port, Pic8259::ocw2_eoi); }

}  // namespace pc
