// The console's input records as keys.
#include "pc/host/windows/console_input.h"

#include <windows.h>

#include "pc/host/windows/console_keys.h"
#include "pc/host/windows/console_restore.h"

namespace pc::host {

namespace {

// Turns the console's input records into BIOS key words for the machine. The constructor decides
// whether the handle is a console; if so, it switches the mode and registers as a host source,
// whose wait_handle() gives the input handle and whose on_ready() empties the queue. Each key
// record passes through bios_key_of() to deliver(), which pushes the word and then tells the
// observer. The exit hook and the destructor both lead to restore().
HANDLE as_handle(WaitHandle h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

ConsoleInput::ConsoleInput(Machine& machine, WaitHandle input) : machine_(machine), input_(input) {
    if (input_ == no_wait_handle) input_ = reinterpret_cast<WaitHandle>(::GetStdHandle(STD_INPUT_HANDLE));
    DWORD mode = 0;
    // GetStdHandle can return null or INVALID_HANDLE_VALUE, and GetConsoleMode fails for a file or
    // a pipe, so redirected input leaves console_ false.
    console_ = input_ != 0 && input_ != reinterpret_cast<WaitHandle>(INVALID_HANDLE_VALUE) &&
               ::GetConsoleMode(as_handle(input_), &mode) != 0;
    if (console_) {
        original_mode_ = mode;
        // No line input, echo, processed input, mouse or terminal
        // sequences; window-size events. Without ENABLE_EXTENDED_FLAGS the
        // quick-edit and insert settings stay as they are.
        mode_set_ = ::SetConsoleMode(as_handle(input_), ENABLE_WINDOW_INPUT) != 0;
        if (mode_set_) {
            remember_console_input(as_handle(input_), original_mode_);
            machine_.add_exit_hook([this] { restore(); });
        }
        machine_.add_host_source(this);
    } else {
        machine_.set_key_input_ended(true);
    }
}

ConsoleInput::~ConsoleInput() {
    if (console_) machine_.remove_host_source(this);
    restore();
}

// Clearing mode_set_ makes a second call do nothing, so the destructor may follow the exit hook.
// It also does nothing when the mode was never changed.
void ConsoleInput::restore() {
    if (!mode_set_) return;
    ::SetConsoleMode(as_handle(input_), original_mode_);
    forget_console_input();
    mode_set_ = false;
}

WaitHandle ConsoleInput::wait_handle() const { return console_ ? input_ : no_wait_handle; }

// Queues a press and a release of C with character 0x03 and left Ctrl down, which on_ready() later
// reads like typed keys. bios_key_of() gives 0 for the release, so the pair yields one key word.
bool ConsoleInput::type_ctrl_c() {
    if (!console_) return false;
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
        records[i].EventType = KEY_EVENT;
        KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        key.bKeyDown = i == 0 ? TRUE : FALSE;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = 'C';
        key.wVirtualScanCode = 0x2E;
        key.uChar.UnicodeChar = 0x03;
        key.dwControlKeyState = LEFT_CTRL_PRESSED;
    }
    DWORD written = 0;
    return ::WriteConsoleInputW(as_handle(input_), records, 2, &written) && written == 2;
}

void ConsoleInput::deliver(std::uint16_t key) {
    // A full buffer drops the key, as the BIOS did.
    if (machine_.push_key(key) && key_observer_) key_observer_(key);
}

void ConsoleInput::on_ready(HostEvents /*ready*/) {
    // Every waiting record is read: the handle stays signalled until then.
    bool resized = false;
    for (;;) {
        DWORD waiting = 0;
        // The count is asked first because ReadConsoleInputW blocks on an empty queue.
        if (!::GetNumberOfConsoleInputEvents(as_handle(input_), &waiting) || waiting == 0) break;
        INPUT_RECORD records[64];
        DWORD count = 0;
        if (!::ReadConsoleInputW(as_handle(input_), records, static_cast<DWORD>(std::size(records)), &count) ||
            count == 0)
            break;
        for (DWORD i = 0; i < count; ++i) {
            const INPUT_RECORD& record = records[i];
            if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
                resized = true;
                continue;
            }
            if (record.EventType != KEY_EVENT) continue;
            const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
            const ConsoleKey key{.virtual_key = event.wVirtualKeyCode,
                                 .scan_code = event.wVirtualScanCode,
                                 .character = static_cast<char16_t>(event.uChar.UnicodeChar),
                                 .control_state = event.dwControlKeyState,
                                 .key_down = event.bKeyDown != FALSE};
            const std::uint16_t word = bios_key_of(key);
            if (word == 0) continue;
            // A held key comes as one record with its repeat count.
            for (WORD n = 0; n < (event.wRepeatCount == 0 ? 1 : event.wRepeatCount); ++n) deliver(word);
        }
    }
    // Called once after the loop, however many size records were read, so a burst of them causes
    // one repaint.
    if (resized && on_resize_) on_resize_();
}

}  // namespace pc::host
