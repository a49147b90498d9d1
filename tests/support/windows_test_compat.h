// For the Windows build of the unit tests (included into each by the build):
// the few POSIX calls the tests use for their scratch folders and their
// environment, given through Windows' C runtime.
#pragma once

#ifdef _WIN32

#include <direct.h>
#include <io.h>
#include <process.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
    return ::_putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable in Windows' C runtime.
inline int unsetenv(const char* name) { return ::_putenv_s(name, "") == 0 ? 0 : -1; }

// A new folder made from a name ending in XXXXXX; the name is filled in.
// The C runtime's _mktemp_s has only 26 names for a process id, and Wine
// gives the same ids again: the letters come from the process id, the time
// and a count, tried until a name is free.
inline char* mkdtemp(char* name_template) {
    const std::size_t length = std::strlen(name_template);
    if (length < 6 || std::strcmp(name_template + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    static unsigned long long count = 0;
    const unsigned long long now =
        static_cast<unsigned long long>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    unsigned long long state = now ^ (static_cast<unsigned long long>(::_getpid()) << 32) ^ ++count;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        unsigned long long letters = state >> 16;
        for (std::size_t i = length - 6; i < length; ++i) {
            name_template[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[letters % 36];
            letters /= 36;
        }
        if (::_mkdir(name_template) == 0) return name_template;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

#endif  // _WIN32
