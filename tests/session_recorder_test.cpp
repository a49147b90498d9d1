// The session recorder: how its file is made, what its header holds, and
// how it meets a file that cannot be written or has been removed.
#include "pc/host/session_recorder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "pc/host/session_file.h"
#include "support/test_support.h"

namespace session = pc::host::session;
using pc::host::SessionRecorder;

namespace {

class SessionRecorderTest : public kxtest::MachineTest {
protected:
    std::unique_ptr<SessionRecorder> create(const std::string& path, bool next_free, std::string& error,
                                            const std::string& device = "/dev/pts/7") {
        return SessionRecorder::create(machine(), path, next_free, {"kxmodul", "--record", "BRV"}, device, error);
    }
    // The file's events, which must all be whole lines.
    session::Session parsed(const std::string& name) {
        session::Session s;
        std::string error;
        EXPECT_TRUE(session::parse(read_file(name), s, error)) << error;
        EXPECT_EQ(s.cut_line, 0u) << "a line cut short";
        return s;
    }
    void receive(std::uint8_t byte) {
        clock().advance_us(1000);
        recorder_->received(std::span(&byte, 1));
    }
    std::unique_ptr<SessionRecorder> recorder_;
};

const std::vector<std::string> kTakenKinds = {"file", "link to a file",   "dangling link",
                                              "fifo", "link to a device", "directory"};

// Plants an entry of the kind under name; for a FIFO also opens its
// reading end (returned), so that an open for writing would not wait.
int plant(const std::filesystem::path& dir, const std::string& kind, const std::string& name) {
    const auto path = dir / name;
    if (kind == "file") {
        std::FILE* f = std::fopen(path.string().c_str(), "wb");
        std::fputs("alt", f);
        std::fclose(f);
    } else if (kind == "link to a file") {
        std::filesystem::create_symlink(dir / "ziel.txt", path);
    } else if (kind == "dangling link") {
        std::filesystem::create_symlink(dir / "nirgends.session", path);
    } else if (kind == "link to a device") {
        std::filesystem::create_symlink("/dev/null", path);
    } else if (kind == "directory") {
        std::filesystem::create_directory(path);
    } else if (kind == "fifo") {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    return -1;
}

}  // namespace

// A name given with --record is created new or not at all: nothing is
// written through a link, into a FIFO or device, or over a file.
TEST_F(SessionRecorderTest, AGivenNameIsCreatedNewOrRefused) {
    write_file("ziel.txt", "ziel");
    for (const std::string& kind : kTakenKinds) {
        SCOPED_TRACE(kind);
        const int reader = plant(scratch(), kind, "s.session");
        std::string error;
        EXPECT_FALSE(create("s.session", false, error)) << "created";
        EXPECT_EQ(error, std::strerror(EEXIST));
        if (reader >= 0) {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing written into the FIFO";
            ::close(reader);
        }
        std::filesystem::remove(scratch() / "s.session");
    }
    EXPECT_EQ(read_file("ziel.txt"), "ziel");
    EXPECT_FALSE(std::filesystem::exists(scratch() / "nirgends.session")) << "nothing created through the link";
    std::string error;
    EXPECT_TRUE(create("s.session", false, error)) << error;
}

// The dated name of --record alone, taken (a second run in the same
// second, or anything planted there): the next free name of the series.
TEST_F(SessionRecorderTest, ATakenDatedNameGivesWayToTheNextFreeOne) {
    write_file("ziel.txt", "ziel");
    for (const std::string& kind : kTakenKinds) {
        SCOPED_TRACE(kind);
        const int reader = plant(scratch(), kind, "kxmodul-20240305-101010.session");
        write_file("kxmodul-20240305-101010-2.session", "zweiter Lauf");
        std::string error;
        auto recorder = create("kxmodul-20240305-101010.session", true, error);
        ASSERT_NE(recorder, nullptr) << error;
        EXPECT_EQ(recorder->path(), "kxmodul-20240305-101010-3.session");
        EXPECT_EQ(read_file("kxmodul-20240305-101010-2.session"), "zweiter Lauf");
        EXPECT_EQ(read_file("kxmodul-20240305-101010-3.session").rfind(session::magic, 0), 0u);
        if (reader >= 0) ::close(reader);
        std::filesystem::remove(scratch() / "kxmodul-20240305-101010.session");
        std::filesystem::remove(scratch() / "kxmodul-20240305-101010-3.session");
    }
    EXPECT_EQ(read_file("ziel.txt"), "ziel");
}

// A device name (or command word) with line ends and terminal sequences
// stays in its header line and reads back as it was.
TEST_F(SessionRecorderTest, HeaderFieldsStayOnTheirLines) {
    const std::string device = "/dev/x\n     1000 rx 41 |A|\n# end 0\x1B]2;T\x07";
    std::string error;
    auto recorder = create("s.session", false, error, device);
    ASSERT_NE(recorder, nullptr) << error;
    recorder.reset();
    const std::string text = read_file("s.session");
    const session::Session s = parsed("s.session");
    EXPECT_TRUE(s.events.empty()) << text;
    EXPECT_EQ(session::header_value(s, "device"), device) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
}

// A full disk (here the file-size limit): told once on the console; the
// file keeps only whole lines; once writing works again that is told, and
// a gap event says how many events are missing before the next ones.
TEST_F(SessionRecorderTest, AWriteFailureIsToldOnceAndRecordingResumesAfterAGapEvent) {
    std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    recorder_ = create("s.session", false, error);
    ASSERT_NE(recorder_, nullptr) << error;
    receive(0x41);
    const auto size = static_cast<rlim_t>(std::filesystem::file_size(scratch() / "s.session"));
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit original = limit;
    limit.rlim_cur = size + 10;  // the next line fits only in part
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (std::uint8_t b = 0x42; b < 0x46; ++b) receive(b);
    EXPECT_EQ(screen(),
              "kxmodul: session file s.session: File too large; events are lost until it can be written "
              "again\n");
    EXPECT_EQ(std::filesystem::file_size(scratch() / "s.session"), size) << "the line written in part is cut away";

    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
    clear_screen();
    receive(0x46);
    recorder_->end(0);
    EXPECT_EQ(screen(), "kxmodul: session file s.session is written again; 4 events were lost\n");
    const session::Session s = parsed("s.session");
    ASSERT_EQ(s.events.size(), 4u);
    EXPECT_EQ(s.events[0].bytes, std::vector<std::uint8_t>{0x41});
    EXPECT_EQ(s.events[1].kind, session::Kind::gap);
    EXPECT_EQ(s.events[1].text, "4 events not recorded (File too large)");
    EXPECT_EQ(s.events[2].bytes, std::vector<std::uint8_t>{0x46});
    EXPECT_EQ(s.events[3].kind, session::Kind::end);
}

// The end line is written after the console has gone: a file that still
// cannot be written is told on standard error, where the restored
// terminal shows it, with the number of events it lacks.
TEST_F(SessionRecorderTest, AFailureAtTheEndIsToldOnStandardError) {
    std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    recorder_ = create("s.session", false, error);
    ASSERT_NE(recorder_, nullptr) << error;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit original = limit;
    limit.rlim_cur = std::filesystem::file_size(scratch() / "s.session");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    receive(0x41);
    EXPECT_NE(screen().find("File too large"), std::string::npos) << "told on the console during the run";
    clear_screen();
    testing::internal::CaptureStderr();
    recorder_->end(0);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
    EXPECT_EQ(screen(), "");
    EXPECT_EQ(said, "kxmodul: session file s.session: File too large; events missing at its end: 2\n");
}

TEST_F(SessionRecorderTest, ARemovedSessionFileIsToldOnce) {
    std::string error;
    recorder_ = create("s.session", false, error);
    ASSERT_NE(recorder_, nullptr) << error;
    receive(0x41);
    EXPECT_EQ(screen(), "");
    std::filesystem::remove(scratch() / "s.session");
    receive(0x42);
    receive(0x43);
    EXPECT_EQ(screen(), "kxmodul: session file s.session is gone (No such file or directory); its events are lost\n");
}
