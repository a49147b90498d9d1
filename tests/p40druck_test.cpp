// Print capture on a machine with a manual clock: printer lines on the
// console and in the dated text file, the file name (directory, date,
// letter, bounds), the zero-byte stream with its on-line switch, the start
// and end through the hot keys, and a capture started from the command line.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "brv_send.h"
#include "grafik.h"
#include "initial.h"
#include "kxmodul.h"
#include "kxtaste.h"
#include "p40druck.h"
#include "pc/bios_keys.h"
#include "pc/graphics.h"
#include "pc/hardware.h"
#include "sio_pc.h"
#include "support/scripted_link.h"
#include "support/test_support.h"

namespace {

namespace bios_key = pc::bios_key;

namespace fs = std::filesystem;

class P40Test : public kxtest::MachineTest {
protected:
    P40Test() {
        set_date(1998, 3, 5);
        profile("druck");
        Initialisierung("C:\\KX\\KXMODUL.EXE");
        auto link = std::make_unique<kxtest::ScriptedLink>();
        link_ = link.get();
        machine().hardware().uart(1).attach_link(std::move(link));
        SIOInitialisierung();
        // The set-up's own transmit-done event; the reception loop's first
        // pass takes it before any capture can start.
        bTransmitInterrupt = false;
        clear_screen();
    }

    // The profile with the capture directory; nullptr leaves the key out.
    void profile(const char* p40speicher) {
        std::string text = "[Schnittstellen]\nCOM-Port=COM1\n[Verzeichnisse]\n";
        if (p40speicher != nullptr) text += std::string("P40Speicher=") + p40speicher + "\n";
        write_file("KXMODUL.ini", text + "[Ende]\n");
    }

    void feed(const std::string& bytes) {
        for (const char c : bytes) DruckerByteEmpfang(c);
    }

    // What the reception loop does during a capture, for `ms` of machine
    // time: each received byte to the capture, each transmit-done event to
    // the sender. Notes the stream count each byte found.
    void run_ms(int ms) {
        const pc::Micros end = machine().now_us() + ms * 1000;
        while (machine().now_us() < end) {
            machine().halt();
            while (bReadInterrupt) {
                counts_found_.push_back(cbOutputZaehler);
                DruckerByteEmpfang(static_cast<char>(SIORead()));
            }
            if (bTransmitInterrupt) {
                bTransmitInterrupt = false;
                StandardOutput();
            }
        }
    }

    kxtest::ScriptedLink& link() { return *link_; }
    std::string grid_row(int r) { return machine().graphics().grid()->row_text(r); }
    BYTE mcr() { return machine().hardware().uart(1).mcr(); }
    bool zeros_only() const {
        for (const auto b : link_->written()) {
            if (b != 0) return false;
        }
        return true;
    }

    kxtest::ScriptedLink* link_ = nullptr;
    std::vector<BYTE> counts_found_;
};

// ---------------------------------------------------------------------------
// Printer lines: console and file.

struct LineCase {
    const char* name;
    std::string bytes;
    std::string file;     // the whole capture file afterwards
    std::string console;  // the window's rows from the second on, joined
    int cursor_row;       // where the console goes on
};

// clang-format off
const LineCase kLineCases[] = {
    {"TextWithCrLf", "ABC\r\n", "ABC\r\n", "ABC", 2},
    {"EmptyLineNoRecord", "\r\r", "", "", 1},
    {"ThreeHundredCutTo254", std::string(300, 'x') + "\r", std::string(254, 'x') + "\r\n", std::string(254, 'x'), 4},
    {"EscapeStoredAndShownAsDot", "\x1b" "EX\r", "\x1b" "EX\r\n", ".EX", 1},
    {"PercentSignsLiteral", "50%s%n%d\r\n", "50%s%n%d\r\n", "50%s%n%d", 2},
    {"NulEndsDisplayNotRecord", std::string("AB\0CD\r\n", 7), std::string("AB\0CD\r\n", 7), "AB", 2},
    {"LongLineShownWhole", std::string(230, 'y') + "\r", std::string(230, 'y') + "\r\n", std::string(230, 'y'), 3},
};
// clang-format on

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class P40LineTest : public P40Test, public ::testing::WithParamInterface<LineCase> {};

TEST_P(P40LineTest, LineReachesConsoleAndFile) {
    const LineCase& c = GetParam();
    machine().set_graphics(
        std::make_unique<pc::Graphics>(std::make_unique<pc::MemoryDisplay>(pc::ScreenMode{640, 480, 16})));
    kxDOSGrafik* pFenster = new kxDOSGrafik;  // kept: destroying it ends the program
    P40DruckStart();
    ASSERT_EQ(grid_row(0), "Drucker-Start (druck\\050398A.txt)");

    feed(c.bytes);
    std::string shown;
    for (int r = 1; r < 10; ++r) shown += grid_row(r);
    EXPECT_EQ(shown, c.console);
    EXPECT_EQ(pFenster->wCursorY, 3 + 12 * c.cursor_row);

    P40DruckEnde();
    EXPECT_EQ(read_file("druck/050398A.txt"), c.file);
}

INSTANTIATE_TEST_SUITE_P(Lines, P40LineTest, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& fall) { return std::string(fall.param.name); });

// ---------------------------------------------------------------------------
// The file name.

TEST_F(P40Test, EmptySettingReportsThroughStopAndUsesCurrentDirectory) {
    profile(nullptr);
    press_keys({bios_key::space});
    P40DruckStart();
    char szVerzeichnis[256];
    ASSERT_NE(dos::getcwd(szVerzeichnis, sizeof szVerzeichnis), nullptr);
    // Stop's prompt: the current drive and directory, then the message.
    const auto at = screen().find(std::string(szVerzeichnis) + ">  Verzeichnis '' konnte nicht erzeugt werden!");
    ASSERT_NE(at, std::string::npos) << screen();
    EXPECT_EQ(machine().bios_key_check(), 0) << "Stop waited for the key";
    EXPECT_STREQ(szDruckerFileName, "050398A.txt");
    EXPECT_GT(screen().find("Drucker-Start (050398A.txt) \n"), at);
    EXPECT_TRUE(fs::is_regular_file(scratch() / "050398A.txt"));
}

TEST_F(P40Test, DirectoryCreatedOrReportedWhenItCannotBe) {
    struct Case {
        const char* setting;
        const char* name;     // szDruckerFileName
        const char* message;  // nullptr: no message
    };
    const Case cases[] = {
        {"druck", "druck\\050398A.txt", nullptr},
        {"druck", "druck\\050398B.txt", nullptr},  // exists now: found, not created again
        {"fehlt\\tief", "050398A.txt", ">  Verzeichnis 'fehlt\\tief' konnte nicht erzeugt werden!"},
        {"d%s%n", "d%s%n\\050398A.txt", nullptr},  // the name is data, never a format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        profile(c.setting);
        clear_screen();
        if (c.message != nullptr) press_keys({bios_key::space});
        P40DruckStart();
        EXPECT_STREQ(szDruckerFileName, c.name);
        if (c.message != nullptr) {
            EXPECT_NE(screen().find(c.message), std::string::npos) << screen();
        } else {
            EXPECT_EQ(screen().find("Verzeichnis"), std::string::npos) << screen();
        }
        P40DruckEnde();
    }
    EXPECT_TRUE(fs::is_directory(scratch() / "druck"));
    EXPECT_FALSE(fs::exists(scratch() / "fehlt"));
    EXPECT_TRUE(fs::is_regular_file(scratch() / "druck" / "050398A.txt"));
    EXPECT_TRUE(fs::is_regular_file(scratch() / "druck" / "050398B.txt"));
    EXPECT_TRUE(fs::is_regular_file(scratch() / "050398A.txt")) << "letters count per directory";
    EXPECT_TRUE(fs::is_regular_file(scratch() / "d%s%n" / "050398A.txt"));
}

TEST_F(P40Test, SecondCaptureOfTheDayGetsBAndLeavesTheFirst) {
    P40DruckStart();
    feed("erste\r\n");
    P40DruckEnde();
    P40DruckStart();
    EXPECT_STREQ(szDruckerFileName, "druck\\050398B.txt");
    feed("zweite\r\n");
    P40DruckEnde();
    EXPECT_EQ(read_file("druck/050398A.txt"), "erste\r\n");
    EXPECT_EQ(read_file("druck/050398B.txt"), "zweite\r\n");
}

TEST_F(P40Test, DateComesFromTheMachineClock) {
    set_date(2009, 12, 31);
    P40DruckStart();
    EXPECT_STREQ(szDruckerFileName, "druck\\311209A.txt");
    P40DruckEnde();
    set_date(2024, 1, 2);
    P40DruckStart();
    EXPECT_STREQ(szDruckerFileName, "druck\\020124A.txt");
}

TEST_F(P40Test, DirectoryOfSixtyNineFitsSeventyIsRefused) {
    const std::string fits(69, 'd');
    profile(fits.c_str());
    P40DruckStart();
    EXPECT_EQ(std::string(szDruckerFileName), fits + "\\050398A.txt");
    EXPECT_EQ(std::strlen(szDruckerFileName), 81u);
    EXPECT_TRUE(fs::is_regular_file(scratch() / fits / "050398A.txt"));
    P40DruckEnde();

    const std::string too_long(70, 'e');
    profile(too_long.c_str());
    clear_screen();
    press_keys({bios_key::space});
    P40DruckStart();
    EXPECT_NE(screen().find(">  Verzeichnis '" + too_long + "' ist zu lang f\x81r den Dateinamen!"), std::string::npos)
        << screen();
    EXPECT_STREQ(szDruckerFileName, "050398A.txt");
    EXPECT_FALSE(fs::exists(scratch() / too_long)) << "a refused directory is not created";
    EXPECT_TRUE(fs::is_regular_file(scratch() / "050398A.txt"));
}

TEST_F(P40Test, AfterZComeTheDigitsThenNoFileAndNothingOverwritten) {
    fs::create_directory(scratch() / "druck");
    std::string letters;
    for (char c = 'A'; c <= 'Z'; ++c) letters += c;
    for (const char c : letters) write_file(std::string("druck/050398") + c + ".txt", "alt");
    P40DruckStart();
    EXPECT_STREQ(szDruckerFileName, "druck\\0503980.txt");
    P40DruckEnde();

    for (char c = '0'; c <= '9'; ++c) write_file(std::string("druck/050398") + c + ".txt", "alt");
    clear_screen();
    P40DruckStart();
    EXPECT_NE(screen().find("Keine freie Druckerdatei f\x81r heute!\n"), std::string::npos) << screen();
    EXPECT_NE(screen().find("Drucker-Start () \n"), std::string::npos) << screen();
    EXPECT_EQ(DruckerFile, nullptr);
    EXPECT_TRUE(bP40 && bP40An) << "the capture runs, unstored";
    feed("gezeigt\r\n");
    EXPECT_NE(screen().find("gezeigt\n"), std::string::npos);
    P40DruckEnde();
    int files = 0;
    for (const auto& entry : fs::directory_iterator(scratch() / "druck")) {
        ++files;
        EXPECT_EQ(read_file("druck/" + entry.path().filename().string()), "alt") << entry.path();
    }
    EXPECT_EQ(files, 36);
}

// ---------------------------------------------------------------------------
// The zero-byte stream, the hot keys and the end.

TEST_F(P40Test, AltPStartsRaisesLinesAndSendsAHundredZeros) {
    ProgrammTaste(bios_key::alt_p);
    EXPECT_TRUE(bP40);
    EXPECT_TRUE(bP40An);
    EXPECT_EQ(mcr(), 0x0B);
    EXPECT_EQ(cbOutputZaehler, 99) << "the first byte went out at once";
    run_ms(1000);
    EXPECT_EQ(link().written().size(), 100u);
    EXPECT_TRUE(zeros_only());
    run_ms(1000);
    EXPECT_EQ(link().written().size(), 100u) << "nothing received: the stream ends";
}

TEST_F(P40Test, EachByteReceivedOnLineSetsTheStreamBackToAHundred) {
    ProgrammTaste(bios_key::alt_p);
    run_ms(100);
    link().deliver({'A'});
    run_ms(100);
    link().deliver({'B'});
    run_ms(2000);
    ASSERT_EQ(counts_found_.size(), 2u);
    EXPECT_GT(counts_found_[0], 0) << "the first byte came while the stream was running";
    EXPECT_GT(counts_found_[1], 0) << "the second byte came while the stream was running";
    // Sent until A came, from A until B, then a hundred after B.
    const std::size_t sent = (100u - counts_found_[0]) + (100u - counts_found_[1]) + 100u;
    EXPECT_EQ(link().written().size(), sent);
    EXPECT_TRUE(zeros_only());
}

TEST_F(P40Test, F2OffLineLetsTheStreamStopAndOnLineAgain) {
    ProgrammTaste(bios_key::alt_p);
    run_ms(50);
    ProgrammTaste(bios_key::f2);
    EXPECT_FALSE(bP40An);
    link().deliver({'A'});
    run_ms(1000);
    ASSERT_EQ(counts_found_.size(), 1u);
    EXPECT_GT(counts_found_[0], 0);
    EXPECT_EQ(link().written().size(), 100u - counts_found_[0]) << "the stream stopped after the byte in progress";
    EXPECT_TRUE(bP40) << "off-line, the capture goes on";

    ProgrammTaste(bios_key::f2);
    EXPECT_TRUE(bP40An);
}

TEST_F(P40Test, AltPEndsLowersLinesReportsAndClosesTheFile) {
    ProgrammTaste(bios_key::alt_p);
    feed("fertig\r\nohne Ende");
    clear_screen();
    ProgrammTaste(bios_key::alt_p);
    EXPECT_EQ(mcr(), 0x08);
    EXPECT_EQ(screen(), "\nDrucker-Ende (druck\\050398A.txt) \n");
    EXPECT_FALSE(bP40);
    EXPECT_FALSE(bP40An);
    EXPECT_EQ(DruckerFile, nullptr);
    EXPECT_TRUE(machine().open_files().empty());
    EXPECT_EQ(read_file("druck/050398A.txt"), "fertig\r\n") << "bytes after the last carriage return are not written";
    EXPECT_STREQ(szDruckerFileName, "druck\\050398A.txt") << "the name stays until the next start";
}

// The capture file meets the file-size limit, as it would a full disk: the
// line that does not fit is cut away again, the failure is told once with
// its reason, the capture goes on, and once writing works again that is
// told and the next lines are stored whole.
TEST_F(P40Test, WriteFailureKeepsWholeLinesAndTellsFailureAndReturn) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (setrlimit) to make writing fail";
#else
    std::signal(SIGXFSZ, SIG_IGN);
    ProgrammTaste(bios_key::alt_p);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit original = limit;
    limit.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    clear_screen();
    feed("eins\r\nzweiundzwanzig\r\ndrei\r\n");
    EXPECT_EQ(screen(),
              "eins\nzweiundzwanzig\nFehler beim Schreiben der Druckerdatei, Daten gehen verloren!\nFile too large\n"
              "drei\n")
        << "told once, on lines of their own";
    EXPECT_EQ(read_file("druck/050398A.txt"), "eins\r\n") << "only whole lines";
    EXPECT_TRUE(bP40) << "the capture goes on";

    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
    clear_screen();
    feed("vier\r\nfuenf\r\n");
    EXPECT_EQ(screen(), "vier\nDruckerdatei wird wieder geschrieben!\nfuenf\n");
    ProgrammTaste(bios_key::alt_p);
    EXPECT_EQ(read_file("druck/050398A.txt"), "eins\r\nvier\r\nfuenf\r\n");
#endif
}

// Where the capture file cannot be created the lines are still shown, and
// the console says why nothing is stored.
TEST_F(P40Test, CaptureFileThatCannotBeCreatedIsToldWithItsReason) {
    write_file("druck", "a file where the directory should be");
    ProgrammTaste(bios_key::alt_p);
#ifdef _WIN32
    const std::string reason = "No such file or directory";  // Windows' answer for a path through a file
#else
    const std::string reason = "Not a directory";
#endif
    EXPECT_NE(screen().find("Druckerdatei 'druck\\050398A.txt' konnte nicht angelegt werden, Daten werden nur "
                            "angezeigt!\n" +
                            reason + "\n"),
              std::string::npos)
        << screen();
    EXPECT_EQ(DruckerFile, nullptr);
    clear_screen();
    feed("gezeigt\r\n");
    EXPECT_EQ(screen(), "gezeigt\n");
    ProgrammTaste(bios_key::alt_p);
}

TEST_F(P40Test, StartedFromTheCommandLineCollectsWithoutFileOrStream) {
    bP40 = true;  // "P40Simul" on the command line
    link().deliver({'H', 'i', '\r', '\n'});
    run_ms(500);
    EXPECT_EQ(screen(), "Hi\n");
    EXPECT_TRUE(link().written().empty()) << "off-line: no zero stream";
    EXPECT_EQ(cbOutputZaehler, 0);
    EXPECT_FALSE(fs::exists(scratch() / "druck")) << "no capture file";

    ProgrammTaste(bios_key::alt_p);  // ends, finding no file
    EXPECT_FALSE(bP40);
    EXPECT_EQ(mcr(), 0x08);
    EXPECT_NE(screen().find("\nDrucker-Ende () \n"), std::string::npos) << screen();

    ProgrammTaste(bios_key::alt_p);  // starts a capture
    EXPECT_TRUE(bP40);
    EXPECT_EQ(mcr(), 0x0B);
    EXPECT_NE(DruckerFile, nullptr);
    link().deliver({'O', 'K', '\r', '\n'});
    run_ms(500);
    ProgrammTaste(bios_key::alt_p);
    EXPECT_EQ(read_file("druck/050398A.txt"), "OK\r\n");
    EXPECT_FALSE(link().written().empty());
}

}  // namespace
