// The 8250/16450 UART model.
#include "pc/uart8250.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc {

namespace {
// Pending-cause bits, in IIR priority order.
constexpr unsigned cause_line_status = 1, cause_received = 2, cause_transmitter = 4, cause_modem = 8;
constexpr std::uint8_t lines_present = 0xB0;  // DCD, DSR, CTS

// IER bits used beyond the cause computation; MCR OUT2; LSR error bits.
constexpr std::uint8_t ier_received_data = 0x01;
constexpr std::uint8_t mcr_out2 = 0x08;
constexpr std::uint8_t lsr_overrun = 0x02, lsr_parity_error = 0x04, lsr_break = 0x10, lsr_holding_empty = 0x20,
                        lsr_transmitter_empty = 0x40;

Micros ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }
}  // namespace

Uart8250::Uart8250(Machine& machine, IoBus& bus, Pic8259& pic, std::uint16_t base, int irq, unsigned source_bit,
                   LinkOpener opener, IoBus::Reporter reporter)
    : machine_(machine),
      pic_(pic),
      base_(base),
      irq_(irq),
      source_bit_(source_bit),
      opener_(std::move(opener)),
      reporter_(std::move(reporter)),
      mapping_(bus, base, 8, *this) {}

Uart8250::~Uart8250() {
    if (tx_busy_) machine_.cancel(tx_event_);
    if (rx_scheduled_) machine_.cancel(rx_event_);
}

void Uart8250::attach_link(std::unique_ptr<SerialLink> link) {
    open_tried_ = true;
    link_ = std::move(link);
    if (link_ == nullptr) return;
    link_->connect(this);
    set_modem_status(lines_present);
}

void Uart8250::ensure_link() {
    if (open_tried_) return;
    open_tried_ = true;
    if (opener_) attach_link(opener_());
}

LineSettings Uart8250::settings() const {
    LineSettings s;
    s.baud = divisor() == 0 ? 0 : clock_hz / divisor();
    s.data_bits = 5 + (lcr_ & 0x03);
    s.stop_bits = (lcr_ & 0x04) ? 2 : 1;
    if (!(lcr_ & 0x08)) {
        s.parity = Parity::none;
    } else if (lcr_ & 0x20) {
        s.parity = (lcr_ & 0x10) ? Parity::space : Parity::mark;
    } else {
        s.parity = (lcr_ & 0x10) ? Parity::even : Parity::odd;
    }
    return s;
}

Micros Uart8250::transmit_character_us() const {
    // In half bits: start, data, parity, stop bits (1.5 with 5 data bits).
    const unsigned data = 5 + (lcr_ & 0x03);
    const unsigned stop_half = (lcr_ & 0x04) ? (data == 5 ? 3 : 4) : 2;
    const unsigned half_bits = 2 + 2 * data + ((lcr_ & 0x08) ? 2 : 0) + stop_half;
    const std::int64_t div = divisor() == 0 ? 1 : divisor();
    return ceil_div(half_bits * div * 1'000'000, 2 * std::int64_t{clock_hz});
}

Micros Uart8250::receive_character_us() const {
    // The instrument sends with one stop bit: that is the shortest time in
    // which a next byte can be complete.
    const unsigned bits = 1 + 5 + (lcr_ & 0x03) + ((lcr_ & 0x08) ? 1 : 0) + 1;
    const std::int64_t div = divisor() == 0 ? 1 : divisor();
    return ceil_div(bits * div * 1'000'000 * receive_pace_percent, std::int64_t{clock_hz} * 100);
}

unsigned Uart8250::pending_causes() const {
    unsigned causes = 0;
    if ((ier_ & 0x04) && line_errors_ != 0) causes |= cause_line_status;
    if ((ier_ & 0x01) && data_ready_) causes |= cause_received;
    if ((ier_ & 0x02) && thre_pending_) causes |= cause_transmitter;
    if ((ier_ & 0x08) && (msr_ & 0x0F) != 0) causes |= cause_modem;
    return causes;
}

std::uint8_t Uart8250::identification() const {
    const unsigned causes = pending_causes();
    if (causes & cause_line_status) return 0x06;
    if (causes & cause_received) return 0x04;
    if (causes & cause_transmitter) return 0x02;
    if (causes & cause_modem) return 0x00;
    return 0x01;
}

bool Uart8250::irq_asserted() const { return (mcr_ & 0x08) != 0 && pending_causes() != 0; }

void Uart8250::update_irq(unsigned causes_before) {
    const bool level = irq_asserted();
    pic_.set_line(irq_, source_bit_, level);
    if (level && (pending_causes() & ~causes_before) != 0) pic_.raise(irq_);
}

void Uart8250::receive(std::span<const std::uint8_t> bytes) {
    for (const auto byte : bytes) rx_queue_.push_back({byte, 0});
    start_receiving();
}

void Uart8250::receive_error(LineError error, std::uint8_t byte) {
    // A break holds the line at space: the receive register reads 0x00.
    if (error == LineError::break_condition) {
        rx_queue_.push_back({0x00, lsr_break});
    } else {
        rx_queue_.push_back({byte, lsr_parity_error});
    }
    start_receiving();
}

std::size_t Uart8250::receive_room() const {
    return rx_queue_.size() >= receive_queue_size ? 0 : receive_queue_size - rx_queue_.size();
}

bool Uart8250::receiver_open() const { return (ier_ & ier_received_data) != 0 && (mcr_ & mcr_out2) != 0; }

// A byte that waited is complete at the line: it is handed on now, or when
// the previous one's character time is over. One that comes less than a
// quarter character before that was put early by the host's timing (the
// sender's late wake-up caught up, the kernel's batching), not by the line:
// it is handed on at once, so reading and handing on take one wake-up
// instead of two. Bytes that wait behind it keep the full pace.
void Uart8250::start_receiving() {
    if (rx_scheduled_ || rx_queue_.empty() || !receiver_open()) return;
    const Micros now = machine_.now_us();
    const Micros due = std::max(now, rx_next_us_);
    schedule_receive(due - now < receive_character_us() / 4 ? now : due);
}

void Uart8250::schedule_receive(Micros due_us) {
    rx_scheduled_ = true;
    rx_event_ = machine_.schedule_at(due_us, [this, due_us] { deliver_next_byte(due_us); });
}

void Uart8250::deliver_next_byte(Micros due_us) {
    rx_scheduled_ = false;
    if (rx_queue_.empty() || !receiver_open()) return;  // the gate closed: the byte waits
    const unsigned before = pending_causes();
    if (data_ready_) line_errors_ |= lsr_overrun;  // the unread byte is lost
    rbr_ = rx_queue_.front().byte;
    line_errors_ |= rx_queue_.front().line_errors;
    rx_queue_.pop_front();
    data_ready_ = true;
    // Timed from when the byte was due, so a late service point catches up
    // in order instead of stretching the stream.
    rx_next_us_ = due_us + receive_character_us();
    if (!rx_queue_.empty()) schedule_receive(rx_next_us_);
    update_irq(before);
}

void Uart8250::link_lost() {
    set_modem_status(0x00);
    output_ready();  // a dead line takes everything
}

void Uart8250::set_modem_status(std::uint8_t lines) {
    const unsigned before = pending_causes();
    const std::uint8_t changed = (msr_ ^ lines) & 0xF0;
    std::uint8_t deltas = msr_ & 0x0F;
    if (changed & 0x10) deltas |= 0x01;
    if (changed & 0x20) deltas |= 0x02;
    if (changed & 0x80) deltas |= 0x08;
    msr_ = static_cast<std::uint8_t>(lines | deltas);
    update_irq(before);
}

void Uart8250::transmit(std::uint8_t byte) {
    const unsigned before = pending_causes();
    thre_pending_ = false;
    if (!tx_busy_) {
        start_transmit(byte, machine_.now_us());
    } else {
        if (tx_waiting_) {
            report_once(reported_overwrite_, "kxmodul: a byte was written to a full UART transmitter and is lost");
        }
        tx_next_ = byte;
        tx_waiting_ = true;
    }
    update_irq(before);
}

// The byte moves from the holding register into the shift register and
// goes on the line at start_us; the holding register is empty again at
// once, so the program has a whole character time to write the next byte
// and the line carries the bytes back to back, as on an 8250.
void Uart8250::start_transmit(std::uint8_t byte, Micros start_us) {
    tx_busy_ = true;
    thre_pending_ = true;
    if (link_ != nullptr) link_->write_byte(byte);
    const Micros done_us = start_us + transmit_character_us();
    tx_event_ = machine_.schedule_at(done_us, [this, done_us] { transmit_done(done_us); });
}

void Uart8250::transmit_done(Micros due_us) {
    // The device takes no more for now: the transmitter stays busy, as
    // behind flow control, until the link has room again.
    if (link_ != nullptr && link_->output_full()) {
        tx_held_ = true;
        return;
    }
    const unsigned before = pending_causes();
    tx_busy_ = false;
    if (tx_waiting_) {
        tx_waiting_ = false;
        // The next byte follows on the line's own schedule, so the host's
        // lateness in serving this event does not stretch every character;
        // after a longer stall (a stopped process) it starts afresh.
        const Micros now = machine_.now_us();
        start_transmit(tx_next_, now - due_us < transmit_character_us() ? due_us : now);
    }
    update_irq(before);
}

void Uart8250::output_ready() {
    if (!tx_held_) return;
    tx_held_ = false;
    transmit_done(machine_.now_us());
}

// IER: bit 0 received data, bit 1 transmitter empty, bit 2 line status,
// bit 3 modem status. Enabling bit 1 while the transmitter is empty raises
// the transmitter-empty cause at once, as the 8250 does. While bit 0 is off
// received bytes wait in front of the receive register.
void Uart8250::write_ier(std::uint8_t value) {
    const unsigned before = pending_causes();
    ier_ = value & 0x0F;
    thre_pending_ = (ier_ & 0x02) != 0 && !tx_waiting_;
    update_irq(before);
    start_receiving();
}

// LCR: bits 0-1 data bits - 5, bit 2 two stop bits, bit 3 parity enable,
// bit 4 even, bit 5 stick parity, bit 6 break, bit 7 divisor latch access.
// The line settings reach the device when the latch closes with a divisor,
// so the half-written divisor in between never does.
void Uart8250::write_lcr(std::uint8_t value) {
    const std::uint8_t old = lcr_;
    lcr_ = value;
    if ((old & 0x80) && !(value & 0x80) && divisor() != 0 && link_ != nullptr) link_->set_line(settings());
    if (value & 0x40) report_once(reported_break_, "kxmodul: sending a break is not supported, ignored");
}

// MCR: bit 0 DTR, bit 1 RTS, bit 2 OUT1, bit 3 OUT2 (gates the IRQ line on a
// PC; while low, received bytes wait), bit 4 loopback.
void Uart8250::write_mcr(std::uint8_t value) {
    const unsigned before = pending_causes();
    const std::uint8_t old = mcr_;
    mcr_ = value & 0x1F;
    if (((old ^ mcr_) & 0x03) != 0 && link_ != nullptr) link_->set_modem_lines(mcr_ & 0x01, mcr_ & 0x02);
    if (mcr_ & 0x10) report_once(reported_loop_, "kxmodul: UART loopback mode is not supported, ignored");
    update_irq(before);
    start_receiving();
}

std::uint8_t Uart8250::read_port(std::uint16_t port) {
    const bool latch = (lcr_ & 0x80) != 0;
    const unsigned before = pending_causes();
    switch (port - base_) {
    case data_reg: {
        if (latch) return dll_;
        data_ready_ = false;
        update_irq(before);
        return rbr_;
    }
    case ier_reg:
        return latch ? dlm_ : ier_;
    case iir_reg: {
        // Reading 0x02 is what acknowledges the transmitter-empty cause.
        const std::uint8_t iir = identification();
        if (iir == 0x02) {
            thre_pending_ = false;
            update_irq(before);
        }
        return iir;
    }
    case lcr_reg:
        return lcr_;
    case mcr_reg:
        return mcr_;
    case lsr_reg: {
        const bool holding_empty = !tx_waiting_;
        const bool all_empty = holding_empty && !tx_busy_;
        const std::uint8_t lsr = static_cast<std::uint8_t>((data_ready_ ? 0x01 : 0x00) | line_errors_ |
                                                           (holding_empty ? lsr_holding_empty : 0x00) |
                                                           (all_empty ? lsr_transmitter_empty : 0x00));
        line_errors_ = 0;
        update_irq(before);
        return lsr;
    }
    case msr_reg: {
        const std::uint8_t msr = msr_;
        msr_ &= 0xF0;
        update_irq(before);
        return msr;
    }
    default:
        return scratch_;
    }
}

void Uart8250::write_port(std::uint16_t port, std::uint8_t value) {
    // The host device opens when the program first programs this UART.
    ensure_link();
    const bool latch = (lcr_ & 0x80) != 0;
    switch (port - base_) {
    case data_reg:
        if (latch) {
            dll_ = value;
        } else {
            transmit(value);
        }
        break;
    case ier_reg:
        if (latch) {
            dlm_ = value;
        } else {
            write_ier(value);
        }
        break;
    case iir_reg:
        break;  // FIFO control: a 16450 has no FIFOs and ignores it
    case lcr_reg:
        write_lcr(value);
        break;
    case mcr_reg:
        write_mcr(value);
        break;
    case scratch_reg:
        scratch_ = value;
        break;
    default:
        break;  // line and modem status are read-only
    }
}

void Uart8250::report_once(bool& done, const char* text) {
    if (done) return;
    done = true;
    if (reporter_) reporter_(text);
}

}  // namespace pc
