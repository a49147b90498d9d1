// The transliteration table of the Latin letters (U+00C0 to U+017F) and
// the name rules.
#include "formats/ascii_name.h"

#include <array>
#include <cstdint>

namespace formats {

namespace {

// U+00C0..U+00FF in capitals; "" for the two signs × and ÷.
constexpr std::array<const char*, 64> kLatin1 = {
    "A", "A", "A", "A", "AE", "AA", "AE", "C", "E",  "E", "E", "E", "I",  "I", "I",  "I",
    "D", "N", "O", "O", "O",  "O",  "OE", "",  "OE", "U", "U", "U", "UE", "Y", "TH", "SS",
    "A", "A", "A", "A", "AE", "AA", "AE", "C", "E",  "E", "E", "E", "I",  "I", "I",  "I",
    "D", "N", "O", "O", "O",  "O",  "OE", "",  "OE", "U", "U", "U", "UE", "Y", "TH", "Y"};

// U+0100..U+017F (Latin Extended-A) as runs of one base letter.
struct Run {
    // Number of consecutive code points that share these letters; a run has no start of its own,
    // so its place follows from the counts before it.
    unsigned count;
    const char* letters;
};
// The counts add up to 128, the whole block. Changing one count or the order of the runs shifts
// every letter after it.
constexpr std::array<Run, 22> kExtendedA = {
    {{6, "A"}, {8, "C"}, {4, "D"},  {10, "E"}, {8, "G"}, {4, "H"}, {10, "I"}, {2, "IJ"}, {2, "J"}, {3, "K"}, {10, "L"},
     {9, "N"}, {6, "O"}, {2, "OE"}, {6, "R"},  {8, "S"}, {6, "T"}, {12, "U"}, {2, "W"},  {3, "Y"}, {6, "Z"}, {1, "S"}}};

const char* extended_a(std::uint32_t code) {
    std::uint32_t at = 0x100;
    for (const Run& run : kExtendedA) {
        // For U+0107 the first run ends at 0x106, so the second, ending at 0x10E, answers with
        // "C".
        if (code < at + run.count) return run.letters;
        at += run.count;
    }
    return nullptr;
}

// The next code point of UTF-8 text; invalid bytes count as U+FFFD.
std::uint32_t next_code(std::string_view text, std::size_t& i) {
    const auto c = static_cast<unsigned char>(text[i++]);
    if (c < 0x80) return c;
    std::size_t more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    if (more == 0) return 0xFFFD;
    // Keeps only the payload bits of the lead byte: C3 9C starts with 3, and the next byte makes
    // it 0xDC, the Ü.
    std::uint32_t code = c & (0x3F >> more);
    for (; more > 0 && i < text.size(); --more) {
        const auto d = static_cast<unsigned char>(text[i]);
        // The offending byte is not consumed, so the next call reads it as a fresh start and a
        // letter after a broken sequence survives.
        if ((d & 0xC0) != 0x80) return 0xFFFD;
        code = (code << 6) | (d & 0x3F);
        ++i;
    }
    // Bytes still owed here mean the text ended inside a sequence.
    return more == 0 ? code : 0xFFFD;
}

}  // namespace

std::string instrument_characters(std::string_view utf8) {
    std::string out;
    const auto blank = [&out] {
        // No blank at the start and never two in a row; only a trailing one is left for the loop
        // at the end.
        if (!out.empty() && out.back() != ' ') out += ' ';
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const std::uint32_t code = next_code(utf8, i);
        if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == '-' || code == '.') {
            out += static_cast<char>(code);
        } else if (code >= 'a' && code <= 'z') {
            out += static_cast<char>(code - 'a' + 'A');
        } else if (code == '\'' || code == '`' || code == 0x2019 || code == 0xB4) {
            // An apostrophe joins: L'Aquila is LAQUILA.
        } else if (code >= 0xC0 && code <= 0xFF && *kLatin1[code - 0xC0] != '\0') {
            out += kLatin1[code - 0xC0];
        } else if (const char* letters = code >= 0x100 && code <= 0x17F ? extended_a(code) : nullptr) {
            out += letters;
        } else {
            // The signs × and ÷ also land here, as their table entries are empty, and so does
            // U+FFFD from broken bytes.
            blank();
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string cut_name(std::string_view name, std::size_t length) {
    // A cut can fall just behind a word: "BAD TOELZ" at 4 gives "BAD " and then "BAD".
    std::string out(name.substr(0, length));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace formats
