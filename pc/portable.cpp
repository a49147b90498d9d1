// The Windows API side of pc/portable.h: replacing and naming files, and
// telling whether two paths are one file. Nothing here on other systems.
#include "pc/portable.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <direct.h>

#include <cctype>
#include <cerrno>

namespace pc::portable {

namespace {

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL: return ENOSPC;
    default: return ENOENT;
    }
}

bool identity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    // No access wanted, only the file's identity; folders need the backup flag.
    const HANDLE h = ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    return ok;
}

}  // namespace

int replace_file(const char* from, const char* to) {
    if (::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    errno = errno_of(::GetLastError());
    return -1;
}

int rename_new(const char* from, const char* to) {
    if (::MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) return 0;
    errno = errno_of(::GetLastError());
    return -1;
}

int change_directory(const char* path) {
    if (::_chdir(path) != 0) return -1;
    char cwd[MAX_PATH + 1];
    const DWORD n = ::GetCurrentDirectoryA(sizeof cwd, cwd);
    // A share (\\host\share) has no drive to remember it for.
    if (n >= 2 && n < sizeof cwd && cwd[1] == ':') {
        const char variable[] = {'=', static_cast<char>(std::toupper(static_cast<unsigned char>(cwd[0]))), ':', '\0'};
        ::SetEnvironmentVariableA(variable, cwd);
    }
    return 0;
}

bool same_file(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return identity(a, x) && identity(b, y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace pc::portable

#endif  // _WIN32
