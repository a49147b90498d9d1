// Start-up: command line into mode flags, the profile's time-out, the
// dated capture-file name, and the orderly end of the program.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "funktion.h"
#include "kxmodul/kxmodul.h"
#include "pc/bios_keys.h"
#include "pc/hardware_calls.h"
#include "pc/dos.h"
#include "pc/hardware.h"
#include "sio_pc.h"
#include "support/scripted_link.h"
#include "support/test_support.h"

namespace {

namespace bios_key = pc::bios_key;

using kxtest::expect_process_exit;
using kxtest::MachineTest;

// The working directory in the form the program sees it through its DOS calls, for comparison with
// names the program builds; empty if it cannot be had.
std::string DosCwd() {
    char buffer[4096];
    return pc::dos::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// Runs the program from its command line to its exit inside the test and hands back the exit code,
// so that the mode flags can be read afterwards.
class StartTest : public MachineTest {
protected:
    int Start(std::vector<std::string> words) {
        // The words move into the member first, because argv_ points into these strings and they
        // must stay in place while KxMain runs.
        args_ = std::move(words);
        argv_.clear();
        for (auto& w : args_) argv_.push_back(w.data());
        // A C argument vector ends with a null pointer that is not counted, which is why argc
        // below is taken from args_ and not from argv_.
        argv_.push_back(nullptr);
        // Waits for a key (a missing profile) pass at once; Alt+X ends the
        // reception loop after a second.
        machine().set_key_input_ended(true);
        machine().schedule_in(1'000'000, [this] { machine().push_key(bios_key::alt_x); });
        return expect_process_exit([this] { KxMain(static_cast<int>(args_.size()), argv_.data()); });
    }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

// One command line and the state it must leave behind. In the rows kind is 0 without a device, 1
// with brv, 2 with tarvex and 3 with meridan.
struct StartCase {
    const char* name;
    std::vector<std::string> argv;
    int kind;
    bool brv, tarvex, meridan, p40, brv_daten, speicher, flug_daten, test_anzeige;
    // 30 is the value both profiles are given; the rows started as kxbrv expect 0 in spite of it.
    int timeout;
    const char* werk_nr;
};

// The rows show that RT350 acts as BRV and rt370 as Tarvex, that letter case does not matter, and
// that TestAnzeige counts as the last word alone. Under the name kxbrv.exe the program is in BRV
// flight-data mode by itself, and Tarvex and P40Simul after it change nothing.
TEST_F(StartTest, CommandLineTable) {
    const char* kx = "C:\\KX\\KXMODUL.EXE";
    const char* brv = "C:\\KX\\kxbrv.exe";
    // clang-format off
    const StartCase cases[] = {
        {"no arguments", {kx}, 0, false, false, false, false, false, false, false, false, 30, ""},
        {"BRV BRVDaten TextSpeicher", {kx, "BRV", "BRVDaten", "TextSpeicher"}, 1, true, false, false, false, true,
         true, true, false, 30, ""},
        {"BRV BRVDaten", {kx, "BRV", "BRVDaten"}, 1, true, false, false, false, true, false, false, false, 30, ""},
        {"RT350 brvdaten textspeicher", {kx, "RT350", "brvdaten", "textspeicher"}, 1, true, false, false, false, true,
         true, true, false, 30, ""},
        {"Meridan 12345", {kx, "Meridan", "12345"}, 3, false, false, true, false, false, false, false, false, 30,
         "W12345"},
        {"rt370", {kx, "rt370"}, 2, false, true, false, false, false, false, false, false, 30, ""},
        {"Tarvex BRVDaten is no flight-data mode", {kx, "Tarvex", "BRVDaten", "TextSpeicher"}, 2, false, true, false,
         false, false, false, false, false, 30, ""},
        {"P40Simul with any kind", {kx, "Tarvex", "P40Simul"}, 2, false, true, false, true, false, false, false, false,
         30, ""},
        {"kxbrv started with Tarvex P40Simul", {brv, "Tarvex", "P40Simul"}, 1, true, false, false, false, true, false,
         false, false, 0, ""},
        {"TestAnzeige last", {kx, "BRV", "BRVDaten", "TestAnzeige"}, 1, true, false, false, false, true, false, false,
         true, 30, ""},
        {"TestAnzeige not last", {kx, "BRV", "TestAnzeige", "BRVDaten"}, 1, true, false, false, false, false, false,
         false, false, 30, ""},
        {"kxbrv with TestAnzeige", {brv, "TestAnzeige"}, 1, true, false, false, false, true, false, false, true, 0,
         ""},
        {"Meridan number cut to 19 characters", {kx, "Meridan", std::string(30, '7')}, 3, false, false, true, false,
         false, false, false, false, 30, "W777777777777777777"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // KxMain sets global flags, so each row runs in a child process and leaves those of the
        // test process as they were. The child compares the state itself and reports back through
        // its exit code, 0 for a match.
        ASSERT_EXIT(
            {
                write_file("KXMODUL.ini", "[TestVariable]\nTimeOutZeit = 30\n");
                write_file("kxbrv.ini", "[TestVariable]\nTimeOutZeit = 30\n");
                const int code = Start(c.argv);
                const bool ok = code == 0 && ucGeraeteTyp == c.kind && bBRV == c.brv && bTarvex == c.tarvex &&
                                bMeridan == c.meridan && bP40 == c.p40 && bBRVDaten == c.brv_daten &&
                                bBRVSpeicherEmpfang == c.speicher && bFlugDaten == c.flug_daten &&
                                bTestAnzeige == c.test_anzeige && wTimeOutZeit == c.timeout &&
                                std::string(sWerkNr) == c.werk_nr && !bSimulation && !bIDE &&
                                std::string(szEmpfangFileName).ends_with(c.p40 ? "A.EPS" : "A.DAT");
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(StartTest, IdeChangesToTheDevelopmentDirectoryFirst) {
    // The folder must be there before the start, since the program changes into it.
    std::filesystem::create_directories(scratch() / "ide");
    ::setenv("KXMODUL_IDE_DIR", (scratch() / "ide").string().c_str(), 1);
    EXPECT_EQ(Start({"C:\\KX\\KXMODUL.EXE", "Tarvex", "x", "IDE"}), 0);
    EXPECT_FALSE(bIDE);
    EXPECT_EQ(std::filesystem::current_path(), scratch() / "ide");
    // The start directory is noted after the change, so it is the development directory and not
    // the one the test was started in.
    EXPECT_EQ(std::string(szStartVerzeichnis), DosCwd());
}

TEST_F(StartTest, MissingProfileIsReportedAndTheDefaultUsed) {
    EXPECT_EQ(Start({"C:\\KX\\KXMODUL.EXE", "BRV"}), 0);
    // 18 is the built-in time-out. The profiles of the table above say 30, so the two sources
    // cannot be mistaken for each other.
    EXPECT_EQ(wTimeOutZeit, 18);
    EXPECT_NE(screen().find("Datei 'KXMODUL.ini' konnte nicht geffnet werden!\n"), std::string::npos);
}

class CaptureNameTest : public MachineTest {
protected:
    // Each call chooses the name afresh from the date, TEMP and the files present, so a test can
    // change one of these and ask again.
    std::string Name() {
        EmpfangFileNameSetzen();
        return szEmpfangFileName;
    }
};

// The year is written as years since 1900 without padding: 1998 gives 98, 2000 gives 100 and 2024
// gives 124. From 2000 on the name therefore has eight characters before the dot.
TEST_F(CaptureNameTest, DayMonthAndYearSince1900) {
    struct {
        int year, month, day;
        const char* expected;
    } cases[] = {
        {1998, 3, 5, "050398A.DAT"},
        {2024, 3, 5, "0503124A.DAT"},
        {2000, 1, 1, "0101100A.DAT"},
        {1999, 12, 31, "311299A.DAT"},
    };
    for (const auto& c : cases) {
        set_date(c.year, c.month, c.day);
        EXPECT_EQ(Name(), c.expected);
    }
    // The date is still that of the last row, 31.12.1999; the mode changes nothing but the
    // extension.
    bP40 = true;
    EXPECT_EQ(Name(), "311299A.EPS");
}

TEST_F(CaptureNameTest, TempDirectory) {
    set_date(2024, 3, 5);
    ::setenv("TEMP", "C:\\TMP", 1);
    EXPECT_EQ(Name(), "C:\\TMP\\0503124A.DAT");
    ::setenv("TEMP", "C:\\TMP\\", 1);
    // A backslash already at the end of TEMP is not doubled, so both spellings give the same name.
    EXPECT_EQ(Name(), "C:\\TMP\\0503124A.DAT");
#ifndef _WIN32
    // Set but empty is no folder (not the root): as unset. Windows' C
    // runtime holds no empty variable: setting one removes it.
    ::setenv("TEMP", "", 1);
    EXPECT_EQ(Name(), "0503124A.DAT");
#endif
    ::unsetenv("TEMP");
    EXPECT_EQ(Name(), "0503124A.DAT");
    EXPECT_EQ(screen(), "");
}

TEST_F(CaptureNameTest, TempTooLongFallsBackToTheCurrentDirectory) {
    set_date(2024, 3, 5);
    ::setenv("TEMP", ("C:\\" + std::string(64, 't')).c_str(), 1);  // 67 + 1 + 12 > 79
    // The folder has 3 + 64 = 67 characters; with the backslash and the 12 of the file name that
    // makes 80, one more than fits.
    EXPECT_EQ(Name(), "0503124A.DAT");
    EXPECT_EQ(screen(), "TEMP-Verzeichnis zu lang, Empfangsdatei im aktuellen Verzeichnis!\n");
    ::setenv("TEMP", ("C:\\" + std::string(63, 't')).c_str(), 1);  // exactly 79
    // One character less gives 66 + 1 + 12 = 79, the longest name that is still accepted.
    EXPECT_EQ(Name(), "C:\\" + std::string(63, 't') + "\\0503124A.DAT");
    EXPECT_EQ(std::string(szEmpfangFileName).size(), 79u);
}

TEST_F(CaptureNameTest, ExistingFilesMoveTheLetterOn) {
    set_date(2024, 3, 5);
    ::setenv("TEMP", DosCwd().c_str(), 1);
    write_file("0503124A.DAT", "");
    // The file with the letter A exists, though empty, and that is enough to make its name taken.
    EXPECT_EQ(Name(), DosCwd() + "\\0503124B.DAT");
    write_file("0503124b.dat", "");
    EXPECT_EQ(Name(), DosCwd() + "\\0503124C.DAT") << "found whatever its letter case";
}

TEST_F(CaptureNameTest, PastZNeverOverwrites) {
    set_date(2024, 3, 5);
    // Uses up the letters of the day, after which the choice goes on with the digits from 0.
    for (char c = 'A'; c <= 'Z'; ++c) write_file(std::string("0503124") + c + ".DAT", "keep");
    EXPECT_EQ(Name(),
              "0503124"
              "0.DAT");
    for (char c = '0'; c <= '9'; ++c) write_file(std::string("0503124") + c + ".DAT", "keep");
    // With 26 letters and 10 digits taken, the empty name says that no file is free, and the
    // message tells the user.
    EXPECT_EQ(Name(), "");
    EXPECT_EQ(screen(), "Keine freie Empfangsdatei f\x81r heute!\n");
    EXPECT_EQ(read_file("0503124Z.DAT"), "keep");
}

using EndTest = MachineTest;

// The file survives when flight data were being received and it holds something; either one alone
// is not enough. A deletion is announced on the screen with the file's name, while keeping it is
// silent.
TEST_F(EndTest, CaptureFileKeptOnlyWithFlightDataAndContent) {
    struct {
        bool flug_daten;
        const char* content;
        bool kept;
    } cases[] = {
        {true, "record", true},
        {true, "", false},
        {false, "record", false},
        {false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("flug_daten=") + (c.flug_daten ? "1" : "0") + " content=" + c.content);
        // A child process for each row, so that the globals set here and the end of the program do
        // not reach the next row.
        ASSERT_EXIT(
            {
                write_file("0503124A.DAT", c.content);
                std::snprintf(szEmpfangFileName, sizeof szEmpfangFileName, "0503124A.DAT");
                bFlugDaten = c.flug_daten;
                const int code = expect_process_exit([] { ProgrammEnde(); });
                const bool exists = std::filesystem::exists(scratch() / "0503124A.DAT");
                const bool echoed = screen() == "L\xF6sche: 0503124A.DAT\n";
                const bool silent = screen().empty();
                std::exit(code == 0 && exists == c.kept && (c.kept ? silent : echoed) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(EndTest, MissingCaptureFileIsReportedWithAPause) {
    std::snprintf(szEmpfangFileName, sizeof szEmpfangFileName, "FEHLT.DAT");
    const pc::Micros before = machine().now_us();
    EXPECT_EQ(expect_process_exit([] { ProgrammEnde(); }), 0);
    // The second line is the C library's text for the error number of a file that does not exist.
    EXPECT_EQ(screen(), "\nDatei 'FEHLT.DAT' nicht gefunden!\nNo such file or directory");
    // The pause runs on the machine's clock, where 3'000'000 us are the three seconds the message
    // stays readable.
    EXPECT_GE(machine().now_us() - before, 3'000'000);
}

TEST_F(EndTest, FilesClosedAndStartDirectoryRestored) {
    // Set by hand because this test runs the end of the program without its start, which otherwise
    // fills it in.
    std::snprintf(szStartVerzeichnis, sizeof szStartVerzeichnis, "%s", DosCwd().c_str());
    std::snprintf(szEmpfangFileName, sizeof szEmpfangFileName, "0503124A.DAT");
    FileZeiger = pc::dos::fopen(szEmpfangFileName, "wb");
    ASSERT_NE(FileZeiger, nullptr);
    bFlugDaten = true;
    std::fputs("record", FileZeiger);  // still buffered: closing must write it
    // Leaves the start directory on purpose, so that the check below can tell a real return from
    // never having moved.
    std::filesystem::current_path("/");
    EXPECT_EQ(expect_process_exit([] { ProgrammEnde(); }), 0);
    EXPECT_TRUE(machine().open_files().empty());
    EXPECT_EQ(std::filesystem::current_path(), scratch());
    EXPECT_EQ(read_file("0503124A.DAT"), "record");
}

TEST_F(EndTest, SerialPortQuietFirstThenFilesThenHandlersRestored) {
    write_file("KXMODUL.ini", "[Schnittstellen]\nCOM-Port=COM1\n");
    // Reads the profile, so the file with the COM port has to be written first and the port set up
    // after it.
    Initialisierung("C:\\KX\\KXMODUL.EXE");
    machine().hardware().uart(1).attach_link(std::make_unique<kxtest::ScriptedLink>());
    // Vector 0x0C is IRQ 4, the line of COM1, and 0x1C the timer tick. Both are noted before
    // SIOInitialisierung puts its own handlers in.
    const pc::InterruptHandler com_vector = pc::getvect(0x0C);
    const pc::InterruptHandler tick_vector = pc::getvect(0x1C);
    SIOInitialisierung();
    // Without proof that the vectors changed, finding the old ones at the end would say nothing
    // about their being restored.
    ASSERT_NE(pc::getvect(0x0C), com_vector);
    ASSERT_NE(pc::getvect(0x1C), tick_vector);

    std::snprintf(szEmpfangFileName, sizeof szEmpfangFileName, "0503124A.DAT");
    FileZeiger = pc::dos::fopen(szEmpfangFileName, "wb");
    ASSERT_NE(FileZeiger, nullptr);
    bFlugDaten = true;
    std::fputs("record", FileZeiger);
    clear_screen();
    auto& bus = machine().hardware().bus();
    // Drops the port accesses of the set-up, so that the first one recorded belongs to the end of
    // the program.
    bus.clear_recorded();
    bus.set_recording(true);
    EXPECT_EQ(expect_process_exit([] { ProgrammEnde(); }), 0);

    const auto& accesses = bus.recorded();
    ASSERT_GE(accesses.size(), 2u);
    // 0x3F9 is the interrupt enable register of COM1 and 0x3FC its modem control register.
    EXPECT_EQ(accesses[0], pc::port_out(0x3F9, 0x00)) << "UART interrupts off first";
    EXPECT_EQ(accesses[1], pc::port_out(0x3FC, 0x00)) << "then DTR, RTS and OUT2 down";
    // Then the handler removal clears the UART registers one by one.
    std::vector<pc::PortAccess> removal;
    // One write of zero to each port from 0x3F9 to 0x3FF, seven in ascending order.
    for (std::uint16_t port = 0x3F9; port <= 0x3FF; ++port) removal.push_back(pc::port_out(port, 0x00));
    // The search begins behind the two accesses checked above and wants the seven writes without a
    // gap, but leaves open what comes before and after them.
    EXPECT_NE(std::search(accesses.begin() + 2, accesses.end(), removal.begin(), removal.end()), accesses.end());
    EXPECT_EQ(pc::getvect(0x0C), com_vector);
    EXPECT_EQ(pc::getvect(0x1C), tick_vector);
    EXPECT_EQ(machine().hardware().uart(1).mcr(), 0x00);
    EXPECT_TRUE(machine().open_files().empty());
    // The text was still in the stream's buffer when the end began, so finding it shows that the
    // file was closed and not merely dropped.
    EXPECT_EQ(read_file("0503124A.DAT"), "record");
}

}  // namespace
