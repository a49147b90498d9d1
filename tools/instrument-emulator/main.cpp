// kxemu: plays the instrument on a pseudo-terminal for the demo and the
// end-to-end tests. Prints "device: <slave>" as its first line of standard
// output, then serves until "quit", SIGINT, SIGTERM or SIGHUP. With
// --replay it plays a recorded session instead (replay.h).
#include "emulator.h"
#include "options.h"
#include "printer.h"
#include "replay.h"
#include "pc/host/printable.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_signal(int) { stop_requested = 1; }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    kxemu::Options options;
    std::string error;
    if (!kxemu::parse_options(args, options, error)) {
        std::fprintf(stderr, "kxemu: %s\n", pc::host::printable(error).c_str());
        std::fputs(kxemu::usage_text().data(), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(kxemu::usage_text().data(), stdout);
        return 0;
    }
    if (options.show_page) {
        const std::string page = kxemu::printer_page();
        std::fwrite(page.data(), 1, page.size(), stdout);
        return 0;
    }

    // The stop signals stay blocked except while the loop waits, so one that
    // arrives between two waits ends the next wait at once.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    sigset_t wait_mask;
    sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!options.replay_path.empty())
        return kxemu::run_replay(options.replay_path, options.speed, stop_requested, wait_mask);

    kxemu::Emulator emulator(options, kxemu::Clock::now());
    if (!emulator.open(error)) {
        std::fprintf(stderr, "kxemu: %s\n", pc::host::printable(error).c_str());
        return 1;
    }
    std::printf("device: %s\n", emulator.device().c_str());
    std::fflush(stdout);

    emulator.run(stop_requested, wait_mask);
    return 0;
}
