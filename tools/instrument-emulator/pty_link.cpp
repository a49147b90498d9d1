// Opening and using the pseudo-terminal (see pty_link.h).
#include "pty_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kxemu {

// Closes the descriptor held so far before taking the other one; release_slave() relies on this
// when it assigns an empty Fd. Without the self-check, an object assigned to itself would close
// its descriptor and keep the dead number.
Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool PtyLink::open(std::string& error) {
    // Non-blocking, so read() and write_byte() return would_block instead of stalling.
    master_ = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (!master_) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    // The slave cannot be opened while it is locked, so this comes before the open below.
    if (::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) {
        error = std::string("grantpt/unlockpt: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (::ptsname_r(master_.get(), name, sizeof name) != 0) {
        error = std::string("ptsname: ") + std::strerror(errno);
        return false;
    }
    slave_name_ = name;
    slave_ = Fd(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (!slave_) {
        error = slave_name_ + ": " + std::strerror(errno);
        return false;
    }
    termios settings{};
    if (::tcgetattr(slave_.get(), &settings) != 0) {
        error = slave_name_ + ": tcgetattr: " + std::strerror(errno);
        return false;
    }
    ::cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines, CREAD turns the receiver on.
    settings.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&settings, B4800);
    ::cfsetospeed(&settings, B4800);
    if (::tcsetattr(slave_.get(), TCSANOW, &settings) != 0) {
        error = slave_name_ + ": tcsetattr: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Returns after one successful read, which may fill only part of the buffer. A read interrupted by
// a signal is tried again, so the caller does not see EINTR.
PtyLink::Io PtyLink::read(std::span<std::uint8_t> buffer, std::size_t& count) {
    for (;;) {
        const ssize_t got = ::read(master_.get(), buffer.data(), buffer.size());
        if (got > 0) {
            count = static_cast<std::size_t>(got);
            return Io::done;
        }
        if (got == 0) return Io::hung_up;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::would_block;
        // Linux reports EIO on the master once no descriptor of the slave is open, so this is a
        // hang-up and not a failure.
        if (errno == EIO) return Io::hung_up;
        return Io::failed;
    }
}

PtyLink::Io PtyLink::write_byte(std::uint8_t byte) {
    for (;;) {
        const ssize_t put = ::write(master_.get(), &byte, 1);
        if (put == 1) return Io::done;
        if (put < 0 && errno == EINTR) continue;
        // The byte was not taken; Outbox::next_byte() gives the same one again until advance() is
        // called.
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Io::would_block;
        if (put < 0 && errno == EIO) return Io::hung_up;
        return Io::failed;
    }
}

}  // namespace kxemu
