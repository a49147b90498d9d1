// The task readers over small files of our own, one row per quirk that
// real CUP task sections, XCSoar .tsk and XCTrack .xctsk files show: the
// tasks with their points and zones, or the lines skipped with the reason.
// The XCTrack QR text is made here from the version 1 file's points, so
// the two forms can be held against each other.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/task.h"

namespace {

using formats::Problem;
using formats::TaskFormat;
using formats::TaskRole;
using formats::ZoneShape;

// NaN stands for "not given", so that 0 stays a real expectation, as for the FAISector start whose
// radius is 0. NaN compares unequal even to itself, so the checks must ask std::isnan and never
// use ==.
constexpr double kNone = NAN;

// A point the reader should give. Rows fill it by position, so the order of the fields matters,
// and a row may stop early: with only name, role, latitude and longitude it expects a point
// without a zone.
struct Point {
    std::string name;
    TaskRole role;
    double latitude, longitude;
    // The zone; radius NaN for none.
    ZoneShape shape = ZoneShape::cylinder;
    // With a NaN radius the reader must give no zone, and the shape is then not compared. With a
    // radius set, a NaN half angle or inner radius demands that the reader leaves that value
    // empty, while a 0 demands a stored 0, as for area point "A" with inner_radius="0".
    double radius_m = kNone, half_angle_deg = kNone, inner_radius_m = kNone;
};

// A task the reader should give. The options are compared as a whole list, so their order counts:
// the XCTrack version 1 row wants the goal entries ahead of the sss ones although the file text
// has them the other way round.
struct Task {
    std::string name, kind;
    std::vector<Point> points;
    std::vector<std::string> options;
    // A row that leaves this out expects an empty model from the reader, not an unchecked one.
    std::string earth_model = "";
};

struct Skipped {
    unsigned line;
    Problem problem;
    std::string detail;
};

// One file text with everything the reader should make of it. Both lists are complete: a task or
// skipped line that the row does not name fails the test.
struct Row {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* quirk;
    TaskFormat format;
    std::string file;
    std::vector<Task> tasks;
    std::vector<Skipped> skipped;
};

// Degrees of DDMM.mmm.
constexpr double dm(double degrees, double minutes) { return degrees + minutes / 60; }

// The point list most CUP rows start from, ending with the line that opens the task section.
// "Charlie, North" has a comma inside its quotes and Delta lies in the west, so a split at each
// comma or a lost sign shows up. Adding a line here shifts the line numbers expected in the
// skipped lists.
const std::string kList =
    "name,code,country,lat,lon,elev,style,rwdir,rwlen,rwwidth,freq,desc\n"
    "\"Alpha\",ALP,DE,4821.240N,01147.160E,447m,4,,,,,\n"
    "\"Bravo Hill\",BRV,DE,4800.000N,01200.000E,600m,1,,,,,\n"
    "\"Charlie, North\",CHN,DE,4830.000N,01130.000E,500m,1,,,,,\n"
    "\"Delta\",DEL,DE,4815.000N,01115.000W,450m,1,,,,,\n"
    "-----Related Tasks-----\n";

// The points of kList in decimal degrees: 4821.240N is 48 + 21.24 / 60 = 48.354. The role is only
// a filler that as() replaces in the rows.
const Point kAlpha{"Alpha", TaskRole::turn, dm(48, 21.24), dm(11, 47.16)};
const Point kBravo{"Bravo Hill", TaskRole::turn, 48.0, 12.0};
const Point kCharlie{"Charlie, North", TaskRole::turn, 48.5, 11.5};
// West is negative: 01115.000W is -(11 + 15 / 60) = -11.25.
const Point kDelta{"Delta", TaskRole::turn, 48.25, -11.25};

// Gives a copy of a list point with the role and zone of one place in a task; the point comes by
// value, so the shared constants stay as they are. Left-out arguments set NaN, so as(kCharlie,
// TaskRole::turn) expects no zone at all.
Point as(Point point, TaskRole role, ZoneShape shape = ZoneShape::cylinder, double radius_m = kNone,
         double half_angle_deg = kNone, double inner_radius_m = kNone) {
    point.role = role;
    point.shape = shape;
    point.radius_m = radius_m;
    point.half_angle_deg = half_angle_deg;
    point.inner_radius_m = inner_radius_m;
    return point;
}

// One number of a map polyline, as the encoders of map services write it.
std::string polyline(std::int64_t value) {
    // The sign moves into the lowest bit, so small negative numbers stay short: 1 becomes 2 and -1
    // becomes 1. The shift is done on the unsigned value, and the complement then turns the high
    // one bits of a negative number into zeros.
    std::uint64_t bits = value < 0 ? ~(static_cast<std::uint64_t>(value) << 1) : static_cast<std::uint64_t>(value) << 1;
    std::string out;
    while (bits >= 0x20) {
        // Five bits at a time, lowest first; 0x20 says that more follow, and adding 63 makes the
        // character printable. For 1000 the bits are 2000: 16 gives 'o', 30 gives '}', and the
        // last 1 gives '@', the "o}@" seen in the row xctsk_version2_longitude_first.
        out += static_cast<char>((0x20 | (bits & 0x1F)) + 63);
        bits >>= 5;
    }
    out += static_cast<char>(bits + 63);
    return out;
}

// XCTrack's "z": longitude, latitude (times 1e5), altitude, radius; as a
// JSON string's text (the polyline's characters include the backslash).
std::string z(double latitude, double longitude, int altitude, int radius) {
    // The four numbers follow each other without a separator, as each one marks its own end.
    // Rounding, not cutting, keeps a product just below a whole number from losing a unit. Digits
    // past the fifth decimal are lost: 47.749671 becomes 4774967, which reads back as 47.74967.
    const std::string value = polyline(std::llround(longitude * 1e5)) + polyline(std::llround(latitude * 1e5)) +
                              polyline(altitude) + polyline(radius);
    std::string escaped;
    // Only the backslash needs escaping: the characters run from 63 to 126, so a quote or a
    // control character cannot occur.
    for (const char c : value) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

// Base64 with padding, for the text after "XCTSKZ:". A single byte 'M' (77) gives 'T' from its
// upper six bits, 'Q' from the two left over, then "==".
std::string base64(const std::string& bytes) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    // How many of the low bits in `bits` are still to be written; fewer than six once the inner
    // loop ends. Older bits stay above them and are masked away by 0x3F.
    int count = 0;
    // The bytes must be taken as unsigned: compressed data holds values above 127, and a negative
    // char would set all the upper bits and spoil those still waiting.
    for (const unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) out += kAlphabet[(bits >> (count -= 6)) & 0x3F];
    }
    // Two or four bits can be left; they are moved to the top of a last group of six, with zeros
    // below.
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
    while (out.size() % 4 != 0) out += '=';
    return out;
}

std::string zlib_compressed(const std::string& text) {
    // Goes into compress2 as the room available and comes back as the length written, so it has to
    // start at the upper bound for this text.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(text.size()), 9),
              Z_OK);
    // Cuts off the unused room; otherwise zero bytes would follow the stream and be encoded with
    // it.
    out.resize(size);
    return out;
}

// The XCTrack test task: takeoff, start, a turn point, the end of the speed
// section and goal, in both versions.
struct XcPoint {
    // Both writers put the name into the JSON as it stands, so it must hold no quote or backslash.
    const char* name;
    const char* type;  // version 1's type, empty for none
    int t;             // version 2's t, 0 for none
    double latitude, longitude;
    int altitude, radius;
};
// The order matters, since not each role is written in the text: the goal has neither type nor t
// and is the finish by coming last. The takeoff has no t either, so in version 2 only its place
// before the start tells its role, and the comparison test wants the same role from both versions.
const std::vector<XcPoint> kXcPoints = {
    {"TO Hochries", "TAKEOFF", 0, 47.749671, 12.24853, 1560, 400},
    {"Start Kampen", "SSS", 2, 47.71212, 12.32117, 1500, 5000},
    {"Wendelstein", "", 0, 47.70384, 12.01249, 1838, 1000},
    {"ESS Brannenburg", "ESS", 3, 47.73771, 12.09761, 480, 2000},
    {"Goal Flintsbach", "", 0, 47.72316, 12.12455, 470, 400},
};

// Writes kXcPoints in the long form, with named keys and decimal degrees. The row for version 1
// repeats the same points by hand, so a change in kXcPoints must be made there too.
std::string xctsk_version1() {
    std::string text = "{\"taskType\":\"CLASSIC\",\"version\":1,\"earthModel\":\"WGS84\",\"turnpoints\":[";
    for (std::size_t i = 0; i < kXcPoints.size(); ++i) {
        const XcPoint& p = kXcPoints[i];
        char entry[400];
        // The type key is written in three parts, all empty for a point without a type:
        // Wendelstein's entry starts straight with "radius". Six decimals keep 47.749671 whole. An
        // entry here takes under 200 of the 400 bytes.
        std::snprintf(entry, sizeof entry,
                      "%s{%s%s%s\"radius\":%d,\"waypoint\":{\"name\":\"%s\",\"description\":\"\",\"lat\":%.6f,"
                      "\"lon\":%.6f,\"altSmoothed\":%d}}",
                      i == 0 ? "" : ",", *p.type != '\0' ? "\"type\":\"" : "", p.type, *p.type != '\0' ? "\"," : "",
                      p.radius, p.name, p.latitude, p.longitude, p.altitude);
        text += entry;
    }
    // The goal line changes the last point's zone: the row expects the shape line with the radius
    // 400 of the point itself. The sss and goal values are expected again as options, the time
    // gates as their JSON text.
    return text +
           "],\"sss\":{\"type\":\"RACE\",\"direction\":\"EXIT\",\"timeGates\":[\"11:00:00Z\"]},"
           "\"goal\":{\"type\":\"LINE\",\"deadline\":\"16:00:00Z\"}}";
}

// The same task in the short form of the QR text, without the "XCTSK:" in front, which the callers
// add. Position, altitude and radius are packed into "z".
std::string xctsk_version2() {
    std::string text = "{\"taskType\":\"CLASSIC\",\"version\":2,\"t\":[";
    for (std::size_t i = 0; i < kXcPoints.size(); ++i) {
        const XcPoint& p = kXcPoints[i];
        text += std::string(i == 0 ? "" : ",") + "{\"z\":\"" + z(p.latitude, p.longitude, p.altitude, p.radius) +
                "\",\"n\":\"" + p.name + "\",\"d\":\"\"" + (p.t != 0 ? ",\"t\":" + std::to_string(p.t) : "") + "}";
    }
    // The goal's "t":1 has to read as a line, because the comparison test wants the same zone
    // shape as version 1's "LINE".
    return text + "],\"s\":{\"g\":[\"11:00:00Z\"],\"d\":2,\"t\":1},\"g\":{\"d\":\"16:00:00Z\",\"t\":1},\"e\":0}";
}

std::vector<Row> rows() {
    const std::string tsk_open = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Zones are expected as radius and half angle, so full widths are halved: a .tsk line of
    // length 2000 gives 1000, a Keyhole angle of 90 gives 45, and a Sector from 300 to 60 degrees
    // spans 120 across north and gives 60. In CUP, A1 is already the half angle. There A1=45 with
    // R2=500m and A2=180 is a keyhole, A1=45 alone an FAI sector, and A1=90 a plain sector.
    return {
        // ------------------------------------------------------------ CUP
        {"cup_task_with_takeoff_landing_options_and_zones",
         TaskFormat::cup,
         kList + "\"Triangle\",\"Alpha\",\"Alpha\",\"Bravo Hill\",\"Charlie, North\",\"Alpha\",\"Alpha\"\n"
                 "Options,NoStart=12:34:56,TaskTime=01:45:12,WpDis=False\n"
                 "ObsZone=0,Style=2,R1=5000m,A1=180,Line=1\n"
                 "ObsZone=1,Style=1,R1=500m,A1=180\n"
                 "ObsZone=3,Style=3,R1=3km,A1=180\n",
         {{"Triangle",
           "",
           {as(kAlpha, TaskRole::takeoff), as(kAlpha, TaskRole::start, ZoneShape::line, 5000, 180),
            as(kBravo, TaskRole::turn, ZoneShape::cylinder, 500, 180), as(kCharlie, TaskRole::turn),
            as(kAlpha, TaskRole::finish, ZoneShape::cylinder, 3000, 180), as(kAlpha, TaskRole::landing)},
           {"NoStart=12:34:56", "TaskTime=01:45:12", "WpDis=False"}}},
         {}},
        {"cup_empty_takeoff_and_landing_placeholder_empty_description",
         TaskFormat::cup,
         kList + "\"\",\"\",\"Alpha\",\"Bravo Hill\",\"Alpha\",\"???\"\n",
         {{"", "", {as(kAlpha, TaskRole::start), as(kBravo, TaskRole::turn), as(kAlpha, TaskRole::finish)}, {}}},
         {}},
        {"cup_obszone_key_in_any_case_extra_keys_sectors",
         TaskFormat::cup,
         kList + "\"Sectors\",\"???\",\"Alpha\",\"Bravo Hill\",\"Charlie, North\",\"Delta\",\"Alpha\",\"\"\n"
                 "OBSZONE=1,Style=1,R1=10km,A1=45,R2=500m,A2=180,MaxAlt=1500m\n"
                 "obszone=2,Style=1,R1=20000m,A1=45,SpeedStyle=0,Reduce=0\n"
                 "ObsZone=3,Style=2,R1=3000m,A1=90,A12=123.5\n",
         {{"Sectors",
           "",
           {as(kAlpha, TaskRole::start), as(kBravo, TaskRole::turn, ZoneShape::keyhole, 10000, 45, 500),
            as(kCharlie, TaskRole::turn, ZoneShape::fai_sector, 20000, 45),
            as(kDelta, TaskRole::turn, ZoneShape::sector, 3000, 90), as(kAlpha, TaskRole::finish)},
           {}}},
         {}},
        {"cup_point_line_defines_a_point_not_in_the_list_bare_options",
         TaskFormat::cup,
         kList + "\"Out\",\"\",\"Delta\",\"Far Away\",\"Delta\",\"\"\n"
                 "Options\n"
                 "Point=1,\"Far Away\",FAR,,4900.000N,01300.000E,300m,1,,,,\n",
         {{"Out",
           "",
           {as(kDelta, TaskRole::start), as({"Far Away", TaskRole::turn, 49.0, 13.0}, TaskRole::turn),
            as(kDelta, TaskRole::finish)},
           {}}},
         {}},
        {"cup_several_tasks_each_with_its_own_lines",
         TaskFormat::cup,
         kList + "\"One\",\"\",\"Alpha\",\"Bravo Hill\",\"\"\n"
                 "ObsZone=0,R1=1000m,A1=180\n"
                 "\r\n"
                 "\"Two\",\"\",\"Charlie, North\",\"Delta\",\"\"\r\n"
                 "Options,TaskTime=02:00:00\r\n"
                 "ObsZone=1,R1=2000m,A1=180\r\n",
         {{"One", "", {as(kAlpha, TaskRole::start, ZoneShape::cylinder, 1000, 180), as(kBravo, TaskRole::finish)}, {}},
          {"Two",
           "",
           {as(kCharlie, TaskRole::start), as(kDelta, TaskRole::finish, ZoneShape::cylinder, 2000, 180)},
           {"TaskTime=02:00:00"}}},
         {}},
        {"cup_windows_1252_names_resolve_against_the_list",
         TaskFormat::cup,
         "name,code,country,lat,lon,elev,style\n\"\xDC"
         "berlingen\",UEB,DE,4747.500N,00909.600E,457m,4\n-----Related Tasks-----\n"
         "\"Home\",\"\",\"\xDC"
         "berlingen\",\"Alpha\",\"\xDC"
         "berlingen\",\"\"\n",
         {{"Home",
           "",
           {as({"\xC3\x9C"
                "berlingen",
                TaskRole::turn, dm(47, 47.5), dm(9, 9.6)},
               TaskRole::start),
            as({"\xC3\x9C"
                "berlingen",
                TaskRole::turn, dm(47, 47.5), dm(9, 9.6)},
               TaskRole::finish)},
           {}}},
         {{4, Problem::unknown_point, "Alpha"}}},
        {"cup_unknown_point_empty_turn_point_and_stray_lines",
         TaskFormat::cup,
         kList + "ObsZone=0,R1=1000m\n"
                 "\"Gaps\",\"\",\"Alpha\",\"Nowhere\",\"???\",\"Alpha\",\"\"\n"
                 "ObsZone=x,R1=1000m\n"
                 "ObsZone=0,R1=lots\n",
         {{"Gaps", "", {as(kAlpha, TaskRole::start), as(kAlpha, TaskRole::finish)}, {}}},
         {{7, Problem::bad_task, "before any task line"},
          {9, Problem::bad_task, "ObsZone=x"},
          {10, Problem::bad_task, "R1=lots"},
          {8, Problem::unknown_point, "Nowhere"},
          {8, Problem::bad_task, "point 2 is empty"}}},
        {"cup_task_whose_points_are_all_unknown",
         TaskFormat::cup,
         kList + "\"Lost\",\"\",\"Nowhere\",\"Elsewhere\",\"\"\n",
         {},
         {{7, Problem::unknown_point, "Nowhere"},
          {7, Problem::unknown_point, "Elsewhere"},
          {7, Problem::bad_task, "no points"}}},
        {"cup_point_found_by_its_code_without_a_long_name",
         TaskFormat::cup,
         "name,code,country,lat,lon,elev,style\n,ANON,DE,4800.000N,01200.000E,600m,1\n-----Related Tasks-----\n"
         "\"Code\",\"\",\"anon\",\"anon\",\"\"\n",
         {{"Code", "", {{"ANON", TaskRole::start, 48.0, 12.0}, {"ANON", TaskRole::finish, 48.0, 12.0}}, {}}},
         {}},
        {"cup_without_a_task_section", TaskFormat::cup, "name,code,country,lat,lon,elev,style\n", {}, {}},

        // ----------------------------------------------------------- .tsk
        {"tsk_race_with_line_start_and_comment_after_the_root",
         TaskFormat::xcsoar,
         tsk_open + "<Task type=\"RT\" task_scored=\"1\" start_max_height_ref=\"MSL\">\n"
                    "  <Point type=\"Start\">\n"
                    "    <Waypoint name=\"Alpha\" id=\"1\" comment=\"home\" altitude=\"447\">\n"
                    "      <Location latitude=\"48.354\" longitude=\"11.786\"/>\n"
                    "    </Waypoint>\n"
                    "    <ObservationZone type=\"Line\" length=\"2000\"/>\n"
                    "  </Point>\n"
                    "  <Point type=\"Turn\"><Waypoint name=\"Bravo Hill\" id=\"2\" comment=\"\" altitude=\"600\">"
                    "<Location latitude=\"48\" longitude=\"-12.5\"/></Waypoint>"
                    "<ObservationZone type=\"Cylinder\" radius=\"500\"/></Point>\n"
                    "  <Point type=\"Finish\"><Waypoint name=\"Alpha\" altitude=\"447\">"
                    "<Location latitude=\"48.354\" longitude=\"11.786\"/></Waypoint>"
                    "<ObservationZone type=\"Cylinder\" radius=\"3000\"/></Point>\n"
                    "</Task>\n<!-- written by a planner -->\n",
         {{"",
           "RT",
           {{"Alpha", TaskRole::start, 48.354, 11.786, ZoneShape::line, 1000},
            {"Bravo Hill", TaskRole::turn, 48, -12.5, ZoneShape::cylinder, 500},
            {"Alpha", TaskRole::finish, 48.354, 11.786, ZoneShape::cylinder, 3000}},
           {"task_scored=1", "start_max_height_ref=MSL"}}},
         {}},
        {"tsk_old_attributes_numeric_height_reference_sectors_optional_start",
         TaskFormat::xcsoar,
         tsk_open + "<Task type=\"AAT\" aat_min_time=\"10800\" start_max_height_ref=\"0\">\n"
                    "<Point type=\"Start\"><Waypoint name=\"S\"><Location latitude=\"47.5\" longitude=\"9.5\"/>"
                    "</Waypoint><ObservationZone type=\"FAISector\"/></Point>\n"
                    "<Point type=\"OptionalStart\"><Waypoint name=\"S2\"><Location latitude=\"47.6\" "
                    "longitude=\"9.6\"/></Waypoint><ObservationZone type=\"Cylinder\" radius=\"1000\"/></Point>\n"
                    "<Point type=\"Area\"><Waypoint name=\"A\"><Location latitude=\"47.7\" longitude=\"9.7\"/>"
                    "</Waypoint><ObservationZone type=\"Sector\" radius=\"20000\" start_radial=\"300\" "
                    "end_radial=\"60\" inner_radius=\"0\"/></Point>\n"
                    "<Point type=\"Turn\"><Waypoint name=\"K\"><Location latitude=\"47.8\" longitude=\"9.8\"/>"
                    "</Waypoint><ObservationZone type=\"Keyhole\" radius=\"10000\" inner_radius=\"500\" "
                    "angle=\"90\"/></Point>\n"
                    "<Point type=\"Turn\"><Waypoint name=\"Q\"><Location latitude=\"47.9\" longitude=\"9.9\"/>"
                    "</Waypoint><ObservationZone type=\"SymmetricQuadrant\" radius=\"15000\"/></Point>\n"
                    "<Point type=\"Finish\"><Waypoint name=\"F\"><Location latitude=\"47.5\" longitude=\"9.5\"/>"
                    "</Waypoint><ObservationZone type=\"MatCylinderX\"/></Point>\n"
                    "</Task>\n",
         {{"",
           "AAT",
           {{"S", TaskRole::start, 47.5, 9.5, ZoneShape::fai_sector, 0, 45},
            {"A", TaskRole::turn, 47.7, 9.7, ZoneShape::sector, 20000, 60, 0},
            {"K", TaskRole::turn, 47.8, 9.8, ZoneShape::keyhole, 10000, 45, 500},
            {"Q", TaskRole::turn, 47.9, 9.9, ZoneShape::symmetric_quadrant, 15000, 45},
            {"F", TaskRole::finish, 47.5, 9.5, ZoneShape::other, 0}},
           {"aat_min_time=10800", "start_max_height_ref=0", "OptionalStart=S2"}}},
         {}},
        {"tsk_bad_points_skipped",
         TaskFormat::xcsoar,
         "<Task type=\"RT\">\n<Point type=\"Start\"><Waypoint name=\"S\"><Location latitude=\"north\" "
         "longitude=\"9.5\"/></Waypoint></Point>\n"
         "<Point type=\"Turn\"><Waypoint name=\"\"><Location latitude=\"47\" longitude=\"9\"/></Waypoint></Point>\n"
         "<Point type=\"Finish\"><Waypoint name=\"F\"><Location latitude=\"47.5\" longitude=\"9.5\"/></Waypoint>"
         "</Point>\n</Task>\n",
         {{"", "RT", {{"F", TaskRole::finish, 47.5, 9.5}}, {}}},
         {{2, Problem::bad_latitude, "north"}, {3, Problem::no_name, ""}}},
        {"tsk_not_xml", TaskFormat::xcsoar, "<Task type=\"RT\">\n<Point>\n", {}, {{2, Problem::not_xml, ""}}},
        {"tsk_other_root", TaskFormat::xcsoar, "<gpx/>", {}, {{1, Problem::bad_task, "<gpx>"}}},

        // ---------------------------------------------------------- XCTrack
        {"xctsk_version1_takeoff_sss_ess_goal_line",
         TaskFormat::xctsk,
         xctsk_version1(),
         {{"",
           "CLASSIC",
           {{"TO Hochries", TaskRole::takeoff, 47.749671, 12.24853, ZoneShape::cylinder, 400},
            {"Start Kampen", TaskRole::start, 47.71212, 12.32117, ZoneShape::cylinder, 5000},
            {"Wendelstein", TaskRole::turn, 47.70384, 12.01249, ZoneShape::cylinder, 1000},
            {"ESS Brannenburg", TaskRole::turn, 47.73771, 12.09761, ZoneShape::cylinder, 2000},
            {"Goal Flintsbach", TaskRole::finish, 47.72316, 12.12455, ZoneShape::line, 400}},
           {"ESS=ESS Brannenburg", "goal.deadline=16:00:00Z", "goal.type=LINE", "sss.direction=EXIT",
            "sss.timeGates=[\"11:00:00Z\"]", "sss.type=RACE"},
           "WGS84"}},
         {}},
        // The published example of the polyline form: 38.5 and -120.2 are
        // "_p~iF" and "~ps|U"; XCTrack puts the longitude first.
        {"xctsk_version2_longitude_first",
         TaskFormat::xctsk_qr,
         "XCTSK:{\"taskType\":\"CLASSIC\",\"version\":2,\"t\":[{\"z\":\"~ps|U_p~iFo}@o}@\",\"n\":\"West\","
         "\"t\":2},{\"z\":\"~ps|U_arjF??\",\"n\":\"East\"}],\"e\":1}\n",
         {{"",
           "CLASSIC",
           {{"West", TaskRole::start, 38.5, -120.2, ZoneShape::cylinder, 1000},
            {"East", TaskRole::finish, 38.6, -120.2, ZoneShape::cylinder, 0}},
           {},
           "FAI_SPHERE"}},
         {}},
        {"xctsk_not_json", TaskFormat::xctsk, "{\"version\":1,", {}, {{1, Problem::not_json, ""}}},
        {"xctsk_nested_too_deep",
         TaskFormat::xctsk,
         std::string(100000, '[') + std::string(100000, ']'),
         {},
         {{1, Problem::not_json, "nested too deep"}}},
        {"xctsk_points_without_position_or_name",
         TaskFormat::xctsk,
         "{\"version\":1,\"turnpoints\":[{\"waypoint\":{\"name\":\"A\",\"lat\":\"47\",\"lon\":9}},"
         "{\"waypoint\":{\"lat\":47,\"lon\":9}},{\"radius\":400},"
         "{\"radius\":400,\"waypoint\":{\"name\":\"B\",\"lat\":47.5,\"lon\":9.5}}]}",
         {{"", "", {{"B", TaskRole::turn, 47.5, 9.5, ZoneShape::cylinder, 400}}, {}}},
         {{1, Problem::bad_latitude, "turnpoint 1"},
          {1, Problem::no_name, "turnpoint 2"},
          {1, Problem::missing_field, "turnpoint 3: waypoint"}}},
        {"xctsk_qr_bad_base64_and_bad_zlib", TaskFormat::xctsk_qr, "XCTSKZ:eJ*", {}, {{1, Problem::bad_task, ""}}},
        {"xctsk_qr_zlib_cut_short",
         TaskFormat::xctsk_qr,
         "XCTSKZ:" + base64(zlib_compressed(xctsk_version2()).substr(0, 40)),
         {},
         {{1, Problem::bad_task, "compressed data cut short"}}},
    };
}

// Carries one Row into each run of the TEST_P below. The plain TESTs further down share the suite
// name but not this class: they run as "TaskReaders.", the rows as "Quirks/TaskReaders.".
class TaskReaders : public testing::TestWithParam<Row> {};

// Reads the row's text in its format and holds the result against the row: the tasks with their
// points first, then the skipped lines. The sizes are checked with ASSERT because the loops index
// both sides; a missing element ends the test there instead of being read.
TEST_P(TaskReaders, ReadTheTasksPointsAndZones) {
    const Row& row = GetParam();
    const formats::TaskFile file = formats::read_tasks(row.format, row.file);
    ASSERT_EQ(file.tasks.size(), row.tasks.size());
    for (std::size_t t = 0; t < row.tasks.size(); ++t) {
        const formats::Task& task = file.tasks[t];
        // The expected Task and Point are the types of this test, not those of the same name in
        // formats.
        const Task& expected = row.tasks[t];
        SCOPED_TRACE("task " + std::to_string(t + 1));
        EXPECT_EQ(task.name, expected.name);
        EXPECT_EQ(task.kind, expected.kind);
        EXPECT_EQ(task.options, expected.options);
        EXPECT_EQ(task.earth_model, expected.earth_model);
        ASSERT_EQ(task.points.size(), expected.points.size());
        for (std::size_t i = 0; i < expected.points.size(); ++i) {
            const formats::TaskPoint& got = task.points[i];
            const Point& want = expected.points[i];
            SCOPED_TRACE("point " + std::to_string(i + 1));
            EXPECT_EQ(got.waypoint.name, want.name);
            EXPECT_EQ(got.role, want.role);
            // The reader and dm() may round the last digits differently, so the positions are not
            // compared exactly; 1e-9 degrees is about a tenth of a millimetre on the ground.
            EXPECT_NEAR(got.waypoint.latitude, want.latitude, 1e-9);
            EXPECT_NEAR(got.waypoint.longitude, want.longitude, 1e-9);
            // Whether a zone is there must agree before its values are read, so the line after
            // this one only passes over points where neither side has a zone.
            ASSERT_EQ(got.zone.has_value(), !std::isnan(want.radius_m));
            if (!got.zone) continue;
            EXPECT_EQ(got.zone->shape, want.shape);
            // In metres whatever unit the file uses: R1=3km has to give 3000.
            EXPECT_DOUBLE_EQ(got.zone->radius_m, want.radius_m);
            // A wanted NaN asks for an empty value; any other number asks for a value that is
            // there and within 1e-9.
            const auto same = [](const std::optional<double>& value, double wanted) {
                return std::isnan(wanted) ? !value.has_value() : value && std::abs(*value - wanted) < 1e-9;
            };
            EXPECT_TRUE(same(got.zone->half_angle_deg, want.half_angle_deg));
            EXPECT_TRUE(same(got.zone->inner_radius_m, want.inner_radius_m));
        }
    }
    // Also checked where the row expects no skipped lines, so a needless complaint about a good
    // file fails the row.
    ASSERT_EQ(file.skipped.size(), row.skipped.size());
    for (std::size_t i = 0; i < row.skipped.size(); ++i) {
        EXPECT_EQ(file.skipped[i].line, row.skipped[i].line) << i;
        EXPECT_EQ(file.skipped[i].problem, row.skipped[i].problem) << i;
        // Empty means any detail (a parser's own words).
        if (!row.skipped[i].detail.empty()) {
            EXPECT_EQ(file.skipped[i].detail, row.skipped[i].detail) << i;
        }
    }
}

// Names each run after its quirk instead of a running number, so a failing row can be found and
// run by name.
INSTANTIATE_TEST_SUITE_P(Quirks, TaskReaders, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.quirk); });

// as_written holds the zone's text without the leading "ObsZone=1,". The task has only a start and
// a finish, so zone 1 belongs to points[1], the finish.
TEST(TaskReaders, ZoneKeepsTheFilesOwnWords) {
    const formats::TaskFile cup =
        formats::read_cup_tasks(kList + "\"T\",\"\",\"Alpha\",\"Bravo Hill\",\"\"\nObsZone=1,Style=1,R1=500m,A1=180\n");
    ASSERT_EQ(cup.tasks.size(), 1u);
    ASSERT_TRUE(cup.tasks[0].points[1].zone);
    EXPECT_EQ(cup.tasks[0].points[1].zone->as_written, "Style=1,R1=500m,A1=180");
}

// The same task as a version 1 file, as "XCTSK:" text and as "XCTSKZ:"
// text: the same points, within the 1e-5 degrees of the polyline form.
TEST(TaskReaders, Version1AndQrTextGiveTheSamePoints) {
    const formats::TaskFile version1 = formats::read_xctsk(xctsk_version1());
    const formats::TaskFile plain = formats::read_xctsk_qr("XCTSK:" + xctsk_version2());
    // Packed in the order a reader has to undo: JSON text, zlib, base64, then the prefix.
    const formats::TaskFile packed = formats::read_xctsk_qr("XCTSKZ:" + base64(zlib_compressed(xctsk_version2())));
    // Checked before the loop, which takes tasks[0] of version 1 on each pass.
    ASSERT_EQ(version1.tasks.size(), 1u);
    for (const formats::TaskFile* qr : {&plain, &packed}) {
        ASSERT_EQ(qr->tasks.size(), 1u);
        EXPECT_TRUE(qr->skipped.empty());
        const auto& a = version1.tasks[0].points;
        const auto& b = qr->tasks[0].points;
        // Against the table, not only against each other: two readers that dropped the same point
        // would otherwise agree.
        ASSERT_EQ(a.size(), kXcPoints.size());
        ASSERT_EQ(b.size(), a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(b[i].waypoint.name, a[i].waypoint.name);
            EXPECT_EQ(b[i].role, a[i].role) << i;
            // Rounding to five decimals moves a value by at most half of 1e-5, so this leaves room
            // for the last digits of the floating point numbers.
            EXPECT_NEAR(b[i].waypoint.latitude, a[i].waypoint.latitude, 1e-5) << i;
            EXPECT_NEAR(b[i].waypoint.longitude, a[i].waypoint.longitude, 1e-5) << i;
            // Altitude and radius are whole metres in both forms, so nothing is rounded and they
            // must be equal.
            EXPECT_EQ(b[i].waypoint.elevation_m, a[i].waypoint.elevation_m) << i;
            ASSERT_TRUE(a[i].zone && b[i].zone);
            EXPECT_EQ(b[i].zone->radius_m, a[i].zone->radius_m) << i;
            EXPECT_EQ(b[i].zone->shape, a[i].zone->shape) << i;
        }
    }
}

// The cases show which sign wins: letter case in the ending does not matter, a dot in a folder
// name is no ending, and "XCTSK:" or "XCTSKZ:" at the start of the text, even after blanks,
// outranks the ending, so "task.xctsk" with "XCTSK:{" is QR text. An opening "{" alone does not
// make task.json a known format.
TEST(TaskReaders, FormatFromNameOrFirstBytes) {
    struct Case {
        const char* name;
        const char* bytes;
        bool known;
        // Only a filler where known is false; the format is then not compared.
        TaskFormat format;
    };
    for (const Case& c : std::vector<Case>{
             {"task.CUP", "name,code", true, TaskFormat::cup},
             {"dir.v2/task.tsk", "<Task", true, TaskFormat::xcsoar},
             {"task.XcTsk", "{", true, TaskFormat::xctsk},
             {"qr.txt", "  XCTSKZ:eJ", true, TaskFormat::xctsk_qr},
             {"task.xctsk", "XCTSK:{", true, TaskFormat::xctsk_qr},
             {"task.json", "{", false, TaskFormat::cup},
             {"task.d/name", "", false, TaskFormat::cup},
         }) {
        TaskFormat format = TaskFormat::cup;
        EXPECT_EQ(formats::task_format_of(c.name, c.bytes, format), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(format, c.format) << c.name;
        }
    }
}

}  // namespace
