// DOS names on the host file system (the machine's FileNames), and the
// program's own name as DOS showed it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/file_names.h"

namespace pc::host {

class HostFileNames final : public FileNames {
public:
    std::string host_path(std::string_view dos_name) const override;
    std::string current_directory() const override;
    std::vector<std::string> folder_entries(const std::string& host_folder) const override;
};

// argv[0] as DOS showed it: full DOS path, ".EXE" added when the host name
// has no extension.
std::string dos_program_name(const char* host_argv0);

}  // namespace pc::host
