// Choosing the language and reading its GNU message catalogue.
#include "pc/host/message_catalogue.h"

#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "pc/cp437.h"

namespace pc::host {

namespace {

constexpr const char* domain = "kxmodul";
constexpr std::uint32_t mo_magic = 0x950412DE;
constexpr std::uint32_t mo_magic_swapped = 0xDE120495;

std::string lower(std::string_view word) {
    std::string out(word);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The language of a locale name or a LANGUAGE entry ("en_GB.UTF-8" → en).
std::optional<Language> language_of_locale(std::string_view name) {
    const std::string word = lower(name.substr(0, name.find_first_of("_.@")));
    if (word == "de") return Language::german;
    if (word == "en") return Language::english;
    return std::nullopt;
}

bool is_c_locale(std::string_view name) {
    return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

std::string program_directory() {
    char path[4096];
#ifdef _WIN32
    const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return ".";
    const std::string exe(path, n);
    const std::size_t slash = exe.find_last_of("\\/");
#else
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
#endif
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string parent_directory(const std::string& directory) {
    const std::size_t slash = directory.find_last_of("\\/");
    return slash == std::string::npos ? directory + "/.." : directory.substr(0, slash);
}

// The places of a language's catalogue, in the order they are tried:
// KXMODUL_LOCALEDIR, the build tree beside the program, the installed tree.
std::vector<std::string> catalogue_places(const char* code) {
    const std::string tail = std::string("/") + code + "/LC_MESSAGES/" + domain + ".mo";
    std::vector<std::string> places;
    if (const char* dir = std::getenv("KXMODUL_LOCALEDIR"); dir != nullptr && *dir != '\0') {
        places.push_back(dir + tail);
    }
    const std::string here = program_directory();
    places.push_back(here + "/locale" + tail);
    places.push_back(parent_directory(here) + "/share/locale" + tail);
    return places;
}

bool cli_choice = false;

}  // namespace

std::optional<Language> language_from_word(std::string_view word) {
    const std::string w = lower(word);
    if (w == "de" || w == "deutsch" || w == "german") return Language::german;
    if (w == "en" || w == "englisch" || w == "english") return Language::english;
    return std::nullopt;
}

Language language_from_locale(const EnvironmentLookup& lookup) {
    const auto value = [&lookup](const char* name) -> std::string_view {
        const char* v = lookup(name);
        return v != nullptr ? v : "";
    };
    std::string_view locale = value("LC_ALL");
    if (locale.empty()) locale = value("LC_MESSAGES");
    if (locale.empty()) locale = value("LANG");
    // As gettext: LANGUAGE counts only when the locale is not C.
    if (is_c_locale(locale)) return Language::german;
    std::string_view list = value("LANGUAGE");
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        if (const auto language = language_of_locale(list.substr(0, colon))) return *language;
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    return language_of_locale(locale).value_or(Language::german);
}

bool read_message_file(const std::string& path, MessageTable& table, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto word = [&data](std::size_t at, bool swapped) -> std::uint32_t {
        if (at + 4 > data.size()) return 0;
        std::uint32_t v = 0;
        std::memcpy(&v, data.data() + at, 4);
        return swapped ? __builtin_bswap32(v) : v;
    };
    const std::uint32_t magic = word(0, false);
    if (magic != mo_magic && magic != mo_magic_swapped) {
        error = "not a message catalogue";
        return false;
    }
    const bool swapped = magic == mo_magic_swapped;
    const std::uint32_t count = word(8, swapped);
    const std::uint32_t ids = word(12, swapped);
    const std::uint32_t texts = word(16, swapped);
    const auto string_at = [&](std::uint32_t table_at, std::uint32_t i, std::string& out) {
        const std::size_t entry = table_at + static_cast<std::size_t>(i) * 8;
        const std::uint32_t length = word(entry, swapped);
        const std::uint32_t offset = word(entry + 4, swapped);
        if (entry + 8 > data.size() || offset > data.size() || length > data.size() - offset) return false;
        out = utf8_to_cp437(std::string_view(data).substr(offset, length));
        return true;
    };
    MessageTable read;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string id;
        std::string text;
        if (!string_at(ids, i, id) || !string_at(texts, i, text)) {
            error = "message catalogue cut short";
            return false;
        }
        if (id.empty() || text.empty()) continue;  // the header; an untranslated text
        read.emplace(std::move(id), std::move(text));
    }
    table = std::move(read);
    return true;
}

bool use_language(Language language) {
    if (language == Language::german) {
        set_messages({});
        return true;
    }
    const std::vector<std::string> places = catalogue_places("en");
    for (const std::string& path : places) {
        if (::access(path.c_str(), R_OK) != 0) continue;
        MessageTable table;
        std::string error;
        if (!read_message_file(path, table, error)) {
            std::fprintf(stderr, "kxmodul: cannot read the English messages %s: %s; the texts stay German\n",
                         path.c_str(), error.c_str());
            return false;
        }
        set_messages(std::move(table));
        return true;
    }
    std::string looked;
    for (const std::string& path : places) looked += (looked.empty() ? "" : ", ") + path;
    std::fprintf(stderr, "kxmodul: no English messages found (looked for %s); the texts stay German\n", looked.c_str());
    return false;
}

void choose_language(const char* command_line_word) {
    cli_choice = command_line_word != nullptr;
    Language language = language_from_locale([](const char* name) { return std::getenv(name); });
    if (command_line_word != nullptr) language = language_from_word(command_line_word).value_or(language);
    use_language(language);
    set_language_loader([](std::string_view word) {
        const auto asked = language_from_word(word);
        if (!asked) return false;
        if (!cli_choice) use_language(*asked);
        return true;
    });
}

}  // namespace pc::host
