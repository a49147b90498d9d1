// A profile's [Strecke] rewritten in place: every byte outside the section's
// key lines stays (comments, odd spacing, CR LF, the other sections), and
// the program's own profile reader finds the new task and the old values.
#include "formats/profile_section.h"

#include <string>
#include <vector>

#include "funktion.h"
#include "support/test_support.h"

namespace {

using kxtest::MachineTest;

// Feeds profile texts to replace_profile_section and compares the returned text byte for byte with
// the expected one. The result then goes through a scratch file to GetPrivateProfileString, so the
// rewriter and the reader must agree on where the section begins and ends. A change to the
// reader's matching rules therefore has to be followed in the rewriter. The two lines here are the
// new section content for the table of edge cases; their absent third point shows whether old keys
// survive.
const std::vector<std::string> kTask = {"StreckenPunkt1=S", "StreckenPunkt2=T,Zusatz"};

class ProfileSectionTest : public MachineTest {
protected:
    // The value the program reads from `profile`, or "DEF" when it finds none.
    std::string Read(const std::string& profile, const char* section, const char* key) {
        // Rewritten on every call, so a test can read the old and the new text in turn under the
        // same file name.
        write_file("probe.ini", profile);
        char buffer[256];
        // The reader takes the address of a pointer: a non-null one makes it fill the caller's
        // buffer, which then needs no free.
        char* result = buffer;
        GetPrivateProfileString(section, key, "DEF", &result, "probe.ini");
        return buffer;
    }
};

TEST_F(ProfileSectionTest, OnlyTheTaskLinesOfACommentedCrLfProfileChange) {
    // The header has mixed case and trailing blanks, and a comment follows it; the section must
    // still be found and these bytes kept.
    const std::string before =
        "; Profil fuer den Flug am Sonntag\r\n"
        "[Wendepunkt]\r\n"
        "MaxLaengeName1\t=  8   ; Laenge\r\n"
        "  MaxLaengeName2=4\r\n"
        "\r\n"
        "[sTrEcKe]   \r\n"
        "; Aufgabe vom Samstag\r\n";
    const std::string old_keys =
        "StreckenPunkt1 = START ,Abflug\r\n"
        "StreckenPunkt2=WENDE1\r\n";
    // This comment splits the old keys into two groups. The new lines all go where the first old
    // key stood, so it ends up behind them, and the second group vanishes without replacement.
    const std::string between = "   ; eingerueckt bleibt\r\n";
    const std::string last_keys =
        "StreckenPunkt3\tZIEL ; Ziel\r\n"
        "StreckenPunkt4=ALT\r\n";
    const std::string after =
        "\r\n"
        "[Daten-Ausgabe]\r\n"
        "Simulator-Ausgabe = RMC,GGA\r\n"
        "; Ende\r\n";
    const std::string profile = before + old_keys + between + last_keys + after;
    // Shows that the reader finds the fourth point beforehand; without this, the DEF expected for
    // it after the rewrite would prove nothing.
    ASSERT_EQ(Read(profile, "Strecke", "StreckenPunkt4"), "ALT");

    const std::vector<std::string> task = {"StreckenPunkt1=AALEN", "StreckenPunkt2=BOPFI,Wende",
                                           "StreckenPunkt3=AALEN"};
    const std::string result = formats::replace_profile_section(profile, "Strecke", task);

    const std::string new_keys = "StreckenPunkt1=AALEN\r\nStreckenPunkt2=BOPFI,Wende\r\nStreckenPunkt3=AALEN\r\n";
    // Stops the test on a short result, where the subtraction below would wrap around and substr
    // would throw.
    ASSERT_GE(result.size(), before.size() + after.size());
    EXPECT_EQ(result.substr(0, before.size()), before) << "the bytes before the section's keys";
    EXPECT_EQ(result.substr(result.size() - after.size()), after) << "the bytes after the section";
    EXPECT_EQ(result, before + new_keys + between + after);

    EXPECT_EQ(Read(result, "Strecke", "StreckenPunkt1"), "AALEN");
    EXPECT_EQ(Read(result, "Strecke", "StreckenPunkt2"), "BOPFI,Wende");
    EXPECT_EQ(Read(result, "Strecke", "StreckenPunkt3"), "AALEN");
    EXPECT_EQ(Read(result, "Strecke", "StreckenPunkt4"), "DEF") << "an old point beyond the new task is gone";
    EXPECT_EQ(Read(result, "Wendepunkt", "MaxLaengeName1"), "8");
    EXPECT_EQ(Read(result, "Daten-Ausgabe", "Simulator-Ausgabe"), "RMC,GGA");
}

TEST_F(ProfileSectionTest, SectionsFoundAsTheProfileReaderFindsThem) {
    // New lines replace the first key line. A section without keys takes them after its header and
    // comments but before the blank line that follows; a missing section is appended, after a line
    // end if the text lacks one. Since the reader matches a header by prefix, [streckeALT] is
    // rewritten and the later [Strecke] left alone.
    const struct {
        const char* what;
        std::string profile;
        std::string expected;
    } cases[] = {
        {"section missing", "[A]\nx=1\n", "[A]\nx=1\n[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n"},
        {"section missing, no final line end", "[A]\nx=1",
         "[A]\nx=1\n[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n"},
        {"empty profile", "", "[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n"},
        {"section last, no final line end", "[A]\nx=1\n[Strecke]\nStreckenPunkt1=OLD",
         "[A]\nx=1\n[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n"},
        {"header last, no final line end", "[A]\n[Strecke]",
         "[A]\n[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n"},
        {"section empty", "[Strecke]\n\n[B]\ny=2\n",
         "[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n\n[B]\ny=2\n"},
        {"section of comments only", "[Strecke]\n; keine Aufgabe\n\n[B]\n",
         "[Strecke]\n; keine Aufgabe\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n\n[B]\n"},
        {"LF only", "[Strecke]\nStreckenPunkt1=X\nStreckenPunkt2=Y\nStreckenPunkt3=Z\n[B]\n",
         "[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n[B]\n"},
        {"comment lines inside the section kept",
         "[Strecke]\nStreckenPunkt1=X\n; zwischen\n/ auch\n\t; eingerueckt\nStreckenPunkt2=Y\n",
         "[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n; zwischen\n/ auch\n\t; eingerueckt\n"},
        {"the first header that begins with the name, any case",
         "[streckeALT]\nStreckenPunkt1=X\n[Strecke]\nStreckenPunkt1=Y\n",
         "[streckeALT]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n[Strecke]\nStreckenPunkt1=Y\n"},
        {"an indented header and key are none", " [Strecke]\n StreckenPunkt1=X\n",
         " [Strecke]\n StreckenPunkt1=X\n[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n"},
        {"a blank after [ makes another name", "[ Strecke]\nStreckenPunkt1=X\n",
         "[ Strecke]\nStreckenPunkt1=X\n[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n"},
        {"a second [Strecke] is not the reader's", "[Strecke]\nStreckenPunkt1=X\n[B]\n[Strecke]\nStreckenPunkt2=Z\n",
         "[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n[B]\n[Strecke]\nStreckenPunkt2=Z\n"},
        {"0xFF ends a line", "[A]\nx=1\xFF[Strecke]\nStreckenPunkt1=X\n",
         "[A]\nx=1\xFF[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n"},
        {"other keys of the section go too", "[Strecke]\nAlt=1\nStreckenPunkt1=X\n",
         "[Strecke]\nStreckenPunkt1=S\nStreckenPunkt2=T,Zusatz\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string result = formats::replace_profile_section(c.profile, "Strecke", kTask);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(Read(result, "Strecke", "StreckenPunkt1"), "S");
        EXPECT_EQ(Read(result, "Strecke", "StreckenPunkt2"), "T,Zusatz");
        // The new task has two points, so an old third one, such as Z in the LF case, must no
        // longer be found.
        EXPECT_EQ(Read(result, "Strecke", "StreckenPunkt3"), "DEF");
    }
}

// With no lines to write, old keys still go while header and comment stay. A missing section is
// not appended, and the text does not even gain a final line end.
TEST_F(ProfileSectionTest, AnEmptyTaskClearsTheSectionAndAddsNone) {
    EXPECT_EQ(formats::replace_profile_section("[A]\r\n[Strecke]\r\n; x\r\nStreckenPunkt1=X\r\n[B]\r\n", "Strecke", {}),
              "[A]\r\n[Strecke]\r\n; x\r\n[B]\r\n");
    EXPECT_EQ(formats::replace_profile_section("[A]\nx=1", "Strecke", {}), "[A]\nx=1");
}

}  // namespace
