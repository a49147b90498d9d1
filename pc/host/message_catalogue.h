// The language of the program's texts and its catalogue. The choice: the
// command line (--lang), else the profile, else the locale as gettext reads
// it (LC_ALL, LC_MESSAGES, LANG, then LANGUAGE): German for de, for C and
// POSIX and when nothing is set, English for en, German for the rest. The
// English catalogue is a GNU message catalogue (.mo) with the German texts
// as message ids, read from KXMODUL_LOCALEDIR, the build tree beside the
// program (locale/) or the installed tree (../share/locale/), and turned
// into code page 437 as it is read.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/messages.h"

namespace pc::host {

enum class Language { german, english };

// "de", "en", "Deutsch", "Englisch", "German", "English" in any case.
std::optional<Language> language_from_word(std::string_view word);

using EnvironmentLookup = std::function<const char*(const char* name)>;
Language language_from_locale(const EnvironmentLookup& lookup);

// The largest catalogue read: the English one has 7 KB.
inline constexpr std::size_t max_catalogue_bytes = std::size_t{1} << 20;

// The messages of a .mo file, ids and texts in code page 437, and how many
// were dropped because the translation's printf directives are not the
// German text's (same_printf_directives). False with the reason when the
// file cannot be read: not there, no regular file, larger than
// max_catalogue_bytes, no .mo, tables or texts outside the file, texts
// overlapping so that they would need more memory than the file's size.
bool read_message_file(const std::string& path, MessageTable& table, std::size_t& dropped, std::string& error);

// Makes the language the one of the texts: German at once, another by its
// catalogue; false (German stays) when that cannot be read, with one line
// on standard error: every place looked in when none holds the catalogue,
// else the catalogue found and why it cannot be read. A catalogue read
// with dropped messages is used, with one line saying how many.
bool use_language(Language language);

// At start: the command line's word (nullptr when none) or the locale;
// profile requests are granted only without a command-line choice.
void choose_language(const char* command_line_word);

}  // namespace pc::host
