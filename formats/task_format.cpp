// The choice of task reader by a file's name or its first bytes.
#include "formats/task.h"
#include "formats/text.h"

namespace formats {

// Finds which task format a file holds and hands its bytes to the matching reader. The first bytes
// are looked at before the name, so QR text is recognised under any name, even an empty one;
// otherwise the extension decides.
bool task_format_of(std::string_view name, std::string_view bytes, TaskFormat& format) {
    // Sixteen bytes leave room for some blanks before the prefix; substr takes less when the input
    // is shorter.
    const std::string_view start = trim(bytes.substr(0, 16));
    if (start.starts_with("XCTSK:") || start.starts_with("XCTSKZ:")) {
        format = TaskFormat::xctsk_qr;
        return true;
    }
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || name.find_first_of("/\\", dot) != std::string_view::npos) return false;
    const std::string extension = lower(name.substr(dot + 1));
    if (extension == "cup") {
        format = TaskFormat::cup;
    } else if (extension == "tsk") {
        format = TaskFormat::xcsoar;
    } else if (extension == "xctsk") {
        format = TaskFormat::xctsk;
    } else {
        return false;
    }
    return true;
}

TaskFile read_tasks(TaskFormat format, std::string_view bytes) {
    switch (format) {
    case TaskFormat::cup: return read_cup_tasks(bytes);
    case TaskFormat::xcsoar: return read_xcsoar_task(bytes);
    case TaskFormat::xctsk: return read_xctsk(bytes);
    case TaskFormat::xctsk_qr: return read_xctsk_qr(bytes);
    }
    // Reached only with a value outside the enumeration.
    return {};
}

}  // namespace formats
