// The status line's fields and the one line made of them.
#include "pc/status_line.h"

#include <utility>

#include "pc/messages.h"

namespace pc {

namespace {

// A box-drawing bar between the fields (code page 437).
constexpr const char* field_gap = " \xB3 ";

}  // namespace

void StatusLine::changed() {
    // Runs inside the setter, after the new values are stored, so the callback can call text() and
    // see them.
    if (on_change_) on_change_();
}

void StatusLine::set_port(int com_number, std::string device) {
    if (com_number == com_number_ && device == device_) return;
    com_number_ = com_number;
    device_ = std::move(device);
    changed();
}

void StatusLine::set_mode(std::string mode) {
    if (mode == mode_) return;
    mode_ = std::move(mode);
    changed();
}

void StatusLine::set_file(std::string name, long bytes) {
    if (name == file_ && bytes == file_bytes_) return;
    file_ = std::move(name);
    file_bytes_ = bytes;
    changed();
}

void StatusLine::set_file_size(long bytes) {
    if (bytes == file_bytes_) return;
    file_bytes_ = bytes;
    changed();
}

void StatusLine::set_progress(std::string progress) {
    if (progress == progress_) return;
    progress_ = std::move(progress);
    changed();
}

std::string StatusLine::text() const {
    std::string line;
    const auto add = [&line](const std::string& field) {
        if (field.empty()) return;
        // The bar goes in only before a field that follows another, so skipped empty fields leave
        // no stray bars.
        if (!line.empty()) line += field_gap;
        line += field;
    };
    // Port 0 hides the device as well; port 2 without a device gives just "COM2".
    if (com_number_ != 0) add("COM" + std::to_string(com_number_) + (device_.empty() ? "" : " " + device_));
    add(mode_);
    // A size without a file name is not shown. The leading space is part of the key that
    // translate() looks up.
    if (!file_.empty()) add(file_ + " " + std::to_string(file_bytes_) + translate(" Bytes"));
    add(progress_);
    return line;
}

}  // namespace pc
