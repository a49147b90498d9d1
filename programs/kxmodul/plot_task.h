// The task that --plot draws over a flight: a planner's task, the IGC
// file's declaration, or the profile's [Strecke] with its names found in
// the profile's waypoint file as the instrument holds them.
#pragma once

#include <string>
#include <vector>

#include "flight_svg.h"
#include "formats/igc.h"
#include "formats/task.h"

// A planner's task from its start to its finish, each point with its zone;
// takeoff and landing are no part of it.
std::vector<TaskPoint> planned_task_points(const formats::Task& task);

// The task of a file that `pick` names, by its number from 1 or by its
// name (letter case ignored); without a pick the file's only task. Null
// with the reason in error when there is no such task, or several and no
// pick.
const formats::Task* picked_task(const formats::TaskFile& file, const std::string& pick, std::string& error);

// An IGC file's declared task (its C records without takeoff and landing).
std::vector<TaskPoint> declared_task_points(const std::vector<formats::IgcTaskPoint>& declared);

// The profile's task as the instrument gets it with S: the names of
// StreckenPunkt1, 2, ... cut to MaxLaengeName1, each found in the waypoint
// file of [Wendepunkt] (another program's file as the upload converts it).
// Names not found there are left out and listed in `missing`; `note` says
// why when the waypoint file cannot be read.
struct ProfileTask {
    std::vector<TaskPoint> points;
    std::vector<std::string> missing;
    std::string waypoint_file;
    std::string note;
};
ProfileTask profile_task_points(const char* profile);

// The task of --task FILE [--pick N|NAME] and where it comes from
// (`source`); false after saying why on standard error, with the exit
// status: 2 when the pick is missing or names no task, 1 when the file
// cannot be read or holds no task.
bool task_from_file(const std::string& path, const std::string& pick, std::vector<TaskPoint>& task, std::string& source,
                    int& status);

// The task --plot draws without --task and where it comes from (`source`): the IGC file's
// declaration, else the profile's task (profile null: none). Points that
// cannot be drawn are named on standard error.
std::vector<TaskPoint> task_for_plot(const std::vector<formats::IgcTaskPoint>& declared, const char* profile,
                                     std::string& source);
