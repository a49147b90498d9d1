// The session file as it is written (format: session_file.h).
#include "pc/host/session_recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "pc/dos.h"
#include "pc/host/session_file.h"
#include "pc/host/printable.h"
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

// A word of the command line as the header shows it: escaped, and quoted
// when it is empty or holds a blank or a quote.
std::string shown_word(const std::string& word) {
    const std::string text = session::escaped(word);
    if (!word.empty() && word.find_first_of(" \"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\\x22") : std::string(1, c);
    return quoted + "\"";
}

// The n-th name of the series of path: NAME.session, NAME-2.session, ...
std::string series_name(const std::string& path, int n) {
    if (n == 1) return path;
    const auto dot = path.rfind('.');
    const auto folder_end = path.find_last_of("/\\");
    const bool has_extension = dot != std::string::npos && (folder_end == std::string::npos || dot > folder_end + 1);
    const std::size_t at = has_extension ? dot : path.size();
    return path.substr(0, at) + "-" + std::to_string(n) + path.substr(at);
}

// A new file under path: an existing entry of the name (a file, a link,
// even one that leads nowhere, a FIFO, a device) is refused with EEXIST
// and never opened, so nothing is written through it and nothing waits.
int create_new(const std::string& path) {
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
#ifdef _WIN32
    flags |= O_BINARY;  // the file's lines end in LF on every system
#endif
    return ::open(path.c_str(), flags, 0644);
}

}  // namespace

std::string default_session_name() { return "kxmodul-" + local_time("%Y%m%d-%H%M%S") + ".session"; }

std::unique_ptr<SessionRecorder> SessionRecorder::create(Machine& machine, const std::string& path, bool next_free,
                                                         const std::vector<std::string>& words,
                                                         const std::string& device, std::string& error) {
    std::string name = path;
    int fd = create_new(name);
    for (int n = 2; fd < 0 && errno == EEXIST && next_free && n < 100; ++n)
        fd = create_new(name = series_name(path, n));
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<SessionRecorder> recorder(new SessionRecorder(machine, fd, name));
    std::string header = std::string(session::magic) + "\n# version " KX_VERSION "\n# command";
    for (const auto& w : words) header += " " + shown_word(w);
    header += "\n# device " + (device.empty() ? std::string("(the profile's COM port)") : session::escaped(device));
    header += "\n# start " + local_time("%Y-%m-%d %H:%M:%S %z") + "\n";
    header += "# line settings, modem lines and the device follow as events when the program sets them\n";
    if (!recorder->write_whole(header)) {
        error = std::strerror(errno);
        recorder.reset();
        ::unlink(name.c_str());  // made here, and nothing of it is of use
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

// Writes text whole at the end of the last whole line; false with errno
// set when it cannot, and then what got out of it is cut away again.
bool SessionRecorder::write_whole(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(written_)) == 0)
                ::lseek(fd_, static_cast<off_t>(written_), SEEK_SET);
            errno = e;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += static_cast<long long>(text.size());
    return true;
}

void SessionRecorder::tell(const std::string& line) {
    if (ending_) {
        std::fprintf(stderr, "%s\n", printable(line).c_str());
    } else {
        machine_.report(line);
    }
}

void SessionRecorder::put(const std::string& line) {
    if (failure_ != 0) {
        // The gap event goes first, in the same write as the line.
        const std::string gap =
            session::format_text(gap_from_us_, session::Kind::gap,
                                 std::to_string(lost_) + " events not recorded (" + std::strerror(failure_) + ")");
        if (!write_whole(gap + line)) {
            ++lost_;
            return;
        }
        tell("kxmodul: session file " + path_ + " is written again; " + std::to_string(lost_) + " events were lost");
        failure_ = 0;
        lost_ = 0;
    } else if (!write_whole(line)) {
        failure_ = errno;
        lost_ = 1;
        gap_from_us_ = elapsed_us();
        if (!ending_) {
            tell("kxmodul: session file " + path_ + ": " + std::strerror(failure_) +
                 "; events are lost until it can be written again");
        }
        return;
    }
    if (!removal_told_ && dos::unlinked(fd_)) {
        removal_told_ = true;
        tell("kxmodul: session file " + path_ + " is gone (" + std::strerror(ENOENT) + "); its events are lost");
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

void SessionRecorder::end(int code) {
    ending_ = true;
    put(session::format_end(elapsed_us(), code));
    if (failure_ != 0) {
        tell("kxmodul: session file " + path_ + ": " + std::strerror(failure_) +
             "; events missing at its end: " + std::to_string(lost_));
    }
}

}  // namespace pc::host
