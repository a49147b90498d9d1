// DOS names on the host file system, DOS text-mode files, directory search
// and the DOS form of argv[0].
#include "pc/dos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include "pc/host/dos_names.h"
#endif
#include "support/test_support.h"

namespace {

namespace dos = pc::dos;
using kxtest::MachineTest;
using DosTest = MachineTest;

// A failed getcwd becomes an empty string, so the caller sees a mismatch instead of building a
// string from a null pointer.
std::string DosCwd() {
    char buffer[4096];
    return dos::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// The lambda takes unsigned char because toupper is defined only for such values and EOF; a plain
// char above 0x7F may be negative.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

TEST_F(DosTest, ExistingNamesAreFoundWhateverTheirLetterCase) {
    write_file("daten/wp.kxt", "WP");
    const std::string dir = DosCwd();
    // Five spellings of one stored file: other letter case, either slash, the full path from the
    // drive on, and a detour through "..". Each component has to be matched, not just the last.
    for (const std::string& name : std::vector<std::string>{"DATEN\\WP.KXT", "daten/wp.kxt", "Daten\\Wp.Kxt",
                                                            dir + "\\DATEN\\WP.KXT", ".\\DATEN\\..\\daten\\WP.KXT"}) {
        SCOPED_TRACE(name);
        std::FILE* f = dos::fopen(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // The first byte of the content shows that the file opened is the one written above, not
        // merely that some open succeeded.
        EXPECT_EQ(std::fgetc(f), 'W');
        dos::fclose(f);
    }
    EXPECT_EQ(dos::fopen("A:\\DATEN\\WP.KXT", "rb"), nullptr) << "not on drive A:";
    EXPECT_EQ(dos::fopen("", "rb"), nullptr);
}

TEST_F(DosTest, NewFilesAreCreatedWithTheNameAsWritten) {
    std::filesystem::create_directories(scratch() / "daten");
    // The two parts of the name are treated differently: DATEN is matched to the existing daten,
    // while Neu.TXT, which does not exist yet, keeps its spelling. The mkdir below follows the
    // same rule, and remove then finds Neu.TXT as neu.txt.
    std::FILE* f = dos::fopen("DATEN\\Neu.TXT", "wb");
    ASSERT_NE(f, nullptr);
    dos::fclose(f);
    EXPECT_TRUE(std::filesystem::exists(scratch() / "daten" / "Neu.TXT"));
    EXPECT_EQ(dos::mkdir("DATEN\\Unter"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(scratch() / "daten" / "Unter"));
    EXPECT_EQ(dos::remove("daten\\neu.txt"), 0);
    EXPECT_FALSE(std::filesystem::exists(scratch() / "daten" / "Neu.TXT"));
}

TEST_F(DosTest, CurrentDirectoryInDosForm) {
#ifdef _WIN32
    // Windows' drives are its own: the scratch folder's, and its temporary
    // folder named in capitals.
    std::string temp = dos::dos_path(std::filesystem::temp_directory_path().string());
    if (temp.size() > 3 && temp.back() == '\\') temp.pop_back();
#else
    const std::string temp = "C:\\tmp";
#endif
    // Drives count from 0 here, so C is 2, as getdisk reports it. getcurdir counts from 1 and
    // takes 0 for the current drive, hence the drive + 1 further down.
    const int drive = dos_root()[0] - 'A';
    std::filesystem::current_path(root());
    EXPECT_EQ(DosCwd(), dos_root());
    char dir[4096];
    ASSERT_EQ(dos::getcurdir(0, dir, sizeof dir), 0);
    // getcurdir leaves out the drive and the leading backslash, so the root is an empty string.
    // For the same reason the later comparison drops three characters from DosCwd: C:\tmp becomes
    // tmp.
    EXPECT_STREQ(dir, "");
    ASSERT_EQ(dos::chdir(Upper(temp).c_str()), 0);
    EXPECT_EQ(Upper(DosCwd()), Upper(temp));
    EXPECT_EQ(DosCwd(), dos::dos_path(std::filesystem::current_path().string())) << "named as stored";
    ASSERT_EQ(dos::getcurdir(drive + 1, dir, sizeof dir), 0);
    EXPECT_EQ(std::string(dir), DosCwd().substr(3));
    EXPECT_EQ(dos::getdisk(), drive);
    // Four bytes hold three characters and the terminator, while C:\tmp needs seven bytes.
    char tiny[4];
    EXPECT_EQ(dos::getcwd(tiny, sizeof tiny), nullptr) << "a directory that does not fit is refused";
}

TEST_F(DosTest, TextModeDropsCarriageReturnsAndKeepsFilePositions) {
    write_file("t.txt", "ab\r\ncd\r\r\nx\ry\n");
    std::FILE* f = dos::fopen("T.TXT", "rt");
    ASSERT_NE(f, nullptr);
    std::string read;
    std::vector<long> positions;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        read += static_cast<char>(c);
        positions.push_back(std::ftell(f));
    }
    // A carriage return disappears only directly before a line feed: of the two after "cd" the
    // first stays, and so does the one between x and y.
    EXPECT_EQ(read, "ab\ncd\r\nx\ry\n");
    // Positions count the bytes of the file, not the characters delivered. After "ab" the position
    // is 2; the line feed read next has used up bytes 2 and 3, so it steps to 4. The second pair
    // makes the same jump from 7 to 9.
    EXPECT_EQ(positions, (std::vector<long>{1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 13}));
    // Offset 4 is what ftell gave after the first line, so a position noted while reading can be
    // handed back to fseek.
    ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f), 'c');
    ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(f), 13);
    dos::fclose(f);

    f = dos::fopen("OUT.TXT", "wt");
    ASSERT_NE(f, nullptr);
    std::fputs("L1\nL2\n", f);
    dos::fclose(f);
    // Writing goes the other way: each line feed gets a carriage return before it, and six
    // characters become eight bytes.
    EXPECT_EQ(read_file("OUT.TXT"), "L1\r\nL2\r\n");
}

TEST_F(DosTest, FindFirstFillsTheDosRecord) {
    write_file("0503124A.DAT", "12345");
    std::filesystem::create_directories(scratch() / "SUB.DAT");
    write_file(".versteckt.DAT", "");
    dos::ffblk record{};
    // The pattern also fits the directory SUB.DAT and the dot file, but with attribute 0 the first
    // hit has to be the ordinary file, found although the pattern is in small letters.
    ASSERT_EQ(dos::findfirst("*.dat", &record, 0), 0);
    EXPECT_STREQ(record.ff_name, "0503124A.DAT");
    // The braces make a copy, so the macro binds its reference to a temporary and not to the field
    // inside the record.
    EXPECT_EQ(std::uint32_t{record.ff_fsize}, 5u);
    EXPECT_EQ(record.ff_attrib & dos::FA_DIREC, 0);
    EXPECT_EQ(dos::findfirst("SUB.DAT", &record, 0), -1);
    // The attribute bits widen the search: the same name that failed with 0 is found once
    // directories are admitted.
    EXPECT_EQ(dos::findfirst("SUB.DAT", &record, dos::FA_DIREC), 0);
    EXPECT_EQ(dos::findfirst("?503124A.D?T", &record, 0), 0);
    // A missing directory gives the same -1 as a name without a match.
    EXPECT_EQ(dos::findfirst("FEHLT\\*.DAT", &record, 0), -1);
}

TEST_F(DosTest, ProgramNameInDosForm) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the name is the executable's own (tests/windows/file_names_test.cpp)";
#else
    const std::string cwd = DosCwd();
    // A relative name is placed under the current directory, and .EXE is added because the name
    // has no extension.
    EXPECT_EQ(pc::host::dos_program_name("build/kxbrv"), cwd + "\\build\\kxbrv.EXE");
    EXPECT_EQ(pc::host::dos_program_name("/usr/bin/kxmodul"), "C:\\usr\\bin\\kxmodul.EXE");
    // The "." and "a/.." steps fold away without a directory "a" having to exist, and an extension
    // already there keeps its small letters.
    EXPECT_EQ(pc::host::dos_program_name("./a/../kx.exe"), cwd + "\\kx.exe");
#endif
}

// Host paths in DOS form: a POSIX path is on drive C:, a Windows path keeps
// its drive or share.
TEST_F(DosTest, DosFormOfHostPaths) {
    // The table covers the slashes turned round, a drive letter made a capital, a bare drive
    // completed to its root, and a share left as it is.
    const struct {
        std::string host;
        std::string dos;
    } cases[] = {
        {"/", "C:\\"},
        {"/home/pilot/0503124A.DAT", "C:\\home\\pilot\\0503124A.DAT"},
        {"C:\\Users\\Pilot", "C:\\Users\\Pilot"},
        {"d:/flug/x.igc", "D:\\flug\\x.igc"},
        {"E:", "E:\\"},
        {"\\\\server\\share\\flug", "\\\\server\\share\\flug"},
    };
    for (const auto& c : cases) EXPECT_EQ(dos::dos_path(c.host), c.dos) << c.host;
}

TEST_F(DosTest, DateComesFromTheMachineClock) {
    set_date(2024, 3, 5);
    dos::date today{};
    dos::getdate(&today);
    EXPECT_EQ(today.da_year, 2024);
    EXPECT_EQ(today.da_mon, 3);
    EXPECT_EQ(today.da_day, 5);
}

TEST_F(DosTest, ExitRunsHooksNewestFirstOnce) {
    std::string order;
    machine().add_exit_hook([&] { order += "1"; });
    machine().add_exit_hook([&] { order += "2"; });
    EXPECT_EQ(kxtest::expect_process_exit([] { dos::exit(3); }), 3);
    // Both hooks append to one string, so it shows the order and the count together: a hook run
    // twice would make it longer than two characters.
    EXPECT_EQ(order, "21");
}

TEST_F(DosTest, CloseAllClosesWhatIsOpen) {
    std::FILE* a = dos::fopen("a.bin", "wb");
    std::FILE* b = dos::fopen("b.bin", "wb");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::fputs("A", a);
    // The result counts the streams closed. Both pointers are dead from here on and must not be
    // passed to fclose.
    EXPECT_EQ(dos::fcloseall(), 2);
    // The "A" was never flushed by hand, so finding it in the file shows that closing wrote out
    // the stream's buffer.
    EXPECT_EQ(read_file("a.bin"), "A");
    EXPECT_EQ(dos::fcloseall(), 0);
}

// Every kind of entry under a name: what a new file must never be written
// through or into.
void plant(const std::filesystem::path& dir, const std::string& kind, const std::string& name) {
    // A kind that matches no branch plants nothing and reports nothing, so the strings here and in
    // the callers' lists must agree exactly.
    const auto path = dir / name;
    if (kind == "file") {
        std::FILE* f = std::fopen(path.string().c_str(), "wb");
        std::fputs("alt", f);
        std::fclose(f);
    } else if (kind == "dangling link") {
        std::filesystem::create_symlink(dir / "nirgends" / "ziel", path);
    } else if (kind == "link to a file") {
        // The target must have been written by the caller beforehand; without it this would be one
        // more dangling link.
        std::filesystem::create_symlink(dir / "ziel.txt", path);
    } else if (kind == "fifo") {
#ifndef _WIN32
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
#endif
    } else if (kind == "link to a device") {
        std::filesystem::create_symlink("/dev/null", path);
    } else if (kind == "directory") {
        std::filesystem::create_directory(path);
    }
}

#ifdef _WIN32
// Windows has no FIFOs, and symbolic links only for a privileged user.
const std::vector<std::string> kEntryKinds = {"file", "directory"};
#else
const std::vector<std::string> kEntryKinds = {"file", "dangling link",    "link to a file",
                                              "fifo", "link to a device", "directory"};
#endif

TEST_F(DosTest, CreatingNewRefusesEveryExistingEntryAndTheSearchSeesThemAll) {
    write_file("ziel.txt", "ziel");
    for (const std::string& kind : kEntryKinds) {
        SCOPED_TRACE(kind);
        plant(scratch(), kind, "NEU.DAT");
        // Successful calls need not reset errno, so a value left from the round before could pass
        // for this round's.
        errno = 0;
        // The x asks for a new file only: any entry under the name, even a link whose target is
        // missing, has to end in EEXIST.
        EXPECT_EQ(dos::fopen("NEU.DAT", "wbx"), nullptr);
        EXPECT_EQ(errno, EEXIST);
        dos::ffblk record{};
        EXPECT_EQ(dos::findfirst("NEU.DAT", &record, dos::FA_DIREC | dos::FA_HIDDEN | dos::FA_SYSTEM), 0)
            << "the name counts as taken";
        // This removes the link itself and not its target, so ziel.txt is still there for the
        // check after the loop.
        std::filesystem::remove(scratch() / "NEU.DAT");
    }
    EXPECT_EQ(read_file("ziel.txt"), "ziel");
    EXPECT_FALSE(std::filesystem::exists(scratch() / "nirgends")) << "nothing created through the link";

    std::FILE* f = dos::fopen("NEU.DAT", "wbx");
    ASSERT_NE(f, nullptr) << "a free name is created";
    dos::fclose(f);
}

TEST_F(DosTest, OnlyRegularFilesOpenAndNothingWaits) {
    std::filesystem::create_directory(scratch() / "ordner");
    // A directory has its own error, EISDIR; the other kinds share ENOTREG.
    const struct {
        const char* name;
        const char* mode;
        int error;
    } cases[] = {
#ifdef _WIN32
        // No FIFOs on Windows; its devices answer to their DOS names in
        // every folder.
        {"NUL", "rb", dos::ENOTREG},
        {"nul", "ab", dos::ENOTREG},
#else
        {"fifo", "rb", dos::ENOTREG},   {"fifo", "wb", dos::ENOTREG},   {"fifo", "rt", dos::ENOTREG},
        {"geraet", "rb", dos::ENOTREG}, {"geraet", "ab", dos::ENOTREG},
#endif
        {"ordner", "rb", EISDIR},
    };
#ifndef _WIN32
    // Opening a FIFO for reading or writing alone normally blocks until a partner opens it. No
    // partner exists here, so a wrapper that waited would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((scratch() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", scratch() / "geraet");
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        errno = 0;
        EXPECT_EQ(dos::fopen(c.name, c.mode), nullptr);
        EXPECT_EQ(errno, c.error);
    }
    EXPECT_STREQ(dos::strerror(dos::ENOTREG), "Not a regular file");
    EXPECT_STREQ(dos::strerror(ENOSPC), "No space left on device");
}

TEST_F(DosTest, ReplacementTakesThePlaceOfTheOldFileOnlyWhenCommitted) {
    write_file("flug.igc", "alt");
    // The capitals find the stored flug.igc, and what is written to f stays apart from that file
    // until the commit.
    std::FILE* f = dos::open_replacement("FLUG.IGC", "wt");
    ASSERT_NE(f, nullptr);
    std::fputs("neu\n", f);
    EXPECT_EQ(read_file("flug.igc"), "alt") << "the old file stays while the new one is written";
    EXPECT_EQ(dos::commit_replacement(f), 0);
    EXPECT_EQ(read_file("flug.igc"), "neu\r\n");
    EXPECT_TRUE(std::filesystem::exists(scratch() / "flug.igc")) << "under its stored name";

    f = dos::open_replacement("FLUG.IGC", "wt");
    ASSERT_NE(f, nullptr);
    std::fputs("halb", f);
    dos::discard_replacement(f);
    EXPECT_EQ(read_file("flug.igc"), "neu\r\n");

    f = dos::open_replacement("FLUG.IGC", "wt");
    std::fputs("halb", f);
    // An uncommitted replacement counts as an open stream, and closing it this way has the effect
    // of a discard, not of a commit.
    EXPECT_EQ(dos::fcloseall(), 1);
    EXPECT_EQ(read_file("flug.igc"), "neu\r\n") << "an end before the commit leaves the old file";
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(scratch())) ++entries;
    // The one entry is flug.igc itself; the commit, the discard and the close above must each have
    // cleared up behind them.
    EXPECT_EQ(entries, 1) << "no temporary file is left";
}

TEST_F(DosTest, ReplacementKeepsTheOldFilesPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps no POSIX permissions, only a read-only flag";
#endif
    write_file("flug.igc", "alt");
    // This is mode 0640. A new file made with the usual 0666 under a umask of 022 would have 0644,
    // so permissions that were not carried over would show.
    const auto permissions =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read;
    std::filesystem::permissions(scratch() / "flug.igc", permissions);
    std::FILE* f = dos::open_replacement("FLUG.IGC", "wt");
    ASSERT_NE(f, nullptr);
    std::fputs("neu\n", f);
    EXPECT_EQ(dos::commit_replacement(f), 0);
    EXPECT_EQ(std::filesystem::status(scratch() / "flug.igc").permissions(), permissions)
        << "the old file's permissions";
}

TEST_F(DosTest, ReplacementThroughALinkReplacesItsFileAndRefusesOtherKinds) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privileged user on Windows";
#endif
    write_file("ziel.txt", "ziel");
    std::filesystem::create_symlink(scratch() / "ziel.txt", scratch() / "link.igc");
    // The replacement has to follow the link first: putting the new file in place of link.igc
    // itself would destroy the link and leave ziel.txt with its old text.
    std::FILE* f = dos::open_replacement("link.igc", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("neu", f);
    ASSERT_EQ(dos::commit_replacement(f), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(scratch() / "link.igc")) << "the link is kept";
    EXPECT_EQ(read_file("ziel.txt"), "neu");
    EXPECT_TRUE(dos::same_file("link.igc", "ZIEL.TXT"));
    // A name that does not exist is the same file as nothing, and the answer is a plain false.
    EXPECT_FALSE(dos::same_file("link.igc", "fehlt.txt"));

    for (const std::string kind : {"dangling link", "fifo", "link to a device", "directory"}) {
        SCOPED_TRACE(kind);
        plant(scratch(), kind, "ANDERS.IGC");
        errno = 0;
        EXPECT_EQ(dos::open_replacement("ANDERS.IGC", "wt"), nullptr);
        // A dangling link is refused like a device, although its target could have been created.
        EXPECT_EQ(errno, kind == "directory" ? EISDIR : dos::ENOTREG);
        std::filesystem::remove(scratch() / "ANDERS.IGC");
    }
}

TEST_F(DosTest, HandleOutputCutsBack) {
    std::FILE* f = dos::fopen("einheit.bin", "wb");
    ASSERT_NE(f, nullptr);
    const int handle = fileno(f);
    EXPECT_EQ(dos::write(handle, "abcdef", 6), 6);
    EXPECT_EQ(dos::chsize(handle, 4), 0);
    // After six bytes the position is 6, and cutting the file does not move it back. Without this
    // seek the X would land at offset 6, behind a gap of two zero bytes.
    EXPECT_EQ(dos::lseek(handle, 4, SEEK_SET), 4);
    EXPECT_EQ(dos::write(handle, "X", 1), 1);
    // The stream is still open here, so what goes through the handle must reach the file without
    // waiting for fclose.
    EXPECT_EQ(read_file("einheit.bin"), "abcdX");
    EXPECT_FALSE(dos::unlinked(handle));
    dos::fclose(f);
}

TEST_F(DosTest, HandleSeesARemovedFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows removes no file that is open";
#endif
    std::FILE* f = dos::fopen("einheit.bin", "wb");
    ASSERT_NE(f, nullptr);
    const int handle = fileno(f);
    EXPECT_FALSE(dos::unlinked(handle));
    std::filesystem::remove(scratch() / "einheit.bin");
    // On POSIX the open handle outlives the name; the file merely has no directory entry left, and
    // this is what the call detects.
    EXPECT_TRUE(dos::unlinked(handle));
    dos::fclose(f);
}

}  // namespace
