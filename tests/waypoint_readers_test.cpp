// The waypoint readers over small files of our own, one row per quirk that
// real CUP, .dat, OziExplorer and GPX files show: the points read, or the
// line skipped with its number and reason. The same files read by GPSBabel
// agree with ours within 0.0005 degrees and 1 m wherever it can read them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "formats/text.h"

namespace {

using formats::Problem;
using formats::WaypointFormat;

// NaN is not equal even to itself, so the tests look for it with std::isnan and never compare it
// with ==.
constexpr double kNone = NAN;  // no elevation

// Elevations are in metres whatever unit the row's file uses: 1500ft is expected as 457.2, since
// 1500 * 0.3048 = 457.2. The .dat, OziExplorer and GPX rows give an empty code.
struct Point {
    std::string name, code;
    double latitude, longitude, elevation_m;
    int style;
    // A row that leaves these out still checks them: the test compares all three, so an omitted
    // value demands an empty string from the reader.
    std::string frequency = "", description = "", runway = "";
};

struct Skipped {
    unsigned line;
    Problem problem;
};

// How GPSBabel 1.8 reads the row's file: alike, alike but for the
// elevation, or not at all, each with the reason seen.
enum class Babel { same, coordinates_only, cannot };

// One file with what both tests need to know about it. The members are filled by position, so a
// new one belongs at the end with a default, or every row must change.
struct Row {
    // Serves as the suffix of the test's name and as the file name in the GPSBabel test. Keep it
    // unique and made of letters, digits and underscores: GoogleTest accepts no other names, and
    // the name also goes into a shell command.
    const char* quirk;
    WaypointFormat format;
    std::string file;
    std::vector<Point> points;
    std::vector<Skipped> skipped;
    // The default puts a new row into the GPSBabel comparison in full. Rows marked cannot are left
    // out there, and coordinates_only drops just the elevation check. The reader test takes no
    // notice of it.
    Babel babel = Babel::same;
    const char* babel_reason = "";
};

const char* const kCupHeader = "name,code,country,lat,lon,elev,style,rwdir,rwlen,rwwidth,freq,desc,userdata,pics\n";
const char* const kOziHeader = "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\ngarmin\r\n";
const char* const kGpxOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"kxmodul tests\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";

// 47 degrees 47.5 minutes is 47.791667 and 9 degrees 9.6 minutes is 9.16. The same place comes
// back in other notations: 47:47:30N in the .dat seconds form (47/60 + 30/3600 of a degree) and
// plain decimal degrees in GPX.
constexpr double kUeberLat = 47 + 47.5 / 60, kUeberLon = 9 + 9.6 / 60;

// Builds the table anew on each call; the parameterised suite and the GPSBabel test both take
// their rows from here, so a row added once is used by both. Styles are expected as CUP numbers
// for all formats: the .dat flags AT and A give 5, L gives 3 and T alone gives 1, a GPX Airport
// symbol gives 5 and no symbol gives 1, while a CUP style of 25 or x gives 0.
std::vector<Row> rows() {
    // A std::string, so that the rows can join it to literals with +; two plain character pointers
    // can't be added.
    const std::string h = kCupHeader;
    // Expected twice by cup_duplicated_rows: the reader keeps repeated points and leaves them to
    // its caller.
    const Point ueber{"Ueberlingen", "UEB", kUeberLat, kUeberLon, 457, 4};
    // Some literals are split, as in "\xC3\x9C" "berlingen", because a hex escape takes in every
    // hex digit that follows and would swallow the b and the e. Two rows expect an absent
    // elevation rather than a number: an empty elev field in CUP and -777 in OziExplorer. A bad
    // line costs just that line, but a missing CUP header or broken XML yields no points at all,
    // even though gpx_not_xml has a complete name and position before the error.
    return {
        // ------------------------------------------------------------ CUP
        {"cup_current_layout",
         WaypointFormat::cup,
         h + "\"Ueberlingen\",UEB,DE,4747.500N,00909.600E,457.0m,4,090,800.0m,30.0m,123.500,\"Grass strip\",,\n",
         {{"Ueberlingen", "UEB", kUeberLat, kUeberLon, 457, 4, "123.500", "Grass strip", "090 800.0m 30.0m"}},
         {}},
        {"cup_columns_by_name_any_order_rest_left_out",
         WaypointFormat::cup,
         "code,name,lat,lon,style,elev\nALP,Alpha,4821.240N,01147.160E,1,447m\n",
         {{"Alpha", "ALP", 48 + 21.24 / 60, 11 + 47.16 / 60, 447, 1}},
         {},
         Babel::cannot,
         "it reads the columns by position"},
        {"cup_old_title_header_by_position",
         WaypointFormat::cup,
         "Title,Code,Country,Latitude,Longitude,Elevation,Style,Direction,Length,Frequency,Description\n"
         "\"Old Field\",OLD,de,4705.100N,00930.000E,1180.0m,3,270,500m,122.475,Cows\n",
         {{"Old Field", "OLD", 47 + 5.1 / 60, 9.5, 1180, 3, "122.475", "Cows", "270 500m"}},
         {}},
        {"cup_rwydir_rwylen_spellings",
         WaypointFormat::cup,
         "name,code,country,lat,lon,elev,style,rwydir,rwylen,freq,desc\n"
         "\"Ueberlingen\",UEB,DE,4747.500N,00909.600E,457m,4,090,600m,,\n",
         {{"Ueberlingen", "UEB", kUeberLat, kUeberLon, 457, 4, "", "", "090 600m"}},
         {}},
        {"cup_duplicated_rows",
         WaypointFormat::cup,
         h + "\"Ueberlingen\",UEB,DE,4747.500N,00909.600E,457m,4,,,,,\n"
             "\"Ueberlingen\",UEB,DE,4747.500N,00909.600E,457m,4,,,,,\n",
         {ueber, ueber},
         {}},
        {"cup_odd_countries",
         WaypointFormat::cup,
         h + "\"A1\",A1,--,4747.500N,00909.600E,457m,4,,,,,\n\"A2\",A2,de,4747.500N,00909.600E,457m,4,,,,,\n"
             "\"A3\",A3,D,4747.500N,00909.600E,457m,4,,,,,\n\"A4\",A4,,4747.500N,00909.600E,457m,4,,,,,\n",
         {{"A1", "A1", kUeberLat, kUeberLon, 457, 4},
          {"A2", "A2", kUeberLat, kUeberLon, 457, 4},
          {"A3", "A3", kUeberLat, kUeberLon, 457, 4},
          {"A4", "A4", kUeberLat, kUeberLon, 457, 4}},
         {}},
        {"cup_two_decimals_of_minutes",
         WaypointFormat::cup,
         h + "\"Start\",STA,DE,4730.00N,00815.00E,420m,5,,,,,\n",
         {{"Start", "STA", 47.5, 8.25, 420, 5}},
         {}},
        {"cup_spaces_around_values",
         WaypointFormat::cup,
         h + " \"Start\" , STA , DE , 4730.000N , 00815.000E , 420m , 5 ,,,,,\n",
         {{"Start", "STA", 47.5, 8.25, 420, 5}},
         {}},
        {"cup_elevation_units",
         WaypointFormat::cup,
         h + "\"F1\",F1,DE,4730.000N,00815.000E,1500ft,1,,,,,\n\"F2\",F2,DE,4730.000N,00815.000E,1500FT,1,,,,,\n"
             "\"M1\",M1,DE,4730.000N,00815.000E,1180M,1,,,,,\n\"M2\",M2,DE,4730.000N,00815.000E,1180,1,,,,,\n"
             "\"N\",N,DE,4730.000N,00815.000E,,1,,,,,\n",
         {{"F1", "F1", 47.5, 8.25, 457.2, 1},
          {"F2", "F2", 47.5, 8.25, 457.2, 1},
          {"M1", "M1", 47.5, 8.25, 1180, 1},
          {"M2", "M2", 47.5, 8.25, 1180, 1},
          {"N", "N", 47.5, 8.25, kNone, 1}},
         {},
         Babel::coordinates_only,
         "it takes feet for metres"},
        {"cup_unknown_style_is_0",
         WaypointFormat::cup,
         h + "\"S1\",S1,DE,4730.000N,00815.000E,420m,25,,,,,\n\"S2\",S2,DE,4730.000N,00815.000E,420m,x,,,,,\n",
         {{"S1", "S1", 47.5, 8.25, 420, 0}, {"S2", "S2", 47.5, 8.25, 420, 0}},
         {}},
        {"cup_quoted_frequency",
         WaypointFormat::cup,
         h + "\"Start\",STA,DE,4730.000N,00815.000E,420m,5,,,,\"122.475\",,\n",
         {{"Start", "STA", 47.5, 8.25, 420, 5, "122.475"}},
         {}},
        {"cup_unescaped_quote_inside_quoted_field",
         WaypointFormat::cup,
         h + "\"Rabbit holes, 20\" ditch south end\",RAB,DE,4800.000N,01000.000E,400m,3,,,,,\n",
         {{"Rabbit holes, 20\" ditch south end", "RAB", 48, 10, 400, 3}},
         {},
         Babel::cannot,
         "it ends the quoted field at the first quote"},
        {"cup_literal_backslash_n_in_description",
         WaypointFormat::cup,
         h + "\"Start\",STA,DE,4730.000N,00815.000E,420m,5,,,,,\"Tower\\nfuel\",,\n",
         {{"Start", "STA", 47.5, 8.25, 420, 5, "", "Tower\\nfuel"}},
         {}},
        {"cup_windows_1252_names",
         WaypointFormat::cup,
         h + "\"K\xF6ln Gro\xDF\",KOE,DE,5052.000N,00709.000E,53m,5,,,,,\n",
         {{"K\xC3\xB6ln Gro\xC3\x9F", "KOE", 50 + 52.0 / 60, 7.15, 53, 5}},
         {}},
        {"cup_utf8_names",
         WaypointFormat::cup,
         h + "\"\xC3\x9C"
             "berlingen\",\xC3\x9C"
             "B,DE,4747.500N,00909.600E,457m,4,,,,,\n",
         {{"\xC3\x9C"
           "berlingen",
           "\xC3\x9C"
           "B",
           kUeberLat, kUeberLon, 457, 4}},
         {}},
        {"cup_crlf_line_ends",
         WaypointFormat::cup,
         "name,code,country,lat,lon,elev,style\r\n\"Start\",STA,DE,4730.000N,00815.000E,420m,5\r\n"
         "\"Ziel\",ZIE,DE,4729.950N,00814.900E,420m,5\r\n",
         {{"Start", "STA", 47.5, 8.25, 420, 5}, {"Ziel", "ZIE", 47 + 29.95 / 60, 8 + 14.9 / 60, 420, 5}},
         {}},
        {"cup_star_comment_lines",
         WaypointFormat::cup,
         h + "* exported for the regional contest\n\"Start\",STA,DE,4730.000N,00815.000E,420m,5,,,,,\n* end\n",
         {{"Start", "STA", 47.5, 8.25, 420, 5}},
         {},
         Babel::cannot,
         "it reads the comment lines as points"},
        {"cup_last_row_one_column_short",
         WaypointFormat::cup,
         "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\n"
         "\"Start\",STA,DE,4730.000N,00815.000E,420m,5,,,,Tower\n\"Ziel\",ZIE,DE,4729.950N,00814.900E,420m,5,,,\n",
         {{"Start", "STA", 47.5, 8.25, 420, 5, "", "Tower"}, {"Ziel", "ZIE", 47 + 29.95 / 60, 8 + 14.9 / 60, 420, 5}},
         {}},
        {"cup_related_tasks_end_the_list",
         WaypointFormat::cup,
         h + "\"Start\",STA,DE,4730.000N,00815.000E,420m,5,,,,,\n-----Related Tasks-----\n"
             "\"Task 1\",\"\",\"Start\",\"???\",\"Start\",\"\"\nOptions,NoStart=12:34:56,TaskTime=01:45:12\n"
             "ObsZone=0,Style=2,R1=500m,A1=180\n",
         {{"Start", "STA", 47.5, 8.25, 420, 5}},
         {},
         Babel::cannot,
         "it reads the task lines as points"},
        {"cup_related_tasks_followed_by_nothing",
         WaypointFormat::cup,
         h + "\"Start\",STA,DE,4730.000N,00815.000E,420m,5,,,,,\n-----Related Tasks-----\n",
         {{"Start", "STA", 47.5, 8.25, 420, 5}},
         {}},
        {"cup_bad_latitude_skipped_reading_goes_on",
         WaypointFormat::cup,
         h + "\"Start\",STA,DE,4730.000N,00815.000E,420m,5,,,,,\n\"Bad\",BAD,DE,4799.000N,00815.000E,420m,1,,,,,\n"
             "\"Ziel\",ZIE,DE,4729.950N,00814.900E,420m,5,,,,,\n",
         {{"Start", "STA", 47.5, 8.25, 420, 5}, {"Ziel", "ZIE", 47 + 29.95 / 60, 8 + 14.9 / 60, 420, 5}},
         {{3, Problem::bad_latitude}},
         Babel::cannot,
         "it reads minutes of 99"},
        {"cup_missing_longitude_and_bad_elevation",
         WaypointFormat::cup,
         h + "\"NoLon\",NL,DE,4730.000N,,420m,1,,,,,\n\"Elev\",EL,DE,4730.000N,00815.000E,12x3,1,,,,,\n"
             "\"Start\",STA,DE,4730.000N,00815.000E,420m,5,,,,,\n",
         {{"Start", "STA", 47.5, 8.25, 420, 5}},
         {{2, Problem::missing_field}, {3, Problem::bad_elevation}},
         Babel::cannot,
         "it reads the bad lines too"},
        {"cup_without_header",
         WaypointFormat::cup,
         "\"Start\",STA,DE,4730.000N,00815.000E,420m,5,,,,,\n",
         {},
         {{1, Problem::no_header}}},
        {"cup_south_and_west",
         WaypointFormat::cup,
         h + "\"Santiago\",SCL,CL,3323.500S,07047.250W,474m,5,,,,,\n",
         {{"Santiago", "SCL", -(33 + 23.5 / 60), -(70 + 47.25 / 60), 474, 5}},
         {}},
        // ----------------------------------------------------------- .dat
        {"dat_minutes_form_metres_flags",
         WaypointFormat::dat,
         "1,47:47.500N,009:09.600E,457M,AT,Ueberlingen,Grass strip\n2,47:30.000N,008:15.000E,420M,L,Acker,\n"
         "3,47:41.500N,008:34.250E,510M,T,Kirche,\n",
         {{"Ueberlingen", "", kUeberLat, kUeberLon, 457, 5, "", "Grass strip"},
          {"Acker", "", 47.5, 8.25, 420, 3},
          {"Kirche", "", 47 + 41.5 / 60, 8 + 34.25 / 60, 510, 1}},
         {}},
        {"dat_seconds_form_in_the_same_file",
         WaypointFormat::dat,
         "1,47:47:30N,009:09:36E,457M,T,Ueberlingen,\n2,47:30.000N,008:15.000E,420M,T,Start,\n",
         {{"Ueberlingen", "", kUeberLat, kUeberLon, 457, 1}, {"Start", "", 47.5, 8.25, 420, 1}},
         {}},
        {"dat_feet",
         WaypointFormat::dat,
         "1,47:30.000N,008:15.000E,1500F,T,Hoch,\n",
         {{"Hoch", "", 47.5, 8.25, 457.2, 1}},
         {},
         Babel::coordinates_only,
         "it takes feet for metres"},
        {"dat_comments_padded_names_crlf",
         WaypointFormat::dat,
         "* WinPilot waypoints\r\n1,47:30.000N,008:15.000E,420M,AT,Start           ,Tower   \r\n",
         {{"Start", "", 47.5, 8.25, 420, 5, "", "Tower"}},
         {},
         Babel::cannot,
         "it reads the comment line as a point"},
        {"dat_dos_end_of_file_byte",
         WaypointFormat::dat,
         "1,47:30.000N,008:15.000E,420M,AT,Start,\r\n\x1A",
         {{"Start", "", 47.5, 8.25, 420, 5}},
         {},
         Babel::cannot,
         "it reads the 0x1A byte as a point at 0/0"},
        {"dat_south_west_and_bad_line",
         WaypointFormat::dat,
         "1,33:23.500S,070:47.250W,474M,A,Santiago,\n2,33:23.500X,070:47.250W,474M,A,Bad,\n",
         {{"Santiago", "", -(33 + 23.5 / 60), -(70 + 47.25 / 60), 474, 5}},
         {{2, Problem::bad_latitude}},
         Babel::cannot,
         "it reads the bad line too"},
        // ---------------------------------------------------- OziExplorer
        {"ozi_altitude_in_feet_and_none",
         WaypointFormat::ozi,
         std::string(kOziHeader) +
             "   1,Alpha           ,  47.791667,   9.160000,40000.00000, 0, 1, 3, 0, 65535,Desc A, 0, 0, 0, "
             "1500, 6, 0,17\r\n"
             "   2,Beta,  47.800000,   9.200000,40000.00000, 0, 1, 3, 0, 65535,, 0, 0, 0, -777, 6, 0,17\r\n",
         {{"Alpha", "", 47.791667, 9.16, 457.2, 1, "", "Desc A"}, {"Beta", "", 47.8, 9.2, kNone, 1}},
         {}},
        {"ozi_without_header",
         WaypointFormat::ozi,
         "   1,Alpha,  47.791667,   9.160000,40000.00000, 0, 1, 3, 0, 65535,, 0, 0, 0, 1500, 6, 0,17\r\n",
         {},
         {{1, Problem::not_a_waypoint}}},
        {"ozi_bad_line",
         WaypointFormat::ozi,
         std::string(kOziHeader) +
             "   1,Alpha,  north,   9.160000,40000.00000, 0, 1, 3, 0, 65535,, 0, 0, 0, -777\r\n"
             "   2,Beta,  47.800000,   9.200000,40000.00000, 0, 1, 3, 0, 65535,, 0, 0, 0, -777\r\n",
         {{"Beta", "", 47.8, 9.2, kNone, 1}},
         {{5, Problem::bad_latitude}},
         Babel::cannot,
         "it reads the bad line as a point"},
        // ------------------------------------------------------------ GPX
        {"gpx_waypoints",
         WaypointFormat::gpx,
         std::string(kGpxOpen) + "<wpt lat=\"47.7916667\" lon=\"9.16\"><ele>457</ele><name>\xC3\x9C"
                                 "berlingen</name>"
                                 "<desc>Grass</desc><sym>Airport</sym></wpt>\n"
                                 "<wpt lat=\"-33.3916667\" lon=\"-70.7875\"><name>Santiago</name></wpt>\n</gpx>\n",
         {{"\xC3\x9C"
           "berlingen",
           "", kUeberLat, kUeberLon, 457, 5, "", "Grass"},
          {"Santiago", "", -(33 + 23.5 / 60), -(70 + 47.25 / 60), kNone, 1}},
         {}},
        {"gpx_waypoint_without_lat",
         WaypointFormat::gpx,
         std::string(kGpxOpen) + "<wpt lon=\"9.16\"><name>A</name></wpt>\n"
                                 "<wpt lat=\"47.5\" lon=\"8.25\"><name>B</name></wpt>\n</gpx>\n",
         {{"B", "", 47.5, 8.25, kNone, 1}},
         {{3, Problem::bad_latitude}},
         Babel::cannot,
         "it reads the point without lat too"},
        {"gpx_not_xml",
         WaypointFormat::gpx,
         std::string(kGpxOpen) + "<wpt lat=\"47.5\" lon=\"8.25\"><name>B</name>\n</gpx>\n",
         {},
         {{4, Problem::not_xml}},
         Babel::cannot,
         "it stops with an error"},
    };
}

// Needs no members, since the reader works on a string in memory and each test gets its whole
// input from the Row parameter.
class Readers : public ::testing::TestWithParam<Row> {};

// Checks the counts first and then each point and skip by index, so the order of the file is part
// of what is expected. Within a point most checks are EXPECT, so one run shows all the fields that
// differ.
TEST_P(Readers, QuirkGivesTheExpectedPointsAndSkips) {
    const Row& row = GetParam();
    const formats::WaypointFile file = formats::read_waypoints(row.format, row.file);
    // Must stop the test on a mismatch, because the loop below indexes file.points by the row's
    // count and would read past the end of a shorter list.
    ASSERT_EQ(file.points.size(), row.points.size());
    for (std::size_t i = 0; i < row.points.size(); ++i) {
        // Counts from 1, so that "point 2" in a failure is the second entry of the row's list.
        SCOPED_TRACE("point " + std::to_string(i + 1));
        const formats::Waypoint& got = file.points[i];
        const Point& want = row.points[i];
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.code, want.code);
        // A millionth of a degree is about 0.1 m. That leaves room for files that round their
        // decimals, such as 47.7916667 for 47 + 47.5 / 60, yet a misread thousandth of a minute
        // (about 0.000017 degrees) still fails.
        EXPECT_NEAR(got.latitude, want.latitude, 1e-6);
        EXPECT_NEAR(got.longitude, want.longitude, 1e-6);
        // The expected NaN stands for an empty optional. EXPECT_NEAR can't be used for it, as each
        // comparison with NaN is false, and a reader that gave 0 for a missing elevation fails
        // here.
        if (std::isnan(want.elevation_m)) {
            EXPECT_FALSE(got.elevation_m.has_value());
        } else {
            // Has to be an ASSERT: the next line dereferences the optional, which is undefined
            // when it is empty.
            ASSERT_TRUE(got.elevation_m.has_value());
            EXPECT_NEAR(*got.elevation_m, want.elevation_m, 1e-6);
        }
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ(got.frequency, want.frequency);
        EXPECT_EQ(got.description, want.description);
        // The runway is the direction, length and width fields joined by single spaces with their
        // units kept, so 090, 800.0m and 30.0m give "090 800.0m 30.0m". A layout without a width
        // column gives "270 500m".
        EXPECT_EQ(got.runway, want.runway);
    }
    // Rows with an empty skipped list check something too: a reader that reports a comment line,
    // the task section or the 0x1A byte as a problem fails here.
    ASSERT_EQ(file.skipped.size(), row.skipped.size());
    for (std::size_t i = 0; i < row.skipped.size(); ++i) {
        EXPECT_EQ(file.skipped[i].line, row.skipped[i].line);
        // The text is added because the enumerator itself would not be printed by name in a
        // failure.
        EXPECT_EQ(file.skipped[i].problem, row.skipped[i].problem) << formats::problem_text(file.skipped[i].problem);
    }
}

// ValuesIn copies the rows, so the temporary table may go. The generator puts the quirk into the
// test's name in place of an index, which lets one row be run alone with a filter such as
// *cup_crlf_line_ends.
INSTANTIATE_TEST_SUITE_P(Quirks, Readers, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.quirk); });

// Only the name is given, and none of these files needs to exist.
TEST(WaypointFormat, ToldByTheExtensionInAnyCase) {
    // One variable is used for all the calls. The expected formats differ from one call to the
    // next, so from the second on a call that returned true without setting it would fail.
    WaypointFormat format{};
    EXPECT_TRUE(formats::format_of_name("C:\\WP\\COMP.CUP", format));
    EXPECT_EQ(format, WaypointFormat::cup);
    EXPECT_TRUE(formats::format_of_name("points.Dat", format));
    EXPECT_EQ(format, WaypointFormat::dat);
    EXPECT_TRUE(formats::format_of_name("x.wpt", format));
    EXPECT_EQ(format, WaypointFormat::ozi);
    EXPECT_TRUE(formats::format_of_name("x.GPX", format));
    EXPECT_EQ(format, WaypointFormat::gpx);
    // An extension that belongs to none of the four formats is refused, and so is a name without
    // one.
    EXPECT_FALSE(formats::format_of_name("WP.KXT", format));
    EXPECT_FALSE(formats::format_of_name("ABC", format));
    // The dot belongs to the folder here. The extension has to be looked for in the last part of
    // the path, or ABC would pass for a CUP file.
    EXPECT_FALSE(formats::format_of_name("dir.cup/ABC", format));
}

// ------------------------------------------------------------- GPSBabel

struct BabelPoint {
    double latitude, longitude;
    // Empty when the CSV has no Altitude column or when this point's field is blank, which keeps
    // an unknown altitude apart from one of 0 m.
    std::optional<double> altitude;
};

// GPSBabel's unicsv lines: No,Latitude,Longitude,Name,Altitude,...
std::vector<BabelPoint> babel_points(const std::string& csv) {
    // Latitude and longitude are taken by position, but the altitude column is looked up by its
    // name in the header, since it may stand elsewhere or be absent.
    std::vector<BabelPoint> points;
    const auto lines = formats::split_lines(csv);
    // Without output there is no header line, and lines[0] below would be out of range.
    if (lines.empty()) return points;
    const auto header = formats::split_fields(lines[0].text);
    // Stays -1 when no header field is called Altitude; all points then keep an empty altitude.
    int altitude = -1;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "Altitude") altitude = static_cast<int>(i);
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = formats::split_fields(lines[i].text);
        // Shorter lines, such as a blank one, hold no coordinates, and fields[2] would not exist.
        if (fields.size() < 3) continue;
        // fields[0] is the running number, so the coordinates start at index 1. std::stod throws
        // on text that is no number, which GoogleTest reports as a failure of the test.
        BabelPoint point{std::stod(fields[1]), std::stod(fields[2]), std::nullopt};
        // The checks run from left to right: the sign before the cast to an unsigned type, the
        // length before the index, and the empty field before std::stod, which would throw on it.
        if (altitude >= 0 && static_cast<std::size_t>(altitude) < fields.size() && !fields[altitude].empty())
            point.altitude = std::stod(fields[altitude]);
        points.push_back(point);
    }
    return points;
}

// The names GPSBabel takes after -i; a .dat file goes by "cambridge" there. The switch has no
// default, so a compiler can warn when a new WaypointFormat has no case.
const char* babel_format(WaypointFormat format) {
    switch (format) {
    case WaypointFormat::cup: return "cup";
    case WaypointFormat::dat: return "cambridge";
    case WaypointFormat::ozi: return "ozi";
    case WaypointFormat::gpx: return "gpx";
    }
    return "";
}

// Writes each row's file to a temporary folder, lets gpsbabel turn it into CSV and compares that
// with our own reading of the same bytes. This checks the expected values of the table against a
// second, independent reader.
TEST(GpsBabel, ReadsTheSamePointsWithinHalfAThousandthOfADegreeAndAMetre) {
    // The shell returns a non-zero status when it can't find the program, so a machine without
    // GPSBabel skips the test and doesn't fail it.
    if (std::system("gpsbabel -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "gpsbabel missing (scripts/setup.sh)";
    // mkdtemp writes the folder's real name over the six X, so this must be a std::string that can
    // be changed and the X must stay at its end.
    std::string folder = (std::filesystem::temp_directory_path() / "kxbabel-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    // Removes the folder from a destructor, because a failed ASSERT returns from the middle of the
    // loop and would pass by any clean-up written at the end.
    struct Remove {
        std::string folder;
        ~Remove() { std::filesystem::remove_all(folder); }
    } remove{folder};
    unsigned compared = 0;
    for (const Row& row : rows()) {
        if (row.babel == Babel::cannot) continue;
        SCOPED_TRACE(row.quirk);
        const std::string path = folder + "/" + row.quirk;
        // Binary mode keeps \r\n and other control bytes as the row gives them. The stream is a
        // temporary: it is flushed and closed at the end of this statement, before gpsbabel opens
        // the file.
        std::ofstream(path, std::ios::binary) << row.file;
        // "-F -" sends the CSV to standard output, and 2>&1 adds GPSBabel's messages to it, so
        // that a failure below can print them. The path stands in single quotes, so neither folder
        // nor quirk may contain one.
        const std::string command =
            std::string("gpsbabel -i ") + babel_format(row.format) + " -f '" + path + "' -o unicsv -F - 2>&1";
        std::string csv;
        if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            // Reads until fread returns 0, so that gpsbabel can write all it has before pclose
            // waits for it to end.
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) csv.append(buffer, n);
            // pclose returns the exit status of the command; csv then holds the error text.
            ASSERT_EQ(::pclose(pipe), 0) << csv;
        }
        const std::vector<BabelPoint> theirs = babel_points(csv);
        const formats::WaypointFile ours = formats::read_waypoints(row.format, row.file);
        // Also guards the indexing below. For the two rows without a header both sides must find
        // no point at all.
        ASSERT_EQ(theirs.size(), ours.points.size()) << csv;
        for (std::size_t i = 0; i < theirs.size(); ++i) {
            // 0.0005 degrees is 0.03 minutes, some 55 m of latitude. This is far looser than the
            // reader test's 1e-6 and still tells a misread format from a difference in rounding.
            EXPECT_NEAR(ours.points[i].latitude, theirs[i].latitude, 0.0005);
            EXPECT_NEAR(ours.points[i].longitude, theirs[i].longitude, 0.0005);
            // For these rows the altitudes can't agree: GPSBabel takes 1500ft as 1500 m where ours
            // is 457.2 m.
            if (row.babel == Babel::coordinates_only) continue;
            // Both must have an altitude or both lack one, so after this check the test of theirs
            // alone covers both dereferences.
            ASSERT_EQ(ours.points[i].elevation_m.has_value(), theirs[i].altitude.has_value()) << csv;
            if (theirs[i].altitude) {
                EXPECT_NEAR(*ours.points[i].elevation_m, *theirs[i].altitude, 1.0);
            }
        }
        ++compared;
    }
    // Keeps the test from passing when hardly anything was compared. Of the 36 rows 12 are marked
    // cannot, which leaves 24; marking more than four others would fail here.
    EXPECT_GE(compared, 20u);
}

}  // namespace
