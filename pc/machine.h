// The virtual PC: one machine object owns the clock with its event queue,
// the host input sources, the BIOS keyboard queue and the way the process
// ends. The program reaches it through pc::machine(); tests build their own
// machine with a manual clock and install it with MachineScope.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "pc/bios_keyboard.h"
#include "pc/clock.h"
#include "pc/event_queue.h"
#include "pc/file_names.h"
#include "pc/poller.h"
#include "pc/speaker.h"
#include "pc/status_line.h"

namespace pc {

// Exit status of the process.
namespace exit_status {
inline constexpr int ok = 0;
inline constexpr int fatal_error = 1;  // the program ended on an error
inline constexpr int usage = 2;        // the command line was wrong
inline constexpr int serial = 3;       // the serial device could not be opened or was lost
}  // namespace exit_status

class Graphics;
class Hardware;

// Thrown by the test exit handler so a test can observe the end of the
// process; the real machine never throws it.
struct ProcessExit {
    int code;
};

class Machine {
public:
    using EventId = EventQueue::EventId;
    using Action = EventQueue::Action;

    explicit Machine(std::unique_ptr<Clock> clock);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Clock& clock() { return *clock_; }
    Micros now_us() const { return clock_->now_us(); }

    // Event queue on the machine clock; events due at the same time run in
    // the order they were scheduled.
    EventId schedule_at(Micros when_us, Action action);
    // An event that a waiter may let gather and serve late (the timer tick):
    // see halt().
    EventId schedule_deferrable_at(Micros when_us, Action action);
    EventId schedule_in(Micros delay_us, Action action) { return schedule_at(now_us() + delay_us, std::move(action)); }
    void cancel(EventId id) { events_.cancel(id); }
    bool has_events() const { return !events_.empty(); }

    // Service point: wait for the next event or host input and deliver
    // everything due. With a manual clock it advances to the next event.
    // A caller that counts no single ticks at the moment passes how late
    // deferrable events may be served: they then gather and are delivered
    // together, in order, instead of each waking the host. With
    // any_lateness an idle machine sleeps until host input or another
    // event, and every tick that fell due meanwhile is delivered then.
    static constexpr Micros any_lateness = EventQueue::any_lateness;
    void halt(Micros deferrable_lateness_us = 0);
    // How late an event due at due_us is now, not counting a wait with
    // any_lateness that it fell due in: an idle machine owes those ticks,
    // a stalled one (a suspended process) does not.
    Micros lateness_us(Micros due_us) const;
    // Service point that never waits: drain host input, run due events.
    void service();
    // Waits delay_ms of machine time, serving events meanwhile.
    void delay(unsigned delay_ms);

    void add_host_source(HostSource* source);
    void remove_host_source(HostSource* source);
    // How halt() waits on the host sources; the host installs it. Without
    // one the machine only sleeps until its next event and no source is
    // served.
    void set_poller(std::unique_ptr<HostPoller> poller) { poller_ = std::move(poller); }

    // Called before every wait (display flush, partial text lines).
    void add_before_wait(Action action) { before_wait_.push_back(std::move(action)); }

    // The BIOS keyboard buffer.
    BiosKeyboard& keyboard() { return keyboard_; }
    bool push_key(std::uint16_t key_word) { return keyboard_.push(key_word); }  // false when the buffer is full
    // Marks that no further keys will come (standard input ended).
    void set_key_input_ended(bool ended) { keyboard_.set_input_ended(ended); }
    // True also when nothing could ever bring a key (a manual machine with
    // nothing scheduled and nothing to poll).
    bool key_input_ended() const;
    std::uint16_t take_key_if(const std::function<bool(std::uint16_t)>& wanted) { return keyboard_.take_if(wanted); }
    // INT 16h 0x11: the waiting key or 0, without removing it.
    std::uint16_t bios_key_check();
    // INT 16h 0x10: waits for a key and removes it; 0 when no key can come.
    std::uint16_t bios_key_read();

    // Low memory as 16-bit words: the interrupt vector table area (0x000 to
    // 0x3FF) and the BIOS data area (0x400 to 0x4FF). The BIOS put the COM
    // port base addresses at 0x400.
    static constexpr std::size_t low_memory_words = 0x280;
    // The BIOS data area's table of COM port base addresses (byte 0x400).
    static constexpr std::size_t com_table_word = 0x200;
    std::uint16_t* low_memory() { return low_memory_.data(); }

    Speaker& speaker() { return speaker_; }

    // Port, mode, capture file and progress for the terminal's status line.
    StatusLine& status_line() { return status_line_; }

    // Bus, interrupt controller, UARTs, vectors, interrupt flag, timer tick.
    Hardware& hardware() { return *hardware_; }

    // One-line messages of the virtual PC and its host devices (a serial
    // device that cannot be opened or went away). They go to the report
    // sink when the program set one, otherwise to the plain screen.
    void set_report_sink(std::function<void(std::string_view)> sink) { report_sink_ = std::move(sink); }
    void report(std::string_view line);

    // The graphics adapter behind the BGI calls; the host (or a test)
    // installs it with its display. Without one, a 640 x 480 in-memory
    // display is made on first use. Flushed before every wait.
    void set_graphics(std::unique_ptr<Graphics> graphics);
    Graphics& graphics();

    // How DOS names reach the host's files; the host installs it, and the
    // DOS file services need it (a machine without one ends with an
    // internal error when a file is named).
    void set_file_names(std::unique_ptr<FileNames> names) { file_names_ = std::move(names); }
    const FileNames& file_names() const;

    // Files the program has open (DOS closes them all at the end).
    std::set<std::FILE*>& open_files() { return open_files_; }

    // Plain DOS screen (standard output while no window exists): the host
    // installs its sink; without one the bytes go to standard output as
    // they are.
    using TextSink = std::function<void(std::string_view)>;
    void set_text_sink(TextSink sink) { text_sink_ = std::move(sink); }
    void write_text(std::string_view cp437_text);

    // Ending the process: exit hooks run newest first (terminal and serial
    // restore), then the exit handler ends the process.
    void add_exit_hook(Action action) { exit_hooks_.push_back(std::move(action)); }
    using ExitHandler = std::function<void(int)>;
    void set_exit_handler(ExitHandler handler) { exit_handler_ = std::move(handler); }
    // A failure the exit status must tell (exit_status below): an ordinary
    // end (code 0) then exits with it. Of several, the smaller code wins: a
    // fatal error names why the run ended before a lost serial device.
    void note_failure(int status);
    [[noreturn]] void exit(int code);

private:
    void run_due_events();
    void wait_for_input(Micros timeout_us);
    void flush_before_wait();

    std::unique_ptr<Clock> clock_;
    std::array<std::uint16_t, low_memory_words> low_memory_{};
    Speaker speaker_;
    StatusLine status_line_;
    std::unique_ptr<Graphics> graphics_;
    std::set<std::FILE*> open_files_;
    EventQueue events_;
    Micros last_look_us_ = std::numeric_limits<Micros>::min() / 2;  // the last poll of the host devices
    // The last wait with any_lateness, from its start to its end.
    Micros idle_from_us_ = 0;
    Micros idle_until_us_ = -1;
    std::vector<HostSource*> sources_;
    std::unique_ptr<HostPoller> poller_;
    std::vector<PollEntry> poll_entries_;
    std::unique_ptr<FileNames> file_names_;
    std::vector<Action> before_wait_;
    BiosKeyboard keyboard_;
    TextSink text_sink_;
    std::vector<Action> exit_hooks_;
    ExitHandler exit_handler_;
    bool exiting_ = false;
    int failure_status_ = 0;
    std::function<void(std::string_view)> report_sink_;
    std::unique_ptr<Hardware> hardware_;  // last: its devices leave the machine first
};

// The one machine the program runs on.
Machine& machine();
bool has_machine();

// Installs a machine as the current one for its lifetime (tests, main).
class MachineScope {
public:
    explicit MachineScope(Machine& m);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

private:
    Machine* previous_;
};

}  // namespace pc
