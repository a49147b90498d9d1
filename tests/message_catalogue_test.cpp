// The language of the texts: the locale read as gettext reads it, the
// English catalogue built from po/en.po read into code page 437, and the
// lookup of the program's texts in it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/cp437.h"
#include "pc/host/message_catalogue.h"
#include "pc/messages.h"

namespace {

using pc::host::Language;

const std::string built_catalogue = std::string(KX_BINARY_DIR) + "/locale/en/LC_MESSAGES/kxmodul.mo";

TEST(LanguageChoice, LocaleVariablesAsGettextReadsThem) {
    struct Case {
        std::map<std::string, std::string> environment;
        Language expected;
    };
    // clang-format off
    const Case cases[] = {
        {{}, Language::german},
        {{{"LANG", "C"}}, Language::german},
        {{{"LANG", "POSIX"}}, Language::german},
        {{{"LANG", "C.UTF-8"}}, Language::german},
        {{{"LANG", "de_DE.UTF-8"}}, Language::german},
        {{{"LANG", "en_US.UTF-8"}}, Language::english},
        {{{"LANG", "en"}}, Language::english},
        {{{"LANG", "fr_FR.UTF-8"}}, Language::german},
        // LC_ALL before LC_MESSAGES before LANG; an empty one counts as unset.
        {{{"LC_ALL", "de_AT"}, {"LC_MESSAGES", "en_GB"}, {"LANG", "en_US"}}, Language::german},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "en_GB"}, {"LANG", "de_DE"}}, Language::english},
        {{{"LC_MESSAGES", "C"}, {"LANG", "en_US"}}, Language::german},
        // LANGUAGE wins over the locale, except over C; its first known entry counts.
        {{{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "fr:en:de"}}, Language::english},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de"}}, Language::german},
        {{{"LANG", "C"}, {"LANGUAGE", "en"}}, Language::german},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "es:it"}}, Language::german},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto lookup = [&c](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it != c.environment.end() ? it->second.c_str() : nullptr;
        };
        std::string shown;
        for (const auto& [name, value] : c.environment) shown += name + "=" + value + " ";
        EXPECT_EQ(pc::host::language_from_locale(lookup), c.expected) << shown;
    }
}

TEST(LanguageChoice, WordsOfTheCommandLineAndTheProfile) {
    EXPECT_EQ(pc::host::language_from_word("en"), Language::english);
    EXPECT_EQ(pc::host::language_from_word("Englisch"), Language::english);
    EXPECT_EQ(pc::host::language_from_word("DEUTSCH"), Language::german);
    EXPECT_EQ(pc::host::language_from_word("de"), Language::german);
    EXPECT_FALSE(pc::host::language_from_word("fr").has_value());
    EXPECT_FALSE(pc::host::language_from_word("").has_value());
}

TEST(MessageCatalogue, BuiltEnglishCatalogueInCodePage437) {
    pc::MessageTable table;
    std::string error;
    ASSERT_TRUE(pc::host::read_message_file(built_catalogue, table, error)) << error;
    pc::set_messages(table);
    // Ids with code page 437 letters (ä 0x84, ü 0x81, the odd ÷ 0xF6) are found.
    EXPECT_STREQ(pc::translate("Programm-Ende: Bet\x84tigung der Tasten <Alt>+<X>\n"),
                 "End of program: press the keys <Alt>+<X>\n");
    EXPECT_STREQ(pc::translate("Dr\x81"
                               "cken Sie eine beliebige Taste!"),
                 "Press any key!");
    EXPECT_STREQ(pc::translate("L\xF6sche: %s\n"), "Deleting: %s\n");
    EXPECT_STREQ(pc::translate("  kein GPS-Emfang"), "  no GPS reception");
    // A text the catalogue lacks stays German, the same pointer.
    const char* unknown = "Kein solcher Text!\n";
    EXPECT_EQ(pc::translate(unknown), unknown);
    pc::set_messages({});
    EXPECT_STREQ(pc::translate("  kein GPS-Emfang"), "  kein GPS-Emfang");
}

TEST(MessageCatalogue, UnreadableFilesAreRefusedWithAReason) {
    const std::string folder = testing::TempDir();
    const std::string not_mo = folder + "/not.mo";
    std::ofstream(not_mo) << "msgid \"x\"\nmsgstr \"y\"\n";
    std::ifstream whole(built_catalogue, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 200u);
    const std::string cut = folder + "/cut.mo";
    std::ofstream(cut, std::ios::binary) << data.substr(0, 100);

    struct Case {
        std::string path;
        std::string reason;
    };
    for (const Case& c : {Case{folder + "/missing.mo", "No such file"}, Case{not_mo, "not a message catalogue"},
                          Case{cut, "cut short"}}) {
        pc::MessageTable table{{"a", "b"}};
        std::string error;
        EXPECT_FALSE(pc::host::read_message_file(c.path, table, error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
        EXPECT_EQ(table.size(), 1u) << "the table is left alone";
    }
}

TEST(MessageCatalogue, AMissingCatalogueNamesEveryPlaceLookedIn) {
    const std::string folder = testing::TempDir() + "kxlocale";
    const std::string tail = "/en/LC_MESSAGES/kxmodul.mo";
    // The test program's folder has no catalogue beside it, nor an installed one above.
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::filesystem::remove_all(folder);

    struct Case {
        std::string what;
        std::string catalogue;  // written to KXMODUL_LOCALEDIR when not empty
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"none",
         "",
         {"no English messages found (looked for " + folder + tail + ", " + here.string() + "/locale" + tail + ", " +
              here.parent_path().string() + "/share/locale" + tail + ")",
          "the texts stay German"}},
        {"unreadable",
         "not a catalogue",
         {"cannot read the English messages " + folder + tail + ": not a message catalogue"}},
    };
    ASSERT_EQ(::setenv("KXMODUL_LOCALEDIR", folder.c_str(), 1), 0);
    for (const Case& c : cases) {
        if (!c.catalogue.empty()) {
            std::filesystem::create_directories(folder + "/en/LC_MESSAGES");
            std::ofstream(folder + tail) << c.catalogue;
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pc::host::use_language(Language::english)) << c.what;
        const std::string said = testing::internal::GetCapturedStderr();
        for (const std::string& part : c.said) EXPECT_NE(said.find(part), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": one line: " << said;
        EXPECT_STREQ(pc::translate("  kein GPS-Emfang"), "  kein GPS-Emfang") << c.what;
    }
    ::unsetenv("KXMODUL_LOCALEDIR");
    std::filesystem::remove_all(folder);
}

TEST(CodePage437, Utf8BackToTheCodePage) {
    EXPECT_EQ(pc::utf8_to_cp437("Bet\xC3\xA4tigung \xC2\xB0 \xE2\x94\x82"), "Bet\x84tigung \xF8 \xB3");
    EXPECT_EQ(pc::utf8_to_cp437("\xE2\x82\xAC"), "?");  // the euro sign is not in it
    EXPECT_EQ(pc::utf8_to_cp437("a\xC3"), "a?");        // cut sequence
    EXPECT_EQ(pc::utf8_to_cp437("\x80z"), "?z");        // stray continuation byte
    for (int b = 0x80; b < 0x100; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(pc::utf8_to_cp437(pc::cp437_to_utf8(one)), one) << b;
    }
}

}  // namespace
