// The message catalogue: every text the program shows is looked up by its
// German wording (code page 437), the default language. The host installs
// the catalogue of another language at start; a text that catalogue lacks
// stays German. The program's profile may ask for a language too, which
// the host grants unless the command line chose one.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pc {

struct MessageHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
// German text to the text in another language, both code page 437.
using MessageTable = std::unordered_map<std::string, std::string, MessageHash, std::equal_to<>>;

// The catalogue in use from now on (empty: German). Texts handed out
// before stay valid.
void set_messages(MessageTable table);
// The text in the chosen language; its printf directives are the German
// text's, in the same order.
const char* translate(const char* german) __attribute__((format_arg(1)));

// How the host loads a language named by a word of the profile
// ("Deutsch", "Englisch"); false for a word it does not know.
using LanguageLoader = std::function<bool(std::string_view word)>;
void set_language_loader(LanguageLoader loader);
bool request_language(std::string_view word);

}  // namespace pc
