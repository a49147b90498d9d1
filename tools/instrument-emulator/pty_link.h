// The instrument's end of the line: the master of a pseudo-terminal whose
// slave the program opens as its serial device.
//
// The emulator keeps a slave descriptor open itself. Without it the master
// reports a hang-up (and reads fail with EIO) whenever the program has the
// slave closed, between runs or while it reopens the port; with it the line
// simply stays quiet. It also holds the slave's settings (raw, 4800 baud), so
// bytes written before the program sets the line up are not echoed back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kxemu {

// Owns one file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class PtyLink {
public:
    enum class Io { done, would_block, hung_up, failed };

    // Opens the pair; on failure returns false and says why.
    bool open(std::string& error);

    int master_fd() const { return master_.get(); }
    const std::string& slave_name() const { return slave_name_; }

    // Reads what is waiting into `buffer`; `count` is set for Io::done.
    Io read(std::span<std::uint8_t> buffer, std::size_t& count);
    Io write_byte(std::uint8_t byte);
    // Closes the emulator's own hold on the slave (its settings stay):
    // from then on the master shows a hang-up while the program has the
    // line closed (the replay watches for that).
    void release_slave() { slave_ = Fd(); }

private:
    Fd master_;
    Fd slave_;
    std::string slave_name_;
};

}  // namespace kxemu
