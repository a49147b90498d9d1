// The profile reader: syntax rules and edge cases of the program's own
// .ini reader, on real files in a scratch directory.
#include <cstdlib>
#include <cstring>
#include <string>

#include "funktion.h"
#include "support/test_support.h"
#include "pc/bios_keys.h"

namespace {

namespace bios_key = pc::bios_key;

using kxtest::MachineTest;

// Writes small profiles to a scratch directory and reads them back through the GetPrivateProfile
// functions, which deliver text, whole text, numbers or truth values. The text cases fix how
// sections, keys and line ends are recognised; the later tests build on that and check conversion,
// defaults, buffer ownership, and how the file itself is found and opened. Several expectations
// look odd, such as prefix matches and lost characters, but they are the behaviour callers get, so
// a change in the reader shows up here.
class ProfileTest : public MachineTest {
protected:
    std::string Text(const std::string& content, const char* section, const char* key, const char* def = "DEF") {
        write_file("probe.ini", content);
        char buffer[256];
        char* result = buffer;
        GetPrivateProfileString(section, key, def, &result, "probe.ini");
        return buffer;
    }
};

// One profile text and the value looked up in it; a null expected value marks a result that the
// loop computes itself.
struct TextCase {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    const char* expected;
};

// Prefix matching explains several results: key Hoehe fits the line HoeheMax=1, and since M is no
// separator the value becomes Max=1. In the 256th-character case, 255 x fill the first piece of
// the line and the k after them is lost, so k=9 is never seen as a key line and k=7 supplies the
// value.
TEST_F(ProfileTest, SyntaxRulesAndEdgeCases) {
    const std::string long_value = "k=" + std::string(298, 'a') + "\n";
    // clang-format off
    const TextCase cases[] = {
        {"plain", "[S]\nk=v\n", "S", "k", "v"},
        {"blanks and equals signs between key and value", "[S]\nk =\t= v\n", "S", "k", "v"},
        {"no separator at all", "[S]\nk v\n", "S", "k", "v"},
        {"high bytes are separators", "[S]\nk\xE4\xE4v\n", "S", "k", "v"},
        {"comment after value", "[Schnittstellen]\nCOM-Port = COM2 ; serial\n", "Schnittstellen", "COM-Port", "COM2"},
        {"slash starts a comment", "[Verzeichnisse]\nPfad=C:/DATEN\n", "Verzeichnisse", "Pfad", "C:"},
        {"trailing blanks and tabs removed", "[S]\nk=a b \t \n", "S", "k", "a b"},
        {"letter case of section and key ignored", "[sEKTION]\nSCHLUESSEL=Wert\n", "Sektion", "schluessel", "Wert"},
        {"value keeps its letter case", "[S]\nk=MiXeD\n", "S", "k", "MiXeD"},
        {"section name matched as prefix", "[VerzeichnisseAlt]\nWP=abc\n", "Verzeichnisse", "WP", "abc"},
        {"key matched as prefix, first line wins", "[S]\nHoeheMax=1\nHoehe=2\n", "S", "Hoehe", "Max=1"},
        {"section twice: second not searched", "[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n", "A", "z", "DEF"},
        {"search stops at next section", "[A]\nx=1\n[B]\nz=2\n", "A", "z", "DEF"},
        {"indented key never matches", "[S]\n  k=1\n", "S", "k", "DEF"},
        {"indented section never matches", " [S]\nk=1\n", "S", "k", "DEF"},
        {"key outside the section", "k=1\n[S]\n", "S", "k", "DEF"},
        {"CR LF line ends", "[S]\r\nk = v \r\nm=w\r\n", "S", "m", "w"},
        {"last line without line end is read", "[S]\nk=12", "S", "k", "12"},
        {"line starting in the last two bytes is not examined", "[S]\nk=1\nX", "S", "X", "DEF"},
        {"0xFF ends the line", "[S]\nk=ab\xFFm=5\n", "S", "k", "ab"},
        {"what follows 0xFF is the next line", "[S]\nk=ab\xFFm=5\n", "S", "m", "5"},
        {"256th character of a long line is lost",
         "[S]\n" + std::string(255, 'x') + "k=9\nk=7\n", "S", "k", "7"},
        {"long value cut at 255 characters of the line", "[S]\n" + long_value, "S", "k",
         nullptr /* checked below */},
        {"empty value found is empty, not the default", "[S]\nk=\n", "S", "k", ""},
        {"absent key gives the default", "[S]\nk=1\n", "S", "q", "DEF"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string value = Text(c.content, c.section, c.key);
        if (c.expected != nullptr) {
            EXPECT_EQ(value, c.expected);
        } else {
            // The line is cut at 255 characters; k= takes two of them, which leaves 253 of the 298
            // letters.
            EXPECT_EQ(value, std::string(253, 'a'));
        }
    }
}

// Values read whole (the IGC header's names and types): no comment rule;
// finding the key and trimming the end work as for every value.
TEST_F(ProfileTest, ValuesReadWhole) {
    // clang-format off
    const TextCase cases[] = {
        {"slash kept", "[S]\nk = LS8/18\n", "S", "k", "LS8/18"},
        {"semicolon kept", "[S]\nk=Hanna ; Reitsch\n", "S", "k", "Hanna ; Reitsch"},
        {"trailing blanks and tabs removed", "[S]\nk =\t= a b \t \n", "S", "k", "a b"},
        {"CR LF line ends", "[S]\r\nk = a/b \r\nm=w\r\n", "S", "k", "a/b"},
        {"a high byte starts the value", "[S]\nk = \x99lmann\n", "S", "k", "\x99lmann"},
        {"letter case of section and key ignored", "[sEKTION]\nSCHLUESSEL=W/1\n", "Sektion", "schluessel", "W/1"},
        {"a comment line is no key line", "[S]\n;k=1\nk=2\n", "S", "k", "2"},
        {"search stops at next section", "[A]\nx=1\n[B] ; b\nz=2\n", "A", "z", "DEF"},
        {"empty value found is empty", "[S]\nk=  \n", "S", "k", ""},
        {"absent key gives the default", "[S]\nk=1\n", "S", "q", "DEF"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("probe.ini", c.content);
        char buffer[256];
        char* result = buffer;
        // Same calling convention as the plain string reader, but semicolon and slash stay in the
        // value, and a high byte begins it instead of being skipped as a separator.
        GetPrivateProfileGanz(c.section, c.key, "DEF", &result, "probe.ini");
        EXPECT_STREQ(buffer, c.expected);
    }
    // The same lines read with the comment rule.
    EXPECT_EQ(Text("[S]\nk = LS8/18\n", "S", "k"), "LS8");
}

// The prefix selects the base: 024 is octal, 2 * 8 + 4 = 20, and 0x24 is 36. The result is then
// cut to 16 bits, so 65537 becomes 1 and -1 becomes 0xFFFF. Text without digits gives 0, but an
// empty value gives the default 18.
TEST_F(ProfileTest, NumbersFollowStrtoulWithBaseZero) {
    struct {
        const char* line;
        WORD expected;
    } cases[] = {
        {"TimeOutZeit=024", 20}, {"TimeOutZeit=0x24", 36},   {"TimeOutZeit=0X1f", 31}, {"TimeOutZeit=", 18},
        {"TimeOutZeit=abc", 0},  {"TimeOutZeit= 42xyz", 42}, {"TimeOutZeit=65537", 1}, {"TimeOutZeit=-1", 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_file("probe.ini", std::string("[TestVariable]\n") + c.line + "\n");
        EXPECT_EQ(GetPrivateProfileInt("TestVariable", "TimeOutZeit", 18, "probe.ini"), c.expected);
    }
    write_file("probe.ini", "[TestVariable]\n");
    EXPECT_EQ(GetPrivateProfileInt("TestVariable", "TimeOutZeit", 18, "probe.ini"), 18);
}

// The whole value is compared, ignoring letter case: Jaa fails, while "Ja   " passes because the
// reader has already trimmed its trailing blanks.
TEST_F(ProfileTest, TruthValuesAreJaOrWahr) {
    struct {
        const char* value;
        bool expected;
    } cases[] = {
        {"Ja", true},   {"ja", true}, {"JA", true},    {"Wahr", true},  {"wahr", true}, {"Ja   ", true},
        {"yes", false}, {"1", false}, {"Nein", false}, {"True", false}, {"Jaa", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        write_file("probe.ini", std::string("[S]\nBit=") + c.value + "\n");
        EXPECT_EQ(GetPrivateProfileBit("S", "Bit", 0, "probe.ini"), c.expected);
    }
    // An empty value counts as absent here and yields the default, unlike in the string reader,
    // which returns it as empty text.
    write_file("probe.ini", "[S]\nBit=\n");
    EXPECT_TRUE(GetPrivateProfileBit("S", "Bit", 1, "probe.ini"));
    EXPECT_FALSE(GetPrivateProfileBit("S", "Absent", 0x100, "probe.ini")) << "only the low byte counts";
    EXPECT_TRUE(GetPrivateProfileBit("S", "Absent", 0x101, "probe.ini"));
}

// The pointer passed in decides: null makes the reader allocate the text, which the caller must
// free; otherwise it copies into the given buffer. The return value is the length without the
// terminating zero.
TEST_F(ProfileTest, ResultIsCopiedOrNewlyAllocated) {
    write_file("probe.ini", "[S]\nk=Wert\n");
    char* heap = nullptr;
    EXPECT_EQ(GetPrivateProfileString("S", "k", nullptr, &heap, "probe.ini"), 4u);
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap, "Wert");
    std::free(heap);

    // Must be null again, or the reader would take the freed block for a caller's buffer.
    heap = nullptr;
    EXPECT_EQ(GetPrivateProfileString("S", "absent", nullptr, &heap, "probe.ini"), 0u);
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap, "") << "a null default delivers the empty text";
    std::free(heap);

    // A default longer than the caller's buffer is cut, never written past it.
    char buffer[256 + 8];
    // The eight extra bytes lie beyond the 256 the reader may fill; the Z in them reveals an
    // overrun. The 400-character default is cut to 255, its zero lands at index 255, and index 256
    // stays untouched.
    std::memset(buffer, 'Z', sizeof buffer);
    char* into = buffer;
    const std::string long_default(400, 'd');
    EXPECT_EQ(GetPrivateProfileString("S", "absent", long_default.c_str(), &into, "probe.ini"), 255u);
    EXPECT_EQ(std::strlen(buffer), 255u);
    EXPECT_EQ(buffer[256], 'Z');
}

TEST_F(ProfileTest, MissingFileIsReportedWaitsForOneKeyAndGivesTheDefault) {
    // Two keys are queued so that the one left over shows how many were consumed.
    press_keys({bios_key::letter_a, bios_key::letter_b});  // a, b
    EXPECT_EQ(GetPrivateProfileInt("TestVariable", "TimeOutZeit", 18, "fehlt.ini"), 18);
    EXPECT_EQ(screen(), "Datei 'fehlt.ini' konnte nicht geffnet werden!\nNo such file or directory\n");
    EXPECT_EQ(machine().bios_key_check(), bios_key::letter_b) << "exactly one key was taken";
}

TEST_F(ProfileTest, WriteProtectedProfileIsRead) {
    write_file("probe.ini", "[S]\nk=5\n");
    // Leaves read permission only, so opening the profile for update would fail and put a message
    // on the screen, which is expected to stay empty.
    std::filesystem::permissions(scratch() / "probe.ini", std::filesystem::perms::owner_read);
    EXPECT_EQ(GetPrivateProfileInt("S", "k", 1, "probe.ini"), 5);
    EXPECT_EQ(screen(), "");
}

TEST_F(ProfileTest, ProfileFoundWhateverItsLetterCase) {
    write_file("KXMODUL.INI", "[S]\nk=3\n");
    EXPECT_EQ(GetPrivateProfileInt("S", "k", 1, "kxmodul.ini"), 3);
}

TEST_F(ProfileTest, VerzeichnisSetzenReplacesTheEntry) {
    Initialisierung("C:\\KX\\PROBE.EXE");
    write_file("PROBE.ini", "[Verzeichnisse]\nWendepunkt-Datei = DATEN\\WP.KXT\n");
    // Four bytes hold the three letters and the zero. The old entry gives the call something to
    // replace.
    aszVerzeichnisArray[5] = static_cast<char*>(std::malloc(4));
    std::strcpy(aszVerzeichnisArray[5], "alt");
    // 12 is the length of DATEN\WP.KXT; the default X would have returned 1.
    EXPECT_EQ(VerzeichnisSetzen("Wendepunkt-Datei", "X", &aszVerzeichnisArray[5]), 12u);
    EXPECT_STREQ(aszVerzeichnisArray[5], "DATEN\\WP.KXT");
    VerzeichnisseRuecksetzen();
    for (char* entry : aszVerzeichnisArray) EXPECT_EQ(entry, nullptr);
}

}  // namespace
