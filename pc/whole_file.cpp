// Whole files for the command-line tools: reading that never waits on a
// FIFO nor runs out of memory on a device, and writing that never
// overwrites, also where the file system has no hard links.
#include "pc/whole_file.h"

#include <cerrno>
#include <cstdio>

#include "pc/dos.h"
#include "pc/portable.h"

namespace pc {

namespace {

// The errno value for an entry that is there but no regular file.
int not_regular(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : dos::ENOTREG; }

#ifndef _WIN32
// Gives the complete temporary file the name, never over an entry that
// has it: 0 or the errno value. temporary_gone tells that the temporary
// file now has the name only.
int give_name(const std::string& temporary, const std::string& path, std::string_view bytes, bool& temporary_gone) {
#ifdef RENAME_NOREPLACE
    // One step, and nothing left behind should the process end then. FUSE
    // file systems (fusefat among them) may not take the flag: EINVAL.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        temporary_gone = true;
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
#endif
    if (::link(temporary.c_str(), path.c_str()) == 0) return 0;
    // FAT has no second names for a file (EPERM).
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    // The name created new, so a taken one is refused all the same, and the
    // bytes written again; a failure removes what was begun.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    bool ok = dos::write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) >= 0 && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return 0;
    ::unlink(path.c_str());
    return error;
}
#endif

}  // namespace

bool read_regular_file(const std::string& path, std::size_t limit, std::string& bytes, int& error) {
    bytes.clear();
    // Looked at before it is opened: opening some devices already acts.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = not_regular(st);
        return false;
    }
#ifdef _WIN32
    constexpr int kBinary = O_BINARY;
#else
    constexpr int kBinary = 0;
#endif
    // Not waiting should a FIFO have taken the name meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | kBinary);
    if (fd < 0) {
        error = errno;
        return false;
    }
    error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = not_regular(st);
    } else if (static_cast<unsigned long long>(st.st_size) > limit) {
        error = EFBIG;
    }
    // A file that grows meanwhile is read no further than one byte past the
    // limit.
    char chunk[65536];
    while (error == 0) {
        const std::size_t left = limit - bytes.size();
        const std::size_t wanted = left < sizeof chunk ? left + 1 : sizeof chunk;
        const auto n = ::read(fd, chunk, static_cast<unsigned>(wanted));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
        } else if (n == 0) {
            break;
        } else {
            bytes.append(chunk, static_cast<std::size_t>(n));
            if (bytes.size() > limit) error = EFBIG;
        }
    }
    ::close(fd);
    if (error != 0) bytes.clear();
    return error == 0;
}

bool write_new_file(const std::string& path, std::string_view bytes, int& error) {
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\:");
#else
    const auto slash = path.find_last_of('/');
#endif
    std::string temporary = path.substr(0, slash + 1) + ".kxmodul-new.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    bool ok = dos::write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) >= 0 && ::fsync(fd) == 0;
    error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    bool temporary_gone = false;
#ifdef _WIN32
    if (ok && portable::rename_new(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    temporary_gone = ok;
#else
    if (ok) {
        error = give_name(temporary, path, bytes, temporary_gone);
        ok = error == 0;
    }
#endif
    if (!temporary_gone) ::unlink(temporary.c_str());
    return ok;
}

bool replace_file(const std::string& path, std::string_view bytes, int& error) {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(old.st_mode)) {
        error = not_regular(old);
        return false;
    }
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\:");
#else
    const auto slash = path.find_last_of('/');
#endif
    std::string temporary = path.substr(0, slash + 1) + ".kxmodul-new.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool ok = ::fchmod(fd, old.st_mode & 07777) == 0 &&
              dos::write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) >= 0 && ::fsync(fd) == 0;
    error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
#ifdef _WIN32
    if (ok && portable::replace_file(temporary.c_str(), path.c_str()) != 0) {
#else
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
#endif
        ok = false;
        error = errno;
    }
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace pc
