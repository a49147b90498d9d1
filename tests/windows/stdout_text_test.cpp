// The plain DOS screen on Windows' standard output: UTF-8 when it is no
// console, code page 437 text converted on the way.
#include "pc/host/stdout_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

using WindowsStdoutTest = kxtest::MachineTest;

// Standard output into a file for the time of body; what was written.
template <typename Body>
std::string captured_stdout(const std::filesystem::path& file, Body&& body) {
    std::fflush(stdout);
    const int saved = ::_dup(1);
    const int fd = ::_open(file.string().c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
    ::_dup2(fd, 1);
    ::_close(fd);
    // The Windows handle follows the descriptor only when set anew.
    const HANDLE before = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
    body();
    std::fflush(stdout);
    ::SetStdHandle(STD_OUTPUT_HANDLE, before);
    ::_dup2(saved, 1);
    ::_close(saved);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(WindowsStdoutTest, AFileGetsUtf8AndNoControlSequences) {
    bool utf8 = false;
    const std::string written = captured_stdout(scratch() / "out.txt", [&] {
        utf8 = pc::host::stdout_is_utf8();
        pc::host::write_stdout_text("Bet\x84tigung \x94\x81\xF8 \x1b[2J");
    });
    EXPECT_TRUE(utf8) << "a file is read as UTF-8";
    EXPECT_EQ(written, "Betätigung öü° .[2J");
}

}  // namespace
