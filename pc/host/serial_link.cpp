// termios serial devices and pseudo-terminals behind the UART model.
#include "pc/host/serial_link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "pc/host/line_marks.h"
#include "pc/host/printable.h"
#include "pc/host/serial_ports.h"
#include "pc/host/terminal_restore.h"

namespace pc::host {

namespace {

struct SpeedEntry {
    unsigned baud;
    speed_t code;
};
constexpr std::array<SpeedEntry, 18> speeds = {{{50, B50},
                                                {75, B75},
                                                {110, B110},
                                                {134, B134},
                                                {150, B150},
                                                {200, B200},
                                                {300, B300},
                                                {600, B600},
                                                {1200, B1200},
                                                {1800, B1800},
                                                {2400, B2400},
                                                {4800, B4800},
                                                {9600, B9600},
                                                {19200, B19200},
                                                {38400, B38400},
                                                {57600, B57600},
                                                {115200, B115200},
                                                {230400, B230400}}};

// The nearest standard speed (the UART's divisors give few others).
speed_t speed_code(unsigned baud, bool& exact) {
    const SpeedEntry* best = &speeds[0];
    for (const auto& s : speeds) {
        const auto d = [baud](unsigned b) { return b > baud ? b - baud : baud - b; };
        if (d(s.baud) < d(best->baud)) best = &s;
    }
    exact = best->baud == baud;
    return best->code;
}

bool is_pseudo_terminal(const std::string& path, int fd) {
    if (path.rfind("/dev/pts/", 0) == 0) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // Unix98 pseudo-terminal slaves have majors 136 to 143.
    const unsigned m = major(st.st_rdev);
    return S_ISCHR(st.st_mode) && m >= 136 && m <= 143;
}

std::string com_name(int com_number) { return "COM" + std::to_string(com_number); }

// A message about the device: on the console, and on standard error too
// when standard output is no terminal (where a script or a log reads it);
// the device's name in it made printable.
void report_device(Machine& machine, const std::string& line) {
    const std::string shown = printable(line);
    machine.report(shown);
    if (::isatty(STDOUT_FILENO) == 0) std::fprintf(stderr, "%s\n", shown.c_str());
}

// The terminal state to put back when the program ends, shared with the
// exit hook so a link destroyed earlier leaves nothing dangling: the
// original settings, and the exclusive-use flag taken off again (it stays
// on the device after close, and the device may be the user's terminal).
struct Restore {
    int fd = -1;
    termios original{};
    bool exclusive = false;
    void put_back() const {
        if (fd < 0) return;
        ::tcsetattr(fd, TCSANOW, &original);
        if (exclusive) ::ioctl(fd, TIOCNXCL);
        forget_serial_device(fd);
    }
};

class TermiosLink final : public SerialLink, public HostSource {
public:
    TermiosLink(Machine& machine, int com_number, std::string path, int fd, const termios& original, bool exclusive)
        : machine_(machine), com_number_(com_number), path_(std::move(path)), fd_(fd) {
        restore_ = std::make_shared<Restore>(Restore{fd, original, exclusive});
        remember_serial_device(fd, original, exclusive);
        std::weak_ptr<Restore> weak = restore_;
        machine_.add_exit_hook([weak] {
            if (auto r = weak.lock()) r->put_back();
        });
        machine_.add_host_source(this);
    }

    ~TermiosLink() override { close_device(); }

    WaitHandle wait_handle() const override { return fd_; }

    // Input only while the model has room (a burst waits in the kernel);
    // output readiness only while refused bytes wait.
    HostEvents wanted() const override {
        return {.readable = receiver_ == nullptr || receiver_->receive_room() > 0, .writable = !pending_.empty()};
    }

    void on_ready(HostEvents ready) override {
        if (fd_ >= 0 && ready.writable) flush_pending();
        if (fd_ >= 0 && (ready.readable || ready.hung_up)) read_once(ready.hung_up);
        if (fd_ >= 0 && ready.hung_up) gone("hung up");
    }

    void write_byte(std::uint8_t byte) override {
        if (fd_ < 0) return;
        flush_pending();
        if (!pending_.empty()) {
            pending_.push_back(byte);
            return;
        }
        for (;;) {
            const ssize_t n = ::write(fd_, &byte, 1);
            if (n == 1) return;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pending_.push_back(byte);
                return;
            }
            gone(std::strerror(errno));
            return;
        }
    }

    // A refused byte holds the UART's transmitter, so at most the byte in
    // the holding register follows it here: nothing is dropped and nothing
    // piles up.
    bool output_full() const override { return !pending_.empty(); }

    void set_line(const LineSettings& settings) override {
        if (fd_ < 0 || settings.baud == 0) return;
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) return;
        bool exact = false;
        const speed_t code = speed_code(settings.baud, exact);
        if (!exact && !reported_speed_) {
            reported_speed_ = true;
            report(com_name(com_number_) + " device " + path_ + ": " + std::to_string(settings.baud) +
                   " baud is no standard speed, using the nearest");
        }
        ::cfsetispeed(&t, code);
        ::cfsetospeed(&t, code);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
        static constexpr std::array<tcflag_t, 4> sizes = {CS5, CS6, CS7, CS8};
        t.c_cflag |= sizes[(settings.data_bits < 5 ? 5 : settings.data_bits > 8 ? 8 : settings.data_bits) - 5];
        if (settings.stop_bits >= 2) t.c_cflag |= CSTOPB;
        switch (settings.parity) {
        case Parity::none: break;
        case Parity::odd: t.c_cflag |= PARENB | PARODD; break;
        case Parity::even: t.c_cflag |= PARENB; break;
        case Parity::mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case Parity::space: t.c_cflag |= PARENB | CMSPAR; break;
        }
        ::tcsetattr(fd_, TCSANOW, &t);
    }

    void set_modem_lines(bool dtr, bool rts) override {
        if (fd_ < 0 || !modem_lines_) return;
        int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
        int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
        if ((on != 0 && ::ioctl(fd_, TIOCMBIS, &on) != 0) || (off != 0 && ::ioctl(fd_, TIOCMBIC, &off) != 0)) {
            // A pseudo-terminal has no modem lines (ENOTTY).
            modem_lines_ = false;
        }
    }

private:
    void report(const std::string& line) { report_device(machine_, "kxmodul: " + line); }

    // One read per readiness, no more than the model takes soon: at line
    // rate that is one byte per wake, and no read ends in EAGAIN.
    void read_once(bool hung_up) {
        std::size_t room = buffer_.size();
        if (receiver_ != nullptr) room = std::min(room, receiver_->receive_room());
        if (room == 0) return;
        ssize_t n;
        do {
            n = ::read(fd_, buffer_.data(), room);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            // End of file on a terminal is a hang-up; EIO a vanished device.
            gone(n == 0 || hung_up ? "hung up" : std::strerror(errno));
            return;
        }
        marked_.clear();
        marks_.feed(std::span(buffer_.data(), static_cast<std::size_t>(n)), marked_);
        if (receiver_ == nullptr) return;
        // Runs of intact characters go on together, each damaged one alone.
        std::size_t i = 0;
        while (i < marked_.size()) {
            if (marked_[i].error) {
                receiver_->receive_error(*marked_[i].error, marked_[i].byte);
                ++i;
                continue;
            }
            run_.clear();
            for (; i < marked_.size() && !marked_[i].error; ++i) run_.push_back(marked_[i].byte);
            receiver_->receive(run_);
        }
    }

    void flush_pending() {
        const bool was_full = !pending_.empty();
        while (!pending_.empty() && fd_ >= 0) {
            const ssize_t n = ::write(fd_, &pending_.front(), 1);
            if (n == 1) {
                pending_.pop_front();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            gone(std::strerror(errno));
        }
        if (was_full && pending_.empty() && receiver_ != nullptr) receiver_->output_ready();
    }

    void gone(const std::string& reason) {
        report(com_name(com_number_) + " device " + path_ + " is gone (" + reason +
               "); the serial line is dead from now on");
        machine_.note_failure(exit_status::serial);
        close_device();
        if (receiver_ != nullptr) receiver_->link_lost();
    }

    void close_device() {
        if (fd_ < 0) return;
        machine_.remove_host_source(this);
        if (restore_) restore_->put_back();
        restore_.reset();
        ::close(fd_);
        fd_ = -1;
        pending_.clear();
    }

    Machine& machine_;
    int com_number_;
    std::string path_;
    int fd_;
    bool modem_lines_ = true;
    bool reported_speed_ = false;
    std::shared_ptr<Restore> restore_;
    std::deque<std::uint8_t> pending_;
    std::array<std::uint8_t, 512> buffer_{};
    LineMarkParser marks_;
    std::vector<MarkedChar> marked_;
    std::vector<std::uint8_t> run_;
};

}  // namespace

namespace {

std::string& device_override() {
    static std::string path;
    return path;
}

}  // namespace

void set_serial_device_override(std::string path) { device_override() = std::move(path); }

std::string serial_device_path(int com_number) {
    if (!device_override().empty()) return device_override();
    const std::string variable = "KXMODUL_COM" + std::to_string(com_number);
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') return value;
    return "/dev/ttyS" + std::to_string(com_number - 1);
}

std::unique_ptr<SerialLink> open_serial_link(Machine& machine, int com_number) {
    const std::string path = serial_device_path(com_number);
    const std::string name = com_name(com_number);
    const auto fail = [&](const std::string& reason) {
        report_device(machine,
                      "kxmodul: cannot open " + name + " device " + path + ": " + reason + "; the serial line is dead");
        machine.note_failure(exit_status::serial);
    };

    // A legacy port the kernel lists without a UART behind it would take
    // the settings and then never carry a byte: said at once, with the
    // adapters that are there.
    if (device_has_no_hardware(path)) {
        report_device(machine, "kxmodul: " + name + " = " + path + " has no hardware; " +
                                   no_hardware_hint(scan_serial_ports()) + "; the serial line is dead");
        machine.note_failure(exit_status::serial);
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == EACCES || e == EPERM) {
            fail(std::string(std::strerror(e)) +
                 " (add your user to the dialout group: sudo usermod -aG dialout $USER, then log in again)");
        } else if (e == ENOENT || e == ENXIO || e == ENODEV) {
            fail(std::string(std::strerror(e)) + "; " + no_hardware_hint(scan_serial_ports()));
        } else if (e == EBUSY) {
            fail("in use by another program");
        } else {
            fail(std::strerror(e));
        }
        return nullptr;
    }
    const auto refuse = [&](const std::string& reason) {
        fail(reason);
        ::close(fd);
        return nullptr;
    };
    if (!::isatty(fd)) return refuse("not a serial device");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return refuse("in use by another program");
        return refuse(std::strerror(errno));
    }
    const bool pty = is_pseudo_terminal(path, fd);
    // TIOCEXCL keeps other users out (flock does not stop root); skipped on
    // a pseudo-terminal, whose other side may look at its settings.
    termios original{};
    if (::tcgetattr(fd, &original) != 0) return refuse(std::strerror(errno));
    const bool exclusive = !pty && ::ioctl(fd, TIOCEXCL) == 0;
    const auto release_and_refuse = [&](const std::string& reason) {
        if (exclusive) ::ioctl(fd, TIOCNXCL);
        return refuse(reason);
    };
    termios raw = original;
    ::cfmakeraw(&raw);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNPAR | IGNBRK | BRKINT);
    // Line errors come marked in the byte stream (see line_marks.h) so the
    // UART model shows them; a data byte 0xFF then arrives doubled.
    raw.c_iflag |= PARMRK | INPCK;
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) return release_and_refuse(std::strerror(errno));
    return std::make_unique<TermiosLink>(machine, com_number, path, fd, original, exclusive);
}

SerialOpener host_serial_opener(Machine& machine) {
    return [&machine](int com_number) {
        machine.status_line().set_port(com_number, serial_device_path(com_number));
        return open_serial_link(machine, com_number);
    };
}

}  // namespace pc::host
