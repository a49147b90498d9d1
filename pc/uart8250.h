// An 8250/16450 UART at one of the PC's COM base addresses: registers and
// divisor latch, interrupt causes by priority, OUT2 gating of the IRQ line,
// line errors in the line status, and the timing of a real line (received
// bytes paced a little faster than one character time apart, a backlog
// that waited at the host as fast as the program reads it; a holding and
// a shift register, so written bytes go on the line back to back, one
// character time each).
//
// Received bytes wait in a short queue in front of the receive register
// while the receive-data interrupt is off or OUT2 is low, as behind flow
// control: a port set-up reads the data register to clear it, and a byte
// the instrument sent meanwhile must not be lost to that read.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "pc/clock.h"
#include "pc/io_bus.h"
#include "pc/pic8259.h"
#include "pc/serial_link.h"
#include "pc/uart8250_registers.h"

namespace pc {

class Machine;

class Uart8250 final : public IoDevice, public SerialReceiver {
public:
    using LinkOpener = std::function<std::unique_ptr<SerialLink>()>;

    static constexpr unsigned clock_hz = 115200;  // divisor 1

    Uart8250(Machine& machine, IoBus& bus, Pic8259& pic, std::uint16_t base, int irq, unsigned source_bit,
             LinkOpener opener, IoBus::Reporter reporter);
    ~Uart8250();
    Uart8250(const Uart8250&) = delete;
    Uart8250& operator=(const Uart8250&) = delete;

    // Puts a link behind the UART now instead of opening one when the
    // program first programs it.
    void attach_link(std::unique_ptr<SerialLink> link);
    SerialLink* link() const { return link_.get(); }

    // Received bytes the model holds in front of the receive register; a
    // host link reads no more than this ahead (32 bytes are 66 ms at 4800
    // baud, far more than a service point is late while the program runs;
    // a longer stall leaves the rest in the kernel's buffer). When this
    // many wait, they are a backlog, no longer a stream at line rate: each
    // is handed on as soon as the program has read the one before.
    static constexpr std::size_t receive_queue_size = 32;
    // Received bytes are handed on this much faster than the nominal
    // character time, so an instrument whose clock runs fast is never
    // lagged behind (a 0.5 % fast clock is within a UART's tolerance).
    static constexpr std::int64_t receive_pace_percent = 99;

    void receive(std::span<const std::uint8_t> bytes) override;
    void receive_error(LineError error, std::uint8_t byte) override;
    std::size_t receive_room() const override;
    void output_ready() override;
    void link_lost() override;

    std::uint16_t base() const { return base_; }
    int irq() const { return irq_; }
    std::uint16_t divisor() const { return static_cast<std::uint16_t>(dlm_ << 8 | dll_); }
    std::uint8_t ier() const { return ier_; }
    std::uint8_t lcr() const { return lcr_; }
    std::uint8_t mcr() const { return mcr_; }
    bool irq_asserted() const;
    // Bytes from the host not yet in the receive buffer register.
    std::size_t waiting_bytes() const { return rx_queue_.size(); }
    // Line settings as programmed (baud from the divisor, 0 when unset).
    LineSettings settings() const;
    // One character with the programmed format / the pace of received
    // characters (one stop bit, the instrument's, less 1 %).
    Micros transmit_character_us() const;
    Micros receive_character_us() const;

    std::uint8_t read_port(std::uint16_t port) override;
    void write_port(std::uint16_t port, std::uint8_t value) override;

private:
    std::uint8_t identification() const;
    unsigned pending_causes() const;
    void update_irq(unsigned causes_before);
    void ensure_link();
    void transmit(std::uint8_t byte);
    void start_transmit(std::uint8_t byte, Micros start_us);
    void transmit_done(Micros due_us);
    bool receiver_open() const;
    void queue_received(std::uint8_t byte, std::uint8_t line_errors);
    void start_receiving();
    void deliver_next_byte(Micros due_us);
    void schedule_receive(Micros due_us);
    void write_ier(std::uint8_t value);
    void write_lcr(std::uint8_t value);
    void write_mcr(std::uint8_t value);
    void set_modem_status(std::uint8_t lines);
    void report_once(bool& done, const char* text);

    Machine& machine_;
    Pic8259& pic_;
    std::uint16_t base_;
    int irq_;
    unsigned source_bit_;
    LinkOpener opener_;
    IoBus::Reporter reporter_;
    PortMapping mapping_;
    std::unique_ptr<SerialLink> link_;
    bool open_tried_ = false;

    std::uint8_t dll_ = 0, dlm_ = 0;  // divisor 0: never programmed
    std::uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scratch_ = 0;
    std::uint8_t rbr_ = 0;
    bool data_ready_ = false;
    std::uint8_t line_errors_ = 0;  // LSR bits overrun to break
    std::uint8_t msr_ = 0;          // as MSR reads: lines and their changes
    bool thre_pending_ = false;

    bool tx_busy_ = false;
    bool tx_held_ = false;  // character time over, the link still full
    bool tx_waiting_ = false;
    std::uint8_t tx_next_ = 0;
    std::uint64_t tx_event_ = 0;

    struct Received {
        std::uint8_t byte;
        std::uint8_t line_errors;  // LSR bits that come with it
    };
    std::deque<Received> rx_queue_;
    bool rx_scheduled_ = false;
    bool rx_catching_up_ = false;  // a backlog: handed on as fast as read
    std::uint64_t rx_event_ = 0;
    Micros rx_due_us_ = 0;  // of the scheduled delivery
    Micros rx_next_us_ = 0;
    Micros rx_handed_on_us_ = 0;  // when the receive register was last filled

    bool reported_overwrite_ = false, reported_loop_ = false, reported_break_ = false;
};

}  // namespace pc
