// kxmodul --waypoints: other programs' waypoint files into the instrument's
// .KXT file, or the instrument's files into CUP or GPX, with the report of
// what could not be carried over.
#pragma once

// argv[1] is "--waypoints"; returns the exit status: 0 when a file was
// written, 1 when nothing could be read or written, 2 for a wrong command line.
int waypoints_command(int argc, char* argv[]);
