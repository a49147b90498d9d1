// The emulator's event loop: one poll over the pseudo-terminal and the control
// input, woken for the next paced byte, with received bytes logged, framed and
// handed to the instrument's table of reactions.
#pragma once

#include "control.h"
#include "dispatch.h"
#include "event_log.h"
#include "options.h"
#include "outbox.h"
#include "pacer.h"
#include "printer.h"
#include "instrument.h"
#include "pty_link.h"
#include "sentence_parser.h"
#include "sent_record.h"

#include <csignal>
#include <optional>
#include <string>

namespace kxemu {

// Reads a file to send; refuses empty files and files over max_job_bytes.
std::optional<std::string> read_send_file(const std::string& path, std::string& error);

class Emulator final : public Station {
public:
    Emulator(const Options& options, Clock::time_point start);

    // Opens the pseudo-terminal, the log and the control input, and queues
    // the start job. On failure returns false and says why.
    bool open(std::string& error);
    const std::string& device() const { return link_.slave_name(); }

    // Runs until "quit" or until `stop` is set by a signal. Signals are
    // expected blocked outside the wait; `wait_mask` is the mask during it.
    void run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask);

    void reply(std::string_view label, std::string bytes) override;
    void note(std::string_view text) override;
    void reply_later(std::string_view label, std::string bytes, std::chrono::milliseconds delay) override;
    void withdraw(std::string_view label) override;
    Instrument* instrument() override { return &instrument_; }

private:
    void send_due();
    void receive();
    void read_control();
    void execute(const Command& command);
    void queue(std::string label, std::string bytes, unsigned times, Clock::duration gap, Clock::time_point not_before);
    bool printer_ready();
    bool print_out_goes();

    Options options_;
    Clock::time_point now_;
    EventLog log_;
    SentRecord sent_;
    PtyLink link_;
    Pacer pacer_;
    Outbox outbox_;     // replies, records, files and patterns
    Outbox print_out_;  // printer mode: the print-out, sent only while the printer prints
    SentenceParser parser_;
    Dispatcher dispatcher_;
    Instrument instrument_;
    ControlReader control_reader_;
    Fd control_fd_;
    bool control_open_ = false;
    bool write_blocked_ = false;       // the pty's buffer is full; wait for POLLOUT
    Clock::time_point quiet_until_{};  // after a hang-up the master is left alone for a while
    bool quit_ = false;
    std::optional<PrinterGate> printer_;  // printer mode: the print-out waits for the printer's stream
    PrinterGate::State printer_state_ = PrinterGate::State::waiting;  // as last logged
    bool printer_came_on_ = false;  // the printer came on-line since the last round of the print-out ended
};

}  // namespace kxemu
