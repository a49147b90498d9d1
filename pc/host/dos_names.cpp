// DOS names on the host file system: drive C: is the host root, backslash
// and slash separate, existing files and folders are found whatever their
// letter case, and a new name is used as written.
#include "pc/host/dos_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/dos.h"

namespace pc::host {

namespace {

bool equal_nocase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// lstat does not follow links, so a symbolic link whose target is gone still counts as an existing
// name.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string host_cwd() {
    std::vector<char> buf(256);
    // ERANGE means the buffer is too short, so it doubles until the path fits; other errors fall
    // back to the root.
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

// The entry of dir whose name equals component ignoring case, or the
// component as written when there is none.
std::string find_entry(const std::string& dir, const std::string& component) {
    const std::string exact = (dir == "/" ? "" : dir) + "/" + component;
    // The exact spelling wins over a case-blind match, which matters when a folder holds both
    // "Data" and "DATA", and it saves reading the folder.
    if (exists(exact)) return component;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return component;
    std::string found = component;
    while (const dirent* e = ::readdir(d)) {
        if (equal_nocase(component, e->d_name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace

// The result need not exist, so names of files still to be created work too. An empty name or a
// bare "C:" gives the current folder.
std::string HostFileNames::host_path(std::string_view dos_name) const {
    std::string name(dos_name);
    std::string base;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        if (std::toupper(static_cast<unsigned char>(name[0])) != 'C') {
            // Only drive C: exists; other drives name nothing on the host.
            return "/nonexistent-dos-drive-" +
                   std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])))) + "/" +
                   name.substr(2);
        }
        name.erase(0, 2);
    }
    // Tested after the drive is cut off: "C:\X" starts at the root, while "C:X" is relative to the
    // host's current folder.
    const bool absolute = !name.empty() && (name[0] == '\\' || name[0] == '/');
    base = absolute ? "/" : host_cwd();

    std::vector<std::string> parts;
    std::string part;
    for (const char c : name) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);

    std::string path = base;
    for (const auto& p : parts) {
        if (p == ".") continue;
        // Resolved on the text alone: "/a/b" becomes "/a", "/a" becomes "/", and the root stays
        // the root.
        if (p == "..") {
            const auto slash = path.find_last_of('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
            continue;
        }
        // Looked up in the folder resolved so far, so case is corrected level by level: with
        // /home/Ann on the host, "\HOME\ANN" gives "/home/Ann". Below a folder that does not
        // exist, the parts stay as written.
        const std::string entry = find_entry(path, p);
        path = (path == "/" ? "" : path) + "/" + entry;
    }
    return path;
}

std::string HostFileNames::current_directory() const { return host_cwd(); }

std::vector<std::string> HostFileNames::folder_entries(const std::string& host_folder) const {
    std::vector<std::string> names;
    DIR* d = ::opendir(host_folder.c_str());
    // A folder that cannot be opened looks the same to the caller as an empty one.
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

std::string dos_program_name(const char* host_argv0) {
    std::string arg = host_argv0 != nullptr ? host_argv0 : "";
    std::string full;
    // A slash makes the argument a path; a bare name is searched for along PATH, as a shell does.
    if (arg.find('/') != std::string::npos) {
        full = arg[0] == '/' ? arg : host_cwd() + "/" + arg;
    } else if (const char* path_env = std::getenv("PATH")) {
        std::string paths = path_env;
        std::size_t start = 0;
        // The bound includes the size so that an empty entry after a trailing colon is still
        // tried; an empty entry means the current folder.
        while (start <= paths.size()) {
            const auto end = paths.find(':', start);
            const std::string dir = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const std::string candidate = (dir.empty() ? "." : dir) + "/" + arg;
            if (::access(candidate.c_str(), X_OK) == 0) {
                full = candidate[0] == '/' ? candidate : host_cwd() + "/" + candidate;
                break;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (full.empty()) full = host_cwd() + "/" + arg;

    // Tidy "./" and "x/../" so the DOS name reads as DOS showed it.
    std::vector<std::string> parts;
    std::string part;
    // The added slash ends the last part, which would otherwise never be stored.
    for (const char c : full + "/") {
        if (c != '/') {
            part += c;
            continue;
        }
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    std::string clean;
    for (const auto& p : parts) clean += "/" + p;
    if (clean.empty()) clean = "/";

    const auto slash = clean.find_last_of('/');
    // The search starts at the last slash so that a dot in a folder name does not count:
    // "/opt/v1.2/app" still gets ".EXE", and "/opt/app.bin" stays as it is.
    if (clean.find('.', slash) == std::string::npos) clean += ".EXE";
    return dos::dos_path(clean);
}

}  // namespace pc::host
