// DOS names on Windows' file systems: drive letters are the real drives,
// backslash and slash separate, "." and ".." are resolved here (never above
// a drive's root), existing files and folders are found whatever their
// letter case and named as they are stored, a new name is used as written.
// Names are bytes passed through as they are: Windows reads them in its
// ANSI code page, as the C runtime's file calls of the DOS services do.
#include "pc/host/windows/file_names.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "pc/dos.h"

namespace pc::host {

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

bool drive_letter(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

// A Windows call that fills a buffer and returns the length it needed when
// the buffer was too small (or 0 on failure).
template <typename Call>
std::string grown(Call call) {
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(n + 1);
    }
}

std::string full_path(const std::string& name) {
    return grown([&](char* buffer, DWORD size) { return ::GetFullPathNameA(name.c_str(), size, buffer, nullptr); });
}

// The current directory in the ANSI code page. Asked for in UTF-16, as the
// ANSI call refuses a directory longer than MAX_PATH.
std::string windows_cwd() {
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
        if (n == 0) return "C:\\";
        if (n < wide.size()) {
            wide.resize(n);
            break;
        }
        wide.resize(n);
    }
    const int size =
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string cwd(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), cwd.data(), size, nullptr, nullptr);
    return cwd.empty() ? "C:\\" : cwd;
}

// The root of an absolute path: "D:\" or the share "\\host\share\".
std::string root_of(const std::string& path) {
    if (drive_letter(path)) {
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))) + ":\\";
    }
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
        // \\host\share: the first two names after the leading separators.
        std::size_t at = 2;
        std::string root = "\\\\";
        for (int name = 0; name < 2; ++name) {
            const std::size_t end = path.find_first_of("\\/", at);
            root += path.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\\";
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return root;
    }
    return "C:\\";
}

// The names of a path after its root.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (separator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The stored name of entry in folder (the file system itself ignores
// letter case), or entry as written when there is none.
std::string stored_name(const std::string& folder, const std::string& entry) {
    // Wildcards would match other names.
    if (entry.find_first_of("*?") != std::string::npos) return entry;
    WIN32_FIND_DATAA found{};
    const HANDLE h = ::FindFirstFileA((folder + entry).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return entry;
    ::FindClose(h);
    return found.cFileName;
}

}  // namespace

std::string WindowsFileNames::host_path(std::string_view dos_name) const {
    std::string base;  // the absolute folder the name starts from
    std::string_view rest = dos_name;
    if (drive_letter(dos_name)) {
        rest.remove_prefix(2);
        const std::string drive{static_cast<char>(std::toupper(static_cast<unsigned char>(dos_name[0]))), ':'};
        // "D:x" is x in the current directory of drive D:, which Windows
        // keeps for each drive.
        base = !rest.empty() && separator(rest[0]) ? drive + "\\" : full_path(drive);
        if (base.empty()) base = drive + "\\";
    } else {
        const std::string cwd = windows_cwd();
        base = !rest.empty() && separator(rest[0]) ? root_of(cwd) : cwd;
    }

    const std::string root = root_of(base);
    std::vector<std::string> parts = components(std::string_view(base).substr(std::min(root.size(), base.size())));
    std::string path = root;
    for (const auto& p : parts) path += p + "\\";
    for (const auto& p : components(rest)) {
        if (p == ".") continue;
        if (p == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(stored_name(path, p));
        }
        path = root;
        for (const auto& q : parts) path += q + "\\";
    }
    // Without the separator a folder's path ends in, the root's aside.
    if (path.size() > root.size()) path.pop_back();
    return path;
}

std::string WindowsFileNames::current_directory() const { return windows_cwd(); }

std::vector<std::string> WindowsFileNames::folder_entries(const std::string& host_folder) const {
    std::vector<std::string> names;
    if (host_folder.empty()) return names;
    const std::string pattern = host_folder + (separator(host_folder.back()) ? "*" : "\\*");
    WIN32_FIND_DATAA found{};
    const HANDLE h = ::FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
            names.emplace_back(found.cFileName);
        }
    } while (::FindNextFileA(h, &found) != 0);
    ::FindClose(h);
    return names;
}

std::string dos_program_name(const char* host_argv0) {
    std::string module = grown([](char* buffer, DWORD size) -> DWORD {
        // A name cut to the buffer comes back with the buffer's length.
        const DWORD n = ::GetModuleFileNameA(nullptr, buffer, size);
        return n == size ? size + size : n;
    });
    if (module.rfind("\\\\?\\", 0) == 0 && drive_letter(std::string_view(module).substr(4))) module.erase(0, 4);
    if (module.empty()) {
        module = full_path(host_argv0 != nullptr && host_argv0[0] != '\0' ? host_argv0 : "kxmodul");
        const auto last = module.find_last_of("\\/");
        if (module.find('.', last == std::string::npos ? 0 : last) == std::string::npos) module += ".EXE";
    }
    return dos::dos_path(module);
}

}  // namespace pc::host
