// The emulator's event loop (see emulator.h).
#include "emulator.h"

#include "flight.h"
#include "pc/host/printable.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxemu {

namespace {

// How long the master is left out of the poll set after a hang-up, so a
// vanished peer never makes the loop spin.
constexpr auto hang_up_pause = std::chrono::milliseconds(100);

// A file name or a command word in it is made printable.
void warn(std::string_view text) { std::fprintf(stderr, "kxemu: %s\n", pc::host::printable(text).c_str()); }

// Splits a duration into whole seconds and the nanoseconds left over, as ppoll wants them: 1.5 s
// becomes tv_sec 1 and tv_nsec 500000000. The duration must not be negative, since ppoll refuses a
// negative timeout; run clamps it to zero first.
timespec to_timespec(Clock::duration duration) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    timespec spec{};
    spec.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    spec.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return spec;
}

}  // namespace

// Used for the start file and for the control command "send". Every return of nullopt has set
// error, with the path in front, so callers can show it as it is.
std::optional<std::string> read_send_file(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    std::array<char, 65536> chunk{};
    // The last, short read sets the fail state but still delivers bytes, so gcount decides too. A
    // file of 70000 bytes comes as 65536 and then 4464; the next read gets nothing and ends the
    // loop.
    while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
        bytes.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
        // Checked after each chunk, so an endless source such as a device is given up at most one
        // chunk past the limit.
        if (bytes.size() > max_job_bytes) {
            error = path + ": larger than 16 MiB";
            return std::nullopt;
        }
    }
    // A plain end of file sets only eof and fail; bad means that reading itself broke and the
    // bytes so far may be incomplete.
    if (file.bad()) {
        error = path + ": read error";
        return std::nullopt;
    }
    if (bytes.empty()) {
        error = path + ": empty, nothing to send";
        return std::nullopt;
    }
    return bytes;
}

// Opens nothing yet; open must succeed before run. The clock, the log and the pacer all begin at
// the same start time, so log stamps count from it.
Emulator::Emulator(const Options& options, Clock::time_point start)
    : options_(options),
      now_(start),
      log_(start),
      pacer_(options.baud, start),
      dispatcher_(instrument_routes(), no_reply),
      instrument_(options.instrument) {}

// The start bytes are read first: opening the log empties an existing file, and a mistyped send
// path should fail before that happens. The pseudo-terminal comes before the start line, which
// names its device.
bool Emulator::open(std::string& error) {
    std::optional<std::string> start_bytes;
    std::string start_label;
    // A file wins over a pattern, and either wins over the built-in printer page. In printer mode
    // the chosen bytes become the print-out, whichever source they came from.
    if (!options_.send_path.empty()) {
        start_bytes = read_send_file(options_.send_path, error);
        if (!start_bytes) return false;
        start_label = "file " + options_.send_path;
    } else if (options_.pattern != 0) {
        start_bytes = counting_pattern(options_.pattern);
        start_label = "pattern";
    } else if (options_.printer) {
        start_bytes = printer_page();
        start_label = "printer page";
    }
    // From here on a set printer_ is what marks printer mode.
    if (options_.printer) printer_.emplace();

    if (!options_.log_path.empty() && !log_.open(options_.log_path, error)) return false;
    if (!options_.sent_path.empty() && !sent_.open(options_.sent_path, error)) return false;
    if (!link_.open(error)) return false;

    if (options_.control_path.empty()) {
        // A duplicate, so that control_fd_ is a descriptor of its own and not descriptor 0 itself.
        control_fd_ = Fd(::dup(STDIN_FILENO));
    } else {
        struct stat info {};
        // Only a missing path gets a new FIFO, open to its owner alone; an existing one is used as
        // it stands. When stat fails for another reason, the open below reports it.
        if (::stat(options_.control_path.c_str(), &info) != 0 && errno == ENOENT &&
            ::mkfifo(options_.control_path.c_str(), 0600) != 0) {
            error = options_.control_path + ": mkfifo: " + std::strerror(errno);
            return false;
        }
        // Opened for writing too, so the FIFO never reports an end when a
        // writer closes it: each `echo cmd > FIFO` just delivers its lines.
        control_fd_ = Fd(::open(options_.control_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (!control_fd_) {
            error = options_.control_path + ": " + std::strerror(errno);
            return false;
        }
    }
    // If standard input could not be duplicated this is false, and the emulator runs without
    // commands instead of failing.
    control_open_ = static_cast<bool>(control_fd_);

    note("start device " + link_.slave_name() + " baud " + std::to_string(options_.baud));
    if (start_bytes) {
        // now_ is still the constructor's start time, so the delay counts from there and not from
        // the end of the opening work.
        Job job{start_label, std::move(*start_bytes), options_.repeat, std::chrono::milliseconds(options_.gap_ms),
                now_ + std::chrono::milliseconds(options_.delay_ms)};
        (printer_ ? print_out_ : outbox_).add(std::move(job));
    }
    // Puts the start line on disk now, so it can be read before run is entered.
    log_.flush();
    return true;
}

// Only queues; send_due writes the bytes when the pacer allows, so a handler never waits for the
// line.
void Emulator::reply(std::string_view label, std::string bytes) {
    queue(std::string(label), std::move(bytes), 1, {}, now_);
}

// Stamps with the loop's time and not the moment of the call, so all lines from one batch of input
// carry the same stamp.
void Emulator::note(std::string_view text) { log_.line(now_, text); }

void Emulator::reply_later(std::string_view label, std::string bytes, std::chrono::milliseconds delay) {
    queue(std::string(label), std::move(bytes), 1, {}, now_ + delay);
}

// Logs only when a reply was really dropped; the instrument calls this for every task part, mostly
// as a precaution.
void Emulator::withdraw(std::string_view label) {
    if (outbox_.withdraw(label) > 0) note("withdrawn " + std::string(label));
}

// Replies and control jobs enter the outbox here. The print-out is filled by open alone.
void Emulator::queue(std::string label, std::string bytes, unsigned times, Clock::duration gap,
                     Clock::time_point not_before) {
    outbox_.add(Job{std::move(label), std::move(bytes), times, gap, not_before});
}

// In printer mode, whether the printer lets the print-out go now; logs when
// the instrument starts, pauses or resumes its print-out.
bool Emulator::printer_ready() {
    // An empty print-out returns before the gate is asked, so no printer changes are logged once
    // there is nothing left to print.
    if (!printer_ || print_out_.empty()) return false;
    const PrinterGate::State state = printer_->state(now_);
    // This is asked before each byte and again before each wait, so only a change is logged.
    if (state != printer_state_) {
        printer_state_ = state;
        note("printer " + std::string(state_name(state)));
    }
    return state == PrinterGate::State::printing;
}

// Whether the next byte is one of the print-out. The instrument answers and
// streams as usual while the printer is off-line; while it prints, the
// print-out holds the line, after a reply or record already begun. Each
// round of the print-out begins only when the printer has come on-line since
// the last one ended: one page each time the printer is switched on.
bool Emulator::print_out_goes() {
    // A reply of which 10 of 48 bytes are out is finished first; the print-out never cuts into it.
    // In the other direction a page paused by the printer does let replies through, because
    // printer_ready is then false.
    if (outbox_.mid_round()) return false;
    if (!print_out_.mid_round() && !printer_came_on_) return false;
    return printer_ready();
}

// Writes all bytes that are due, one at a time, and chooses the queue afresh for each. It ends
// when nothing is due yet, the pty is full or the peer is gone; run then works out what to wait
// for.
void Emulator::send_due() {
    while (!write_blocked_ && now_ >= quiet_until_) {
        const bool printing = print_out_goes();
        Outbox& from = printing ? print_out_ : outbox_;
        const auto ready = from.ready_at(pacer_);
        if (!ready || *ready > now_) return;
        const std::uint8_t byte = from.next_byte();
        const PtyLink::Io io = link_.write_byte(byte);
        if (io == PtyLink::Io::would_block) {
            // Keeps this loop from trying again until run has seen POLLOUT.
            write_blocked_ = true;
            return;
        }
        if (io != PtyLink::Io::done) {
            note(io == PtyLink::Io::hung_up ? "error tx hang-up" : "error tx failed");
            quiet_until_ = now_ + hang_up_pause;
            return;
        }
        // Reached only when the pty took the byte: a refused one is neither paced, recorded nor
        // advanced past, and stays next in its queue.
        pacer_.sent(now_);
        sent_.byte_sent(byte);
        const Progress progress = from.advance(now_);
        // Uses up the printer's coming on-line. A repeated page therefore waits for the next time,
        // even if the printer stays on.
        if (printing && progress.finished) printer_came_on_ = false;
        const std::string what =
            std::to_string(progress.size) + " bytes round " + std::to_string(progress.round) + ": " + progress.label;
        if (progress.started) note("send-start " + what);
        if (progress.finished) note("send-done " + what);
        // Writing and logging take time, so the next byte is judged against a fresh clock.
        now_ = Clock::now();
    }
}

// Takes one batch of at most 4096 bytes. Anything left makes the next poll return at once, so
// sending gets its turn in between.
void Emulator::receive() {
    std::array<std::uint8_t, 4096> buffer{};
    std::size_t count = 0;
    const PtyLink::Io io = link_.read(buffer, count);
    if (io == PtyLink::Io::would_block) return;
    if (io != PtyLink::Io::done) {
        note(io == PtyLink::Io::hung_up ? "error rx hang-up" : "error rx failed");
        quiet_until_ = now_ + hang_up_pause;
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Logged before framing, so the rx lines of a unit stand above its unit line.
        log_.byte_received(now_, buffer[i]);
        // The printer's stream is zero bytes; a sentence wakes no printer.
        if (printer_ && buffer[i] == 0) {
            // The gate must be asked before it is told of this byte, because only the change from
            // not ready to ready counts as coming on-line.
            if (!printer_->ready(now_)) printer_came_on_ = true;
            printer_->received(now_);
        }
        ParseEvent event = parser_.feed(buffer[i]);
        if (auto* unit = std::get_if<Unit>(&event)) {
            // Logged before the handler runs, so the handler's own notes follow the unit that
            // caused them.
            log_unit(*this, *unit);
            dispatcher_.dispatch(*this, *unit);
        } else if (auto* dropped = std::get_if<Dropped>(&event)) {
            note("error parse " + std::string(error_name(dropped->error)) + " " + std::to_string(dropped->bytes) +
                 " bytes dropped");
        }
    }
}

void Emulator::read_control() {
    std::array<char, 4096> buffer{};
    const ssize_t got = ::read(control_fd_.get(), buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
        // The end of standard input only means that no more commands come.
        note("control end");
        // Takes the descriptor out of the poll set. An input at its end is always readable and
        // would make the loop spin.
        control_open_ = false;
        return;
    }
    // One read can bring several commands. Those after a "quit" in the same batch are not carried
    // out.
    for (const Command& command : control_reader_.feed({buffer.data(), static_cast<std::size_t>(got)})) {
        execute(command);
        if (quit_) return;
    }
}

void Emulator::execute(const Command& command) {
    switch (command.kind) {
    case CommandKind::send: {
        std::string error;
        auto bytes = read_send_file(command.argument, error);
        // A file that cannot be read costs only this command; the emulator goes on. Names are
        // escaped for the log so that each entry stays one line.
        if (!bytes) {
            warn(error);
            note("error control " + escape_bytes(error));
            return;
        }
        note("control send " + escape_bytes(command.argument));
        queue("file " + command.argument, std::move(*bytes), 1, {}, now_);
        return;
    }
    case CommandKind::pattern:
        note("control pattern " + std::to_string(command.count));
        queue("pattern", counting_pattern(command.count), 1, {}, now_);
        return;
    case CommandKind::flight:
        // One job per record, so the log tells which records went out whole.
        note("control flight " + std::to_string(command.count));
        for (std::size_t k = 0; k < command.count; ++k) {
            // Numbering starts at 0 for each command. The second byte of a record is its kind
            // letter, which gives labels such as "record 9 R"; the label is built before the
            // record is moved away.
            std::string record = flight_record(k);
            std::string label = "record " + std::to_string(k) + " " + record.substr(1, 1);
            queue(std::move(label), std::move(record), 1, {}, now_);
        }
        return;
    case CommandKind::stop:
        // Drops the print-out as well as the replies. Bytes the pty has already taken are not
        // called back.
        note("control stop, " + std::to_string(outbox_.clear() + print_out_.clear()) + " jobs dropped");
        return;
    case CommandKind::mark: note("mark " + escape_bytes(command.argument)); return;
    case CommandKind::quit:
        note("control quit");
        quit_ = true;
        return;
    case CommandKind::invalid:
        warn(command.argument);
        note("error control " + escape_bytes(command.argument));
        return;
    }
}

// Each turn sends what is due, waits, then handles input. Because signals are let in only during
// ppoll, one that arrives after the check of stop still interrupts the wait, and the loop
// condition then sees it.
void Emulator::run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask) {
    while (!quit_ && !stop) {
        now_ = Clock::now();
        send_due();

        std::array<pollfd, 2> fds{};
        nfds_t used = 0;
        int master_index = -1;
        int control_index = -1;
        std::optional<Clock::time_point> wake;
        if (now_ >= quiet_until_) {
            // POLLOUT is asked for only while blocked, since a pty with room is always writable
            // and would end every wait at once.
            short events = POLLIN;
            if (write_blocked_) events |= POLLOUT;
            fds[used] = pollfd{link_.master_fd(), events, 0};
            master_index = static_cast<int>(used++);
            // A paused printer wakes the loop only by sending again.
            if (!write_blocked_) wake = (print_out_goes() ? print_out_ : outbox_).ready_at(pacer_);
        } else {
            // During the pause after a hang-up the master is not polled, and only the control
            // input or the end of the pause wakes the loop.
            wake = quiet_until_;
        }
        if (control_open_) {
            fds[used] = pollfd{control_fd_.get(), POLLIN, 0};
            control_index = static_cast<int>(used++);
        }

        // With no wake time the pointer stays null and ppoll waits without limit. A wake time
        // already past gives zero, so input is still looked at.
        timespec timeout{};
        const timespec* timeout_ptr = nullptr;
        if (wake) {
            timeout = to_timespec(*wake > now_ ? *wake - now_ : Clock::duration::zero());
            timeout_ptr = &timeout;
        }
        // Everything so far is on disk before the wait, the bytes before the
        // log lines that tell of them.
        sent_.flush();
        log_.flush();
        const int ready = ::ppoll(fds.data(), used, timeout_ptr, &wait_mask);
        now_ = Clock::now();
        if (ready < 0) {
            // The revents are not valid after an interruption, so the turn starts over and checks
            // stop.
            if (errno == EINTR) continue;
            warn(std::string("ppoll: ") + std::strerror(errno));
            note("error ppoll");
            break;
        }
        if (master_index >= 0) {
            const short revents = fds[static_cast<std::size_t>(master_index)].revents;
            if (revents & POLLOUT) write_blocked_ = false;
            // Hang-ups and errors go to receive too: its read finds the cause, logs it and starts
            // the pause.
            if (revents & (POLLIN | POLLHUP | POLLERR)) receive();
        }
        if (control_index >= 0 &&
            (fds[static_cast<std::size_t>(control_index)].revents & (POLLIN | POLLHUP | POLLERR))) {
            read_control();
        }
    }
    note(quit_ ? "quit" : "quit on signal");
    // The loop flushes only before a wait, so what was written after the last one still needs
    // this.
    sent_.flush();
    log_.flush();
}

}  // namespace kxemu
