// The look-up of task points among the held waypoints (see task_lookup.h).
#include "formats/task_lookup.h"

#include "formats/ascii_name.h"
#include "formats/instrument.h"

namespace formats {

std::optional<std::string> find_task_point(const std::vector<HeldName>& held, WrittenName written,
                                           std::size_t task_length, std::size_t upload_length) {
    // A converted point's own name tells it apart from others cut alike.
    const std::string letters = instrument_characters(written.utf8);
    for (const HeldName& h : held) {
        if (!h.original.empty() && !letters.empty() && instrument_characters(h.original) == letters)
            return cut_name(h.name, task_length);
    }
    // The task sends its text as it is, only cut.
    const std::string_view sent = written.bytes.substr(0, task_length);
    for (const HeldName& h : held) {
        if (cut_name(h.name, task_length) == sent) return std::string(sent);
    }
    const std::string shortened = instrument_name(written.utf8, upload_length);
    for (const HeldName& h : held) {
        if (!shortened.empty() && instrument_name(h.utf8, upload_length) == shortened)
            return cut_name(h.name, task_length);
    }
    return std::nullopt;
}

}  // namespace formats
