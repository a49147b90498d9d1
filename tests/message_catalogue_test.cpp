// The language of the texts: the locale read as gettext reads it, the
// English catalogue built from po/en.po read into code page 437, the
// lookup of the program's texts in it, and hostile catalogues: files that
// are no regular file or too large, translations whose printf directives
// are not the German text's, tables whose texts overlap.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pc/cp437.h"
#include "pc/format_directives.h"
#include "pc/host/message_catalogue.h"
#include "pc/messages.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_HAS_ASAN 1
#endif
#endif
#ifndef KX_HAS_ASAN
#define KX_HAS_ASAN 0
#endif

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
    std::size_t dropped = 99;
    std::string error;
    ASSERT_TRUE(pc::host::read_message_file(built_catalogue, table, dropped, error)) << error;
    EXPECT_EQ(dropped, 0u) << "every entry of po/en.po keeps its German text's directives";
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
        std::size_t dropped = 0;
        std::string error;
        EXPECT_FALSE(pc::host::read_message_file(c.path, table, dropped, error)) << c.path;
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

// A folder of the test's own, removed at the end.
class CatalogueFolder {
public:
    CatalogueFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "kxcatalogue-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "no scratch folder";
        path_ = name;
    }
    ~CatalogueFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    // Where KXMODUL_LOCALEDIR=path() has the English catalogue.
    std::string catalogue() const {
        std::filesystem::create_directories(path_ + "/en/LC_MESSAGES");
        return path_ + "/en/LC_MESSAGES/kxmodul.mo";
    }

private:
    std::string path_;
};

void put_word(std::string& out, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((word >> shift) & 0xFF);
}

// A GNU message catalogue of the pairs as msgfmt lays it out (little
// endian, the header, both tables, then every string with its NUL), with
// no hash table.
std::string mo_file(const std::vector<std::pair<std::string, std::string>>& messages) {
    const auto count = static_cast<std::uint32_t>(messages.size());
    std::string out;
    for (const std::uint32_t word : {0x950412DEu, 0u, count, 28u, 28 + 8 * count, 0u, 28 + 16 * count}) {
        put_word(out, word);
    }
    std::string strings;
    const std::uint32_t strings_at = 28 + 16 * count;
    std::string tables[2];
    for (const auto& [id, text] : messages) {
        for (int k = 0; k < 2; ++k) {
            const std::string& s = k == 0 ? id : text;
            put_word(tables[k], static_cast<std::uint32_t>(s.size()));
            put_word(tables[k], strings_at + static_cast<std::uint32_t>(strings.size()));
            strings += s + '\0';
        }
    }
    return out + tables[0] + tables[1] + strings;
}

// A crafted catalogue of 256 KiB: one run of 128 KiB of letters, and 8192
// messages whose ids and texts start in it at successive bytes and run to
// its end, each one distinct. Copied one by one they take about 2 GB.
std::string overlapping_catalogue() {
    constexpr std::uint32_t count = 8192;
    constexpr std::uint32_t run = 128 * 1024;
    constexpr std::uint32_t run_at = 28 + 16 * count;
    std::string out;
    for (const std::uint32_t word : {0x950412DEu, 0u, count, 28u, 28 + 8 * count, 0u, 0u}) put_word(out, word);
    for (int table = 0; table < 2; ++table) {
        for (std::uint32_t i = 0; i < count; ++i) {
            put_word(out, run - i);
            put_word(out, run_at + i);
        }
    }
    return out + std::string(run, 'a') + '\0';
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Ends this process after 10 s or when it takes more than 512 MiB of
// address space (a FIFO waited on, a device read without end, a table
// copied over and over). AddressSanitizer reserves terabytes of address
// space, so its build goes without the limit.
void bound_this_process() {
    ::alarm(10);
#if !defined(__SANITIZE_ADDRESS__) && !KX_HAS_ASAN
    const rlimit limit{512u << 20, 512u << 20};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

// What body writes to standard error. (A death test's child has the
// stderr capture of GoogleTest taken already.)
std::string stderr_of(const std::function<void()>& body) {
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    const int kept = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file), STDERR_FILENO);
    body();
    std::fflush(stderr);
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    std::string said;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) said += static_cast<char>(c);
    std::fclose(file);
    return said;
}

// Runs check in a bounded child process and expects it to end with status
// 0; check prints what went wrong and returns false.
void in_bounded_child(const std::function<bool()>& check) {
    EXPECT_EXIT(
        {
            bound_this_process();
            std::exit(check() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Through the start's own path: the English catalogue at KXMODUL_LOCALEDIR.
TEST(MessageCatalogue, ARefusedCatalogueLeavesTheTextsGermanWithOneWarning) {
    struct Case {
        std::string what;
        std::function<void(const std::string& path)> make;
        std::string reason;
    };
    const Case cases[] = {
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }, "Is a directory"},
        {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, "Not a regular file"},
        {"a link to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "Not a regular file"},
        {"a file over the size limit",
         [](const std::string& path) {
             write_file(path, mo_file({}));
             std::filesystem::resize_file(path, pc::host::max_catalogue_bytes + 1);
         },
         "larger than"},
    };
    for (const Case& c : cases) {
        const CatalogueFolder folder;
        c.make(folder.catalogue());
        ASSERT_EQ(::setenv("KXMODUL_LOCALEDIR", folder.path().c_str(), 1), 0);
        in_bounded_child([&c, &folder] {
            bool used = true;
            const std::string said = stderr_of([&used] { used = pc::host::use_language(Language::english); });
            const std::string expected =
                "kxmodul: cannot read the English messages " + folder.catalogue() + ": " + c.reason;
            const bool ok = !used && said.rfind(expected, 0) == 0 &&
                            said.find("; the texts stay German\n") != std::string::npos &&
                            std::count(said.begin(), said.end(), '\n') == 1 &&
                            std::string(pc::translate("  kein GPS-Emfang")) == "  kein GPS-Emfang";
            if (!ok) std::fprintf(stderr, "%s: used %d, said: %s", c.what.c_str(), used, said.c_str());
            return ok;
        });
    }
    ::unsetenv("KXMODUL_LOCALEDIR");
}

// Translations that would make vsnprintf read an int as a string, write
// through %n or print words off the stack, or that bring control characters
// their German text does not have (an escape sequence for the terminal),
// stay German; the others are used.
TEST(MessageCatalogue, TranslationsWithOtherDirectivesOrControlsStayGerman) {
    const CatalogueFolder folder;
    write_file(folder.catalogue(), mo_file({
                                       {"", "Content-Type: text/plain; charset=UTF-8\n"},
                                       {"Datei '%s' hat %d Bytes\n", "File '%s' has %d bytes\n"},
                                       {"%d Datensaetze\n", "%s records\n"},
                                       {"Zaehler %d\n", "Counter %d%n\n"},
                                       {"Wert %d\n", "Value %d %08x %08x %08x %08x\n"},
                                       {"Ende %d\n", "End %d\x1b]2;INJECTED\a\x1b[2J\n"},
                                       {"Tab\t%d\n", "Tab\t%d\r\n"},
                                   }));
    pc::MessageTable table;
    std::size_t dropped = 0;
    std::string error;
    ASSERT_TRUE(pc::host::read_message_file(folder.catalogue(), table, dropped, error)) << error;
    EXPECT_EQ(dropped, 5u);
    EXPECT_EQ(table.size(), 1u);

    ASSERT_EQ(::setenv("KXMODUL_LOCALEDIR", folder.path().c_str(), 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(pc::host::use_language(Language::english));
    const std::string said = testing::internal::GetCapturedStderr();
    ::unsetenv("KXMODUL_LOCALEDIR");
    EXPECT_EQ(said, "kxmodul: 5 English messages in " + folder.catalogue() +
                        " have other printf directives or control characters than their German texts; those texts "
                        "stay German\n");

    const auto format = [](const char* text, int number) {
        char out[200];
        std::snprintf(out, sizeof out, text, number);
        return std::string(out);
    };
    EXPECT_EQ(format(pc::translate("%d Datensaetze\n"), 7), "7 Datensaetze\n");
    EXPECT_EQ(format(pc::translate("Zaehler %d\n"), 7), "Zaehler 7\n");
    EXPECT_EQ(format(pc::translate("Ende %d\n"), 7), "Ende 7\n") << "no escape sequence reaches the screen";
    EXPECT_EQ(format(pc::translate("Wert %d\n"), 7), "Wert 7\n");
    char out[200];
    std::snprintf(out, sizeof out, pc::translate("Datei '%s' hat %d Bytes\n"), "A.DAT", 7);
    EXPECT_STREQ(out, "File 'A.DAT' has 7 bytes\n");
}

// A text is looked up and printed up to its first NUL: a translation that
// starts with one counts as untranslated (never an empty message), a
// plural entry (its forms after a NUL) is passed over.
TEST(MessageCatalogue, TextsEndAtTheirFirstNul) {
    const CatalogueFolder folder;
    using namespace std::string_literals;
    write_file(folder.catalogue(), mo_file({
                                       {"Ende", "\0End"s},
                                       {"%d Datei\0%d Dateien"s, "%d file\0%d files"s},
                                       {"Fehler", "Error\0%n"s},
                                   }));
    pc::MessageTable table;
    std::size_t dropped = 0;
    std::string error;
    ASSERT_TRUE(pc::host::read_message_file(folder.catalogue(), table, dropped, error)) << error;
    EXPECT_EQ(table, (pc::MessageTable{{"Fehler", "Error"}}));
    EXPECT_EQ(dropped, 0u);
}

TEST(PrintfDirectives, ATranslationTakesTheGermanTextsArguments) {
    struct Case {
        const char* german;
        const char* translation;
        bool same;
    };
    // clang-format off
    const Case cases[] = {
        {"Ende", "End", true},
        {"Datei '%s' hat %d Bytes\n", "File '%s' has %d bytes\n", true},
        {"%d", "%i", true},
        // Flags, width and precision are the translation's own.
        {"%02X", "%X", true},
        {"%5d|%s", "%-8d|%.20s", true},
        {"%5.1f", "%+#08.3f", true},
        {"%lu", "%12lu", true},
        // A literal percent sign takes no argument.
        {"%d%%", "%d %%", true},
        {"100%%", "100", true},
        {"%*d", "%*d", true},
        {"%.*s", "%-.*s", true},
        // Another kind, another order, more or fewer arguments.
        {"%d", "%s", false},
        {"%s", "%d", false},
        {"%s %d", "%d %s", false},
        {"%d", "%d %08x %08x %08x", false},
        {"%d %s", "%d", false},
        {"Ende", "End %s", false},
        {"%d", "%u", false},
        {"%02X", "%02d", false},
        {"%c", "%s", false},
        {"%f", "%d", false},
        // Length modifiers: another size of argument.
        {"%lu", "%u", false},
        {"%lu", "%ld", false},
        {"%lu", "%llu", false},
        {"%d", "%hhd", false},
        {"%c", "%lc", false},
        // '*' takes an argument of its own.
        {"%*d", "%d", false},
        {"%d", "%*d", false},
        {"%.*s", "%.5s", false},
        {"%s", "%.*s", false},
        // Never: %n writes, positional arguments, glibc's %m, a cut directive,
        // fields wider than three digits, a '%' printf does not know.
        {"%d", "%d%n", false},
        {"%n", "%n", false},
        {"%s %d", "%2$d %1$s", false},
        {"%s", "%1$s", false},
        {"Fehler", "Error: %m", false},
        {"%d", "%d%", false},
        {"%d", "%l", false},
        {"%d", "%1000d", false},
        {"%s", "%.1000s", false},
        {"%d", "%999d", true},
        {"%s", "%5%s", false},
        {"%s", "%S", false},
        {"%s", "%'s", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(pc::same_printf_directives(c.german, c.translation), c.same) << c.german << " / " << c.translation;
    }
}

// Memory in proportion to the file: the crafted catalogue is refused at
// once, within a bounded address space, instead of copied text by text.
TEST(MessageCatalogue, TextsThatOverlapAreRefusedWithinBoundedMemory) {
    const CatalogueFolder folder;
    const std::string path = folder.catalogue();
    const std::string crafted = overlapping_catalogue();
    ASSERT_EQ(crafted.size(), 256u * 1024 + 28 + 1);
    write_file(path, crafted);
    in_bounded_child([&path] {
        pc::MessageTable table;
        std::size_t dropped = 0;
        std::string error;
        const bool read = pc::host::read_message_file(path, table, dropped, error);
        const bool ok = !read && error.find("overlap") != std::string::npos && table.empty();
        if (!ok) std::fprintf(stderr, "read %d, %zu messages: %s\n", read, table.size(), error.c_str());
        return ok;
    });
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
