// How DOS names reach the host's files. The host maps a DOS name to a host
// path (on a POSIX host drive C: its root, on Windows its own drives;
// existing files and folders found whatever their letter case, a new name
// used as written), tells the current directory and lists a folder; the
// DOS services open and change files by the paths it returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pc {

class FileNames {
public:
    virtual ~FileNames() = default;
    // The absolute host path a DOS name stands for.
    virtual std::string host_path(std::string_view dos_name) const = 0;
    // The host's current directory, absolute.
    virtual std::string current_directory() const = 0;
    // The names in a host folder in the host's order, without "." and
    // "..", empty when it cannot be read.
    virtual std::vector<std::string> folder_entries(const std::string& host_folder) const = 0;
};

}  // namespace pc
