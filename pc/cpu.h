// The processor's side of interrupts: the vector table, the interrupt flag
// and calling a handler as the processor would (flags saved, interrupts
// off during the call, the flag restored by the return). Handlers never
// nest: the machine delivers interrupts only outside handlers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace pc {

using InterruptHandler = void (*)();

class Cpu {
public:
    static constexpr std::uint8_t user_tick_vector = 0x1C;

    Cpu();

    InterruptHandler vector(std::uint8_t number) const { return vectors_[number]; }
    // A null handler stands for the BIOS's plain return.
    void set_vector(std::uint8_t number, InterruptHandler handler);
    // Told of every vector change (the tick runs while 0x1C is hooked).
    void set_vector_observer(std::function<void(std::uint8_t)> observer) { observer_ = std::move(observer); }

    bool interrupts_enabled() const { return interrupt_flag_; }
    // Returns the previous state of the flag.
    bool set_interrupts_enabled(bool enabled);
    bool in_handler() const { return depth_ > 0; }

    // INT n, or a hardware interrupt taken through vector n.
    void invoke(std::uint8_t number) { call(vectors_[number]); }
    // PUSHF + far CALL of a handler address (chaining to a saved vector).
    void call(InterruptHandler handler);

    // What the BIOS left on the vectors.
    static void ignore_interrupt();
    static void bios_user_tick();
    static void acknowledge_irq();

private:
    std::array<InterruptHandler, 256> vectors_{};
    std::function<void(std::uint8_t)> observer_;
    bool interrupt_flag_ = true;
    int depth_ = 0;
};

}  // namespace pc
