// Whole files for the command-line tools: only regular files are read, and
// only up to the limit; a new file never takes a name that is there.
#include "pc/whole_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "support/test_support.h"

namespace {

using kxtest::MachineTest;
using WholeFileTest = MachineTest;

std::vector<std::string> hidden_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') names.push_back(name);
    }
    return names;
}

TEST_F(WholeFileTest, ReadsRegularFilesUpToTheLimit) {
    write_file("flug.dat", std::string(100, 'x'));
    std::string bytes = "left from before";
    int error = 0;
    ASSERT_TRUE(pc::read_regular_file("flug.dat", 100, bytes, error)) << error;
    EXPECT_EQ(bytes, std::string(100, 'x'));
    EXPECT_FALSE(pc::read_regular_file("flug.dat", 99, bytes, error));
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(pc::read_regular_file("fehlt.dat", 100, bytes, error));
    EXPECT_EQ(error, ENOENT);
}

TEST_F(WholeFileTest, RefusesWhatIsNoRegularFileWithoutWaiting) {
    std::filesystem::create_directory(scratch() / "ordner");
    std::vector<std::pair<std::string, int>> cases = {{"ordner", EISDIR}};
#ifndef _WIN32
    // A FIFO nobody writes would keep a blocking open waiting for ever; a
    // device such as /dev/zero never ends.
    ASSERT_EQ(::mkfifo((scratch() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", scratch() / "zero");
    cases.insert(cases.end(), {{"fifo", pc::dos::ENOTREG}, {"zero", pc::dos::ENOTREG}});
#endif
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        std::string bytes;
        int error = 0;
        EXPECT_FALSE(pc::read_regular_file(name, 1 << 20, bytes, error));
        EXPECT_EQ(error, expected);
    }
}

TEST_F(WholeFileTest, NewFileTakesOnlyAFreeName) {
    int error = 0;
    ASSERT_TRUE(pc::write_new_file((scratch() / "neu.igc").string(), "B1\r\n", error)) << error;
    EXPECT_EQ(read_file("neu.igc"), "B1\r\n");
    EXPECT_FALSE(pc::write_new_file((scratch() / "neu.igc").string(), "B2\r\n", error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(read_file("neu.igc"), "B1\r\n") << "the taken file is untouched";
#ifndef _WIN32
    // Nor is an entry the name leads nowhere from.
    std::filesystem::create_symlink(scratch() / "nirgends", scratch() / "link.igc");
    EXPECT_FALSE(pc::write_new_file((scratch() / "link.igc").string(), "B3\r\n", error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_FALSE(std::filesystem::exists(scratch() / "nirgends"));
#endif
    EXPECT_FALSE(pc::write_new_file((scratch() / "fehlt" / "neu.igc").string(), "B4\r\n", error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(hidden_entries(scratch()), std::vector<std::string>{}) << "no temporary file is left";
}

// A replaced file keeps its permissions and leaves no temporary file; a
// name that is no regular file is refused and left alone.
TEST_F(WholeFileTest, ReplacedFileKeepsItsPermissions) {
    write_file("kxmodul.ini", "[Strecke]\nStreckenPunkt1=ALT\n");
    ASSERT_EQ(::chmod("kxmodul.ini", 0640), 0);
    int error = 0;
    ASSERT_TRUE(pc::replace_file("kxmodul.ini", "[Strecke]\nStreckenPunkt1=NEU\n", error)) << error;
    EXPECT_EQ(read_file("kxmodul.ini"), "[Strecke]\nStreckenPunkt1=NEU\n");
    struct stat st {};
    ASSERT_EQ(::stat("kxmodul.ini", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(hidden_entries(scratch()), std::vector<std::string>{});

    EXPECT_FALSE(pc::replace_file("fehlt.ini", "x", error));
    EXPECT_EQ(error, ENOENT);
    std::filesystem::create_directory(scratch() / "ordner");
    EXPECT_FALSE(pc::replace_file("ordner", "x", error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(scratch() / "ordner"));
}

}  // namespace
