// What it takes to give the console back from anywhere, also from the
// console-control handler's thread or at std::exit: the screen buffer that
// was active before the display's, the title before the status line's, and
// the input mode before the keyboard's. Kept in static storage, bounded.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc::host {

// Handles are HANDLE values; null forgets.
void remember_console_screen(void* original_buffer);
void remember_console_title(std::wstring_view original_title);
void forget_console_title();
void remember_console_input(void* input, std::uint32_t original_mode);
void forget_console_input();
// Gives back what is remembered (each at most once) and forgets it. The
// first remember_* also registers this with std::atexit.
void emergency_console_restore();

}  // namespace pc::host
