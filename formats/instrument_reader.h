// The instrument's waypoint files (the program's own two layouts) read as
// waypoints, so that they can be written for other programs.
#pragma once

#include <string_view>

#include "formats/waypoint.h"

namespace formats {

// .KXT: NAME1,NAME2,T,DDMM.mm,N,DDDMM.mm,E,ALT,FREQ. Fixed columns: name
// 0..17, name 2 18..22, type 23, frequency 24..29, N/S 31, latitude 32..37,
// E/W 39, longitude 40..46, the altitude the word ending in "m" after 47.
// Type letters become styles: A 2, F (or *) 3, others 1.
enum class InstrumentLayout { kxt, columns };

// The layout a file name tells, as the upload reads it: .KXT (any case)
// by its fields, any other name by its columns.
InstrumentLayout layout_of_name(std::string_view name);

WaypointFile read_instrument_file(InstrumentLayout layout, std::string_view bytes);

}  // namespace formats
