// Chunked reading of a regular file: one buffer, refilled from where the
// caller stands, so a record or line across two chunks is seen whole.
#include "pc/chunked_file.h"

#include <cerrno>
#include <cstring>

#include "pc/portable.h"
#include "pc/whole_file.h"

namespace pc {

ChunkedFile::ChunkedFile(std::size_t chunk) : buffer_(chunk > 0 ? chunk : 1) {}

ChunkedFile::~ChunkedFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ChunkedFile::open(const std::string& path, int& error) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = open_regular_file(path, error);
    if (fd_ < 0) return false;
    begin_ = end_ = 0;
    at_end_ = false;
    error_ = 0;
    return true;
}

std::size_t ChunkedFile::fill(std::size_t wanted) {
    if (wanted > buffer_.size()) wanted = buffer_.size();
    if (end_ - begin_ >= wanted || at_end_ || fd_ < 0) return end_ - begin_;
    // What is left moves to the front; the rest of the chunk is read behind it.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < wanted) {
        const auto n = ::read(fd_, buffer_.data() + end_, static_cast<unsigned>(buffer_.size() - end_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = errno;
            at_end_ = true;
            begin_ = end_ = 0;
            break;
        }
        if (n == 0) {
            at_end_ = true;
            break;
        }
        end_ += static_cast<std::size_t>(n);
    }
    return end_ - begin_;
}

bool ChunkedFile::next_line(std::string_view& line) {
    // The rest of a line longer than the chunk, passed over up to its end.
    for (std::size_t n; passing_over_ && (n = fill(1)) > 0;) {
        const void* end = std::memchr(data(), '\n', n);
        passing_over_ = end == nullptr;
        skip(end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - data()) + 1 : n);
    }
    passing_over_ = false;
    std::size_t length = 0;
    const char* feed = nullptr;
    // Looked for in what is there, then in a fuller chunk.
    for (std::size_t wanted = 1;; wanted = buffer_.size()) {
        length = fill(wanted);
        if (length == 0) return false;
        feed = static_cast<const char*>(std::memchr(data(), '\n', length));
        if (feed != nullptr || length >= buffer_.size() || at_end_) break;
    }
    const std::size_t size = feed != nullptr ? static_cast<std::size_t>(feed - data()) : length;
    line = std::string_view(data(), size);
    if (line.ends_with('\r')) line.remove_suffix(1);
    skip(feed != nullptr ? size + 1 : size);
    passing_over_ = feed == nullptr && !at_end_;
    return true;
}

}  // namespace pc
