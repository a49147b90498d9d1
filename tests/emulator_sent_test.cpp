// The emulator's record of what it sent (--sent): a real emulator on a
// pseudo-terminal sends its start job while this test reads the other side;
// the record holds exactly the bytes that arrived, in order.
#include "emulator.h"
#include "options.h"
#include "outbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, which
// then differs from the received bytes.
std::string read_all(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(EmulatorSentRecord, HoldsEveryByteThatReachedTheProgramInOrder) {
    char dir_template[] = "/tmp/kxemu-sent-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    // Must match the "700" given to --pattern below: the read loop stops at this count and the
    // expected pattern is made from it.
    constexpr std::size_t size = 700;

    kxemu::Options options;
    std::string error;
    const std::vector<std::string_view> args = {"--pattern", "700", "--baud", "115200"};
    ASSERT_TRUE(kxemu::parse_options(args, options, error)) << error;
    options.sent_path = dir + "/sent.bin";
    options.control_path = dir + "/control";
    kxemu::Emulator emulator(options, kxemu::Clock::now());
    ASSERT_TRUE(emulator.open(error)) << error;

    volatile std::sig_atomic_t stop = 0;
    sigset_t wait_mask;
    // With a null set the call changes nothing; it only fetches the current mask, which run takes
    // along with stop.
    sigprocmask(SIG_BLOCK, nullptr, &wait_mask);
    std::thread loop([&] { emulator.run(stop, wait_mask); });

    std::string received;
    const int slave = ::open(emulator.device().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    // A failure here does not leave the test, because the emulator's thread is already running;
    // the loop and the close below check the descriptor themselves.
    EXPECT_GE(slave, 0);
    // At ten bits a byte, 700 bytes take about 61 ms at 115200 baud, so the ten seconds only bound
    // a run that fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (slave >= 0 && received.size() < size && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{slave, POLLIN, 0};
        // The 100 ms timeout brings the loop back to its deadline check when nothing arrives.
        if (::poll(&fd, 1, 100) <= 0) continue;
        char chunk[256];
        const ssize_t got = ::read(slave, chunk, sizeof chunk);
        if (got > 0) received.append(chunk, static_cast<std::size_t>(got));
    }

    const int control = ::open(options.control_path.c_str(), O_WRONLY);
    ASSERT_GE(control, 0);
    ASSERT_EQ(::write(control, "quit\n", 5), 5);
    ::close(control);
    // The record is read only after run has returned, so the emulator is no longer writing to it.
    loop.join();
    if (slave >= 0) ::close(slave);

    // Compared with the pattern first, since two equally short or empty results would satisfy the
    // next check alone.
    EXPECT_EQ(received, kxemu::counting_pattern(size));
    EXPECT_EQ(read_all(options.sent_path), received);
    std::remove(options.sent_path.c_str());
    std::remove(options.control_path.c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
