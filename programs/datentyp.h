// Shared data types of the program: the fixed-width integers its modules use
// and the DOS services under their short name.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pc/dos.h"
#include "pc/messages.h"

typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;

namespace dos = pc::dos;

// printf-style argument checking for the program's formatting routines.
#define KX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// A text the program shows, in the language chosen (German by default);
// N_ marks one that is looked up later, where it is used.
#define _(szText) pc::translate(szText)
#define N_(szText) szText
