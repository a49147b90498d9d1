// Records a session file while the program runs (--record): the header,
// then every event on the line and every key the keyboard buffer took, one
// line each with microseconds since the start. Each line goes out in one
// write(2) as it happens, so a crash or SIGKILL leaves the file ending
// with the last complete event. The file is made new, as the capture file
// is: never through a link, into a FIFO or device, or over a file.
//
// A file that cannot be written (a full disk) is told once on the console
// and the program runs on; the lines that fail are cut away again, and
// once writing works again that is told and a gap event says how many
// events are missing. A file removed during the run is told once too.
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
    // Creates the file new and writes the header; null with the reason in
    // `error` when it cannot. With next_free a taken name (a second run in
    // the same second) gives way to NAME-2.session, NAME-3.session, ...
    static std::unique_ptr<SessionRecorder> create(Machine& machine, const std::string& path, bool next_free,
                                                   const std::vector<std::string>& words, const std::string& device,
                                                   std::string& error);
    ~SessionRecorder() override;
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // The file's name as created.
    const std::string& path() const { return path_; }

    void opened(int com_number, const std::string& device) override;
    void not_opened(int com_number, const std::string& device) override;
    void received(std::span<const std::uint8_t> bytes) override;
    void received_error(LineError error, std::uint8_t byte) override;
    void sent(std::uint8_t byte) override;
    void line_set(const LineSettings& settings) override;
    void modem_set(bool dtr, bool rts) override;
    void lost() override;

    void key(std::uint16_t key_word);
    // The last line. The console is gone by then: when the file still
    // cannot be written, standard error says how many events it lacks.
    void end(int code);

private:
    SessionRecorder(Machine& machine, int fd, std::string path);
    std::int64_t elapsed_us() const;
    void put(const std::string& line);
    bool write_whole(const std::string& text);
    void tell(const std::string& line);

    Machine& machine_;
    int fd_;
    std::string path_;
    Micros start_us_;
    int com_number_ = 0;
    std::string device_;
    long long written_ = 0;         // the file's length after the last whole line
    long long lost_ = 0;            // events not written since writing failed
    std::int64_t gap_from_us_ = 0;  // when the first of them happened
    int failure_ = 0;               // errno of that failure; 0 while writing works
    bool removal_told_ = false;     // the file's name is gone (told)
    bool ending_ = false;           // the console is gone
};

}  // namespace pc::host
