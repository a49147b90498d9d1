// Whole files by host path, for the command-line tools: read only when
// regular and not too large, written only under a name not taken yet.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pc {

// Opens the regular file at a host path for reading: a FIFO or device is
// neither waited on nor opened for long (pc::dos::ENOTREG), a directory
// gives EISDIR. The descriptor, or -1 with the errno value in error.
int open_regular_file(const std::string& path, int& error);

// Reads the regular file at a host path whole, at most limit bytes. A FIFO
// or device is neither waited on nor read (pc::dos::ENOTREG), a directory
// gives EISDIR, a longer file EFBIG; false with the errno value in error.
bool read_regular_file(const std::string& path, std::size_t limit, std::string& bytes, int& error);

// Writes bytes under a host path that must not exist yet: through a hidden
// temporary file in the same folder, given the name only when complete.
// EEXIST when the name is taken, and the taken entry is never touched. On a
// file system without hard links (FAT) the name is given by a rename that
// refuses a taken name, else by creating it exclusively and writing the
// bytes again.
bool write_new_file(const std::string& path, std::string_view bytes, int& error);
// Replaces the regular file at a host path with bytes: through a hidden
// temporary file in the same folder with the old file's permissions, given
// the name by a rename, so that a reader sees the old file or the new one,
// never a part. False with the errno value; the old file is then as it was.
bool replace_file(const std::string& path, std::string_view bytes, int& error);

// A new file written as it is made, named as write_new_file names it: the
// bytes go through a buffer into a hidden temporary file in the folder of
// the name it is to have, which is removed unless it got a name.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Starts the temporary file in the folder of path; false with the
    // errno value.
    bool begin(const std::string& path, int& error);
    // Appends bytes; a failure is kept for finish.
    void write(std::string_view bytes);
    // Writes out the rest and closes the file; false with the errno value
    // of the first failure.
    bool finish(int& error);
    // The finished file's temporary name, to read it back by.
    const std::string& temporary() const { return temporary_; }
    // Gives the finished file the name path; EEXIST when it is taken (the
    // file stays, for another name).
    bool name(const std::string& path, int& error);

private:
    void flush();
    std::string temporary_, buffer_;
    int fd_ = -1;
    int error_ = 0;
    bool named_ = false;
};

}  // namespace pc
