// The console's original state in static storage.
#include "pc/host/windows/console_restore.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace pc::host {

namespace {

// The console keeps titles far shorter; a longer one is cut.
constexpr std::size_t title_capacity = 1024;

// Each saved item has its own mark, a non-null handle or title_kept. emergency_console_restore()
// takes the mark with an atomic exchange, so if two threads call it, one restores the item and the
// other skips it.
std::atomic<HANDLE> screen{nullptr};
wchar_t title[title_capacity + 1] = {};
std::atomic<bool> title_kept{false};
std::atomic<HANDLE> input{nullptr};
std::atomic<DWORD> input_mode{0};
std::atomic<bool> at_exit_registered{false};

void register_at_exit() {
    if (!at_exit_registered.exchange(true)) std::atexit([] { emergency_console_restore(); });
}

}  // namespace

void remember_console_screen(void* original_buffer) {
    if (original_buffer != nullptr) register_at_exit();
    screen = static_cast<HANDLE>(original_buffer);
}

void remember_console_title(std::wstring_view original_title) {
    register_at_exit();
    // The flag is down while the text changes, so a restore starting then skips the title. A title
    // of 1500 characters keeps its first 1024, with the terminator at index 1024.
    title_kept = false;
    const std::size_t n = original_title.size() < title_capacity ? original_title.size() : title_capacity;
    original_title.copy(title, n);
    title[n] = L'\0';
    title_kept = true;
}

void forget_console_title() { title_kept = false; }

void remember_console_input(void* handle, std::uint32_t original_mode) {
    register_at_exit();
    // The mode is stored before the handle, so a restore that sees the handle also finds its mode.
    input_mode = original_mode;
    input = static_cast<HANDLE>(handle);
}

void forget_console_input() { input = nullptr; }

void emergency_console_restore() {
    if (const HANDLE h = screen.exchange(nullptr); h != nullptr) ::SetConsoleActiveScreenBuffer(h);
    if (title_kept.exchange(false)) ::SetConsoleTitleW(title);
    if (const HANDLE h = input.exchange(nullptr); h != nullptr) ::SetConsoleMode(h, input_mode);
}

}  // namespace pc::host
