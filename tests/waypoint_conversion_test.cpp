// Waypoints into the instrument's: names within the profile's lengths, in
// the instrument's characters and unique; type letters; the .KXT fields;
// refused coordinates; the points nearest to a place on WGS84; and the CUP
// and GPX writers read back by our readers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/instrument.h"
#include "formats/instrument_reader.h"
#include "formats/nearest.h"
#include "formats/readers.h"
#include "formats/writers.h"

namespace {

using formats::InstrumentSettings;
using formats::Problem;
using formats::Waypoint;

Waypoint point(const std::string& name, const std::string& code = "", double latitude = 47.5, double longitude = 8.25,
               unsigned line = 2) {
    Waypoint p;
    p.name = name;
    p.code = code;
    p.latitude = latitude;
    p.longitude = longitude;
    p.line = line;
    return p;
}

// One row of the name table: the waypoint's texts, the two lengths set in the profile, and the two
// names expected back. The row's first field becomes the test's name, so it must be unique in the
// table and hold just letters, digits and underscores, as GoogleTest requires.
struct NameCase {
    const char* what;
    std::string name, code;
    unsigned length1, length2;
    std::string name1, name2;
};

// Empty because it carries nothing but the parameter type; its name ties the test body to the
// table of cases below.
class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, InTheInstrumentsCharactersWithinTheLengths) {
    const NameCase& c = GetParam();
    InstrumentSettings settings;
    settings.name1_length = c.length1;
    settings.name2_length = c.length2;
    const auto result = formats::to_instrument({point(c.name, c.code)}, settings);
    // ASSERT rather than EXPECT, since the lines after it index the first point and must not run
    // on an empty result.
    ASSERT_EQ(result.points.size(), 1u);
    EXPECT_EQ(result.points[0].name1, c.name1);
    EXPECT_EQ(result.points[0].name2, c.name2);
}

// The UTF-8 bytes stand in string pieces of their own because a hex escape swallows the hex digits
// after it: the B of the code would otherwise join \x9C. Lengths count after letters are spelled
// out: the sharp s makes "GROSSE SCHENE" 13 characters, so 12 keep "GROSSE SCHEN". Blanks are
// trimmed after the cut, as "BAD WOR " at 8 becomes "BAD WOR". The last row falls back on the
// helper's line number, 2, hence WP2.
INSTANTIATE_TEST_SUITE_P(
    Conversion, Names,
    ::testing::Values(NameCase{"umlauts_spelled_out",
                               "\xC3\x9C"
                               "berlingen",
                               "\xC3\x9C"
                               "B",
                               12, 4, "UEBERLINGEN", "UEB"},
                      NameCase{"cut_to_name1_length",
                               "\xC3\x9C"
                               "berlingen",
                               "UEB", 8, 4, "UEBERLIN", "UEB"},
                      NameCase{"sharp_s_and_accents",
                               "Gro\xC3\x9F"
                               "e Sch\xC3\xA9"
                               "ne",
                               "", 12, 4, "GROSSE SCHEN", ""},
                      NameCase{"polish_and_czech_letters",
                               "\xC5\x81"
                               "\xC3\xB3"
                               "d\xC5\xBA"
                               " \xC4\x8C"
                               "ask\xC3\xA1",
                               "", 12, 4, "LODZ CASKA", ""},
                      NameCase{"apostrophe_joins_punctuation_is_a_blank", "L'Aquila/Preturo (IT)", "", 20, 4,
                               "LAQUILA PRETURO IT", ""},
                      NameCase{"leading_signs_dropped_so_the_record_starts_right", "--Start--", "", 8, 4, "START--",
                               ""},
                      NameCase{"trailing_blank_after_the_cut_dropped", "Bad Wor ishofen", "", 8, 4, "BAD WOR", ""},
                      NameCase{"code_cut_to_name2_length", "Alpha", "ALPHA1", 8, 4, "ALPHA", "ALPH"},
                      NameCase{"name2_length_0", "Alpha", "ALP", 8, 0, "ALPHA", ""},
                      NameCase{"no_name_takes_the_code", "", "xy1", 8, 4, "XY1", "XY1"},
                      NameCase{"nothing_showable_takes_the_line", "\xE4\xB8\xAD\xE6\x96\x87", "", 8, 4, "WP2", ""}),
    [](const ::testing::TestParamInfo<NameCase>& c) { return std::string(c.param.what); });

// All four names cut to HOHENSTA at the default length. The first keeps it; later ones give up
// their last character for a digit, so the result stays within 8.
TEST(Conversion, NamesCutAlikeAreMadeUniqueInFileOrderAndReported) {
    const auto result =
        formats::to_instrument({point("Hohenstaufen", "", 47.5, 8.25, 2), point("Hohenstaufen Sued", "", 47.6, 8.25, 3),
                                point("Hohensta2", "", 47.7, 8.25, 4), point("HOHENSTAUFEN", "", 47.8, 8.25, 5)},
                               InstrumentSettings{});
    ASSERT_EQ(result.points.size(), 4u);
    EXPECT_EQ(result.points[0].name1, "HOHENSTA");
    EXPECT_EQ(result.points[1].name1, "HOHENST2");
    EXPECT_EQ(result.points[2].name1, "HOHENST3");  // its own name cut is HOHENSTA, taken, and so is 2
    EXPECT_EQ(result.points[3].name1, "HOHENST4");
    ASSERT_EQ(result.changes.size(), 4u);
    // Cutting and capitals alone already put a point in the list of changes; the renamed flag is
    // kept for names altered to be unique.
    EXPECT_FALSE(result.changes[0].renamed);
    EXPECT_EQ(result.changes[0].original, "Hohenstaufen");
    EXPECT_TRUE(result.changes[1].renamed);
    EXPECT_EQ(result.changes[1].line, 3u);
    EXPECT_EQ(result.changes[1].original, "Hohenstaufen Sued");
    EXPECT_EQ(result.changes[1].name, "HOHENST2");
}

// Each style from 0 to 21 gives one letter, so a letter's position in the joined string is its
// style: by default 2, 4 and 5 give A, 3 gives F and the rest L.
TEST(Conversion, TypeLettersByStyleAndTheProfilesTable) {
    std::vector<Waypoint> points;
    for (int style = 0; style <= 21; ++style) {
        points.push_back(point("P" + std::to_string(style), "", 47.5, 8.25, static_cast<unsigned>(style + 2)));
        points.back().style = style;
    }
    std::string letters;
    for (const auto& p : formats::to_instrument(points, InstrumentSettings{}).points) letters += p.type;
    EXPECT_EQ(letters, "LLAFAALLLLLLLLLLLLLLLL");

    InstrumentSettings own;
    // Blanks after a comma and small letters are accepted. Against the default, style 1 turns from
    // L to S and style 2 from A to F.
    own.types = *formats::parse_types("4A, 5a,3F,2F,1S");
    letters.clear();
    for (const auto& p : formats::to_instrument(points, own).points) letters += p.type;
    EXPECT_EQ(letters, "LSFFAALLLLLLLLLLLLLLLL");

    // In turn: no letter, an unknown letter, a style above 21, letter before number, a wrong
    // separator, a negative style and a fraction. One bad entry refuses the whole text, as "2A;3F"
    // shows.
    for (const char* bad : {"2", "2X", "22A", "A2", "2A;3F", "-1A", "2.5A"})
        EXPECT_FALSE(formats::parse_types(bad).has_value()) << bad;
}

// One row of the .KXT table. An elevation of nullopt must leave its field empty rather than write
// 0, and the frequency is the raw text as a waypoint holds it.
struct FieldCase {
    const char* what;
    double latitude, longitude;
    std::optional<double> elevation_m;
    std::string frequency;
    std::string line;  // the .KXT line of point "A"
};

class Fields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Fields, KxtLine) {
    const FieldCase& c = GetParam();
    Waypoint p = point("A", "", c.latitude, c.longitude);
    p.elevation_m = c.elevation_m;
    p.frequency = c.frequency;
    const auto result = formats::to_instrument({p}, InstrumentSettings{});
    // The expected text is the whole output, so this also pins the CRLF ending and that no header
    // line comes before the points.
    EXPECT_EQ(formats::kxt_text(result.points), c.line + "\r\n");
}

// Minutes are rounded before degrees are split off for good: 59.999 becomes 60.00 and must carry,
// giving 4800.00 and not 4760.00. Elevations round to whole metres, 1500 ft being 457.2 m and so
// 457. 122.47 is taken as 122.475 with its last digit dropped, while 118.005 is no multiple of
// 0.025 and leaves the field empty.
INSTANTIATE_TEST_SUITE_P(
    Conversion, Fields,
    ::testing::Values(
        FieldCase{"minutes_rounded_to_hundredths", 48 + 21.244 / 60, 11 + 47.156 / 60, 447.4, "123.5",
                  "A,,L,4821.24,N,01147.16,E,447,123.500"},
        FieldCase{"rounding_carries_into_the_degrees", 47 + 59.999 / 60, 8 + 59.996 / 60, std::nullopt, "",
                  "A,,L,4800.00,N,00900.00,E,,"},
        FieldCase{"south_and_west", -(33 + 23.5 / 60), -(70 + 47.25 / 60), 474, "", "A,,L,3323.50,S,07047.25,W,474,"},
        FieldCase{"feet_into_whole_metres", 47.5, 8.25, 1500 * 0.3048, "", "A,,L,4730.00,N,00815.00,E,457,"},
        FieldCase{"two_decimals_ending_in_7_completed", 47.5, 8.25, std::nullopt, "122.47",
                  "A,,L,4730.00,N,00815.00,E,,122.475"},
        FieldCase{"off_the_25_kHz_raster_left_out", 47.5, 8.25, std::nullopt, "118.005", "A,,L,4730.00,N,00815.00,E,,"},
        FieldCase{"no_frequency_text", 47.5, 8.25, std::nullopt, "none", "A,,L,4730.00,N,00815.00,E,,"}),
    [](const ::testing::TestParamInfo<FieldCase>& c) { return std::string(c.param.what); });

// The limits themselves, 90 and 180, are accepted, and a zero latitude is refused only together
// with a zero longitude, so Equator at 0, 8 passes.
TEST(Conversion, CoordinatesOutOfRangeAndZeroAreRefusedWithTheirLine) {
    const auto result = formats::to_instrument(
        {point("North", "", 91, 8, 2), point("East", "", 47, 180.5, 3), point("Zero", "", 0, 0, 4),
         point("Pole", "", 90, 180, 5), point("Equator", "", 0, 8, 6)},
        InstrumentSettings{});
    ASSERT_EQ(result.refused.size(), 3u);
    EXPECT_EQ(result.refused[0].line, 2u);
    EXPECT_EQ(result.refused[0].problem, Problem::out_of_range);
    EXPECT_EQ(result.refused[1].line, 3u);
    EXPECT_EQ(result.refused[1].problem, Problem::out_of_range);
    EXPECT_EQ(result.refused[2].line, 4u);
    EXPECT_EQ(result.refused[2].problem, Problem::zero_position);
    // Accepted points close up in file order, so Pole, fourth in the input, is at index 0 here.
    ASSERT_EQ(result.points.size(), 2u);
    EXPECT_EQ(result.points[0].latitude, "9000.00");
    EXPECT_EQ(result.points[1].name1, "EQUATOR");
}

TEST(Conversion, LostFieldsAreCounted) {
    Waypoint a = point("A", "LONGCODE");
    a.description = "Tower";
    a.runway = "090 800m";
    a.country = "DE";
    a.frequency = "118.005";
    // The second point's code fits and its other fields are empty, so it must add nothing to the
    // counts.
    const auto result = formats::to_instrument({a, point("B", "B")}, InstrumentSettings{});
    EXPECT_EQ(result.lost.descriptions, 1u);
    EXPECT_EQ(result.lost.runways, 1u);
    EXPECT_EQ(result.lost.countries, 1u);
    EXPECT_EQ(result.lost.frequencies, 1u);
    EXPECT_EQ(result.lost.codes_cut, 1u);
}

// Distances checked against GeographicLib's own GeodSolve -i.
TEST(Nearest, Wgs84DistancesAndTheNearestFirst) {
    EXPECT_NEAR(formats::wgs84_distance_m(47.7916667, 9.16, 48.35, 11.7833333), 205107.112, 0.01);
    EXPECT_NEAR(formats::wgs84_distance_m(-33.3916667, -70.7875, 47.5, 8.25), 11920086.062, 0.01);

    const std::vector<Waypoint> points = {point("Far", "", 48.35, 11.7833333), point("Here", "", 47.7916667, 9.16),
                                          point("Near", "", 47.5, 8.25), point("Same", "", 47.5, 8.25),
                                          point("Chile", "", -33.3916667, -70.7875)};
    // The result holds indices into the list, not waypoints. Near and Same lie at one place, and
    // the tie keeps their file order, 2 before 3. The last two arguments are the radius in
    // kilometres and the greatest number of points; nullopt means no limit.
    EXPECT_EQ(formats::nearest(points, 47.4991667, 8.2483333, std::nullopt, std::nullopt),
              (std::vector<std::size_t>{2, 3, 1, 0, 4}));
    EXPECT_EQ(formats::nearest(points, 47.4991667, 8.2483333, std::nullopt, 3), (std::vector<std::size_t>{2, 3, 1}));
    // 156.054 m away: inside 0.157 km, outside 0.156 km.
    EXPECT_EQ(formats::nearest(points, 47.4991667, 8.2483333, 0.157, std::nullopt), (std::vector<std::size_t>{2, 3}));
    EXPECT_TRUE(formats::nearest(points, 47.4991667, 8.2483333, 0.156, std::nullopt).empty());
}

// The first name holds a comma, quotes and a non-ASCII letter, which need quoting or encoding in
// the files. The second point leaves elevation, frequency and description unset, so that empty
// fields are tried too.
std::vector<Waypoint> sample() {
    Waypoint a = point(
        "\xC3\x9C"
        "berlingen, \"Nord\"",
        "UEB", 47 + 47.5 / 60, 9 + 9.6 / 60, 2);
    a.elevation_m = 457;
    a.style = 4;
    a.frequency = "123.500";
    a.description = "Grass";
    Waypoint b = point("Santiago", "SCL", -(33 + 23.5 / 60), -(70 + 47.25 / 60), 3);
    b.style = 1;
    return {a, b};
}

TEST(Writers, CupAndGpxReadBackAlike) {
    for (const bool cup : {true, false}) {
        SCOPED_TRACE(cup ? "cup" : "gpx");
        const std::vector<Waypoint> written = sample();
        const formats::WaypointFile back =
            cup ? formats::read_cup(formats::cup_text(written)) : formats::read_gpx(formats::gpx_text(written));
        EXPECT_TRUE(back.skipped.empty());
        ASSERT_EQ(back.points.size(), written.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(back.points[i].name, written[i].name);
            // 1e-5 degrees is about a metre. Minutes rounded to thousandths stay inside it, being
            // off by at most 0.0005/60, or 0.0000083 degrees.
            EXPECT_NEAR(back.points[i].latitude, written[i].latitude, 1e-5);
            EXPECT_NEAR(back.points[i].longitude, written[i].longitude, 1e-5);
            // Compares optionals, so the second point's missing elevation must come back missing
            // and not as 0.
            EXPECT_EQ(back.points[i].elevation_m, written[i].elevation_m);
            EXPECT_EQ(back.points[i].description, written[i].description);
        }
        // The style survives CUP unchanged, but comes back from GPX as 5 where 4 was written, so
        // the two formats need different expectations.
        EXPECT_EQ(back.points[0].style, cup ? 4 : 5);
        if (cup) {
            EXPECT_EQ(back.points[0].code, "UEB");
            EXPECT_EQ(back.points[0].frequency, "123.500");
        }
    }
}

// Blank lines are passed over without a report but still count: the line after WENDE1 is number 4.
// A .KXT line with too few fields is a missing field, even though its latitude "47" is incomplete
// as well.
TEST(InstrumentFiles, KxtAndFixedColumnsReadBack) {
    const auto kxt = formats::read_instrument_file(
        formats::InstrumentLayout::kxt,
        "START,STA,A,4730.00,N,00815.00,E,420,122.47\r\n\r\nWENDE1,WE1,L,4741.50,N,00834.25,E,510,\r\n"
        "BAD,B,L,9130.00,X,00834.25,E,510,\r\nSHORT,S,L,47\r\n");
    ASSERT_EQ(kxt.points.size(), 2u);
    EXPECT_EQ(kxt.points[0].name, "START");
    EXPECT_EQ(kxt.points[0].code, "STA");
    // Letter A reads back as style 2 and L as 1. Since styles 2, 4 and 5 are all written as A by
    // default, the original style can't be recovered.
    EXPECT_EQ(kxt.points[0].style, 2);
    EXPECT_NEAR(kxt.points[0].latitude, 47.5, 1e-9);
    EXPECT_NEAR(kxt.points[0].longitude, 8.25, 1e-9);
    EXPECT_EQ(kxt.points[0].elevation_m, 420);
    EXPECT_EQ(kxt.points[0].frequency, "122.475");
    EXPECT_EQ(kxt.points[1].style, 1);
    ASSERT_EQ(kxt.skipped.size(), 2u);
    EXPECT_EQ(kxt.skipped[0].line, 4u);
    EXPECT_EQ(kxt.skipped[0].problem, Problem::bad_latitude);
    EXPECT_EQ(kxt.skipped[1].line, 5u);
    EXPECT_EQ(kxt.skipped[1].problem, Problem::missing_field);

    // Fields are found by position, so the runs of blanks in these lines matter; adding or
    // removing one shifts what follows. Elevation comes from the closing text, "Flugplatz 420m"
    // giving 420. A line too short to reach its hemisphere letter counts as a bad latitude here,
    // not as a missing field.
    const auto columns =
        formats::read_instrument_file(formats::InstrumentLayout::columns,
                                      "START             STA  A122.47 N4730.0 E00815.0 Flugplatz 420m\n"
                                      "BERGHOF                s       S4705.1 W00930.0 Alm 1180m\n"
                                      "ENDS BEFORE ITS HEMISPHERE  L\n");
    ASSERT_EQ(columns.points.size(), 2u);
    ASSERT_EQ(columns.skipped.size(), 1u);
    EXPECT_EQ(columns.skipped[0].line, 3u);
    EXPECT_EQ(columns.skipped[0].problem, Problem::bad_latitude);
    EXPECT_EQ(columns.points[0].name, "START");
    EXPECT_EQ(columns.points[0].code, "STA");
    EXPECT_EQ(columns.points[0].style, 2);
    EXPECT_EQ(columns.points[0].frequency, "122.475");
    EXPECT_EQ(columns.points[0].elevation_m, 420);
    // S and W turn the sign of the whole value, minutes included: S4705.1 is -(47 + 5.1/60), not
    // -47 + 5.1/60.
    EXPECT_NEAR(columns.points[1].latitude, -(47 + 5.1 / 60), 1e-9);
    EXPECT_NEAR(columns.points[1].longitude, -9.5, 1e-9);
    EXPECT_EQ(columns.points[1].elevation_m, 1180);
}

}  // namespace
