// The 8250/16450 UART's registers: their offsets from the base address and
// the meaning of their bits, one group per register with its layout.
#pragma once

#include <cstdint>

namespace pc::uart {

// Offsets from the base address. With LCR's divisor latch access bit set,
// offsets 0 and 1 reach the divisor's low and high byte instead.
inline constexpr std::uint16_t data_reg = 0, ier_reg = 1, iir_reg = 2, lcr_reg = 3, mcr_reg = 4, lsr_reg = 5,
                               msr_reg = 6, scratch_reg = 7;
inline constexpr std::uint16_t register_count = 8;

// IER, interrupt enable: bit 0 received data, bit 1 transmitter empty,
// bit 2 line status, bit 3 modem status; bits 4-7 always read 0.
inline constexpr std::uint8_t ier_received_data = 0x01;
inline constexpr std::uint8_t ier_transmitter_empty = 0x02;
inline constexpr std::uint8_t ier_line_status = 0x04;
inline constexpr std::uint8_t ier_modem_status = 0x08;
inline constexpr std::uint8_t ier_writable = 0x0F;

// IIR, interrupt identification: bit 0 set when nothing is pending, else
// bits 1-2 name the highest-priority cause.
inline constexpr std::uint8_t iir_none = 0x01;
inline constexpr std::uint8_t iir_line_status = 0x06;
inline constexpr std::uint8_t iir_received_data = 0x04;
inline constexpr std::uint8_t iir_transmitter_empty = 0x02;
inline constexpr std::uint8_t iir_modem_status = 0x00;

// LCR, line control: bits 0-1 data bits - 5, bit 2 two stop bits (1.5 with
// five data bits), bit 3 parity enable, bit 4 even parity, bit 5 stick
// parity, bit 6 break, bit 7 divisor latch access.
inline constexpr std::uint8_t lcr_data_bits = 0x03;
inline constexpr std::uint8_t lcr_two_stop_bits = 0x04;
inline constexpr std::uint8_t lcr_parity_enable = 0x08;
inline constexpr std::uint8_t lcr_even_parity = 0x10;
inline constexpr std::uint8_t lcr_stick_parity = 0x20;
inline constexpr std::uint8_t lcr_break = 0x40;
inline constexpr std::uint8_t lcr_divisor_latch = 0x80;

// MCR, modem control: bit 0 DTR, bit 1 RTS, bit 2 OUT1, bit 3 OUT2 (gates
// the IRQ line on a PC), bit 4 loopback; bits 5-7 always read 0.
inline constexpr std::uint8_t mcr_dtr = 0x01;
inline constexpr std::uint8_t mcr_rts = 0x02;
inline constexpr std::uint8_t mcr_out1 = 0x04;
inline constexpr std::uint8_t mcr_out2 = 0x08;
inline constexpr std::uint8_t mcr_loopback = 0x10;
inline constexpr std::uint8_t mcr_writable = 0x1F;

// LSR, line status: bit 0 data ready, bit 1 overrun, bit 2 parity error,
// bit 3 framing error, bit 4 break, bit 5 holding register empty, bit 6
// transmitter (holding and shift register) empty. Bits 1-4 clear on read.
inline constexpr std::uint8_t lsr_data_ready = 0x01;
inline constexpr std::uint8_t lsr_overrun = 0x02;
inline constexpr std::uint8_t lsr_parity_error = 0x04;
inline constexpr std::uint8_t lsr_framing_error = 0x08;
inline constexpr std::uint8_t lsr_break = 0x10;
inline constexpr std::uint8_t lsr_holding_empty = 0x20;
inline constexpr std::uint8_t lsr_transmitter_empty = 0x40;

// MSR, modem status: bits 0-3 changes since the last read (CTS, DSR,
// trailing edge of RI, DCD), bits 4-7 the lines (CTS, DSR, RI, DCD). The
// change bits clear on read.
inline constexpr std::uint8_t msr_delta_cts = 0x01;
inline constexpr std::uint8_t msr_delta_dsr = 0x02;
inline constexpr std::uint8_t msr_ring_ended = 0x04;
inline constexpr std::uint8_t msr_delta_dcd = 0x08;
inline constexpr std::uint8_t msr_cts = 0x10;
inline constexpr std::uint8_t msr_dsr = 0x20;
inline constexpr std::uint8_t msr_ring = 0x40;
inline constexpr std::uint8_t msr_dcd = 0x80;
inline constexpr std::uint8_t msr_deltas = 0x0F;
inline constexpr std::uint8_t msr_lines = 0xF0;

}  // namespace pc::uart
