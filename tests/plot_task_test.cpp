// The task --plot draws from a planner's file: the task --pick names, by
// number or by name, and its points from start to finish with their zones.
#include "plot_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how one task is chosen from a planner's file and how a task becomes the points to draw.
// MakeTask builds the input for both tests: a point carries its index in its name and latitude, so
// a result still tells which source point it came from once others have been dropped. The first
// test varies file and pick and compares the picked name or the reason for none; the second
// follows one task with a zone through the conversion.
formats::Task MakeTask(const std::string& name, std::vector<formats::TaskRole> roles) {
    formats::Task task;
    task.name = name;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        formats::TaskPoint point;
        point.waypoint.name = name + "-" + std::to_string(i);
        point.waypoint.latitude = 47 + 0.1 * static_cast<double>(i);
        point.waypoint.longitude = 8;
        point.role = roles[i];
        task.points.push_back(point);
    }
    return task;
}

TEST(PickedTask, ByNumberOrNameOrTheOnlyOne) {
    using formats::TaskRole;
    formats::TaskFile several;
    // Position and name are told apart here: pick 3 is the third task, whereas 7 exceeds the three
    // positions and can match only by name.
    several.tasks = {MakeTask("Dreieck", {TaskRole::start, TaskRole::finish}),
                     MakeTask("7", {TaskRole::start, TaskRole::finish}),
                     MakeTask("Ohne Namen", {TaskRole::start, TaskRole::finish})};
    formats::TaskFile one;
    one.tasks = {MakeTask("Einzig", {TaskRole::start, TaskRole::finish})};
    const struct {
        const char* what;
        // The temporary TaskFile of the last case lives as long as the array, since brace
        // initialisation of an aggregate extends a temporary bound to a reference member.
        const formats::TaskFile& file;
        std::string pick;
        std::string task;   // the name of the task picked; empty for none
        std::string error;  // the reason when none
    } cases[] = {
        {"the only task without a pick", one, "", "Einzig", ""},
        {"by number", several, "3", "Ohne Namen", ""},
        {"by name, letter case ignored", several, "dREIECK", "Dreieck", ""},
        {"a number beyond the tasks is a name", several, "7", "7", ""},
        {"several and no pick", several, "", "", "3 tasks in the file: choose one with --pick N or NAME"},
        {"no such task", several, "Viereck", "", "no task Viereck in the file (3 tasks)"},
        {"number 0", several, "0", "", "no task 0 in the file (3 tasks)"},
        {"a file without tasks", formats::TaskFile{}, "", "", "no task in the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const formats::Task* task = picked_task(c.file, c.pick, error);
        EXPECT_EQ(task != nullptr ? task->name : "", c.task);
        EXPECT_EQ(error, c.error);
    }
}

TEST(PlannedTaskPoints, FromStartToFinishWithTheirZones) {
    using formats::TaskRole;
    formats::Task task =
        MakeTask("T", {TaskRole::takeoff, TaskRole::start, TaskRole::turn, TaskRole::finish, TaskRole::landing});
    formats::Zone zone;
    zone.shape = formats::ZoneShape::fai_sector;
    zone.radius_m = 3000;
    // Source index 2 is the turn point; with the takeoff dropped it becomes result index 1, at
    // latitude 47 + 0.1 * 2 = 47.2.
    task.points[2].zone = zone;
    const std::vector<TaskPoint> points = planned_task_points(task);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].name, "T-1");
    EXPECT_EQ(points[2].name, "T-3");
    EXPECT_DOUBLE_EQ(points[1].latitude, 47.2);
    EXPECT_FALSE(points[0].zone.has_value());
    ASSERT_TRUE(points[1].zone.has_value());
    EXPECT_EQ(points[1].zone->shape, formats::ZoneShape::fai_sector);
    EXPECT_EQ(points[1].zone->radius_m, 3000);
}

}  // namespace
