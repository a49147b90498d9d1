// The session file as it is written (format: session_file.h).
#include "pc/host/session_recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "pc/host/session_file.h"
#include "pc/portable.h"

namespace pc::host {

namespace {

std::string local_time(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[64];
    if (std::strftime(buf, sizeof buf, format, &tm) == 0) return "";
    return buf;
}

// A word of the command line as the header shows it: quoted when it holds
// a blank or a character that would break the line.
std::string shown_word(const std::string& word) {
    bool plain = !word.empty();
    for (const char c : word) plain = plain && static_cast<unsigned char>(c) > 0x20 && c != '"' && c != 0x7F;
    if (plain) return word;
    std::string quoted = "\"";
    for (const char c : word) quoted += static_cast<unsigned char>(c) < 0x20 || c == '"' || c == 0x7F ? '.' : c;
    return quoted + "\"";
}

}  // namespace

std::string default_session_name() { return "kxmodul-" + local_time("%Y%m%d-%H%M%S") + ".session"; }

std::unique_ptr<SessionRecorder> SessionRecorder::create(Machine& machine, const std::string& path,
                                                         const std::vector<std::string>& words,
                                                         const std::string& device, std::string& error) {
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY;
#ifdef _WIN32
    flags |= O_BINARY;  // the file's lines end in LF on every system
#endif
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<SessionRecorder> recorder(new SessionRecorder(machine, fd, path));
    std::string header = std::string(session::magic) + "\n# version " KX_VERSION "\n# command";
    for (const auto& w : words) header += " " + shown_word(w);
    header += "\n# device " + (device.empty() ? std::string("(the profile's COM port)") : device) + "\n";
    header += "# start " + local_time("%Y-%m-%d %H:%M:%S %z") + "\n";
    header += "# line settings, modem lines and the device follow as events when the program sets them\n";
    recorder->put(header);
    if (recorder->fd_ < 0) {
        error = "cannot write";
        return nullptr;
    }
    return recorder;
}

SessionRecorder::SessionRecorder(Machine& machine, int fd, std::string path)
    : machine_(machine), fd_(fd), path_(std::move(path)), start_us_(machine.now_us()) {}

SessionRecorder::~SessionRecorder() {
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t SessionRecorder::elapsed_us() const { return machine_.now_us() - start_us_; }

void SessionRecorder::put(const std::string& line) {
    if (fd_ < 0) return;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            std::fprintf(stderr, "kxmodul: session file %s: %s; recording stops here\n", path_.c_str(),
                         std::strerror(e));
            ::close(fd_);
            fd_ = -1;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void SessionRecorder::opened(int com_number, const std::string& device) {
    com_number_ = com_number;
    device_ = device;
    put(session::format_text(elapsed_us(), session::Kind::open, "COM" + std::to_string(com_number) + " " + device));
}

void SessionRecorder::not_opened(int com_number, const std::string& device) {
    put(session::format_text(elapsed_us(), session::Kind::lost,
                             "COM" + std::to_string(com_number) + " " + device + " not opened"));
}

void SessionRecorder::received(std::span<const std::uint8_t> bytes) {
    put(session::format_bytes(elapsed_us(), session::Kind::rx, bytes));
}

void SessionRecorder::received_error(LineError error, std::uint8_t byte) {
    put(session::format_error(elapsed_us(), error == LineError::parity ? "parity" : "break", byte));
}

void SessionRecorder::sent(std::uint8_t byte) {
    put(session::format_bytes(elapsed_us(), session::Kind::tx, std::span(&byte, 1)));
}

void SessionRecorder::line_set(const LineSettings& settings) {
    std::ostringstream text;
    text << settings;
    put(session::format_text(elapsed_us(), session::Kind::line, text.str()));
}

void SessionRecorder::modem_set(bool dtr, bool rts) {
    put(session::format_text(elapsed_us(), session::Kind::modem,
                             std::string("dtr=") + (dtr ? "1" : "0") + " rts=" + (rts ? "1" : "0")));
}

void SessionRecorder::lost() {
    put(session::format_text(elapsed_us(), session::Kind::lost,
                             "COM" + std::to_string(com_number_) + " " + device_ + " gone"));
}

void SessionRecorder::key(std::uint16_t key_word) { put(session::format_key(elapsed_us(), key_word)); }

void SessionRecorder::end(int code) { put(session::format_end(elapsed_us(), code)); }

}  // namespace pc::host
