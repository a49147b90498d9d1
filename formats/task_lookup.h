// Task points looked up among the waypoints the instrument holds after an
// upload: a task only names its points, and the instrument can fly only
// the points it holds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// One waypoint as the upload leaves it in the instrument.
struct HeldName {
    std::string name;      // name 1 as the upload sends it, in the bytes it sends
    std::string utf8;      // the same in UTF-8, for comparing letters
    std::string original;  // the file's own name (UTF-8) when the upload converted another program's file
};

// A task point as the profile writes it: the bytes the task sends (cut to
// its length) and the same text in UTF-8.
struct WrittenName {
    std::string_view bytes;
    std::string_view utf8;
};

// The name (bytes) the task sends for a written point, or nothing when the
// instrument holds no such point. The task carries names of task_length
// characters, the upload of upload_length. Found, in this order: a
// converted point whose own name is the written one (in the instrument's
// letters), also one the upload renamed to keep names unique; a held name
// that is the written one as the task cuts it (sent as written); a held
// name that the written one becomes by the upload's own rule (a long name,
// or other letter case). The first and the last send the held name, cut to
// task_length.
std::optional<std::string> find_task_point(const std::vector<HeldName>& held, WrittenName written,
                                           std::size_t task_length, std::size_t upload_length);

}  // namespace formats
