// Whether a translation can stand in for its German text as a printf
// format: the callers pass the arguments the German text's directives
// take, so the translation's must take the same ones, in the same order.
#pragma once

#include <string_view>

namespace pc {

// Digits a translation's field width or precision may have. The texts go
// through vsnprintf into buffers of a few hundred bytes; glibc pads a
// "%999999999d" byte by byte all the same, for seconds.
inline constexpr int max_field_digits = 3;

// True when both texts are formats whose directives match one by one: the
// same conversion (%i counts as %d), the same length modifier (%lu is no
// %u), '*' for the width and the precision where the German text has one.
// Flags and numeric width and precision may differ (an English column may
// be wider), up to max_field_digits digits. "%%" takes no argument and may
// be added or left out. False for any directive printf does not read as
// one of d i o u x X e E f F g G a A c s p with C's flags and modifiers:
// %n (it writes to memory), positional arguments (%1$s), glibc's %m, a
// '%' at the end.
bool same_printf_directives(std::string_view german, std::string_view translation);

}  // namespace pc
