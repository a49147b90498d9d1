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
    std::array<unsigned, 8> sources_{};  // asserting sources per line
    std::array<int, 8> repeats_{};
    bool read_isr_ = false;
    bool reported_init_ = false;
    bool reported_ocw2_ = false;
};

}  // namespace pc
