// One section of a profile rewritten, the rest kept byte for byte. Sections
// and keys are found as the program's own profile reader finds them: a
// header is a line whose first byte is "[" and whose text after it begins
// with the section name (letter case ignored, the closing "]" not looked
// at); the first such header is the section, and it ends at the next line
// that begins with "["; a key stands in the first column, so indented
// lines, blank lines and lines that begin with a comment (";" or "/") are
// no keys and stay where they are. Only whole lines are replaced: a line
// longer than the reader's 255 characters counts as one.
#include "formats/profile_section.h"

#include <cstddef>

namespace formats {

namespace {

struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;    // after its line end, if it has one
    std::string_view text;  // without the line end
    bool ended = false;     // has a line end
};

std::vector<Line> lines_of(std::string_view profile) {
    std::vector<Line> lines;
    for (std::size_t begin = 0; begin < profile.size();) {
        // A byte 0xFF ends a line for the reader as a line feed does.
        const std::size_t feed = profile.find_first_of("\n\xFF", begin);
        Line line;
        line.begin = begin;
        line.ended = feed != std::string_view::npos;
        line.end = line.ended ? feed + 1 : profile.size();
        std::size_t text_end = line.ended ? feed : profile.size();
        if (line.ended && profile[feed] == '\n' && text_end > begin && profile[text_end - 1] == '\r') --text_end;
        line.text = profile.substr(begin, text_end - begin);
        lines.push_back(line);
        begin = line.end;
    }
    return lines;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool begins_with(std::string_view text, std::string_view name) {
    if (text.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (lower(text[i]) != lower(name[i])) return false;
    return true;
}

bool is_header(const Line& line) { return !line.text.empty() && line.text[0] == '['; }

bool is_key(const Line& line) {
    if (line.text.empty()) return false;
    switch (line.text[0]) {
    case ' ':
    case '\t':
    case ';':
    case '/':
    case '=':
    case '\r':
    case '[': return false;
    default: return true;
    }
}

bool is_blank(const Line& line) { return line.text.find_first_not_of(" \t\r") == std::string_view::npos; }

// The profile's own line end, from its first line; a line feed when it has none.
std::string_view line_end_of(std::string_view profile) {
    const std::size_t feed = profile.find('\n');
    if (feed != std::string_view::npos && feed > 0 && profile[feed - 1] == '\r') return "\r\n";
    return "\n";
}

}  // namespace

std::string replace_profile_section(std::string_view profile, std::string_view section,
                                    const std::vector<std::string>& lines) {
    const std::vector<Line> all = lines_of(profile);
    const std::string_view line_end = line_end_of(profile);
    std::string keys;
    for (const std::string& key : lines) keys.append(key).append(line_end);

    std::size_t header = 0;
    while (header < all.size() && !(is_header(all[header]) && begins_with(all[header].text.substr(1), section)))
        ++header;
    if (header == all.size()) {
        if (lines.empty()) return std::string(profile);
        std::string result(profile);
        if (!result.empty() && result.back() != '\n') result.append(line_end);
        return result.append("[").append(section).append("]").append(line_end).append(keys);
    }

    std::size_t end = header + 1;
    while (end < all.size() && !is_header(all[end])) ++end;

    // The new keys take the place of the first old one; in a section without
    // keys they follow its last line that is not blank.
    std::size_t at = end;
    for (std::size_t i = header + 1; i < end && at == end; ++i)
        if (is_key(all[i])) at = i;
    if (at == end) {
        at = header + 1;
        for (std::size_t i = header + 1; i < end; ++i)
            if (!is_blank(all[i])) at = i + 1;
    }

    std::string result(profile.substr(0, all[header].begin));
    for (std::size_t i = header; i < end; ++i) {
        if (i == at) result.append(keys);
        if (is_key(all[i])) continue;
        result.append(profile.substr(all[i].begin, all[i].end - all[i].begin));
        if (!all[i].ended && i + 1 == at && !keys.empty()) result.append(line_end);
    }
    if (at == end) result.append(keys);
    if (end < all.size()) result.append(profile.substr(all[end].begin));
    return result;
}

}  // namespace formats
