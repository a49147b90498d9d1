// The conversion of waypoints into the instrument's: two names within the
// profile's lengths, in the instrument's characters and unique; the type
// letter from the style; the coordinates in the .KXT file's form; whole
// metres; a frequency on the 25 kHz raster. And the .KXT text itself.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/waypoint.h"

namespace formats {

// The type letter (A airfield, F outlanding field, L waypoint, S) of each
// CUP style 0..21.
using TypeTable = std::array<char, 22>;

// Airfields (styles 2, 4, 5) A, outlanding fields (3) F, everything else L.
TypeTable standard_types();
// A table as the profile writes it: "2A,3F,4A,5A", each style with its
// letter; styles not named are L. Nothing for a text of another form.
std::optional<TypeTable> parse_types(std::string_view text);

struct InstrumentSettings {
    unsigned name1_length = 8;  // MaxLaengeName1
    unsigned name2_length = 4;  // MaxLaengeName2
    TypeTable types = standard_types();
};

// One line of the .KXT file.
struct InstrumentWaypoint {
    std::string name1, name2;
    char type = 'L';
    std::string latitude;  // DDMM.mm
    char north_south = 'N';
    std::string longitude;  // DDDMM.mm
    char east_west = 'E';
    std::string altitude;   // whole metres; empty when unknown
    std::string frequency;  // e.g. 123.500; empty when none or off the raster
    unsigned file = 0, line = 0;
};

// A name the instrument gets differently from the file: cut to its length,
// or (renamed) changed so that it differs from an earlier one.
struct NameChange {
    unsigned file = 0, line = 0;
    std::string original;  // the file's name, UTF-8
    std::string name;      // what the instrument gets
    bool renamed = false;
};

// What the instrument cannot hold, counted over the points converted.
struct LostFields {
    unsigned descriptions = 0, runways = 0, countries = 0, codes_cut = 0, frequencies = 0, altitudes = 0;
};

struct InstrumentConversion {
    std::vector<InstrumentWaypoint> points;
    std::vector<Skip> refused;  // coordinates out of range or 0/0
    std::vector<NameChange> changes;
    LostFields lost;
};

// Why a point cannot be the instrument's (out of range, 0/0); nothing when
// its coordinates are fine.
std::optional<Problem> coordinate_problem(const Waypoint& point);

// The name 1 a point named `utf8` gets before it is made unique: in the
// instrument's characters, from its first letter or digit, cut to length.
std::string instrument_name(std::string_view utf8, std::size_t length);

// Points in their order; names unique in that order: a name that an earlier
// point already has gets the lowest number 2, 3, ... that makes it unique,
// in place of its last characters.
InstrumentConversion to_instrument(const std::vector<Waypoint>& points, const InstrumentSettings& settings);

// The .KXT file: one line a point, "NAME1,NAME2,T,DDMM.mm,N,DDDMM.mm,E,ALT,FREQ",
// lines ending in CR LF.
std::string kxt_text(const std::vector<InstrumentWaypoint>& points);

// The frequency text on the 25 kHz raster (MHz, three decimals): two
// decimals ending in 2 or 7 are completed with 5 as the program does
// (122.47 is 122.475); empty for a text that is no such frequency.
std::string raster_frequency(std::string_view text);

}  // namespace formats
