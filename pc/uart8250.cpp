// The 8250/16450 UART model.
#include "pc/uart8250.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc {

namespace {
using namespace uart;

// Pending-cause bits, in IIR priority order.
constexpr unsigned cause_line_status = 1, cause_received = 2, cause_transmitter = 4, cause_modem = 8;
// The lines a connected device holds up.
constexpr std::uint8_t lines_present = msr_dcd | msr_dsr | msr_cts;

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
      mapping_(bus, base, register_count, *this) {}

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
    s.data_bits = 5 + (lcr_ & lcr_data_bits);
    s.stop_bits = (lcr_ & lcr_two_stop_bits) ? 2 : 1;
    if (!(lcr_ & lcr_parity_enable)) {
        s.parity = Parity::none;
    } else if (lcr_ & lcr_stick_parity) {
        s.parity = (lcr_ & lcr_even_parity) ? Parity::space : Parity::mark;
    } else {
        s.parity = (lcr_ & lcr_even_parity) ? Parity::even : Parity::odd;
    }
    return s;
}

Micros Uart8250::transmit_character_us() const {
    // In half bits: start, data, parity, stop bits (1.5 with 5 data bits).
    const unsigned data = 5 + (lcr_ & lcr_data_bits);
    const unsigned stop_half = (lcr_ & lcr_two_stop_bits) ? (data == 5 ? 3 : 4) : 2;
    const unsigned half_bits = 2 + 2 * data + ((lcr_ & lcr_parity_enable) ? 2 : 0) + stop_half;
    const std::int64_t div = divisor() == 0 ? 1 : divisor();
    return ceil_div(half_bits * div * 1'000'000, 2 * std::int64_t{clock_hz});
}

Micros Uart8250::receive_character_us() const {
    // The instrument sends with one stop bit: that is the shortest time in
    // which a next byte can be complete.
    const unsigned bits = 1 + 5 + (lcr_ & lcr_data_bits) + ((lcr_ & lcr_parity_enable) ? 1 : 0) + 1;
    const std::int64_t div = divisor() == 0 ? 1 : divisor();
    return ceil_div(bits * div * 1'000'000 * receive_pace_percent, std::int64_t{clock_hz} * 100);
}

unsigned Uart8250::pending_causes() const {
    unsigned causes = 0;
    if ((ier_ & ier_line_status) && line_errors_ != 0) causes |= cause_line_status;
    if ((ier_ & ier_received_data) && data_ready_) causes |= cause_received;
    if ((ier_ & ier_transmitter_empty) && thre_pending_) causes |= cause_transmitter;
    if ((ier_ & ier_modem_status) && (msr_ & msr_deltas) != 0) causes |= cause_modem;
    return causes;
}

std::uint8_t Uart8250::identification() const {
    const unsigned causes = pending_causes();
    if (causes & cause_line_status) return iir_line_status;
    if (causes & cause_received) return iir_received_data;
    if (causes & cause_transmitter) return iir_transmitter_empty;
    if (causes & cause_modem) return iir_modem_status;
    return iir_none;
}

bool Uart8250::irq_asserted() const { return (mcr_ & mcr_out2) != 0 && pending_causes() != 0; }

void Uart8250::update_irq(unsigned causes_before) {
    const bool level = irq_asserted();
    pic_.set_line(irq_, source_bit_, level);
    if (level && (pending_causes() & ~causes_before) != 0) pic_.raise(irq_);
}

void Uart8250::receive(std::span<const std::uint8_t> bytes) {
    for (const auto byte : bytes) queue_received(byte, 0);
    start_receiving();
}

void Uart8250::receive_error(LineError error, std::uint8_t byte) {
    // A break holds the line at space: the receive register reads 0x00.
    if (error == LineError::break_condition) {
        queue_received(0, lsr_break);
    } else {
        queue_received(byte, lsr_parity_error);
    }
    start_receiving();
}

// A full queue means the bytes waited at the host (the process was stopped,
// a disk was slow): at the line's pace the program would stay that far
// behind for good (after a 10 s stall, about 15 minutes at 99 %). Such a
// backlog is handed on as fast as the program reads it, until the queue
// runs empty. A stream at line rate never fills the queue.
void Uart8250::queue_received(std::uint8_t byte, std::uint8_t line_errors) {
    rx_queue_.push_back({byte, line_errors});
    if (rx_queue_.size() >= receive_queue_size) rx_catching_up_ = true;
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
    if (rx_queue_.empty() || !receiver_open()) return;
    const Micros now = machine_.now_us();
    if (rx_catching_up_) {
        // The next byte once the one in the register has been read; a
        // delivery scheduled at the line's pace comes forward.
        if (data_ready_ || (rx_scheduled_ && rx_due_us_ <= now)) return;
        if (rx_scheduled_) machine_.cancel(rx_event_);
        schedule_receive(now);
        return;
    }
    if (rx_scheduled_) return;
    const Micros due = std::max(now, rx_next_us_);
    schedule_receive(due - now < receive_character_us() / 4 ? now : due);
}

void Uart8250::schedule_receive(Micros due_us) {
    rx_scheduled_ = true;
    rx_due_us_ = due_us;
    rx_event_ = machine_.schedule_at(due_us, [this, due_us] { deliver_next_byte(due_us); });
}

void Uart8250::deliver_next_byte(Micros due_us) {
    rx_scheduled_ = false;
    if (rx_queue_.empty() || !receiver_open()) return;  // the gate closed: the byte waits
    // An unread byte is lost only when the program had a character time to
    // read it. A late service point catching up (the host stalled) hands on
    // several bytes at once, which the program cannot read in between while
    // its controller line is masked or interrupts are off: the next one
    // waits for that time instead of overrunning the first. A backlog's
    // next byte never overruns: it follows the read.
    const Micros now = machine_.now_us();
    if (data_ready_ && rx_catching_up_) return;
    if (data_ready_ && now - rx_handed_on_us_ < receive_character_us()) {
        schedule_receive(rx_handed_on_us_ + receive_character_us());
        return;
    }
    const unsigned before = pending_causes();
    if (data_ready_) line_errors_ |= lsr_overrun;  // the unread byte is lost
    rx_handed_on_us_ = now;
    rbr_ = rx_queue_.front().byte;
    line_errors_ |= rx_queue_.front().line_errors;
    rx_queue_.pop_front();
    data_ready_ = true;
    // Timed from when the byte was due, so a late service point catches up
    // in order instead of stretching the stream; after a backlog's byte the
    // line's pace starts from now.
    rx_next_us_ = (rx_catching_up_ ? now : due_us) + receive_character_us();
    if (rx_queue_.empty()) rx_catching_up_ = false;
    if (!rx_queue_.empty() && !rx_catching_up_) schedule_receive(rx_next_us_);
    update_irq(before);
}

void Uart8250::link_lost() {
    set_modem_status(0);
    output_ready();  // a dead line takes everything
}

void Uart8250::set_modem_status(std::uint8_t lines) {
    const unsigned before = pending_causes();
    const std::uint8_t changed = (msr_ ^ lines) & msr_lines;
    std::uint8_t deltas = msr_ & msr_deltas;
    if (changed & msr_cts) deltas |= msr_delta_cts;
    if (changed & msr_dsr) deltas |= msr_delta_dsr;
    if (changed & msr_dcd) deltas |= msr_delta_dcd;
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

// IER (layout in uart8250_registers.h). Enabling transmitter empty while
// the transmitter is empty raises that cause at once, as the 8250 does.
// While received data is off, received bytes wait in front of the receive
// register.
void Uart8250::write_ier(std::uint8_t value) {
    const unsigned before = pending_causes();
    ier_ = value & ier_writable;
    thre_pending_ = (ier_ & ier_transmitter_empty) != 0 && !tx_waiting_;
    update_irq(before);
    start_receiving();
}

// LCR (layout in uart8250_registers.h). The line settings reach the device
// when the latch closes with a divisor, so the half-written divisor in
// between never does.
void Uart8250::write_lcr(std::uint8_t value) {
    const std::uint8_t old = lcr_;
    lcr_ = value;
    const bool latch_closed = (old & lcr_divisor_latch) && !(value & lcr_divisor_latch);
    if (latch_closed && divisor() != 0 && link_ != nullptr) link_->set_line(settings());
    if (value & lcr_break) report_once(reported_break_, "kxmodul: sending a break is not supported, ignored");
}

// MCR (layout in uart8250_registers.h). While OUT2 is low, received
// bytes wait.
void Uart8250::write_mcr(std::uint8_t value) {
    const unsigned before = pending_causes();
    const std::uint8_t old = mcr_;
    mcr_ = value & mcr_writable;
    if (((old ^ mcr_) & (mcr_dtr | mcr_rts)) != 0 && link_ != nullptr) {
        link_->set_modem_lines(mcr_ & mcr_dtr, mcr_ & mcr_rts);
    }
    if (mcr_ & mcr_loopback) report_once(reported_loop_, "kxmodul: UART loopback mode is not supported, ignored");
    update_irq(before);
    start_receiving();
}

std::uint8_t Uart8250::read_port(std::uint16_t port) {
    const bool latch = (lcr_ & lcr_divisor_latch) != 0;
    const unsigned before = pending_causes();
    switch (port - base_) {
    case data_reg: {
        if (latch) return dll_;
        data_ready_ = false;
        update_irq(before);
        if (rx_catching_up_) start_receiving();
        return rbr_;
    }
    case ier_reg: return latch ? dlm_ : ier_;
    case iir_reg: {
        // Reading transmitter empty is what acknowledges that cause.
        const std::uint8_t iir = identification();
        if (iir == iir_transmitter_empty) {
            thre_pending_ = false;
            update_irq(before);
        }
        return iir;
    }
    case lcr_reg: return lcr_;
    case mcr_reg: return mcr_;
    case lsr_reg: {
        const bool holding_empty = !tx_waiting_;
        const bool all_empty = holding_empty && !tx_busy_;
        const std::uint8_t lsr = static_cast<std::uint8_t>((data_ready_ ? lsr_data_ready : 0) | line_errors_ |
                                                           (holding_empty ? lsr_holding_empty : 0) |
                                                           (all_empty ? lsr_transmitter_empty : 0));
        line_errors_ = 0;
        update_irq(before);
        return lsr;
    }
    case msr_reg: {
        const std::uint8_t msr = msr_;
        msr_ &= msr_lines;
        update_irq(before);
        return msr;
    }
    default: return scratch_;
    }
}

void Uart8250::write_port(std::uint16_t port, std::uint8_t value) {
    // The host device opens when the program first programs this UART.
    ensure_link();
    const bool latch = (lcr_ & lcr_divisor_latch) != 0;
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
    case iir_reg: break;  // FIFO control: a 16450 has no FIFOs and ignores it
    case lcr_reg: write_lcr(value); break;
    case mcr_reg: write_mcr(value); break;
    case scratch_reg: scratch_ = value; break;
    default: break;  // line and modem status are read-only
    }
}

void Uart8250::report_once(bool& done, const char* text) {
    if (done) return;
    done = true;
    if (reporter_) reporter_(text);
}

}  // namespace pc
