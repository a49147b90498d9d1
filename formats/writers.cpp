// The CUP and GPX writers. CUP coordinates carry three decimals of minutes;
// GPX is built and written by pugixml.
#include "formats/writers.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace formats {

namespace {

// Doubles inner quotes, the form split_fields turns back into one, so commas and quotes in names
// survive reading.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// Works in whole thousandths of a minute (60000 to the degree) and splits them afterwards, so
// rounding carries into the degrees: 47.999999 gives 2880000 and "4800.000N", not 60 minutes. With
// three degree digits 7.5 gives 450000 and "00730.000E". The sign shows up in the letter alone.
std::string cup_degrees(double degrees, int degree_digits, char positive, char negative) {
    const long long thousandths = std::llround(std::fabs(degrees) * 60000);
    char text[64];
    std::snprintf(text, sizeof text, "%0*lld%02lld.%03lld%c", degree_digits, thousandths / 60000,
                  thousandths % 60000 / 1000, thousandths % 1000, degrees < 0 ? negative : positive);
    return text;
}

// Style 3 is left out on purpose of the comparison: gpx_text gives it the "Waypoint" symbol.
bool airfield_style(int style) { return style == 2 || style == 4 || style == 5; }

}  // namespace

std::string cup_text(const std::vector<Waypoint>& points) {
    std::string text = "name,code,country,lat,lon,elev,style,rwdir,rwlen,rwwidth,freq,desc,userdata,pics\r\n";
    for (const Waypoint& p : points) {
        char elevation[32] = "";
        // An unknown elevation leaves the column empty, which keeps it apart from a real 0.0m.
        if (p.elevation_m) std::snprintf(elevation, sizeof elevation, "%.1fm", *p.elevation_m);
        // Columns are matched by position with the header: the four commas after the style leave
        // the three runway columns empty, the two at the end userdata and pics. Country and
        // frequency go out unquoted.
        text += quoted(p.name) + ',' + quoted(p.code) + ',' + p.country + ',' + cup_degrees(p.latitude, 2, 'N', 'S') +
                ',' + cup_degrees(p.longitude, 3, 'E', 'W') + ',' + elevation + ',' + std::to_string(p.style) + ",,,," +
                p.frequency + ',' + quoted(p.description) + ",,\r\n";
    }
    return text;
}

std::string gpx_text(const std::vector<Waypoint>& points) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node gpx = document.append_child("gpx");
    gpx.append_attribute("version") = "1.1";
    gpx.append_attribute("creator") = "kxmodul";
    gpx.append_attribute("xmlns") = "http://www.topografix.com/GPX/1/1";
    for (const Waypoint& p : points) {
        pugi::xml_node wpt = gpx.append_child("wpt");
        char number[32];
        // Seven decimals resolve about a centimetre. pugixml copies the text on assignment, so the
        // one buffer can serve latitude, longitude and elevation in turn.
        std::snprintf(number, sizeof number, "%.7f", p.latitude);
        wpt.append_attribute("lat") = number;
        std::snprintf(number, sizeof number, "%.7f", p.longitude);
        wpt.append_attribute("lon") = number;
        if (p.elevation_m) {
            std::snprintf(number, sizeof number, "%.1f", *p.elevation_m);
            wpt.append_child("ele").text() = number;
        }
        // The children are appended in the sequence the GPX 1.1 schema prescribes (ele, name, cmt,
        // desc, sym); keep it when adding one. pugixml escapes the texts when saving.
        wpt.append_child("name").text() = p.name.c_str();
        if (!p.code.empty()) wpt.append_child("cmt").text() = p.code.c_str();
        if (!p.description.empty()) wpt.append_child("desc").text() = p.description.c_str();
        wpt.append_child("sym").text() = airfield_style(p.style) ? "Airport" : "Waypoint";
    }
    std::ostringstream out;
    document.save(out, "  ");
    return out.str();
}

}  // namespace formats
