// The master 8259 interrupt controller at ports 0x20/0x21: request lines
// 0-7, the mask register the BIOS leaves at 0xB8, in-service bits and the
// end-of-interrupt command.
//
// Lines are level-sensitive with a bound: a line still asserted after its
// handler returned is requested again, at most max_repeats times in a row,
// because the program's serial handler services one cause per call. A new
// cause on an asserted line counts as a fresh request.
#pragma once

#include <array>
#include <cstdint>

#include "pc/io_bus.h"

namespace pc {

class Pic8259 final : public IoDevice {
public:
    static constexpr std::uint16_t command_port = 0x20;
    static constexpr std::uint16_t mask_port = 0x21;
    static constexpr std::uint8_t bios_mask = 0xB8;
    static constexpr std::uint8_t vector_base = 0x08;
    static constexpr int max_repeats = 8;
    static constexpr int line_count = 8;
    static constexpr int timer_irq = 0;

    // Port 0x21, mask register (OCW1): bit n set masks request line n.
    // Port 0x20 write, commands told apart by bits 3-4:
    //   ICW1, bit 4 set: re-initialisation;
    //   OCW3, bits 4-3 = 01: bit 1 set selects the register port 0x20 reads
    //     by bit 0 (0 request, 1 in-service);
    //   OCW2, bits 4-3 = 00: bits 7-5 the command (001 non-specific
    //     end of interrupt, 011 specific end of interrupt for the line in
    //     bits 2-0; the rest rotate priorities).
    static constexpr std::uint8_t icw1 = 0x10;
    static constexpr std::uint8_t command_kind = 0x18;
    static constexpr std::uint8_t ocw3 = 0x08;
    static constexpr std::uint8_t ocw3_select_read = 0x02;
    static constexpr std::uint8_t ocw3_read_in_service = 0x01;
    static constexpr std::uint8_t ocw2_command = 0xE0;
    static constexpr std::uint8_t ocw2_eoi = 0x20;
    static constexpr std::uint8_t ocw2_specific_eoi = 0x60;
    static constexpr std::uint8_t ocw2_line = 0x07;

    static constexpr std::uint8_t line_bit(int irq) { return static_cast<std::uint8_t>(1u << irq); }

    Pic8259(IoBus& bus, IoBus::Reporter reporter);

    // A device drives one of its sources on a line (two UARTs share IRQ4).
    void set_line(int irq, unsigned source_bit, bool level);
    // A new cause on an already asserted line.
    void raise(int irq);

    // Highest-priority request that is unmasked and not held off by an
    // interrupt in service of equal or higher priority; -1 when none.
    int next_request() const;
    // The processor takes the request: request bit to in-service bit.
    void acknowledge(int irq);
    // After the handler returned: still asserted lines ask again (bounded).
    void handler_returned(int irq);

    std::uint8_t mask() const { return imr_; }
    std::uint8_t requests() const { return irr_; }
    std::uint8_t in_service() const { return isr_; }

    std::uint8_t read_port(std::uint16_t port) override;
    void write_port(std::uint16_t port, std::uint8_t value) override;

private:
    void report_once(bool& done, const char* text);

    IoBus::Reporter reporter_;
    PortMapping mapping_;
    std::uint8_t imr_ = bios_mask;
    std::uint8_t irr_ = 0;
    std::uint8_t isr_ = 0;
    std::array<unsigned, line_count> sources_{};  // asserting sources per line
    std::array<int, line_count> repeats_{};
    bool read_isr_ = false;
    bool reported_init_ = false;
    bool reported_ocw2_ = false;
};

}  // namespace pc
