// An 8250/16450 UART at one of the PC's COM base addresses: registers and
// divisor latch, interrupt causes by priority, OUT2 gating of the IRQ line,
// and the timing of a real line (received bytes paced one character time
// apart, the transmitter empty one character time after a write).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "pc/clock.h"
#include "pc/io_bus.h"
#include "pc/pic8259.h"
#include "pc/serial_link.h"

namespace pc {

class Machine;

class Uart8250 final : public IoDevice, public SerialReceiver {
public:
    using LinkOpener = std::function<std::unique_ptr<SerialLink>()>;

    // Register offsets from the base address.
    static constexpr std::uint16_t data_reg = 0, ier_reg = 1, iir_reg = 2, lcr_reg = 3, mcr_reg = 4, lsr_reg = 5,
                                   msr_reg = 6, scratch_reg = 7;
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

    void receive(std::span<const std::uint8_t> bytes) override;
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
    // One character with the programmed format / with one stop bit.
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
    void start_transmit(std::uint8_t byte);
    void transmit_done();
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
    std::uint8_t line_errors_ = 0;  // LSR bits 1-4
    std::uint8_t msr_ = 0;          // lines in bits 4-7, deltas in 0-3
    bool thre_pending_ = false;

    bool tx_busy_ = false;
    bool tx_waiting_ = false;
    std::uint8_t tx_next_ = 0;
    std::uint64_t tx_event_ = 0;

    std::deque<std::uint8_t> rx_queue_;
    bool rx_scheduled_ = false;
    std::uint64_t rx_event_ = 0;
    Micros rx_next_us_ = 0;

    bool reported_overwrite_ = false, reported_loop_ = false, reported_break_ = false;
};

}  // namespace pc
