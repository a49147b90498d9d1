// Program names, the DOS-prompt message, the current directory, text
// appending and the file wrappers with their messages.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "funktion.h"
#include "kxmodul/kxmodul.h"
#include "pc/bios_keys.h"
#include "pc/dos.h"
#include "sio_pc.h"
#include "support/test_support.h"

namespace {

namespace bios_key = pc::bios_key;

using kxtest::MachineTest;
using DosUtilTest = MachineTest;

std::string DosCwd() {
    char buffer[4096];
    return pc::dos::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

TEST_F(DosUtilTest, InitialisierungDerivesNamesAndProfile) {
    // The path is split at its last backslash and the name ends at its last dot, so A.B.C.EXE
    // gives A.B.C. No more than eight characters remain: kxmodul_lang becomes kxmodul_. Without a
    // backslash the directory is empty, and of two in a row the first stays with the directory.
    struct {
        const char* argv0;
        const char* directory;
        const char* name;
    } cases[] = {
        {"C:\\KX\\KXMODUL.EXE", "C:\\KX", "KXMODUL"},
        {"KXMODUL.EXE", "", "KXMODUL"},
        {"C:\\BIN\\kxmodul_lang.EXE", "C:\\BIN", "kxmodul_"},
        {"C:\\A.B.C.EXE", "C:", "A.B.C"},
        {"C:\\KX\\kxBRV.EXE", "C:\\KX", "kxBRV"},
        {"D:\\\\X", "D:\\", "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv0);
        // Initialisierung prints a line of its own, and the comparison below is with the whole
        // screen, so the output of the round before has to go.
        clear_screen();
        Initialisierung(c.argv0);
        EXPECT_STREQ(aszVerzeichnisArray[0], c.directory);
        EXPECT_STREQ(aszVerzeichnisArray[1], c.name);
        EXPECT_EQ(std::string(szProgrammIniName), std::string(c.name) + ".ini");
        EXPECT_EQ(screen(), "Ini-Name: '" + std::string(c.name) + ".ini'\n");
        for (int slot : {2, 3, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(aszVerzeichnisArray[slot], nullptr);
        VerzeichnisseRuecksetzen();
    }
}

TEST_F(DosUtilTest, ComPortTableIsTheBiosDataArea) {
    Initialisierung("KXMODUL.EXE");
    // The index is the COM number itself, so COM1 is at 1, whereas the table in low memory has it
    // at word 0.
    EXPECT_EQ(auiComAdresse[1], 0x3F8);
    EXPECT_EQ(auiComAdresse[2], 0x2F8);
    EXPECT_EQ(auiComAdresse[3], 0x3E8);
    EXPECT_EQ(auiComAdresse[4], 0x2E8);
}

TEST_F(DosUtilTest, StopShowsThePromptAndReturnsTheKeyUpperCased) {
    std::filesystem::current_path(root());
    press_keys({bios_key::letter_y});  // y
    EXPECT_EQ(Stop("Weiter? %d", 1), 'Y');
    // The current directory and ">" come before the formatted text, like a DOS prompt.
    EXPECT_EQ(screen(), dos_root() + ">Weiter? 1");

    std::filesystem::current_path(scratch());
    clear_screen();
    press_keys({bios_key::f2});  // F2 is no letter and stays as it is
    EXPECT_EQ(Stop("Zeile\n"), bios_key::f2);
    EXPECT_EQ(screen(), DosCwd() + ">Zeile\n\n") << "a text with a line feed gets one more";
}

TEST_F(DosUtilTest, StopCutsAnOverlongTextAndPrintsAllOfIt) {
    std::filesystem::current_path(root());
    press_keys({bios_key::enter});
    const std::string message(600, 'x');
    EXPECT_EQ(Stop("%s", message.c_str()), 0x0D);
    // Prompt and text share 511 characters. The root and ">" take four of them, as in C:\>, which
    // leaves 507 of the 600.
    EXPECT_EQ(screen(), dos_root() + ">" + std::string(511 - 4, 'x'));
}

// A deep directory is shown cut in the prompt, never as the root.
TEST_F(DosUtilTest, StopShowsADeepDirectoryCut) {
    std::filesystem::path deep = scratch();
#ifdef _WIN32
    // Windows' current directory holds at most MAX_PATH (260) characters.
    for (int i = 0; deep.string().size() < 230; ++i) deep /= "v" + std::to_string(i);
#else
    // Each step adds 14 or 15 characters with its separator, 440 in all, far beyond the 203 that
    // the prompt shows.
    for (int i = 0; i < 30; ++i) deep /= "verzeichnis_" + std::to_string(i);
#endif
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    press_keys({bios_key::enter});
    Stop("Fehler!");
    const std::string cwd = DosCwd();
    // Without this check a short path would make the expectation below meaningless, since substr
    // would return it whole.
    ASSERT_GT(cwd.size(), 203u);
    EXPECT_EQ(screen(), cwd.substr(0, 203) + "...>Fehler!");
}

TEST_F(DosUtilTest, StrtextAppendsAtMost199Characters) {
    char target[600] = "Anfang:";
    strtext(target, "%d-%s", 7, "x");
    EXPECT_STREQ(target, "Anfang:7-x");
    const std::string long_text(300, 'y');
    strtext(target, "%s", long_text.c_str());
    // The limit holds for the text of one call, not for the whole string: the ten characters
    // already there stay, and 199 of the 300 are added behind them.
    EXPECT_EQ(std::string(target), "Anfang:7-x" + std::string(199, 'y'));
}

TEST_F(DosUtilTest, PrintDirPrintsTheWholeDirectory) {
    std::filesystem::create_directories(scratch() / "ein_recht_langes_verzeichnis");
    std::filesystem::current_path(scratch() / "ein_recht_langes_verzeichnis");
    PrintDir();
    EXPECT_EQ(screen(), DosCwd() + ">\n");
    EXPECT_GT(DosCwd().size(), 19u);
}

TEST_F(DosUtilTest, FileOpenReportsAndWaitsForExactlyOneKey) {
    // Two keys are waiting, but the failed open may use up only the first; the second must still
    // be there afterwards.
    press_keys({bios_key::letter_a, bios_key::letter_b});
    EXPECT_EQ(FileOpen("DATEN\\FEHLT.TXT", "rb"), nullptr);
    EXPECT_EQ(screen(), "Datei 'DATEN\\FEHLT.TXT' konnte nicht geffnet werden!\nNo such file or directory\n");
    EXPECT_EQ(machine().bios_key_check(), bios_key::letter_b);
    FileClose(nullptr);  // nothing to close, nothing happens

    write_file("daten/da.txt", "x");
    std::FILE* file = FileOpen("DATEN\\DA.TXT", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fgetc(file), 'x');
    FileClose(file);
    // FileClose also has to take the file off the machine's list of open files, not just close the
    // stream.
    EXPECT_TRUE(machine().open_files().empty());
}

TEST_F(DosUtilTest, DateiExistFindsOrdinaryFilesOnly) {
    write_file("0503124A.DAT", "abc");
    std::filesystem::create_directories(scratch() / "ORDNER");
    const char* found = DateiExist("%s", "0503124a.dat");
    ASSERT_NE(found, nullptr);
    // The result is the name as stored in the directory, not the small letters that were asked
    // for.
    EXPECT_STREQ(found, "0503124A.DAT");
    // The search leaves its record in this global, so the size can be read without a second
    // search.
    EXPECT_EQ(std::uint32_t{dosDateiInfo.ff_fsize}, 3u);
    EXPECT_NE(DateiExist("*.%s", "DAT"), nullptr);
    EXPECT_EQ(DateiExist("%s", "ORDNER"), nullptr) << "a directory is no file";
    EXPECT_EQ(DateiExist("%s", "FEHLT.DAT"), nullptr);
    EXPECT_EQ(DateiExist("%s", "100%.DAT"), nullptr) << "the name is data, not a format";
}

TEST_F(DosUtilTest, OverlongNamesAreRefusedNotCut) {
    // The cut name would be another file: it must neither be found nor deleted.
    const std::string name(199, 'n');
    write_file(name.substr(0, 199 - 10), "x");
    // The existing file's name has 189 characters; this one repeats them and adds 20, which makes
    // 209.
    const std::string longer = name.substr(0, 199 - 10) + std::string(20, 'm');
    EXPECT_EQ(DateiExist("%s", longer.c_str()), nullptr);
    EXPECT_EQ(Loeschen("%s", longer.c_str()), -1);
    // The refusal comes before the usual echo, so this message is all that the screen shows.
    EXPECT_EQ(screen(), "Dateiname zu lang, nicht gel\x94scht!\n");
    EXPECT_TRUE(std::filesystem::exists(scratch() / name.substr(0, 199 - 10)));
}

TEST_F(DosUtilTest, LoeschenEchoesAndDeletes) {
    write_file("weg.dat", "x");
    // The capitals find the stored weg.dat, while the echo repeats the name as the caller gave it.
    EXPECT_EQ(Loeschen("%s", "WEG.DAT"), 0);
    EXPECT_EQ(screen(), "L\xF6sche: WEG.DAT\n");
    EXPECT_FALSE(std::filesystem::exists(scratch() / "weg.dat"));
    clear_screen();
    EXPECT_EQ(Loeschen("%s", "WEG.DAT"), -1);
    // The echo is printed before the attempt, so a failed deletion leaves the same line on the
    // screen and only the -1 tells the two apart.
    EXPECT_EQ(screen(), "L\xF6sche: WEG.DAT\n");
}

TEST_F(DosUtilTest, GprintfWithoutWindowWritesThePlainScreen) {
    // The percent sign arrives as an argument and has to reach the screen unchanged; formatting
    // the finished text a second time would misread it.
    gprintf("%s", "100%");
    gprintf(" %d\n", 5);
    EXPECT_EQ(screen(), "100% 5\n");
    const std::string long_text(300, 'z');
    clear_screen();
    gprintf("%s", long_text.c_str());
    // One call prints at most 199 characters; the other 101 are dropped, not carried over.
    EXPECT_EQ(screen(), std::string(199, 'z'));
}

}  // namespace
