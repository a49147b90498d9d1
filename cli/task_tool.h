// kxmodul --task: a planner's task (CUP task section, XCSoar .tsk, XCTrack
// .xctsk or QR text) shown as the instrument will get it, and written into
// the profile's [Strecke] section on request.
#pragma once

// argv[1] is "--task"; returns the exit status: 0 when shown (and written),
// 1 when the task cannot be read, used or written, 2 for a wrong command
// line or a file of several tasks without --pick.
int task_command(int argc, char* argv[]);
