// The observation zones of a task drawn over the track, in the picture's
// plane: a cylinder as a circle, a line across the course, sectors and
// keyholes opening away from the course as planners orient them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "flight_svg.h"

// The bearing in the picture (degrees clockwise from up, which is north)
// along which point k's zone opens: the zone's own direction when it fixes
// one; at the start away from the next point, at the finish onward from
// the previous one, at a turn point away from both legs (the outer bisector).
double zone_axis_deg(const TrackFrame& frame, const std::vector<TaskPoint>& task, std::size_t k);

// The zones of the task's points as SVG elements in the colour given,
// clipped to the track area; points without a zone, or with one of a shape
// not drawn, give nothing.
std::string task_zones_svg(const TrackFrame& frame, const std::vector<TaskPoint>& task, const char* colour);
