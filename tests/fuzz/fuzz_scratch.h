// A scratch directory for the whole fuzzing run, removed when the process
// ends, and a guard that makes it the current directory for one input
// (libFuzzer itself names its corpus directories relative to the start).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kxfuzz {

inline const std::filesystem::path& scratch_directory() {
    static const std::filesystem::path scratch = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kxfuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_directory(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return scratch;
}

class InScratch {
public:
    // Made again should anything have cleared the temporary directory.
    InScratch() : home_(std::filesystem::current_path()) {
        std::filesystem::create_directories(scratch_directory());
        std::filesystem::current_path(scratch_directory());
    }
    ~InScratch() { std::filesystem::current_path(home_); }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;

private:
    std::filesystem::path home_;
};

}  // namespace kxfuzz
