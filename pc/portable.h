// The few POSIX calls the DOS services and the program's file tools use,
// given their nearest Windows equivalents for the mingw-w64 build. On
// other systems this header only brings the POSIX headers themselves.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32

#include <direct.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// Not inherited by child processes: Windows' form of close-on-exec.
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
// No controlling terminals, no links to refuse, and no opening that waits
// on a FIFO: these flags have nothing to do on Windows.
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
// No symbolic links as far as stat tells: every entry is what stat says.
#ifndef S_ISLNK
#define S_ISLNK(mode) 0
#endif

inline int lstat(const char* path, struct stat* st) { return ::stat(path, st); }

inline int mkdir(const char* path, int /*mode*/) { return ::_mkdir(path); }

inline int fsync(int fd) { return ::_commit(fd); }

// Windows keeps permissions in ACLs, which a new file inherits from its
// folder; there is no mode to copy.
inline int fchmod(int /*fd*/, int /*mode*/) { return 0; }

// An absolute path in memory the caller frees, as realpath(path, nullptr).
inline char* realpath(const char* path, char* resolved) {
    return resolved == nullptr ? ::_fullpath(nullptr, path, 0) : ::_fullpath(resolved, path, _MAX_PATH);
}

#ifndef localtime_r
inline std::tm* kx_localtime_r(const std::time_t* t, std::tm* out) {
    return ::localtime_s(out, t) == 0 ? out : nullptr;
}
#define localtime_r kx_localtime_r
#endif

// A new file made from a name ending in XXXXXX, opened for reading and
// writing in binary mode; the name is filled in.
inline int mkostemp(char* name_template, int flags) {
    const std::size_t length = std::strlen(name_template);
    if (length < 6) {
        errno = EINVAL;
        return -1;
    }
    const std::string original(name_template);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(name_template, original.c_str(), length + 1);
        if (::_mktemp_s(name_template, length + 1) != 0) return -1;
        const int fd = ::_open(name_template, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | flags, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Done through the Windows API in portable.cpp, so that <windows.h> and
// its names stay out of the code that includes this header.
namespace pc::portable {

// rename() that replaces an existing file, as POSIX rename does.
int replace_file(const char* from, const char* to);

// rename() that refuses a name already taken (EEXIST), as link() followed
// by unlink() does on POSIX: the taken file is never touched.
int rename_new(const char* from, const char* to);

// chdir() that also makes the directory its drive's own current one (the
// "=D:" variable a drive-relative name such as "D:x" is resolved by), as
// Microsoft's C runtime does; Wine's leaves the variable as it was.
int change_directory(const char* path);

// Whether two paths name one file: the volume and the file index, as
// stat's st_dev and st_ino would on POSIX (Windows' stat fills no inode).
bool same_file(const char* a, const char* b);

}  // namespace pc::portable

#endif  // _WIN32
