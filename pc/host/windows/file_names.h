// DOS names on Windows' file systems (the machine's FileNames), and the
// program's own name as DOS showed it. The drive letters are Windows' own:
// "C:\X" is C:\X, "D:" the current directory of drive D:, a name without a
// drive is on the current drive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/file_names.h"

namespace pc::host {

class WindowsFileNames final : public FileNames {
public:
    std::string host_path(std::string_view dos_name) const override;
    std::string current_directory() const override;
    std::vector<std::string> folder_entries(const std::string& host_folder) const override;
};

// The running program as DOS showed it: the full path of its executable
// file in DOS form, its extension (".exe") as it is. argv[0] serves only
// when Windows cannot name the executable.
std::string dos_program_name(const char* host_argv0);

}  // namespace pc::host
