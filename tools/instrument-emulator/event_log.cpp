// Writing the emulator's log file (see event_log.h).
#include "event_log.h"

#include <cerrno>
#include <cstring>

namespace kxemu {

// Mode "w" empties an existing file, so each run starts a new log.
bool EventLog::open(const std::string& path, std::string& error) {
    file_.reset(std::fopen(path.c_str(), "w"));
    if (!file_) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Needs an open file, which the callers check. 1234567 microseconds print as "1234.567"; a time
// before the start prints as "0.000".
void EventLog::stamp(Clock::time_point at) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at - start_).count();
    const long long whole = us >= 0 ? us / 1000 : 0;
    const long long fraction = us >= 0 ? us % 1000 : 0;
    std::fprintf(file_.get(), "%lld.%03lld ", whole, fraction);
}

void EventLog::byte_received(Clock::time_point at, std::uint8_t byte) {
    if (!file_) return;
    stamp(at);
    std::fprintf(file_.get(), "rx %02X\n", byte);
}

void EventLog::line(Clock::time_point at, std::string_view text) {
    if (!file_) return;
    stamp(at);
    // Written by length, since a string_view need not end in a zero byte.
    std::fwrite(text.data(), 1, text.size(), file_.get());
    std::fputc('\n', file_.get());
}

void EventLog::flush() {
    if (file_) std::fflush(file_.get());
}

}  // namespace kxemu
