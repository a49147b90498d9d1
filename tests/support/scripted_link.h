// An in-memory serial link for the tests: records what the UART sent and
// set, and delivers bytes as if the instrument had sent them.
#pragma once

#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/serial_link.h"

namespace kxtest {

using pc::LineError;
using pc::LineSettings;
using pc::Micros;

class ScriptedLink final : public pc::SerialLink {
public:
    void write_byte(std::uint8_t byte) override {
        written_.push_back(byte);
        if (clock_ != nullptr) written_at_us_.push_back(clock_->now_us());
    }
    void set_line(const LineSettings& settings) override { line_settings_.push_back(settings); }
    void set_modem_lines(bool dtr, bool rts) override { modem_lines_.emplace_back(dtr, rts); }

    // The instrument sends these bytes now.
    void deliver(std::span<const std::uint8_t> bytes);
    void deliver(std::initializer_list<std::uint8_t> bytes) { deliver(std::span(bytes.begin(), bytes.size())); }
    // The instrument sends one damaged character now.
    void deliver_error(LineError error, std::uint8_t byte);
    // The device disappears.
    void hang_up();

    const std::vector<std::uint8_t>& written() const { return written_; }
    void clear_written() {
        written_.clear();
        written_at_us_.clear();
    }
    // With a clock, the time of every written byte is kept too.
    void set_clock(const pc::Clock* clock) { clock_ = clock; }
    const std::vector<Micros>& written_at_us() const { return written_at_us_; }
    const std::vector<LineSettings>& line_settings() const { return line_settings_; }
    // (DTR, RTS) each time the UART changed them.
    const std::vector<std::pair<bool, bool>>& modem_lines() const { return modem_lines_; }

private:
    std::vector<std::uint8_t> written_;
    std::vector<Micros> written_at_us_;
    const pc::Clock* clock_ = nullptr;
    std::vector<LineSettings> line_settings_;
    std::vector<std::pair<bool, bool>> modem_lines_;
};

}  // namespace kxtest
