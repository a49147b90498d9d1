// The Windows file names under the DOS services: real drive letters, both
// separators, "." and "..", names relative to the current drive and
// directory, folder listings, the DOS form of host paths and of the
// program's own name.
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
#include <filesystem>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "support/test_support.h"

namespace {

namespace dos = pc::dos;
using kxtest::MachineTest;

// Runs the file name services and the DOS calls built on them against the real drives and file
// system. The fixture puts one file and one empty folder in the scratch folder, which is the
// current directory at the start of a test. Its path and drive differ from run to run, so expected
// names are mostly built from here() and drive() instead of being written out. Some tests change
// the current directory or drive, and here() then reports the new place, so the starting directory
// has to be saved first.
class WindowsFileNamesTest : public MachineTest {
protected:
    // The mixed case matters: tests ask for DATEN or wp.kxt and expect the stored spelling back.
    // The two bytes "WP" are checked later as size 2 and first byte 'W'.
    WindowsFileNamesTest() {
        write_file("Daten/Wp.Kxt", "WP");
        std::filesystem::create_directories(scratch() / "Leer");
    }
    const pc::FileNames& names() { return machine().file_names(); }
    // The scratch folder as Windows names it ("C:\users\...\kxtest-ab12").
    std::string here() { return names().current_directory(); }
    // Upper case, so that drive() - 'A' is the drive number counted from 0: C gives 2.
    char drive() { return static_cast<char>(std::toupper(static_cast<unsigned char>(here()[0]))); }
    // A drive other than the current one, or none.
    char other_drive() {
        // Bit 0 of the mask is A, so D is bit 3. The search begins at C and takes fixed disks
        // only, which keeps it off floppy letters, empty card readers and network drives.
        const DWORD drives = ::GetLogicalDrives();
        for (char d = 'C'; d <= 'Z'; ++d) {
            if ((drives & (1u << (d - 'A'))) != 0 && d != drive() &&
                ::GetDriveTypeA((std::string(1, d) + ":\\").c_str()) == DRIVE_FIXED)
                return d;
        }
        return '\0';
    }
    // Searches downwards from Y for a letter whose bit is clear. '\0' means that the letters D to
    // Y are all taken, and it makes the caller's if skip its checks.
    char missing_drive() {
        const DWORD drives = ::GetLogicalDrives();
        for (char d = 'Y'; d >= 'D'; --d) {
            if ((drives & (1u << (d - 'A'))) == 0) return d;
        }
        return '\0';
    }
};

TEST_F(WindowsFileNamesTest, NamesResolveAgainstDrivesAndTheCurrentDirectory) {
    const std::string cwd = here();
    const std::string root = std::string(1, drive()) + ":\\";
    // A current directory that is a bare root would break the expectations below: cwd + "\\wp.kxt"
    // would get two backslashes.
    ASSERT_TRUE(cwd.size() > 3 && cwd[1] == ':' && cwd[2] == '\\') << cwd;
    // Parts that exist come back in their stored spelling, and missing ones stay as typed. In
    // ".\\DATEN\\.\\..\\daten//WP.KXT" the dots drop out, ".." takes back DATEN and the double
    // slash counts as one, which leaves Daten\Wp.Kxt. "Fehlt\\.." cancels out although there is no
    // such folder. For ".." directly below the root the last backslash is at index 2, so three
    // characters are kept and the result is "C:\", not "C:".
    const struct {
        std::string dos;
        std::string host;
    } cases[] = {
        {"wp.kxt", cwd + "\\wp.kxt"},
        {"DATEN\\WP.KXT", cwd + "\\Daten\\Wp.Kxt"},
        {"daten/wp.kxt", cwd + "\\Daten\\Wp.Kxt"},
        {".\\DATEN\\.\\..\\daten//WP.KXT", cwd + "\\Daten\\Wp.Kxt"},
        {"DATEN\\Neu.TXT", cwd + "\\Daten\\Neu.TXT"},
        {"Fehlt\\..\\LEER", cwd + "\\Leer"},
        {"", cwd},
        {".", cwd},
        {"..", cwd.substr(0, cwd.find_last_of('\\') > 2 ? cwd.find_last_of('\\') : 3)},
        {"\\", root},
        {"/X\\y", root + "X\\y"},
        {"\\..\\..\\X", root + "X"},
        {std::string(1, drive()) + ":", cwd},
        {std::string(1, drive()) + ":daten", cwd + "\\Daten"},
        {std::string(1, static_cast<char>(std::tolower(drive()))) + ":\\X", root + "X"},
        {cwd + "\\DATEN\\WP.KXT", cwd + "\\Daten\\Wp.Kxt"},
        {cwd + "/daten/../leer/", cwd + "\\Leer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dos);
        EXPECT_EQ(names().host_path(c.dos), c.host);
    }
}

TEST_F(WindowsFileNamesTest, OtherDrivesAreWindowsOwn) {
    const char other = other_drive();
    if (other == '\0') GTEST_SKIP() << "no second fixed drive";
    const std::string drive_root = std::string(1, other) + ":\\";
    EXPECT_EQ(names().host_path(std::string(1, other) + ":\\X\\..\\Y"), drive_root + "Y");

    // Each drive keeps its own current directory: "D:x" is x there.
    const std::string home = here();
    // Any folder on the other drive will do, as it shows the drive's own directory better than the
    // root does. Without one the root stays. The entries are bare names, hence the drive_root in
    // front.
    std::string there = drive_root;
    for (const std::string& entry : names().folder_entries(drive_root)) {
        if (std::filesystem::is_directory(drive_root + entry)) {
            there = drive_root + entry;
            break;
        }
    }
    ASSERT_EQ(dos::chdir(there.c_str()), 0);
    // Read back because the comparisons below are exact and need the service's own spelling. It
    // must happen before the next chdir leads home again.
    there = here();  // as Windows names it
    ASSERT_EQ(dos::chdir(home.c_str()), 0);
    // A root of three characters already ends in a backslash, so only a longer directory needs one
    // before the x.
    EXPECT_EQ(names().host_path(std::string(1, other) + ":x"), there + (there.size() > 3 ? "\\x" : "x"));
    EXPECT_EQ(dos::getdisk(), drive() - 'A');
    dos::setdisk(other - 'A');
    EXPECT_EQ(dos::getdisk(), other - 'A');
    EXPECT_EQ(here(), there);
    dos::setdisk(home[0] - 'A');
    EXPECT_EQ(here(), home) << "the drive's own directory is current again";
}

TEST_F(WindowsFileNamesTest, DosServicesSeeTheDriveAndItsDirectory) {
    const std::string cwd = here();
    char buffer[4096];
    ASSERT_NE(dos::getcwd(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(std::string(buffer), cwd);
    EXPECT_EQ(dos::getdisk(), drive() - 'A');
    char dir[4096];
    // getcurdir counts drives from 1, with 0 for the current one, while getdisk and setdisk count
    // from 0. C is therefore 3 here and 2 there. The result has neither drive nor leading
    // backslash, which is why three characters are cut from cwd.
    ASSERT_EQ(dos::getcurdir(0, dir, sizeof dir), 0);
    EXPECT_EQ(std::string(dir), cwd.substr(3));
    ASSERT_EQ(dos::getcurdir(drive() - 'A' + 1, dir, sizeof dir), 0);
    EXPECT_EQ(std::string(dir), cwd.substr(3));
    if (const char missing = missing_drive()) {
        EXPECT_EQ(dos::getcurdir(missing - 'A' + 1, dir, sizeof dir), -1) << missing << ": is no drive";
        dos::setdisk(missing - 'A');
        EXPECT_EQ(here(), cwd) << "selecting a missing drive changes nothing";
    }

    ASSERT_EQ(dos::chdir("DATEN"), 0);
    EXPECT_EQ(here(), cwd + "\\Daten");
    // Compares the folders themselves, not their spelling, so it holds even if scratch() writes
    // the path differently.
    EXPECT_TRUE(std::filesystem::equivalent(here(), scratch() / "Daten"));
    ASSERT_EQ(dos::chdir("..\\LEER"), 0);
    EXPECT_EQ(here(), cwd + "\\Leer");
    // The current directory is now Leer, so this name is found only if relative names follow the
    // chdir calls above.
    std::FILE* f = dos::fopen("..\\DATEN\\WP.KXT", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'W');
    dos::fclose(f);
}

TEST_F(WindowsFileNamesTest, FolderEntriesAreTheFolderNamesWithoutDots) {
    write_file("Daten/B.DAT", "");
    std::filesystem::create_directories(scratch() / "Daten" / "Unter");
    for (const std::string& folder : {here() + "\\Daten", here() + "\\Daten\\", here() + "/Daten"}) {
        SCOPED_TRACE(folder);
        std::vector<std::string> entries = names().folder_entries(folder);
        // The order of the entries is not part of the check. Sorting by character codes gives B,
        // U, W.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"B.DAT", "Unter", "Wp.Kxt"}));
    }
    EXPECT_TRUE(names().folder_entries(here() + "\\Leer").empty());
    // A missing folder gives an empty list just like an empty one, so the list alone doesn't tell
    // them apart.
    EXPECT_TRUE(names().folder_entries(here() + "\\Fehlt").empty());
    const std::vector<std::string> root = names().folder_entries(std::string(1, drive()) + ":\\");
    EXPECT_FALSE(root.empty());
    EXPECT_EQ(std::count_if(root.begin(), root.end(), [](const std::string& e) { return e == "." || e == ".."; }), 0);

    dos::ffblk record{};
    ASSERT_EQ(dos::findfirst("daten\\*.kxt", &record, 0), 0);
    EXPECT_STREQ(record.ff_name, "Wp.Kxt");
    EXPECT_EQ(std::uint32_t{record.ff_fsize}, 2u);
    const std::string in_root = std::string(1, drive()) + ":\\*";
    EXPECT_EQ(dos::findfirst(in_root.c_str(), &record, pc::dos::FA_DIREC), 0) << "the root lists itself";
}

TEST_F(WindowsFileNamesTest, DosFormOfHostPathsKeepsTheirDrive) {
    // These are conversions of text, and the drives need not exist. Slashes turn into backslashes,
    // the drive letter becomes a capital, a bare "E:" becomes its root, a share keeps its form and
    // a path without a drive goes to C.
    const struct {
        std::string host;
        std::string dos;
    } cases[] = {
        {"C:\\Users\\Pilot", "C:\\Users\\Pilot"},
        {"d:/flug/0503124A.DAT", "D:\\flug\\0503124A.DAT"},
        {"E:", "E:\\"},
        {"Z:\\", "Z:\\"},
        {"\\\\server\\share\\flug", "\\\\server\\share\\flug"},
        {"/home/pilot", "C:\\home\\pilot"},
    };
    for (const auto& c : cases) EXPECT_EQ(dos::dos_path(c.host), c.dos) << c.host;

    // DOS name, host path and back.
    for (const std::string& name : {here(), here() + "\\Daten\\Wp.Kxt", std::string(1, drive()) + ":\\"}) {
        // The round trip gives the same text only for names already in stored spelling with a
        // capital drive letter, as these are.
        const std::string host = names().host_path(name);
        EXPECT_EQ(dos::dos_path(host), name);
        EXPECT_EQ(names().host_path(dos::dos_path(host)), host);
    }
}

TEST_F(WindowsFileNamesTest, ProgramNameIsTheExecutableWhateverArgv0Says) {
    for (const char* argv0 : {"windows_host_test", "C:\\anders\\kxbrv", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(argv0 != nullptr ? argv0 : "(null)");
        const std::string name = pc::host::dos_program_name(argv0);
        // Stops here on a short name, since the next check reads the first three characters.
        ASSERT_GT(name.size(), 3u);
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[0])) && name[1] == ':' && name[2] == '\\') << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // Ties the test to the name of its own executable: building it under another name makes
        // this fail.
        EXPECT_TRUE(lower.ends_with("\\windows_host_test.exe")) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(names().host_path(name))) << name;
    }
}

}  // namespace
