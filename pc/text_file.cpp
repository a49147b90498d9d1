// A stdio stream over a file descriptor that translates DOS line ends.
// The stream itself is unbuffered (so ftell is exact); the cookie buffers
// the raw bytes it reads. On Windows the C runtime's own text mode does
// the same translation (and also ends a file at Ctrl+Z, as DOS did); its
// stream is unbuffered too, since with a buffer ftell counts every line
// feed as CR LF, wrong for a line that ends in a bare line feed.
#include "pc/text_file.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

namespace pc::dos {

#ifdef _WIN32

std::FILE* text_file_stream(int fd, const char* stdio_mode) {
    ::_setmode(fd, _O_TEXT);
    std::FILE* f = ::_fdopen(fd, (std::string(stdio_mode) + "t").c_str());
    if (f == nullptr) {
        const int err = errno;
        ::_close(fd);
        errno = err;
        return nullptr;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

#else

namespace {

struct TextCookie {
    int fd = -1;
    off_t position = 0;  // logical position: file bytes consumed or written
    char raw[4096] = {};
    std::size_t raw_pos = 0;
    std::size_t raw_len = 0;
};

// Next raw byte without consuming it; -1 at the end of the file.
int peek_raw(TextCookie& c) {
    if (c.raw_pos == c.raw_len) {
        ssize_t n;
        do {
            n = ::read(c.fd, c.raw, sizeof c.raw);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return -1;
        c.raw_pos = 0;
        c.raw_len = static_cast<std::size_t>(n);
    }
    return static_cast<unsigned char>(c.raw[c.raw_pos]);
}

void drop_read_ahead(TextCookie& c) {
    if (c.raw_len != c.raw_pos) ::lseek(c.fd, c.position, SEEK_SET);
    c.raw_pos = c.raw_len = 0;
}

ssize_t text_read(void* cookie, char* buf, std::size_t size) {
    auto& c = *static_cast<TextCookie*>(cookie);
    std::size_t out = 0;
    while (out < size) {
        int b = peek_raw(c);
        if (b < 0) break;
        ++c.raw_pos;
        ++c.position;
        if (b == '\r' && peek_raw(c) == '\n') {
            ++c.raw_pos;
            ++c.position;
            b = '\n';
        }
        buf[out++] = static_cast<char>(b);
    }
    return static_cast<ssize_t>(out);
}

ssize_t text_write(void* cookie, const char* buf, std::size_t size) {
    auto& c = *static_cast<TextCookie*>(cookie);
    drop_read_ahead(c);
    std::string out;
    out.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
        if (buf[i] == '\n') out += '\r';
        out += buf[i];
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(c.fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done == 0 ? -1 : 0;
        }
        done += static_cast<std::size_t>(n);
    }
    c.position += static_cast<off_t>(done);
    return static_cast<ssize_t>(size);
}

int text_seek(void* cookie, off64_t* offset, int whence) {
    auto& c = *static_cast<TextCookie*>(cookie);
    off_t target;
    if (whence == SEEK_SET) {
        target = *offset;
    } else if (whence == SEEK_CUR) {
        target = c.position + *offset;
    } else {
        const off_t end = ::lseek(c.fd, 0, SEEK_END);
        if (end < 0) return -1;
        target = end + *offset;
    }
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    c.raw_pos = c.raw_len = 0;
    if (::lseek(c.fd, target, SEEK_SET) < 0) return -1;
    c.position = target;
    *offset = target;
    return 0;
}

int text_close(void* cookie) {
    auto* c = static_cast<TextCookie*>(cookie);
    const int rc = ::close(c->fd);
    delete c;
    return rc;
}

}  // namespace

std::FILE* text_file_stream(int fd, const char* stdio_mode) {
    auto* cookie = new TextCookie;
    cookie->fd = fd;
    if ((::fcntl(fd, F_GETFL) & O_APPEND) != 0) cookie->position = ::lseek(fd, 0, SEEK_END);
    const cookie_io_functions_t io{text_read, text_write, text_seek, text_close};
    std::FILE* f = ::fopencookie(cookie, stdio_mode, io);
    if (f == nullptr) {
        const int err = errno;
        text_close(cookie);
        errno = err;
        return nullptr;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

#endif  // _WIN32

}  // namespace pc::dos
