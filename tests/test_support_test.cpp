// The tests' scratch folders: as many as a test program asks for, and none
// left behind by a death test's child process that ends with std::exit
// (on Windows such a child runs the fixture anew and makes a folder of its
// own; where the child is a fork it shares its parent's, which stays).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

TEST(ScratchFolders, ManyFromOneTemplateInOneProcess) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    std::set<std::string> made;
    for (int k = 0; k < 100; ++k) {
        std::string name = (temp / "kxmany-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr) << "folder " << k;
        EXPECT_TRUE(std::filesystem::is_directory(name)) << name;
        made.insert(name);
    }
    EXPECT_EQ(made.size(), 100u);
    for (const std::string& name : made) std::filesystem::remove(name);
}

class ChildScratch : public kxtest::MachineTest {};

TEST_F(ChildScratch, AChildThatEndsTheProcessLeavesNoFolderBehind) {
    const std::filesystem::path note = std::filesystem::temp_directory_path() / "kxchild-scratch.txt";
    std::filesystem::remove(note);
    EXPECT_EXIT(
        {
            std::ofstream(note) << scratch().string();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(note);
    std::string used;
    std::getline(in, used);
    in.close();
    std::filesystem::remove(note);
    ASSERT_FALSE(used.empty()) << "the child wrote where it worked";
    if (std::filesystem::path(used) == scratch()) {
        EXPECT_TRUE(std::filesystem::is_directory(scratch())) << "the parent's folder stays";
    } else {
        EXPECT_FALSE(std::filesystem::exists(used)) << "the child's own folder is removed: " << used;
    }
}

}  // namespace
