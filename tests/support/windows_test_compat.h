// For the Windows build of the unit tests (included into each by the build):
// the few POSIX calls the tests use for their scratch folders and their
// environment, given through Windows' C runtime.
#pragma once

#ifdef _WIN32

#include <direct.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
    return ::_putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable in Windows' C runtime.
inline int unsetenv(const char* name) { return ::_putenv_s(name, "") == 0 ? 0 : -1; }

// A new folder made from a name ending in XXXXXX; the name is filled in.
inline char* mkdtemp(char* name_template) {
    const std::size_t length = std::strlen(name_template);
    char* original = static_cast<char*>(std::malloc(length + 1));
    if (original == nullptr) return nullptr;
    std::memcpy(original, name_template, length + 1);
    char* made = nullptr;
    for (int attempt = 0; attempt < 100 && made == nullptr; ++attempt) {
        std::memcpy(name_template, original, length + 1);
        if (::_mktemp_s(name_template, length + 1) != 0) break;
        if (::_mkdir(name_template) == 0)
            made = name_template;
        else if (errno != EEXIST)
            break;
    }
    std::free(original);
    return made;
}

#endif  // _WIN32
