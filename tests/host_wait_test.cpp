// The machine's wait on host descriptors: what a source asks for is what
// wakes it, for every kind of descriptor standard input or a device can be.
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Checks which events the machine passes to a source when it looks at the host descriptors. A
// Source holds a descriptor and the events it wants, and records what on_ready receives. look()
// registers one, runs service() once, removes it and returns the record, which describe() turns
// into a short text to compare. The last test watches a descriptor number that was closed and then
// handed out again.
class Source final : public pc::HostSource {
public:
    Source(int fd, pc::HostEvents wanted) : fd_(fd), wanted_(wanted) {}
    pc::WaitHandle wait_handle() const override { return fd_; }
    pc::HostEvents wanted() const override { return wanted_; }
    void on_ready(pc::HostEvents ready) override { seen.push_back(ready); }
    std::vector<pc::HostEvents> seen;

private:
    int fd_;
    pc::HostEvents wanted_;
};

class HostWaitTest : public kxtest::MachineTest {
protected:
    HostWaitTest() {
        ::setenv("LC_ALL", "C", 1);
        // setenv changes only the environment; the locale already in force in this process changes
        // only through setlocale.
        std::setlocale(LC_ALL, "C");
    }
    ~HostWaitTest() override {
        for (const int fd : fds_) ::close(fd);
    }
    // Hands the descriptor to the fixture, which closes it when the test ends, also after a failed
    // ASSERT.
    int keep(int fd) {
        fds_.push_back(fd);
        return fd;
    }
    // A pipe: {read end, write end}.
    std::pair<int, int> pipe_ends() {
        int fds[2];
        // Non-blocking ends keep a read or write from stalling the test. The throw stops unset
        // numbers from reaching keep().
        if (::pipe2(fds, O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
        return {keep(fds[0]), keep(fds[1])};
    }
    // What one look at the host descriptors reports to a source.
    std::vector<pc::HostEvents> look(int fd, pc::HostEvents wanted) {
        // The source lives on the stack and the machine is given its address, so it must be
        // removed before this function returns.
        Source source(fd, wanted);
        machine().add_host_source(&source);
        machine().service();
        machine().remove_host_source(&source);
        return source.seen;
    }

private:
    std::vector<int> fds_;
};

// One group for each call of on_ready, ended by a semicolon. "r;" means exactly one call with only
// readable set, and an empty text means no call, so surplus calls fail the comparison too.
std::string describe(const std::vector<pc::HostEvents>& seen) {
    std::string text;
    for (const auto& e : seen)
        text += std::string(e.readable ? "r" : "") + (e.writable ? "w" : "") + (e.hung_up ? "h" : "") + ";";
    return text;
}

TEST_F(HostWaitTest, ASourceIsWokenForWhatItAsksAndWhatIsThere) {
    const pc::HostEvents read{.readable = true}, write{.writable = true}, nothing{};
    // The write end stays open, so the read end is neither readable nor hung up.
    const auto [quiet_in, quiet_out] = pipe_ends();
    const auto [busy_in, busy_out] = pipe_ends();
    ASSERT_EQ(::write(busy_out, "k", 1), 1);
    const auto [hung_in, hung_out] = pipe_ends();
    ::close(hung_out);
    const std::string path = (scratch() / "keys.txt").string();
    write_file("keys.txt", "x");
    const int file = keep(::open(path.c_str(), O_RDONLY));
    const int null = keep(::open("/dev/null", O_RDONLY));

    struct Case {
        const char* what;
        int fd;
        pc::HostEvents wanted;
        const char* seen;
    };
    // Data or room is reported only to a source that asked for it. A hang-up is reported even when
    // nothing was wanted, as poll and epoll do.
    const Case cases[] = {
        {"empty pipe", quiet_in, read, ""},
        {"pipe with data", busy_in, read, "r;"},
        {"pipe with data, input not wanted", busy_in, nothing, ""},
        {"pipe with room", quiet_out, write, "w;"},
        {"pipe without a writer", hung_in, nothing, "h;"},
        // epoll cannot wait on these; poll calls them always ready.
        {"regular file", file, read, "r;"},
        {"/dev/null", null, read, "r;"},
        {"regular file, nothing wanted", file, nothing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(look(c.fd, c.wanted)), c.seen);
    }
}

TEST_F(HostWaitTest, ADescriptorNumberUsedAgainIsWatchedForItsNewSource) {
    int first_fds[2];
    ASSERT_EQ(::pipe2(first_fds, O_NONBLOCK), 0);
    const int first_in = first_fds[0];
    Source first(first_in, {.readable = true});
    machine().add_host_source(&first);
    // Must run while the first source is registered, so that the machine has had its chance to
    // start watching this number.
    machine().service();
    machine().remove_host_source(&first);
    ::close(first_fds[0]);
    ::close(first_fds[1]);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    keep(fds[0]);
    keep(fds[1]);
    // pipe2 takes the lowest free numbers, so the read end gets the one just closed. With another
    // number the rest could pass without testing the reuse, hence the ASSERT.
    ASSERT_EQ(fds[0], first_in) << "the number is used again";
    ASSERT_EQ(::write(fds[1], "k", 1), 1);
    Source second(fds[0], {.readable = true});
    machine().add_host_source(&second);
    machine().service();
    machine().remove_host_source(&second);
    // The kernel drops a closed descriptor from an epoll set by itself. A machine that still
    // counted the number as watched would not wake the second source, and this text would be
    // empty.
    EXPECT_EQ(describe(second.seen), "r;");
}

}  // namespace
