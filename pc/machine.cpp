// The machine core: service points over the event queue and the host
// sources, the BIOS keyboard services, the plain text screen and the end of
// the process.
#include "pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "pc/graphics.h"
#include "pc/hardware.h"

namespace pc {

namespace {
Machine* current_machine = nullptr;
// The longest single wait; a later event is waited for in several.
constexpr Micros max_wait_us = 60'000'000;
// A look at the host devices this recent makes another one in service()
// needless: less than a character time at 4800 baud, far below what a
// typist notices.
constexpr Micros fresh_look_us = 500;
}  // namespace

Machine::Machine(std::unique_ptr<Clock> clock) : clock_(std::move(clock)) {
    // COM1..COM4 as the BIOS found them.
    std::copy(Hardware::com_base.begin(), Hardware::com_base.end(), low_memory_.begin() + com_table_word);
    hardware_ = std::make_unique<Hardware>(*this);
}

Machine::~Machine() = default;

Machine::EventId Machine::schedule_at(Micros when_us, Action action) {
    return events_.schedule_at(when_us, std::move(action));
}

Machine::EventId Machine::schedule_deferrable_at(Micros when_us, Action action) {
    return events_.schedule_at(when_us, std::move(action), true);
}

void Machine::run_due_events() {
    // One at a time in time order: an action may schedule or cancel others.
    // Interrupts an event raised are handled before the next event, so a
    // late service point catches up in order.
    hardware_->deliver_interrupts();
    while (auto action = events_.take_due(now_us())) {
        (*action)();
        hardware_->deliver_interrupts();
    }
}

void Machine::set_graphics(std::unique_ptr<Graphics> graphics) { graphics_ = std::move(graphics); }

Graphics& Machine::graphics() {
    if (!graphics_) graphics_ = std::make_unique<Graphics>(std::make_unique<MemoryDisplay>());
    return *graphics_;
}

void Machine::flush_before_wait() {
    if (graphics_) graphics_->flush();
    for (auto& action : before_wait_) action();
}

void Machine::wait_for_input(Micros timeout_us) {
    if (poller_ == nullptr) {
        // Nothing to look at: a wait is only the time until the next event.
        if (timeout_us > 0 && !clock_->is_manual()) std::this_thread::sleep_for(std::chrono::microseconds(timeout_us));
        last_look_us_ = now_us();
        return;
    }
    poll_entries_.clear();
    for (HostSource* s : sources_) {
        const WaitHandle handle = s->wait_handle();
        if (handle != no_wait_handle) poll_entries_.push_back({handle, s->wanted(), s});
    }
    const auto& ready_sources = poller_->wait(poll_entries_, timeout_us);
    last_look_us_ = now_us();
    for (const auto& ready : ready_sources) {
        // A source an earlier one removed meanwhile is left alone.
        HostSource* source = ready.source;
        if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) source->on_ready(ready.events);
    }
}

void Machine::service() {
    // The keystroke check runs on every pass of the program's loop, mostly
    // just after a wait has looked at every host device: looking again so
    // soon finds nothing and only costs a system call (two per tick idle).
    if (clock_->is_manual() || now_us() - last_look_us_ >= fresh_look_us) wait_for_input(0);
    run_due_events();
}

void Machine::halt(Micros deferrable_lateness_us) {
    // As HLT: an interrupt already pending is served and ends the wait.
    if (hardware_->deliver_interrupts()) return;
    flush_before_wait();
    const Micros wait_from_us = now_us();
    if (clock_->is_manual()) {
        wait_for_input(0);
        Micros wake = events_.wake_us(deferrable_lateness_us);
        // Nothing but ticks that may wait: no host input can come here, so
        // the next tick ends the wait after all.
        if (wake < 0) wake = events_.wake_us(0);
        if (wake > now_us()) static_cast<ManualClock&>(*clock_).set_us(wake);
    } else {
        // To the microsecond: a wait rounded up to whole milliseconds made
        // each sent byte at 4800 baud take 3.1 ms instead of 2.29 ms. With
        // nothing due the wait has no time-out (no poller: nothing else
        // can end it, so the ticks do).
        Micros timeout_us = -1;
        if (const Micros wake = events_.wake_us(poller_ != nullptr ? deferrable_lateness_us : 0); wake >= 0) {
            timeout_us = std::clamp<Micros>(wake - now_us(), 0, max_wait_us);
        }
        wait_for_input(timeout_us);
    }
    if (deferrable_lateness_us == any_lateness) {
        idle_from_us_ = wait_from_us;
        idle_until_us_ = now_us();
    }
    run_due_events();
}

Micros Machine::lateness_us(Micros due_us) const {
    const bool fell_due_while_idle = due_us >= idle_from_us_ && due_us <= idle_until_us_;
    return now_us() - (fell_due_while_idle ? idle_until_us_ : due_us);
}

void Machine::delay(unsigned delay_ms) {
    bool done = false;
    const EventId id = schedule_in(static_cast<Micros>(delay_ms) * 1000, [&done] { done = true; });
    while (!done) halt();
    cancel(id);
}

void Machine::add_host_source(HostSource* source) {
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void Machine::remove_host_source(HostSource* source) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
    if (poller_ != nullptr) poller_->forget(source);
}

bool Machine::key_input_ended() const {
    if (keyboard_.input_ended()) return true;
    // A manual machine with nothing scheduled and nothing to poll can never
    // receive a key: waiting would hang the test.
    return clock_->is_manual() && events_.empty() && sources_.empty();
}

std::uint16_t Machine::bios_key_check() {
    service();
    return keyboard_.peek();
}

std::uint16_t Machine::bios_key_read() {
    while (keyboard_.empty()) {
        if (key_input_ended()) return 0;
        halt();
    }
    return keyboard_.pop();
}

void Machine::write_text(std::string_view cp437_text) {
    if (text_sink_) {
        text_sink_(cp437_text);
    } else {
        std::fwrite(cp437_text.data(), 1, cp437_text.size(), stdout);
    }
}

const FileNames& Machine::file_names() const {
    if (file_names_ == nullptr) {
        std::fputs("kxmodul: internal error: no file names installed\n", stderr);
        std::abort();
    }
    return *file_names_;
}

void Machine::report(std::string_view line) {
    if (report_sink_) {
        report_sink_(line);
    } else {
        write_text(line);
        write_text("\n");
    }
}

void Machine::note_failure(int status) {
    if (status != exit_status::ok && (failure_status_ == exit_status::ok || status < failure_status_))
        failure_status_ = status;
}

void Machine::exit(int code) {
    if (code == exit_status::ok) code = failure_status_;
    if (!exiting_) {
        exiting_ = true;
        auto hooks = std::move(exit_hooks_);
        exit_hooks_.clear();
        for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
    }
    std::fflush(stdout);
    if (exit_handler_) {
        exit_handler_(code);
    }
    std::exit(code);
}

Machine& machine() {
    if (current_machine == nullptr) {
        std::fputs("kxmodul: internal error: no machine installed\n", stderr);
        std::abort();
    }
    return *current_machine;
}

bool has_machine() { return current_machine != nullptr; }

MachineScope::MachineScope(Machine& m) : previous_(current_machine) { current_machine = &m; }

MachineScope::~MachineScope() { current_machine = previous_; }

}  // namespace pc
