// The stored flight data: the record search, the page display with its
// paging keys and the IGC conversion with its B records, the date line of
// the profile, the carry of rounded minutes, the unwritable file, the
// conversion naming its files itself, and a display and conversion that put
// nothing on the serial line.
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "kxtaste.h"
#include "stored_flight.h"
#include "support/brv_fixture.h"
#include "support/loop_fixture.h"
#include "pc/bios_keys.h"

namespace {

namespace bios_key = pc::bios_key;

using kxtest::BrvTest;

BYTE Bcd(unsigned value) { return static_cast<BYTE>((value / 10) << 4 | value % 10); }

// A stored record whose time tells its number: 10:MM:SS with MM:SS = n.
std::string Satz(char typ, unsigned n) {
    std::string s(48, '\0');
    s[0] = '$';
    s[1] = typ;
    s[2] = 48;
    s[4] = static_cast<char>(0x10);
    s[5] = static_cast<char>(Bcd(n / 60));
    s[6] = static_cast<char>(Bcd(n % 60));
    return s;
}

std::string Saetze(unsigned count, char typ = 'R') {
    std::string file;
    for (unsigned n = 0; n < count; ++n) file += Satz(typ, n);
    return file;
}

// The G record of the worked example: 13:45:07, 47.5° N, 8.25° E, 512 m, QFE 530.
std::string GSatz(const std::string& breite = "\x80\x54\x3B\x67", int hoehe = 512, BYTE gps_status = 0) {
    std::string s(48, '\0');
    s[0] = '$';
    s[1] = 'G';
    s[2] = 48;
    s[4] = static_cast<char>(0x93);
    s[5] = 0x45;
    s[6] = 0x07;
    s[8] = static_cast<char>(hoehe & 0xFF);
    s[9] = static_cast<char>((hoehe >> 8) & 0xFF);
    s.replace(22, 4, breite);
    s.replace(26, 4, "\x7E\x13\x72\x07");
    s[42] = static_cast<char>(gps_status);
    s[46] = static_cast<char>(530 & 0xFF);
    s[47] = static_cast<char>(530 >> 8);
    return s;
}

class StoredTest : public BrvTest {
protected:
    explicit StoredTest(const std::string& datei = "S.DAT", const std::string& ausgabe = "")
        : BrvTest("[Verzeichnisse]\nBRVDatenSpeicher=" + datei +
                  "\nIGC-Datei=S.IGC\nFlugSimulator-Datei=FLUG.NMA\n"
                  "[Daten-Ausgabe]\n" +
                  ausgabe) {}

    // Runs the display with these keys queued (Esc last).
    void display(std::initializer_list<std::uint16_t> keys) {
        for (const auto key : keys) machine().push_key(key);
        BRVDatenDarstellung();
    }
    // The numbers of the records shown, in the order shown.
    std::vector<unsigned> shown() const {
        std::vector<unsigned> numbers;
        static const std::regex time(R"(10:(\d\d):(\d\d)\.\dUhr)");
        for (std::sregex_iterator it(screen().begin(), screen().end(), time), end; it != end; ++it) {
            numbers.push_back(std::stoul((*it)[1]) * 60 + std::stoul((*it)[2]));
        }
        return numbers;
    }
    // The IGC file after a display (which reads the name) and a conversion.
    std::string convert() {
        display({bios_key::escape});
        clear_screen();
        IGCUmwandlung();
        return read_file("S.IGC");
    }
};

std::vector<unsigned> Folge(unsigned from, unsigned to) {
    std::vector<unsigned> numbers;
    for (unsigned n = from; n <= to; ++n) numbers.push_back(n);
    return numbers;
}

std::vector<unsigned> operator+(std::vector<unsigned> a, const std::vector<unsigned>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ------------------------------------------------------------ display

TEST_F(StoredTest, RecordsShownBySize) {
    struct {
        std::size_t size;
        std::size_t records;
    } cases[] = {{0, 0}, {24, 0}, {25, 0}, {47, 0}, {48, 1}, {73, 1}, {100, 2}};  // a cut record is not shown
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        write_file("S.DAT", Saetze(3).substr(0, c.size));
        clear_screen();
        display({bios_key::escape});
        EXPECT_EQ(shown().size(), c.records);
        EXPECT_TRUE(screen().starts_with("BRVDatenDarstellung\nFlugSimulation: S.DAT\n")) << screen();
    }
}

TEST_F(StoredTest, PagingKeys) {
    write_file("S.DAT", Saetze(40));
    display({bios_key::page_up, bios_key::up, bios_key::down, bios_key::page_down, 'x', bios_key::escape});
    EXPECT_EQ(shown(), Folge(0, 14)           // first page
                           + Folge(15, 29)    // PgUp: the next page
                           + Folge(14, 28)    // Up: one record earlier
                           + Folge(15, 29)    // Down: one record later
                           + Folge(0, 14)     // PgDn: the previous page
                           + Folge(15, 29));  // any other key: the next page
    EXPECT_FALSE(bSimulation) << "a stored file is shown, not replayed";
}

TEST_F(StoredTest, DownAfterAShortLastPageShowsTheFileFromTheStart) {
    write_file("S.DAT", Saetze(10));
    display({bios_key::down, bios_key::escape});
    EXPECT_EQ(shown(), Folge(0, 9) + Folge(0, 9));
}

// Where the record search finds records, read one after another from the
// start as the display, the conversion and the tools read them.
std::vector<DWORD> Anfaenge(const char* name) {
    std::vector<DWORD> starts;
    std::FILE* file = std::fopen(name, "rb");
    for (DWORD position = 0; SatzSuchen(file, position); position += 48) starts.push_back(position);
    std::fclose(file);
    return starts;
}

TEST_F(StoredTest, RecordSearch) {
    std::string speed24 = Satz('R', 3);
    speed24[18] = '$';  // the ground speed's low byte 0x24
    std::string len40 = Satz('R', 1), len80 = Satz('G', 1);
    len40[2] = 40;
    len80[2] = 'P';  // a $GPRMC sentence taken for a record
    const std::string w25 = "$w\x19" + std::string(22, 'x'), w27 = "$w\x1B" + std::string(24, 'y');
    const struct {
        const char* what;
        std::string file;
        std::vector<DWORD> starts;
    } cases[] = {
        {"empty file", "", {}},
        {"aligned", Saetze(5), {0, 48, 96, 144, 192}},
        {"a record cut short", Saetze(1) + Satz('R', 1).substr(0, 30) + Satz('R', 2), {0, 78}},
        {"a record cut short, the byte after it $ by chance",
         Saetze(1) + Satz('R', 1).substr(0, 30) + speed24 + Satz('R', 4),
         {0, 78, 126}},
        {"junk $w@X before aligned records", "$w@X" + Saetze(5), {4, 52, 100, 148, 196}},
        {"junk before and between records", "Schrott" + Saetze(1) + "$$ G0 \xFF" + Saetze(1), {7, 62}},
        {"length byte 40", Saetze(1) + len40 + Satz('R', 2) + Satz('R', 3), {0, 48, 96, 144}},
        {"length byte 80", Saetze(1) + len80 + Satz('R', 2), {0, 48, 96}},
        {"length byte 40, last", Saetze(2) + len40, {0, 48, 96}},
        {"length byte 40, junk behind it", len40 + "Schrott" + Saetze(1), {55}},
        {"w records between", Satz('R', 0) + w25 + Satz('R', 1) + w27 + Satz('R', 2), {0, 73, 148}},
        {"last record of 25 bytes", Saetze(3).substr(0, 96 + 25), {0, 48}},
        {"last record of 47 bytes", Saetze(3).substr(0, 96 + 47), {0, 48}},
        {"last 24 bytes", Saetze(3).substr(0, 96 + 24), {0, 48}},
        {"24 bytes", Saetze(1).substr(0, 24), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("S.DAT", c.file);
        EXPECT_EQ(Anfaenge("S.DAT"), c.starts);
        clear_screen();
        display({bios_key::escape});
        EXPECT_EQ(shown().size(), c.starts.size()) << "the display shows them all";
    }
}

class StartPastTheEnd : public StoredTest {
protected:
    StartPastTheEnd() : StoredTest("S.DAT", "Start-Punkt=100\n") {}
};

// Start-Punkt 100 in a file of 20 records: the keys move back from record
// 100, and nothing is shown until they reach the file.
TEST_F(StartPastTheEnd, KeysShowNothingUntilTheyReachTheFile) {
    write_file("S.DAT", Saetze(20));
    display({bios_key::up, bios_key::down, 'x', bios_key::page_down, bios_key::page_down, bios_key::escape});
    // 100, Up 84, Down 70, any key 70, PgDn 40, PgDn 10.
    EXPECT_EQ(shown(), Folge(10, 19));
}

TEST_F(StoredTest, AltSAndEscThroughTheHotKeys) {
    write_file("S.DAT", Saetze(3));
    machine().push_key(bios_key::escape);
    ProgrammTaste(bios_key::alt_s);
    EXPECT_EQ(shown(), Folge(0, 2));
    EXPECT_TRUE(machine().bios_key_check() == 0) << "Esc ended the display";
}

TEST_F(StoredTest, MissingFileStopsAndEndsTheProgram) {
    machine().push_key(bios_key::escape);
    EXPECT_EQ(kxtest::expect_process_exit([this] { display({}); }), pc::exit_status::fatal_error);
    EXPECT_NE(screen().find(">Fehler beim  finden: S.DAT!\nNo such file or directory\n"), std::string::npos);
}

class NotStored : public StoredTest {
protected:
    NotStored() : StoredTest("S.TXT") {}
};

TEST_F(NotStored, AFileThatIsNotDatLeavesTheReplayRunning) {
    write_file("FLUG.NMA",
               "$GPRMC,120000,A,4730.000,N,00815.000,E,,,120724,,*00\r\n"
               "$GPRMB,A,0.00,L,005,006*00\r\n$GPRMB,A,0.00,L,005,006*00\r\n");
    write_file("S.TXT", Saetze(3));
    SimulatorAktivierung(1);  // names the simulation file
    SimulatorAktivierung(1);  // and stops
    display({});
    EXPECT_TRUE(bSimulation);
    EXPECT_TRUE(shown().empty());
    SimulatorSatz();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aucOutput), 7), "$GPRMC,") << "the replay plays the text file";
}

// ------------------------------------------------------------ IGC

TEST_F(StoredTest, BRecords) {
    struct {
        const char* what;
        std::string record;
        std::string line;
    } cases[] = {
        {"worked example", GSatz(), "B1345074730000N00815000EA0051200530\r\n"},
        {"turn flag", GSatz("\x80\x54\x3B\x67", 512, 0x12), "B1345074730000N00815000EA0051200530!\r\n"},
        {"latitude 0.0", GSatz(std::string(4, '\0')), "B1345070000000S00815000EV0051200530\r\n"},
        {"negative altitude", GSatz("\x80\x54\x3B\x67", -12), "B1345074730000N00815000EA-001200530\r\n"},
        {"southern", GSatz("\x80\xD4\x3B\x67"), "B1345074730000S00815000EA0051200530\r\n"},
        // 47.999996°: minutes 59999.8 carry into the degrees.
        {"carry", GSatz("\x80\x56\x77\x4E"), "B1345074800000N00815000EA0051200530\r\n"},
        // Beyond any latitude (and NaN): no position, validity V.
        {"absurd", GSatz(std::string("\xC0\x00\x00\x00", 4)), "B1345070000000S00815000EV0051200530\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("S.DAT", Satz('R', 1) + c.record + Satz('R', 2));
        EXPECT_EQ(convert(), "AZKQ00001\r\n" + c.line);
        EXPECT_EQ(screen(), "FlugSimulation: S.DAT\nSatz: RMC\nSatz: RMB\nEnde Konvertierung: S.IGC")
            << "no record lines";
    }
}

TEST_F(StoredTest, WithoutGRecordsOnlyTheARecord) {
    for (const std::string& file : {std::string(), std::string(24, '$'), Saetze(3, 'R')}) {
        write_file("S.DAT", file);
        EXPECT_EQ(convert(), "AZKQ00001\r\n");
    }
}

// Alt+F6 names its files itself, as Alt+S does: it works as the first key.
TEST_F(StoredTest, ConversionAsTheFirstKey) {
    write_file("S.DAT", GSatz());
    ProgrammTaste(bios_key::alt_f6);
    EXPECT_EQ(read_file("S.IGC"), "AZKQ00001\r\nB1345074730000N00815000EA0051200530\r\n");
    EXPECT_EQ(screen(), "FlugSimulation: S.DAT\nSatz: RMC\nSatz: RMB\nEnde Konvertierung: S.IGC");
    EXPECT_FALSE(bSimulation);
}

// A profile that names no stored file or no IGC file: the conversion says
// which key is missing, writes nothing and starts nothing.
TEST_F(StoredTest, ConversionWithoutFileNamesSaysWhichKeyIsMissing) {
    const std::string stored =
        "Im Profil ist keine Datei der gespeicherten Flugdaten angegeben ([Verzeichnisse] "
        "BRVDatenSpeicher)!\n";
    const std::string igc = "Im Profil ist keine IGC-Datei angegeben ([Verzeichnisse] IGC-Datei)!\n";
    const struct {
        const char* what;
        std::string names;
        std::string said;
    } cases[] = {
        {"neither", "", "Keine Simulator-Datei!\n" + stored + igc},
        {"no stored file", "IGC-Datei=S.IGC\n", "Keine Simulator-Datei!\n" + stored},
        {"no IGC file", "BRVDatenSpeicher=S.DAT\n", "FlugSimulation: S.DAT\nSatz: RMC\nSatz: RMB\n" + igc},
    };
    write_file("S.DAT", GSatz());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("KXMODUL.ini", "[Schnittstellen]\nCOM-Port=COM1\n[Verzeichnisse]\n" + c.names);
        clear_screen();
        ProgrammTaste(bios_key::alt_f6);
        EXPECT_EQ(screen(), c.said);
        EXPECT_FALSE(std::filesystem::exists(scratch() / "S.IGC"));
        EXPECT_FALSE(bSimulation);
    }
}

// Alt+S with no stored file in the profile says which key names it, and the
// run goes on.
TEST_F(StoredTest, DisplayWithoutFileNameSaysWhichKeyIsMissing) {
    write_file("KXMODUL.ini", "[Schnittstellen]\nCOM-Port=COM1\n[Verzeichnisse]\nIGC-Datei=S.IGC\n");
    machine().push_key(bios_key::escape);
    ProgrammTaste(bios_key::alt_s);
    EXPECT_EQ(screen(),
              "BRVDatenDarstellung\nKeine Simulator-Datei!\nIm Profil ist keine Datei der gespeicherten Flugdaten "
              "angegeben ([Verzeichnisse] BRVDatenSpeicher)!\n");
    EXPECT_FALSE(bSimulation);
}

// A lookup that fails without a reason (a folder name with no file name in
// it) shows no reason line, whatever an earlier call left in errno.
TEST_F(StoredTest, ALookupWithoutAReasonShowsNoReasonLine) {
    write_file("KXMODUL.ini", "[Schnittstellen]\nCOM-Port=COM1\n[Verzeichnisse]\nBRVDatenSpeicher=FLUG.DAT\\\n");
    machine().push_key(bios_key::escape);
    errno = EACCES;
    EXPECT_EQ(kxtest::expect_process_exit([] { ProgrammTaste(bios_key::alt_s); }), pc::exit_status::fatal_error);
    const std::string message = ">Fehler beim  finden: FLUG.DAT\\!";
    EXPECT_NE(screen().find(message), std::string::npos) << screen();
    EXPECT_EQ(screen().find(message + "\nPermission denied"), std::string::npos) << screen();
}

TEST_F(StoredTest, AnIgcFileThatCannotBeWrittenIsReported) {
    write_file("KXMODUL.ini",
               "[Schnittstellen]\nCOM-Port=COM1\n[Verzeichnisse]\nBRVDatenSpeicher=S.DAT\n"
               "IGC-Datei=FEHLT\\S.IGC\n");
    write_file("S.DAT", GSatz());
    display({bios_key::escape});
    clear_screen();
    IGCUmwandlung();
    EXPECT_NE(screen().find("IGC-Datei 'FEHLT\\S.IGC' konnte nicht geschrieben werden!\nNo such file or directory\n"),
              std::string::npos)
        << screen();
    EXPECT_EQ(screen().find("Ende Konvertierung"), std::string::npos);
}

// A conversion that fails half-way (here at the file-size limit) leaves the
// IGC file that was there untouched, and no half file beside it.
TEST_F(StoredTest, AFailedConversionKeepsTheOldIgcFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (setrlimit) to make writing fail";
#else
    std::signal(SIGXFSZ, SIG_IGN);
    std::string flight;
    for (int n = 0; n < 20; ++n) flight += GSatz();
    write_file("S.DAT", flight);
    write_file("S.IGC", "alt");
    display({bios_key::escape});
    clear_screen();
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    limit.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    IGCUmwandlung();
    EXPECT_TRUE(screen().ends_with("IGC-Datei 'S.IGC' konnte nicht geschrieben werden!\nFile too large\n")) << screen();
    EXPECT_EQ(read_file("S.IGC"), "alt");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(scratch())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"KXMODUL.ini", "S.DAT", "S.IGC"}));
#endif
}

// Alt+X (or an end signal, which presses it) during a long conversion ends
// the program at once; the old IGC file stays and no half file is left.
TEST_F(StoredTest, AltXEndsALongConversionAndKeepsTheOldIgcFile) {
    std::string flight;
    for (int n = 0; n < 5000; ++n) flight += GSatz();
    write_file("S.DAT", flight);
    write_file("S.IGC", "alt");
    display({bios_key::escape});
    machine().push_key(bios_key::alt_x);  // Alt+X
    EXPECT_EQ(kxtest::expect_process_exit([] { IGCUmwandlung(); }), pc::exit_status::ok);
    EXPECT_EQ(read_file("S.IGC"), "alt");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(scratch())) ++entries;
    EXPECT_EQ(entries, 3) << "the profile, the stored file and the old IGC file";
}

// Written over the file it reads, the conversion would destroy the stored
// flight: it is refused, by any name of that file.
TEST_F(StoredTest, TheStoredFileIsNeverTheIgcFile) {
    write_file("S.DAT", GSatz() + GSatz());
#ifdef _WIN32
    // Symbolic links need a privileged user on Windows: the file's other
    // names are other letter cases and other paths.
    const std::vector<std::string> names = {"S.DAT", "s.dat", ".\\S.DAT"};
#else
    std::filesystem::create_symlink(scratch() / "S.DAT", scratch() / "link.igc");
    const std::vector<std::string> names = {"S.DAT", "s.dat", "link.igc"};
#endif
    for (const std::string& name : names) {
        const char* igc = name.c_str();
        SCOPED_TRACE(igc);
        write_file("KXMODUL.ini", std::string("[Schnittstellen]\nCOM-Port=COM1\n[Verzeichnisse]\n"
                                              "BRVDatenSpeicher=S.DAT\nIGC-Datei=") +
                                      igc + "\n");
        display({bios_key::escape});
        clear_screen();
        IGCUmwandlung();
        EXPECT_TRUE(screen().ends_with(std::string("Satz: RMB\nIGC-Datei '") + igc +
                                       "' ist die Datei der gespeicherten Flugdaten, nicht geschrieben!\n"))
            << screen();
        EXPECT_EQ(read_file("S.DAT"), GSatz() + GSatz());
    }
}

// Alt+S while a replay runs: the replay stops, then the display runs.
TEST_F(StoredTest, AltSDuringAReplayStopsItAndShowsTheFile) {
    write_file("FLUG.NMA",
               "$GPRMC,120000,A,4730.000,N,00815.000,E,,,120724,,*00\r\n"
               "$GPRMB,A,0.00,L,005,006*00\r\n");
    write_file("S.DAT", Saetze(3));
    SimulatorAktivierung(1);
    ASSERT_TRUE(bSimulation);
    machine().push_key(bios_key::escape);
    ProgrammTaste(bios_key::alt_s);
    EXPECT_FALSE(bSimulation) << "the replay has stopped";
    EXPECT_EQ(shown(), Folge(0, 2));
    EXPECT_EQ(screen().find("finden"), std::string::npos) << screen();
}

// ------------------------------------------------------------ the date line

struct DatumFall {
    const char* what;
    std::string datei;
    std::string wert;  // "IGC-Datum" in the profile; empty: no key
    std::string zeile;
    bool bAenderungszeit = false;  // the date is the file's modification time: told
};

class IgcDatum : public StoredTest, public testing::WithParamInterface<DatumFall> {
protected:
    IgcDatum() : StoredTest(GetParam().datei, GetParam().wert.empty() ? "" : "IGC-Datum=" + GetParam().wert + "\n") {}
};

TEST_P(IgcDatum, LineAfterTheARecord) {
    write_file(GetParam().datei, GSatz());
    // A modification date of 15 August 2023, noon, local time.
    std::tm tm{};
    tm.tm_year = 123;
    tm.tm_mon = 7;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    utimbuf times{std::mktime(&tm), std::mktime(&tm)};  // not const: Windows' utime takes it so
    ASSERT_EQ(::utime((scratch() / GetParam().datei).string().c_str(), &times), 0);
    EXPECT_EQ(convert(), "AZKQ00001\r\n" + GetParam().zeile + "B1345074730000N00815000EA0051200530\r\n");
    const std::string told = "Datum aus der \x8Enderungszeit der Datei; IGC-Datum = TTMMJJ angeben!\n";
    EXPECT_EQ(screen().find(told) != std::string::npos, GetParam().bAenderungszeit) << screen();
}

INSTANTIATE_TEST_SUITE_P(
    Table, IgcDatum,
    testing::Values(DatumFall{"absent", "S.DAT", "", ""}, DatumFall{"date", "S.DAT", "120724", "HFDTE120724\r\n"},
                    DatumFall{"capture_name", "1207124A.DAT", "Datei", "HFDTE120724\r\n"},
                    DatumFall{"capture_name_before_2000", "311299Z.DAT", "datei", "HFDTE311299\r\n"},
                    DatumFall{"other_name_modification_date", "S.DAT", "Datei", "HFDTE150823\r\n", true},
                    DatumFall{"not_a_date", "S.DAT", "12.07.24", ""},
                    DatumFall{"not_a_day_of_the_calendar", "S.DAT", "310224", ""},
                    DatumFall{"capture_name_not_a_day", "3102124A.DAT", "Datei", "HFDTE150823\r\n", true},
                    DatumFall{"capture_name_29_february_2023", "2902123A.DAT", "Datei", "HFDTE150823\r\n", true},
                    DatumFall{"capture_name_29_february_2024", "2902124A.DAT", "Datei", "HFDTE290224\r\n"}),
    [](const auto& p) { return std::string(p.param.what); });

// A G record of the worked example at 13:45:n (n below 60).
std::string GAn(unsigned n) {
    std::string s = GSatz();
    s[6] = static_cast<char>(Bcd(n));
    return s;
}
std::string BAn(unsigned n) {
    char line[64];
    std::snprintf(line, sizeof line, "B1345%02u4730000N00815000EA0051200530\r\n", n);
    return line;
}

#ifndef _WIN32
// How many fixes GPSBabel reads from an IGC file (one track per altitude:
// each fix counts once); -1 when it refuses the file.
int GpsbabelFixes(const std::filesystem::path& igc) {
    const std::string command = "gpsbabel -t -i igc -f '" + igc.string() + "' -o unicsv -F - 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    int lines = 0;
    for (int c; (c = std::fgetc(pipe)) != EOF;) lines += c == '\n';
    if (::pclose(pipe) != 0) return -1;
    return (lines - 1) / 2;  // the header line, then both tracks
}
#endif

// Stored files as they come from real captures: whatever stands between or
// around the records, every complete G record gives its B record, in order,
// and nothing else does (a last record that the end of the file cuts gives
// none); an aligned file converts as it always did.
class WithDate : public StoredTest {
protected:
    WithDate() : StoredTest("S.DAT", "IGC-Datum=120724\n") {}
};

TEST_F(WithDate, EveryCompleteRecordIsFoundWhateverSurroundsIt) {
    const std::string w25 = "$w\x19" + std::string(22, 'x'), w27 = "$w\x1B" + std::string(24, 'y');
    const std::string rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    const struct {
        const char* what;
        std::string file;
        std::vector<unsigned> fixes;
    } cases[] = {
        {"aligned", GAn(1) + Satz('R', 2) + GAn(3), {1, 3}},
        {"one extra byte at the start", "\x00" + GAn(1) + GAn(2) + GAn(3), {1, 2, 3}},
        {"one byte missing at the start", GAn(1).substr(1) + GAn(2) + GAn(3), {2, 3}},
        {"w records of 25 and 27 bytes between", GAn(1) + w25 + GAn(2) + w27 + GAn(3), {1, 2, 3}},
        {"a record cut short", GAn(1) + GAn(2).substr(0, 30) + GAn(3), {1, 3}},
        {"the last record cut short", GAn(1) + GAn(2) + GAn(3).substr(0, 40), {1, 2}},
        {"garbage between records", GAn(1) + "Schrott $$ G0 \xFF\xFF" + GAn(2), {1, 2}},
        {"a stored $GPRMC sentence", GAn(1) + rmc.substr(0, 48) + GAn(2), {1, 2}},
        {"a record with a time that is no time", GAn(1) + GSatz().replace(4, 3, "\x0D\x43\x2C") + GAn(2), {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("S.DAT", c.file);
        std::string expected = "AZKQ00001\r\nHFDTE120724\r\n";
        for (const unsigned n : c.fixes) expected += BAn(n);
        EXPECT_EQ(convert(), expected);
#ifndef _WIN32
        EXPECT_EQ(GpsbabelFixes(scratch() / "S.IGC"), static_cast<int>(c.fixes.size())) << "GPSBabel reads it whole";
#endif
    }
#ifdef _WIN32
    GTEST_SKIP() << "the conversions are checked; GPSBabel, a Linux program here, cannot read them under Windows";
#endif
}

TEST_F(StoredTest, RecordsWithoutAValidTimeAreLeftOutAndCounted) {
    write_file("S.DAT", GAn(1) + GSatz().replace(4, 3, std::string("\x24\x00\x00", 3)) +
                            GSatz().replace(4, 3, std::string("\x12\x60\x00", 3)) +
                            GSatz().replace(4, 3, std::string("\x12\x00\x5A", 3)) + GAn(2));
    EXPECT_EQ(convert(), "AZKQ00001\r\n" + BAn(1) + BAn(2));
    EXPECT_TRUE(screen().ends_with("3 Datens\x84tze ohne g\x81ltige Uhrzeit ausgelassen!\nEnde Konvertierung: S.IGC"))
        << screen();
}

class WithPilot : public StoredTest {
protected:
    WithPilot() : StoredTest("S.DAT", "IGC-Datum=120724\nIGC-Pilot=Hanna Reitsch\nIGC-Kennzeichen=D-1234\n") {}
};

TEST_F(WithPilot, HeaderLinesOfTheProfileFollowTheDate) {
    write_file("S.DAT", GAn(1));
    EXPECT_EQ(convert(), "AZKQ00001\r\nHFDTE120724\r\nHFPLTPILOT:Hanna Reitsch\r\nHFGIDGLIDERID:D-1234\r\n" + BAn(1));
}

// The header values are read whole ("/" and ";" belong to them) and written
// as ASCII, from a profile in UTF-8 or in code page 437.
TEST_F(StoredTest, HeaderValuesWholeAndInAscii) {
    const struct {
        const char* what;
        std::string schluessel;
        std::string zeilen;
    } cases[] = {
        {"slash and semicolon", "IGC-Flugzeugtyp = LS8/18 ; 15 m \t\n", "HFGTYGLIDERTYPE:LS8/18 ; 15 m\r\n"},
        {"UTF-8",
         "IGC-Pilot=J\xC3\xBCrgen "
         "K\xC3\xA4\xC3\x9Fmann-\xC3\x96zt\xC3\xBCrk\nIGC-Kennzeichen=\xC3\x84\xC3\x96\xC3\x9C\n",
         "HFPLTPILOT:Juergen Kaessmann-Oeztuerk\r\nHFGIDGLIDERID:AeOeUe\r\n"},
        {"code page 437", "IGC-Pilot=J\x81rgen K\x84\xE1mann-\x99zt\x81rk\nIGC-Kennzeichen=\x8E\x99\x9A\n",
         "HFPLTPILOT:Juergen Kaessmann-Oeztuerk\r\nHFGIDGLIDERID:AeOeUe\r\n"},
        {"a value starting with an umlaut", "IGC-Pilot = \xC3\x96lmann\n", "HFPLTPILOT:Oelmann\r\n"},
        {"no ASCII form, control characters",
         "IGC-Pilot=Zo\xC3\xAB\xE2\x82\xAC \x01\xCE\xA9\x7FMa\rx\nIGC-Wettbewerbskennung=\x1B\n",
         "HFPLTPILOT:Zoe Max\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("KXMODUL.ini",
                   "[Schnittstellen]\nCOM-Port=COM1\n[Verzeichnisse]\nBRVDatenSpeicher=S.DAT\n"
                   "IGC-Datei=S.IGC\n[Daten-Ausgabe]\n" +
                       c.schluessel);
        write_file("S.DAT", GAn(1));
        EXPECT_EQ(convert(), "AZKQ00001\r\n" + c.zeilen + BAn(1));
    }
}

TEST_F(StoredTest, AltitudesKeepToTheirFiveColumns) {
    write_file("S.DAT", GSatz("\x80\x54\x3B\x67", -20000));
    EXPECT_EQ(convert(), "AZKQ00001\r\nB1345074730000N00815000EA-999900530\r\n");
}

// kxmodul --decode gives the lines the page display shows.
TEST_F(StoredTest, DecodedLinesAreThoseOfThePageDisplay) {
    std::ifstream dat(std::string(KX_SOURCE_DIR) + "/examples/FLUG.DAT", std::ios::binary);
    write_file("S.DAT", std::string((std::istreambuf_iterator<char>(dat)), {}));
    display({'x', 'x', 'x', bios_key::escape});  // four pages: the file's 50 records
    const std::string shown = screen().substr(screen().find("Satz: RMB\n") + 10);
    std::vector<StoredRecord> records;
    std::string error;
    ASSERT_TRUE(read_stored_flight((scratch() / "S.DAT").string(), records, error)) << error;
    std::string decoded;
    for (const auto& r : records) decoded += r.line;
    EXPECT_EQ(records.size(), 50u);
    EXPECT_EQ(decoded, shown);
}

TEST_F(StoredTest, ExampleFileConvertsToTheExampleIgcFile) {
    std::ifstream dat(std::string(KX_SOURCE_DIR) + "/examples/FLUG.DAT", std::ios::binary);
    std::ifstream igc(std::string(KX_SOURCE_DIR) + "/examples/FLUG.IGC", std::ios::binary);
    const std::string flug((std::istreambuf_iterator<char>(dat)), {});
    const std::string expected((std::istreambuf_iterator<char>(igc)), {});
    ASSERT_EQ(flug.size(), 50u * 48);
    // The example flight was recorded on 12 July 2024; its capture name says so.
    write_file("KXMODUL.ini",
               "[Schnittstellen]\nCOM-Port=COM1\n[Verzeichnisse]\nBRVDatenSpeicher=1207124A.DAT\n"
               "IGC-Datei=S.IGC\n[Daten-Ausgabe]\nIGC-Datum=Datei\n");
    write_file("1207124A.DAT", flug);
    EXPECT_EQ(convert(), expected);
}

// ------------------------------------------------------------ the serial line

// The reception loop with a stored file: Alt+S with its paging keys, Esc
// and Alt+F6 read the file and put nothing on the line; the replay of the
// same file with Q still shows every record and ends as before.
class StoredOnTheLine : public kxtest::LoopTest {
protected:
    StoredOnTheLine() {
        write_file("KXMODUL.ini",
                   "[TestVariable]\nTimeOutZeit=18\n[Schnittstellen]\nCOM-Port=COM1\n[Verzeichnisse]\n"
                   "BRVDatenSpeicher=S.DAT\nIGC-Datei=S.IGC\nFlugSimulator-Datei=S.DAT\n");
    }
    void key_at(pc::Micros at_us, std::uint16_t key) {
        at(at_us, [this, key] { machine().push_key(key); });
    }
};

TEST_F(StoredOnTheLine, DisplayAndConversionSendNothing) {
    bBRVDaten = true;
    std::string flight;
    for (unsigned n = 0; n < 40; ++n) flight += n % 2 == 0 ? Satz('R', n) : GSatz();
    write_file("S.DAT", flight);
    constexpr pc::Micros ms = 1000;
    pc::Micros t = 100 * ms;
    for (const std::uint16_t key : {bios_key::alt_s, bios_key::page_up, bios_key::up, bios_key::down,
                                    bios_key::page_down, bios_key::escape, bios_key::alt_f6}) {
        key_at(t, key);
        t += 100 * ms;
    }
    std::size_t after_keys = 0;
    at(t + 500 * ms, [&] { after_keys = link().written().size(); });
    key_at(t + 600 * ms, 'q');  // the replay of the same file
    run_until(t + 3000 * ms);

    EXPECT_EQ(after_keys, 0u) << "nothing on the line after Alt+S, paging, Esc and Alt+F6";
    EXPECT_EQ(screen().find("is lost"), std::string::npos) << screen();
    EXPECT_NE(screen().find("Ende Konvertierung: S.IGC"), std::string::npos);
    std::string fixes;
    for (unsigned n = 0; n < 20; ++n) fixes += "B1345074730000N00815000EA0051200530\r\n";
    EXPECT_EQ(read_file("S.IGC"), "AZKQ00001\r\n" + fixes);
    // The replay shows every record as a short record and, with the default
    // types, sends none of them.
    const std::string replay = screen().substr(screen().find("Ende Konvertierung"));
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = replay.find("Uhr", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 40u) << replay;
    EXPECT_NE(replay.find("\nEnde der Simulation!\n"), std::string::npos);
    EXPECT_TRUE(link().written().empty());
}

}  // namespace
