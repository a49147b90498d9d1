// Records a session file while the program runs (--record): the header,
// then every event on the line and every key the keyboard buffer took, one
// line each with microseconds since the start. Each line goes out in one
// write(2) as it happens, so a crash or SIGKILL leaves the file ending
// with the last complete event. A file that cannot be written any more is
// reported once and recording stops; the program runs on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/host/line_observer.h"
#include "pc/machine.h"

namespace pc::host {

// kxmodul-YYYYMMDD-HHMMSS.session from the local time now.
std::string default_session_name();

class SessionRecorder final : public LineObserver {
public:
    // Creates (or empties) the file and writes the header; null with the
    // reason in `error` when it cannot.
    static std::unique_ptr<SessionRecorder> create(Machine& machine, const std::string& path,
                                                   const std::vector<std::string>& words, const std::string& device,
                                                   std::string& error);
    ~SessionRecorder() override;
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    void opened(int com_number, const std::string& device) override;
    void not_opened(int com_number, const std::string& device) override;
    void received(std::span<const std::uint8_t> bytes) override;
    void received_error(LineError error, std::uint8_t byte) override;
    void sent(std::uint8_t byte) override;
    void line_set(const LineSettings& settings) override;
    void modem_set(bool dtr, bool rts) override;
    void lost() override;

    void key(std::uint16_t key_word);
    void end(int code);

private:
    SessionRecorder(Machine& machine, int fd, std::string path);
    std::int64_t elapsed_us() const;
    void put(const std::string& line);

    Machine& machine_;
    int fd_;
    std::string path_;
    Micros start_us_;
    int com_number_ = 0;
    std::string device_;
};

}  // namespace pc::host
