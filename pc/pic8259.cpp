// The master 8259: requests, mask, in-service bits, end of interrupt.
#include "pc/pic8259.h"

namespace pc {

Pic8259::Pic8259(IoBus& bus, IoBus::Reporter reporter)
    : reporter_(std::move(reporter)), mapping_(bus, command_port, mask_port - command_port + 1, *this) {}

void Pic8259::set_line(int irq, unsigned source_bit, bool level) {
    const std::uint8_t bit = line_bit(irq);
    const bool was = sources_[irq] != 0;
    if (level) {
        sources_[irq] |= source_bit;
    } else {
        sources_[irq] &= ~source_bit;
    }
    const bool is = sources_[irq] != 0;
    if (is && !was) {
        irr_ |= bit;
        repeats_[irq] = 0;
    } else if (!is && was) {
        // A request that went away before it was taken is withdrawn.
        irr_ &= static_cast<std::uint8_t>(~bit);
        repeats_[irq] = 0;
    }
}

void Pic8259::raise(int irq) {
    if (sources_[irq] == 0) return;
    irr_ |= line_bit(irq);
    repeats_[irq] = 0;
}

int Pic8259::next_request() const {
    for (int irq = 0; irq < line_count; ++irq) {
        const std::uint8_t bit = line_bit(irq);
        if (isr_ & bit) return -1;  // this or a lower priority is held off
        if ((irr_ & bit) && !(imr_ & bit)) return irq;
    }
    return -1;
}

void Pic8259::acknowledge(int irq) {
    const std::uint8_t bit = line_bit(irq);
    irr_ &= static_cast<std::uint8_t>(~bit);
    isr_ |= bit;
}

void Pic8259::handler_returned(int irq) {
    if (sources_[irq] != 0 && repeats_[irq] < max_repeats) {
        irr_ |= line_bit(irq);
        ++repeats_[irq];
    }
}

// Port 0x20 reads the request or in-service register as OCW3 selected,
// 0x21 the mask register.
std::uint8_t Pic8259::read_port(std::uint16_t port) {
    if (port == mask_port) return imr_;
    return read_isr_ ? isr_ : irr_;
}

// Commands and mask as laid out in pic8259.h. A re-initialisation (ICW1)
// the BIOS has done already and is not modelled; nor is priority rotation.
void Pic8259::write_port(std::uint16_t port, std::uint8_t value) {
    if (port == mask_port) {
        imr_ = value;
        return;
    }
    if (value & icw1) {
        report_once(reported_init_, "kxmodul: interrupt controller re-initialisation is not supported, ignored");
        return;
    }
    if ((value & command_kind) == ocw3) {
        if (value & ocw3_select_read) read_isr_ = (value & ocw3_read_in_service) != 0;
        return;
    }
    switch (value & ocw2_command) {
    case ocw2_eoi:
        // The highest-priority line in service ends.
        for (int irq = 0; irq < line_count; ++irq) {
            const std::uint8_t bit = line_bit(irq);
            if (isr_ & bit) {
                isr_ &= static_cast<std::uint8_t>(~bit);
                break;
            }
        }
        break;
    case ocw2_specific_eoi: isr_ &= static_cast<std::uint8_t>(~line_bit(value & ocw2_line)); break;
    default:
        report_once(reported_ocw2_, "kxmodul: interrupt controller priority rotation is not supported, ignored");
        break;
    }
}

void Pic8259::report_once(bool& done, const char* text) {
    if (done) return;
    done = true;
    if (reporter_) reporter_(text);
}

}  // namespace pc
