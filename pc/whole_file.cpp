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

// The bytes NewFile gathers before it writes them out.
constexpr std::size_t kBuffer = 1u << 16;

// The errno value for an entry that is there but no regular file.
int not_regular(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : dos::ENOTREG; }

#ifndef _WIN32
// Gives the complete temporary file the name, never over an entry that
// has it: 0 or the errno value. temporary_gone tells that the temporary
// file now has the name only.
int give_name(const std::string& temporary, const std::string& path, bool& temporary_gone) {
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
    // bytes copied into it; a failure removes what was begun.
    const int from = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return errno;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        ::close(from);
        return error;
    }
    bool ok = true;
    char chunk[65536];
    for (;;) {
        const auto n = ::read(from, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (dos::write(fd, chunk, static_cast<unsigned>(n)) < 0) {
            ok = false;
            break;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    int error = errno;
    ::close(from);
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

int open_regular_file(const std::string& path, int& error) {
    // Looked at before it is opened: opening some devices already acts.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = not_regular(st);
        return -1;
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
        return -1;
    }
    error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : not_regular(st);
    if (error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool read_regular_file(const std::string& path, std::size_t limit, std::string& bytes, int& error) {
    bytes.clear();
    const int fd = open_regular_file(path, error);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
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
    NewFile file;
    if (!file.begin(path, error)) return false;
    file.write(bytes);
    return file.finish(error) && file.name(path, error);
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty() && !named_) ::unlink(temporary_.c_str());
}

bool NewFile::begin(const std::string& path, int& error) {
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\:");
#else
    const auto slash = path.find_last_of('/');
#endif
    std::string temporary = path.substr(0, slash + 1) + ".kxmodul-new.XXXXXX";
    fd_ = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = errno;
        return false;
    }
    temporary_ = std::move(temporary);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    buffer_.reserve(kBuffer);
    return true;
}

void NewFile::flush() {
    if (error_ == 0 && !buffer_.empty() && dos::write(fd_, buffer_.data(), static_cast<unsigned>(buffer_.size())) < 0)
        error_ = errno != 0 ? errno : EIO;
    buffer_.clear();
}

void NewFile::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBuffer) flush();
    if (bytes.size() >= kBuffer) {
        if (error_ == 0 && dos::write(fd_, bytes.data(), static_cast<unsigned>(bytes.size())) < 0)
            error_ = errno != 0 ? errno : EIO;
        return;
    }
    buffer_.append(bytes);
}

bool NewFile::finish(int& error) {
    if (fd_ < 0) {
        error = error_ != 0 ? error_ : EBADF;
        return false;
    }
    flush();
    if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    error = error_;
    return error_ == 0;
}

bool NewFile::name(const std::string& path, int& error) {
#ifdef _WIN32
    if (portable::rename_new(temporary_.c_str(), path.c_str()) != 0) {
        error = errno;
        return false;
    }
    named_ = true;
    return true;
#else
    bool temporary_gone = false;
    error = give_name(temporary_, path, temporary_gone);
    if (error != 0) return false;
    // The file got a second name: the temporary one goes.
    if (!temporary_gone) ::unlink(temporary_.c_str());
    named_ = true;
    return true;
#endif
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
