// The printf directives of a text, read as the arguments they take.
#include "pc/format_directives.h"

#include <optional>
#include <vector>

namespace pc {

namespace {

// What one directive takes from the argument list.
struct Directive {
    bool width_argument = false;
    bool precision_argument = false;
    std::string_view length;
    char conversion = 0;

    bool operator==(const Directive&) const = default;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A numeric field (width or precision) at pos, or '*'; false when it has
// more digits than a translation may use.
bool read_field(std::string_view text, std::size_t& pos, bool& argument) {
    if (pos < text.size() && text[pos] == '*') {
        argument = true;
        ++pos;
        return true;
    }
    int digits = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
        ++digits;
    }
    return digits <= max_field_digits;
}

// The directives of a text in order; nullopt when one is not a directive
// the callers' arguments could meet.
std::optional<std::vector<Directive>> directives_of(std::string_view text) {
    std::vector<Directive> out;
    std::size_t pos = 0;
    while ((pos = text.find('%', pos)) != std::string_view::npos) {
        ++pos;
        if (pos < text.size() && text[pos] == '%') {
            ++pos;
            continue;
        }
        Directive d;
        while (pos < text.size() && std::string_view("-+ #0").find(text[pos]) != std::string_view::npos) ++pos;
        if (!read_field(text, pos, d.width_argument)) return std::nullopt;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            if (!read_field(text, pos, d.precision_argument)) return std::nullopt;
        }
        for (const std::string_view length : {"hh", "h", "ll", "l", "j", "z", "t", "L"}) {
            if (text.substr(pos, length.size()) == length) {
                d.length = length;
                pos += length.size();
                break;
            }
        }
        if (pos >= text.size() || std::string_view("diouxXeEfFgGaAcsp").find(text[pos]) == std::string_view::npos) {
            return std::nullopt;
        }
        d.conversion = text[pos] == 'i' ? 'd' : text[pos];
        ++pos;
        out.push_back(d);
    }
    return out;
}

}  // namespace

bool same_printf_directives(std::string_view german, std::string_view translation) {
    const auto expected = directives_of(german);
    const auto found = directives_of(translation);
    return expected && found && *expected == *found;
}

}  // namespace pc
