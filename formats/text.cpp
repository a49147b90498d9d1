// Encodings, lines and fields of the text formats.
#include "formats/text.h"

#include <array>
#include <cstdint>

namespace formats {

namespace {

// Walks the bytes sequence by sequence: the lead byte fixes how many continuation bytes follow and
// the smallest code point that length may carry. One malformed sequence fails the whole text, and
// to_utf8 then takes every byte as Windows-1252.
bool valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t more = 0;
        std::uint32_t min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, min = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte sits at i + more, so a sequence cut off by the end of the
        // text is refused before the loop below could read past it.
        if (i + more >= bytes.size()) return false;
        // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two
        // or three more bytes.
        std::uint32_t code = c & (0x3F >> more);
        for (std::size_t k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Overlong forms fail on min: C0 AF decodes to 0x2F, below the 0x80 a two-byte form needs.
        // Surrogates and codes past U+10FFFF fail too.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

// Three bytes are the longest form here, enough because to_utf8 passes nothing above U+FFFD.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Windows-1252 0x80..0x9F; the five unassigned bytes become U+FFFD.
constexpr std::array<std::uint16_t, 32> kCp1252High = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                                       0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

}  // namespace

std::string to_utf8(std::string_view bytes) {
    if (valid_utf8(bytes)) {
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // From 0xA0 on, a Windows-1252 byte equals its code point, so the table covers just the 32
        // bytes before: 0x80 becomes U+20AC, 0xE9 becomes U+00E9 (C3 A9).
        append_utf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
    }
    return out;
}

std::vector<TextLine> split_lines(std::string_view text) {
    std::vector<TextLine> lines;
    unsigned number = 1;
    for (std::size_t at = 0; at < text.size(); ++number) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The line is a view into text, which must outlive the result.
        lines.push_back({number, line});
        at = end + 1;
    }
    return lines;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes outside A to Z stay untouched, so multi-byte UTF-8 letters come through whole.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::vector<std::string> split_fields(std::string_view line) {
    std::vector<std::string> fields;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    const std::size_t n = line.size();
    for (;;) {
        while (i < n && blank(line[i])) ++i;
        std::string value;
        if (i < n && line[i] == '"') {
            ++i;
            while (i < n) {
                if (line[i] != '"') {
                    value += line[i++];
                    continue;
                }
                // Must be tested before the closing rule below, or the first half of a doubled
                // quote could be taken for the end of the field.
                if (i + 1 < n && line[i + 1] == '"') {
                    value += '"';
                    i += 2;
                    continue;
                }
                std::size_t after = i + 1;
                while (after < n && blank(line[after])) ++after;
                // In "holes, 20" ditch" the quote after 20 is followed by a d, so it is kept as
                // text. A quote that is never closed runs to the end of the line.
                if (after >= n || line[after] == ',') {
                    i = after;
                    break;
                }
                value += line[i++];
            }
            fields.emplace_back(trim(value));
        } else {
            std::size_t comma = line.find(',', i);
            if (comma == std::string_view::npos) comma = n;
            fields.emplace_back(trim(line.substr(i, comma - i)));
            i = comma;
        }
        // Both branches leave i on a comma or at the end. After a trailing comma the loop runs
        // once more and adds an empty field, so "a," gives two fields and an empty line gives one.
        if (i >= n) break;
        ++i;  // the comma
    }
    return fields;
}

unsigned line_of_offset(std::string_view text, std::size_t offset) {
    unsigned line = 1;
    // An offset past the end counts as the end; an offset on a line feed still belongs to the line
    // it closes.
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

}  // namespace formats
