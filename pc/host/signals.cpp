// Signal handlers and the self-pipe that brings them to a service point.
#include "pc/host/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "pc/bios_keys.h"
#include "pc/host/terminal_restore.h"

namespace pc::host {

namespace {

// Signals whose default action ends the process without the program's own
// way out: the terminal is put back first, then the default action runs.
// The crashes, and the rest that terminate (or dump core) by default.
constexpr std::array fatal_signals = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT, SIGQUIT,
                                      SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// The handlers reach only these.
int pipe_fds[2] = {-1, -1};
volatile std::sig_atomic_t end_signals = 0;

void notify(char what) {
    const int saved_errno = errno;
    const ssize_t n = ::write(pipe_fds[1], &what, 1);
    (void)n;
    errno = saved_errno;
}

void on_end_signal(int sig) {
    end_signals = end_signals + 1;
    if (end_signals == 1) {
        notify('E');
        return;
    }
    emergency_terminal_restore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_fatal_signal(int sig) {
    emergency_terminal_restore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_stop_signal(int sig) {
    emergency_terminal_restore();
    std::signal(sig, SIG_DFL);
    // Blocked while its handler runs: let it through so the stop happens
    // here, not again and again after the handler returns.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(sig);
    // Continued: the handler again, raw mode and screen on the next pass.
    std::signal(sig, on_stop_signal);
}

void on_continue_signal(int) { notify('C'); }

void on_resize_signal(int) { notify('W'); }

void install(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
}

}  // namespace

SignalSource::SignalSource(Machine& machine) : machine_(machine) {
    if (pipe_fds[0] < 0 && ::pipe(pipe_fds) == 0) {
        for (const int fd : pipe_fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    install(SIGTERM, on_end_signal);
    install(SIGHUP, on_end_signal);
    install(SIGINT, on_end_signal);
    for (const int sig : fatal_signals) install(sig, on_fatal_signal);
    install(SIGTSTP, on_stop_signal);
    install(SIGCONT, on_continue_signal);
    install(SIGWINCH, on_resize_signal);
    std::signal(SIGPIPE, SIG_IGN);
    // A file grown to the size limit fails its write (EFBIG), which the
    // program reports and survives, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    machine_.add_host_source(this);
}

SignalSource::~SignalSource() {
    machine_.remove_host_source(this);
    for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT, SIGWINCH}) std::signal(sig, SIG_DFL);
    for (const int sig : fatal_signals) std::signal(sig, SIG_DFL);
}

WaitHandle SignalSource::wait_handle() const { return pipe_fds[0]; }

void SignalSource::press_end_key() {
    // Alt+X takes the program's own way out; with the keyboard buffer full
    // it is pressed again a little later.
    if (!machine_.push_key(bios_key::alt_x)) machine_.schedule_in(10'000, [this] { press_end_key(); });
}

void SignalSource::on_ready(HostEvents /*ready*/) {
    char what[32];
    const ssize_t n = ::read(pipe_fds[0], what, sizeof what);
    for (ssize_t i = 0; i < n; ++i) {
        switch (what[i]) {
        case 'E':
            if (!end_requested_) {
                end_requested_ = true;
                press_end_key();
            }
            break;
        case 'C':
            if (on_continue_) on_continue_();
            break;
        case 'W':
            if (on_resize_) on_resize_();
            break;
        default: break;
        }
    }
}

}  // namespace pc::host
