// What the status line shows: the serial port and its host device, the
// program's mode, the file that takes the received data with its size in
// bytes, and the progress of an upload or replay. The program and the host
// update it; a terminal display shows it below the console or in the
// terminal's title. Setters that change nothing do not count as a change.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pc {

class StatusLine {
public:
    void set_port(int com_number, std::string device);
    void set_mode(std::string mode);
    // The file's name (code page 437, as the program names it) and size.
    void set_file(std::string name, long bytes);
    void set_file_size(long bytes);
    const std::string& file() const { return file_; }
    long file_bytes() const { return file_bytes_; }
    // "" when nothing is under way.
    void set_progress(std::string progress);

    // The whole line in code page 437; "" while nothing is known.
    std::string text() const;

    // Called after every change (the display schedules its refresh).
    void set_on_change(std::function<void()> on_change) { on_change_ = std::move(on_change); }

private:
    void changed();

    int com_number_ = 0;
    std::string device_;
    std::string mode_;
    std::string file_;
    long file_bytes_ = 0;
    std::string progress_;
    std::function<void()> on_change_;
};

}  // namespace pc
