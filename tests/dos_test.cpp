// DOS names on the host file system, DOS text-mode files, directory search
// and the DOS form of argv[0].
#include "pc/dos.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace dos = pc::dos;
using kxtest::MachineTest;
using DosTest = MachineTest;

std::string DosCwd() {
    char buffer[4096];
    return dos::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

TEST_F(DosTest, ExistingNamesAreFoundWhateverTheirLetterCase) {
    write_file("daten/wp.kxt", "WP");
    const std::string dir = DosCwd();
    for (const std::string& name : std::vector<std::string>{"DATEN\\WP.KXT", "daten/wp.kxt", "Daten\\Wp.Kxt",
                                                            dir + "\\DATEN\\WP.KXT", ".\\DATEN\\..\\daten\\WP.KXT"}) {
        SCOPED_TRACE(name);
        std::FILE* f = dos::fopen(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fgetc(f), 'W');
        dos::fclose(f);
    }
    EXPECT_EQ(dos::fopen("A:\\DATEN\\WP.KXT", "rb"), nullptr) << "only drive C: exists";
    EXPECT_EQ(dos::fopen("", "rb"), nullptr);
}

TEST_F(DosTest, NewFilesAreCreatedWithTheNameAsWritten) {
    std::filesystem::create_directories(scratch() / "daten");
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
    std::filesystem::current_path("/");
    EXPECT_EQ(DosCwd(), "C:\\");
    char dir[64];
    ASSERT_EQ(dos::getcurdir(0, dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "");
    EXPECT_EQ(dos::chdir("C:\\TMP"), ::access("/tmp", F_OK) == 0 ? 0 : -1);
    EXPECT_EQ(DosCwd(), "C:\\tmp");
    ASSERT_EQ(dos::getcurdir(3, dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "tmp");
    EXPECT_EQ(dos::getdisk(), 2);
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
    EXPECT_EQ(read, "ab\ncd\r\nx\ry\n");
    EXPECT_EQ(positions, (std::vector<long>{1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 13}));
    ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f), 'c');
    ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(f), 13);
    dos::fclose(f);

    f = dos::fopen("OUT.TXT", "wt");
    ASSERT_NE(f, nullptr);
    std::fputs("L1\nL2\n", f);
    dos::fclose(f);
    EXPECT_EQ(read_file("OUT.TXT"), "L1\r\nL2\r\n");
}

TEST_F(DosTest, FindFirstFillsTheDosRecord) {
    write_file("0503124A.DAT", "12345");
    std::filesystem::create_directories(scratch() / "SUB.DAT");
    write_file(".versteckt.DAT", "");
    dos::ffblk record{};
    ASSERT_EQ(dos::findfirst("*.dat", &record, 0), 0);
    EXPECT_STREQ(record.ff_name, "0503124A.DAT");
    EXPECT_EQ(std::uint32_t{record.ff_fsize}, 5u);
    EXPECT_EQ(record.ff_attrib & dos::FA_DIREC, 0);
    EXPECT_EQ(dos::findfirst("SUB.DAT", &record, 0), -1);
    EXPECT_EQ(dos::findfirst("SUB.DAT", &record, dos::FA_DIREC), 0);
    EXPECT_EQ(dos::findfirst("?503124A.D?T", &record, 0), 0);
    EXPECT_EQ(dos::findfirst("FEHLT\\*.DAT", &record, 0), -1);
}

TEST_F(DosTest, ProgramNameInDosForm) {
    const std::string cwd = DosCwd();
    EXPECT_EQ(dos::dos_program_name("build/kxbrv"), cwd + "\\build\\kxbrv.EXE");
    EXPECT_EQ(dos::dos_program_name("/usr/bin/kxmodul"), "C:\\usr\\bin\\kxmodul.EXE");
    EXPECT_EQ(dos::dos_program_name("./a/../kx.exe"), cwd + "\\kx.exe");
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
    EXPECT_EQ(order, "21");
}

TEST_F(DosTest, CloseAllClosesWhatIsOpen) {
    std::FILE* a = dos::fopen("a.bin", "wb");
    std::FILE* b = dos::fopen("b.bin", "wb");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::fputs("A", a);
    EXPECT_EQ(dos::fcloseall(), 2);
    EXPECT_EQ(read_file("a.bin"), "A");
    EXPECT_EQ(dos::fcloseall(), 0);
}

}  // namespace
