// Fuzz target for the task readers (CUP task section, XCSoar .tsk, XCTrack
// .xctsk and its QR text): the first byte chooses the reader, the rest is
// the file. Every task read has points, each with a name and a finite
// position; every zone's numbers are finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/task.h"
#include "fuzz_support.h"

namespace {

bool finite(const std::optional<double>& value) { return !value || std::isfinite(*value); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto format = static_cast<formats::TaskFormat>(data[0] % 4);
    const formats::TaskFile file = formats::read_tasks(format, bytes);
    for (const formats::Task& task : file.tasks) {
        KXFUZZ_CHECK(!task.points.empty());
        for (const formats::TaskPoint& point : task.points) {
            KXFUZZ_CHECK(!point.waypoint.name.empty());
            KXFUZZ_CHECK(std::isfinite(point.waypoint.latitude) && std::isfinite(point.waypoint.longitude));
            KXFUZZ_CHECK(finite(point.waypoint.elevation_m));
            if (!point.zone) continue;
            KXFUZZ_CHECK(std::isfinite(point.zone->radius_m));
            KXFUZZ_CHECK(finite(point.zone->half_angle_deg) && finite(point.zone->inner_radius_m));
            KXFUZZ_CHECK(finite(point.zone->inner_half_angle_deg) && finite(point.zone->direction_deg));
        }
    }
    formats::TaskFormat named{};
    formats::task_format_of("task.cup", bytes, named);
    return 0;
}
