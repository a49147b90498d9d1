// Regular files read in chunks for the command-line tools: refused as
// read_regular_file refuses them (a FIFO or device is neither waited on nor
// read), and held no more than a chunk at a time, whatever their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

class ChunkedFile {
public:
    // The chunk is the most a caller can look at in one piece.
    explicit ChunkedFile(std::size_t chunk = 1u << 16);
    ~ChunkedFile();
    ChunkedFile(const ChunkedFile&) = delete;
    ChunkedFile& operator=(const ChunkedFile&) = delete;

    // Opens the regular file at a host path: a FIFO or device gives
    // pc::dos::ENOTREG, a directory EISDIR; false with the errno value.
    bool open(const std::string& path, int& error);

    // Makes the bytes from the current position on readable at data(): at
    // least wanted of them (at most the chunk), fewer only where the file
    // ends. Returns how many are readable; 0 at the end of the file or
    // after a read error (then error() is its errno value).
    std::size_t fill(std::size_t wanted);
    const char* data() const { return buffer_.data() + begin_; }
    // Moves the position on by n of the readable bytes.
    void skip(std::size_t n) { begin_ += n; }
    int error() const { return error_; }

    // The next line, without its line feed and a carriage return before it;
    // a line longer than the chunk is given by its first chunk's bytes, the
    // rest passed over. False at the end of the file or on a read error.
    bool next_line(std::string_view& line);

private:
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;  // the readable bytes in buffer_
    int fd_ = -1;
    bool at_end_ = false;
    bool passing_over_ = false;  // in a line longer than the chunk
    int error_ = 0;
};

}  // namespace pc
