// The emulator's log file: one line per received byte and per event, each
// starting with the milliseconds since start on the monotonic clock
// ("1234.567"), flushed after every batch so a test can read it while the
// emulator runs.
//
//   1234.567 rx 4F                    a received byte, two upper-case hex digits
//   1240.100 unit text KXWPU checksum=good "$KXWPU,...*1C\r\n"
//   1300.000 send-start 2000 bytes round 1: pattern
//   ... any other line: start, send-done, control, mark, error, quit
#pragma once

#include "pacer.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kxemu {

class EventLog {
public:
    explicit EventLog(Clock::time_point start) : start_(start) {}

    // Without a successful open the log writes nothing.
    bool open(const std::string& path, std::string& error);

    void byte_received(Clock::time_point at, std::uint8_t byte);
    void line(Clock::time_point at, std::string_view text);
    void flush();

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void stamp(Clock::time_point at);

    Clock::time_point start_;
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace kxemu
