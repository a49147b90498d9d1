// DOS services: files, directory search, drives, environment, date, delay
// and exit. A DOS file is a host file descriptor (POSIX calls); names reach
// host paths, and folders are listed, through the machine's FileNames.
#include "pc/dos.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "pc/machine.h"
#include "pc/portable.h"
#include "pc/text_file.h"

namespace pc::dos {

namespace {

bool parse_mode(const char* mode, int& flags, bool& text, std::string& stdio_mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
    const bool plus = std::strchr(mode, '+') != nullptr;
    text = std::strchr(mode, 't') != nullptr;
    switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    default: flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    }
    if (mode[0] == 'w' && std::strchr(mode, 'x') != nullptr) flags |= O_EXCL | O_NOFOLLOW;
    stdio_mode = std::string(1, mode[0]) + (plus ? "+" : "");
    return true;
}

// A name and a mode fit to open: false with errno set otherwise.
bool check_request(const char* dos_name, const char* mode, int& flags, bool& text, std::string& stdio_mode) {
    if (dos_name == nullptr || dos_name[0] == '\0') {
        errno = ENOENT;
        return false;
    }
    if (!parse_mode(mode, flags, text, stdio_mode)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// errno for an entry that is there but is no regular file.
int not_regular_error(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : ENOTREG; }

// open(2) of a regular file only: a FIFO or device is neither waited on nor
// opened (opening some devices already acts), a directory is refused.
int open_regular(const std::string& path, int flags) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && (flags & O_EXCL) == 0) {
        errno = not_regular_error(st);
        return -1;
    }
#ifdef _WIN32
    flags |= O_BINARY;  // a text stream translates line ends itself
#endif
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) ? errno : not_regular_error(st);
        ::close(fd);
        errno = err;
        return -1;
    }
#ifndef _WIN32
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
    return fd;
}

// A stdio stream over fd in the mode's kind; closes fd when that fails.
std::FILE* stream_over(int fd, bool text, const std::string& stdio_mode) {
    if (text) return text_file_stream(fd, stdio_mode.c_str());
    std::FILE* f = ::fdopen(fd, stdio_mode.c_str());
    if (f == nullptr) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

// New versions being written: the temporary file and the file it replaces.
struct Replacement {
    std::string temporary;
    std::string target;
};
std::map<std::FILE*, Replacement> replacements;

// What separates folders in a host path: Windows takes the backslash as
// well as the slash.
#ifdef _WIN32
constexpr const char* kHostSeparators = "\\/";
constexpr char kHostSeparator = '\\';
#else
constexpr const char* kHostSeparators = "/";
constexpr char kHostSeparator = '/';
#endif

// An entry of a host folder by its path.
std::string host_child(const std::string& folder, const std::string& entry) {
    const bool ends_in_separator = !folder.empty() && std::strchr(kHostSeparators, folder.back()) != nullptr;
    return ends_in_separator ? folder + entry : folder + kHostSeparator + entry;
}

int change_directory(const std::string& path) {
#ifdef _WIN32
    return portable::change_directory(path.c_str());
#else
    return ::chdir(path.c_str());
#endif
}

// The host path of a drive's current directory ("D:"), empty for a drive
// number out of range.
std::string drive_folder(int drive) {
    if (drive < 0 || drive >= 26) return {};
    const char name[] = {static_cast<char>('A' + drive), ':', '\0'};
    return host_path(name);
}

// DOS wildcard match, letter case ignored.
bool wildcard_match(const char* pattern, const char* name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') {
        for (const char* n = name;; ++n) {
            if (wildcard_match(pattern + 1, n)) return true;
            if (*n == '\0') return false;
        }
    }
    if (*name == '\0') return false;
    if (*pattern != '?' &&
        std::toupper(static_cast<unsigned char>(*pattern)) != std::toupper(static_cast<unsigned char>(*name)))
        return false;
    return wildcard_match(pattern + 1, name + 1);
}

void fill_record(ffblk* rec, const char* name, const struct stat& st, std::uint8_t attrib) {
    std::memset(rec, 0, sizeof *rec);
    rec->ff_attrib = attrib;
    std::tm tm{};
    const std::time_t mtime = st.st_mtime;
    ::localtime_r(&mtime, &tm);
    rec->ff_ftime = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    const int year = tm.tm_year + 1900 < 1980 ? 0 : tm.tm_year + 1900 - 1980;
    rec->ff_fdate = static_cast<std::uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    const auto size = static_cast<std::uint64_t>(st.st_size);  // off_t is 32 bits wide on Windows
    rec->ff_fsize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    const std::size_t length = std::min(std::strlen(name), sizeof rec->ff_name - 1);
    std::memcpy(rec->ff_name, name, length);
}

}  // namespace

std::FILE* fopen(const char* dos_name, const char* mode) {
    int flags = 0;
    bool text = false;
    std::string stdio_mode;
    if (!check_request(dos_name, mode, flags, text, stdio_mode)) return nullptr;
    const int fd = open_regular(host_path(dos_name), flags);
    if (fd < 0) return nullptr;
    std::FILE* f = stream_over(fd, text, stdio_mode);
    if (f != nullptr) machine().open_files().insert(f);
    return f;
}

int fclose(std::FILE* file) {
    machine().open_files().erase(file);
    return std::fclose(file);
}

int fcloseall() {
    auto files = std::move(machine().open_files());
    machine().open_files().clear();
    for (std::FILE* f : files) {
        // A new version not put in place is not the file: it goes.
        if (replacements.count(f) != 0) {
            discard_replacement(f);
        } else {
            std::fclose(f);
        }
    }
    return static_cast<int>(files.size());
}

const char* strerror(int error) { return error == ENOTREG ? "Not a regular file" : std::strerror(error); }

std::FILE* open_replacement(const char* dos_name, const char* mode) {
    int flags = 0;
    bool text = false;
    std::string stdio_mode;
    if (!check_request(dos_name, mode, flags, text, stdio_mode)) return nullptr;
    if (mode[0] != 'w') {
        errno = EINVAL;
        return nullptr;
    }
    std::string target = host_path(dos_name);
    mode_t permissions = 0;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* real = ::realpath(target.c_str(), nullptr);
            const bool resolved = real != nullptr && ::stat(real, &st) == 0;
            if (resolved) target = real;
            std::free(real);
            if (!resolved) {
                errno = ENOTREG;  // a link that leads nowhere
                return nullptr;
            }
        }
        if (!S_ISREG(st.st_mode)) {
            errno = not_regular_error(st);
            return nullptr;
        }
        permissions = st.st_mode & 07777;
    } else if (errno == ENOENT) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        permissions = 0666 & ~mask;
    } else {
        return nullptr;
    }
    const auto slash = target.find_last_of(kHostSeparators);
    std::string temporary = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    ::fchmod(fd, permissions);
    std::FILE* f = stream_over(fd, text, stdio_mode);
    if (f == nullptr) {
        const int err = errno;
        ::unlink(temporary.c_str());
        errno = err;
        return nullptr;
    }
    machine().open_files().insert(f);
    replacements[f] = {std::move(temporary), std::move(target)};
    return f;
}

int commit_replacement(std::FILE* file) {
    const auto found = replacements.find(file);
    if (found == replacements.end()) {
        errno = EINVAL;
        return -1;
    }
    const Replacement r = found->second;
    replacements.erase(found);
    machine().open_files().erase(file);
    bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
    int err = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // On the disk before it takes the old file's place (any descriptor of
    // the file serves; a text stream has none to offer). Windows flushes a
    // file only through a handle that may write it.
    if (ok) {
#ifdef _WIN32
        const int fd = ::open(r.temporary.c_str(), O_WRONLY | O_BINARY | O_CLOEXEC);
#else
        const int fd = ::open(r.temporary.c_str(), O_RDONLY | O_CLOEXEC);
#endif
        if (fd < 0 || ::fsync(fd) != 0) {
            ok = false;
            err = errno;
        }
        if (fd >= 0) ::close(fd);
    }
#ifdef _WIN32
    if (ok && portable::replace_file(r.temporary.c_str(), r.target.c_str()) != 0) {
#else
    if (ok && ::rename(r.temporary.c_str(), r.target.c_str()) != 0) {
#endif
        ok = false;
        err = errno;
    }
    if (ok) return 0;
    ::unlink(r.temporary.c_str());
    errno = err;
    return -1;
}

void discard_replacement(std::FILE* file) {
    const auto found = replacements.find(file);
    if (found == replacements.end()) return;
    const std::string temporary = found->second.temporary;
    replacements.erase(found);
    machine().open_files().erase(file);
    std::fclose(file);
    ::unlink(temporary.c_str());
}

bool same_file(const char* dos_name_a, const char* dos_name_b) {
#ifdef _WIN32
    return portable::same_file(host_path(dos_name_a).c_str(), host_path(dos_name_b).c_str());
#else
    struct stat a {};
    struct stat b {};
    return ::stat(host_path(dos_name_a).c_str(), &a) == 0 && ::stat(host_path(dos_name_b).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

int write(int handle, const void* data, unsigned length) {
    const auto* bytes = static_cast<const char*>(data);
    unsigned done = 0;
    while (done < length) {
        const ssize_t n = ::write(handle, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<unsigned>(n);
    }
    return static_cast<int>(done);
}

long lseek(int handle, long offset, int whence) { return static_cast<long>(::lseek(handle, offset, whence)); }

int chsize(int handle, long size) { return ::ftruncate(handle, size) == 0 ? 0 : -1; }

bool unlinked(int handle) {
    struct stat st {};
    return ::fstat(handle, &st) == 0 && st.st_nlink == 0;
}

int remove(const char* dos_name) { return ::unlink(host_path(dos_name).c_str()) == 0 ? 0 : -1; }

int mkdir(const char* dos_name) { return ::mkdir(host_path(dos_name).c_str(), 0777) == 0 ? 0 : -1; }

int chdir(const char* dos_name) {
    if (dos_name == nullptr || dos_name[0] == '\0') return -1;
    return change_directory(host_path(dos_name)) == 0 ? 0 : -1;
}

int findfirst(const char* dos_pattern, ffblk* record, int attrib) {
    if (dos_pattern == nullptr || dos_pattern[0] == '\0') return -1;
    std::string pattern = dos_pattern;
    const auto sep = pattern.find_last_of("\\/:");
    std::string dir = sep == std::string::npos ? "" : pattern.substr(0, sep + 1);
    const std::string name = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
    if (name.empty()) return -1;
    const std::string host_dir = host_path(dir.empty() ? "." : dir.c_str());

    int result = -1;
    for (const std::string& entry : machine().file_names().folder_entries(host_dir)) {
        if (!wildcard_match(name.c_str(), entry.c_str())) continue;
        struct stat st {};
        const std::string full = host_child(host_dir, entry);
        // A link that leads nowhere is an entry all the same (a name taken),
        // shown as one of the special kinds.
        if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
        std::uint8_t attr = 0;
        if (S_ISDIR(st.st_mode)) {
            attr |= FA_DIREC;
        } else if (!S_ISREG(st.st_mode)) {
            attr |= FA_SYSTEM;  // devices, sockets, pipes
        } else {
            attr |= FA_ARCH;
        }
        if (entry[0] == '.') attr |= FA_HIDDEN;
        if (::access(full.c_str(), W_OK) != 0) attr |= FA_RDONLY;
        // Ordinary files always match; the special kinds only when asked for.
        if ((attr & (FA_DIREC | FA_HIDDEN | FA_SYSTEM) & ~attrib) != 0) continue;
        fill_record(record, entry.c_str(), st, attr);
        result = 0;
        break;
    }
    if (result != 0) errno = ENOENT;
    return result;
}

int getdisk() {
    // The drive of the current directory: always C: on a POSIX host.
    const std::string dos = dos_path(machine().file_names().current_directory());
    return dos.size() >= 2 && dos[1] == ':' && std::isupper(static_cast<unsigned char>(dos[0])) ? dos[0] - 'A' : 2;
}

void setdisk(int drive) {
    // The drive's own current directory becomes the current one. A drive
    // the host does not have (any but C: on a POSIX host) changes nothing,
    // as DOS did for a drive that is not there.
    if (drive == getdisk()) return;
    const std::string folder = drive_folder(drive);
    if (!folder.empty()) change_directory(folder);
}

int getcurdir(int drive, char* directory, std::size_t size) {
    std::string dos;
    if (drive == 0) {
        dos = dos_path(machine().file_names().current_directory());
    } else {
        const std::string folder = drive_folder(drive - 1);
        struct stat st {};
        if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
        dos = dos_path(folder);
        // A name on a drive the host lacks maps elsewhere (POSIX: onto C:).
        if (dos.size() < 3 || dos[0] != 'A' + drive - 1 || dos[1] != ':') return -1;
    }
    dos = dos.size() >= 3 && dos[1] == ':' ? dos.substr(3) : std::string();  // without "C:\"
    if (dos.size() + 1 > size) return -1;
    std::memcpy(directory, dos.c_str(), dos.size() + 1);
    return 0;
}

char* getcwd(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return nullptr;
    const std::string dos = dos_path(machine().file_names().current_directory());
    if (dos.size() + 1 > static_cast<std::size_t>(size)) {
        errno = ERANGE;
        return nullptr;
    }
    std::memcpy(buffer, dos.c_str(), dos.size() + 1);
    return buffer;
}

int stricmp(const char* a, const char* b) { return ::strcasecmp(a, b); }

int strnicmp(const char* a, const char* b, std::size_t n) { return ::strncasecmp(a, b, n); }

const char* getenv(const char* name) { return std::getenv(name); }

void getdate(date* today) {
    const std::time_t now = machine().clock().wall_time();
    std::tm tm{};
    ::localtime_r(&now, &tm);
    today->da_year = tm.tm_year + 1900;
    today->da_mon = static_cast<char>(tm.tm_mon + 1);
    today->da_day = static_cast<char>(tm.tm_mday);
}

void delay(unsigned delay_ms) { machine().delay(delay_ms); }

void sound(unsigned frequency_hz) { machine().speaker().sound(machine().now_us(), frequency_hz); }

void nosound() { machine().speaker().nosound(machine().now_us()); }

void exit(int code) { machine().exit(code); }

std::string host_path(const char* dos_name) {
    return machine().file_names().host_path(dos_name != nullptr ? dos_name : "");
}

std::string dos_path(const std::string& host_absolute_path) {
    // A Windows path names its own drive (D:\x) or share (\\host\x) and
    // keeps it; a POSIX path ("/x", never of those forms) is on drive C:,
    // whose root is the host's root.
    const std::string& p = host_absolute_path;
    const bool drive = p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
    const bool share = p.size() >= 2 && p[0] == '\\' && p[1] == '\\';
    std::string out = drive || share ? "" : "C:";
    for (const char c : p) out += (c == '/') ? '\\' : c;
    if (drive) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    if (out.size() == 2 && out[1] == ':') out += '\\';
    return out;
}

}  // namespace pc::dos
