// The IGC reader over small files: both date lines, midnight UTC, the
// extensions of an I record, the task, and malformed lines skipped.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/igc.h"

namespace {

using formats::CivilDate;
using formats::read_igc;

// Feeds short IGC texts to read_igc and compares fixes, header fields, task points and skipped
// lines with the values expected. An ExpectedFix is one position with its date, time and two
// altitudes. A Case joins a text with its fixes and the lines the reader must refuse, and one
// parametrised test runs through kCases. Separate tests cover header and task lines, a whole
// example flight, random bytes, the file ending, and midnight without a date.
struct ExpectedFix {
    // All zero when the text has no date line. The two-digit year 99 is expected as 1999, and 24
    // as 2024.
    CivilDate date;
    // Seconds since midnight UTC: 235958 gives 23 * 3600 + 59 * 60 + 58 = 86398.
    int seconds_of_day;
    // Degrees, negative for south and west. 3345500S is 33 degrees and 45.500 minutes, so -(33 +
    // 45.5 / 60). LAD and LOD extensions add decimals of the minute: a LAD digit 5 after 4730000N
    // adds 0.0005 / 60.
    double latitude, longitude;
    // Five characters each in the B record, pressure first. A minus sign takes one of them, so
    // -0012 is -12.
    int pressure, gnss;
};

struct Case {
    // Becomes part of the test's name, so gtest needs it unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* text;
    // In the order of the text. A fix marked V is expected just like one marked A.
    std::vector<ExpectedFix> fixes;
    // Counted from 1 over all lines, good ones included. With a valid date line first, the nine
    // bad lines after it are 2 to 10.
    std::vector<std::size_t> skipped_lines;
};

// 47°30.000'N 8°15.000'E is 47.5, 8.25.
const Case kCases[] = {
    {"older_date_line",
     "AXKX001\r\nHFDTE120724\r\nB1200004730000N00815000EA0120000800\r\n",
     {{{2024, 7, 12}, 43200, 47.5, 8.25, 1200, 800}},
     {}},
    {"current_date_line_and_midnight_into_a_new_year",
     "AXKX001\r\nHFDTEDATE:311224,02\r\nB2359584730000N00815000EA0120000800\r\n"
     "B0000014730000N00815000EA0120000800\r\nB0000024730000N00815000EA0120000800\r\n",
     {{{2024, 12, 31}, 86398, 47.5, 8.25, 1200, 800},
      {{2025, 1, 1}, 1, 47.5, 8.25, 1200, 800},
      {{2025, 1, 1}, 2, 47.5, 8.25, 1200, 800}},
     {}},
    {"south_west_and_negative_pressure_altitude",
     "HFDTE010199\nB0102033345500S07030000WV-001200000\n",
     {{{1999, 1, 1}, 3723, -(33 + 45.5 / 60), -(70.5), -12, 0}},
     {}},
    {"high_precision_extensions",
     "HFDTE120724\r\nI033638FXA3939LAD4040LOD\r\nB1200004730000N00815000EA0120000800123"
     "57\r\n",
     {{{2024, 7, 12}, 43200, 47.5 + 0.0005 / 60, 8.25 + 0.0007 / 60, 1200, 800}},
     {}},
    {"date_line_after_the_first_fix_dates_it",
     "B1200004730000N00815000EA0120000800\nHFDTE120724\n",
     {{{2024, 7, 12}, 43200, 47.5, 8.25, 1200, 800}},
     {}},
    {"no_date_line", "B1200004730000N00815000EA0120000800\n", {{{0, 0, 0}, 43200, 47.5, 8.25, 1200, 800}}, {}},
    {"malformed_lines_skipped_and_counted",
     "HFDTE120724\n"
     "B1200004760000N00815000EA0120000800\n"   // 2: minutes 60.000
     "B1200004730000N00815000EA0120000800X\n"  // 3: a byte no I record declares
     "B1200004730000N00815000EA01200008\n"     // 4: short
     "B2460004730000N00815000EA0120000800\n"   // 5: no time of day
     "B1200014730000X00815000EA0120000800\n"   // 6: no hemisphere
     "B1200014730000N00815000EX0120000800\n"   // 7: validity neither A nor V
     "Z junk\n"                                // 8: no record letter
     "HFDTE320724\n"                           // 9: no day
     "I0136\n"                                 // 10: an I record cut short
     "B1200024730000N00815000EA0120000800\n",
     {{{2024, 7, 12}, 43202, 47.5, 8.25, 1200, 800}},
     {2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"k_extensions_do_not_change_b_records",
     "HFDTE120724\nJ010812HDT\nK120000090\nB1200004730000N00815000EA0120000800\nLXXX comment\n",
     {{{2024, 7, 12}, 43200, 47.5, 8.25, 1200, 800}},
     {}},
};

class IgcReaderCase : public ::testing::TestWithParam<Case> {};

TEST_P(IgcReaderCase, ReadsFixesAndSkipsMalformedLines) {
    const Case& c = GetParam();
    const formats::IgcFlight flight = read_igc(c.text);
    // An ASSERT, because the loop indexes both lists with the same i.
    ASSERT_EQ(flight.fixes.size(), c.fixes.size());
    for (std::size_t i = 0; i < c.fixes.size(); ++i) {
        const formats::IgcFix& got = flight.fixes[i];
        const ExpectedFix& want = c.fixes[i];
        SCOPED_TRACE("fix " + std::to_string(i));
        EXPECT_EQ(got.date.year, want.date.year);
        EXPECT_EQ(got.date.month, want.date.month);
        EXPECT_EQ(got.date.day, want.date.day);
        EXPECT_EQ(got.seconds_of_day, want.seconds_of_day);
        // The smallest extension tested is 0.0005 / 60, about 8.3e-6 degrees. A tolerance of 1e-9
        // is far below that, so a lost extension digit fails.
        EXPECT_NEAR(got.latitude, want.latitude, 1e-9);
        EXPECT_NEAR(got.longitude, want.longitude, 1e-9);
        EXPECT_EQ(got.pressure_altitude, want.pressure);
        EXPECT_EQ(got.gnss_altitude, want.gnss);
    }
    // The count and the list of line numbers are separate fields and have to agree.
    EXPECT_EQ(flight.skipped, c.skipped_lines.size());
    EXPECT_EQ(flight.skipped_lines, c.skipped_lines);
}

INSTANTIATE_TEST_SUITE_P(Files, IgcReaderCase, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(IgcReader, HeaderLinesTaskAndFlightOfTheDay) {
    const formats::IgcFlight flight = read_igc(
        "AXKXABC flight 2\r\n"
        "HFDTEDATE:050823,03\r\n"
        "HFPLTPILOTINCHARGE: Erika Muster\r\n"
        "HFGTYGLIDERTYPE:LS 4\r\n"
        "HFGIDGLIDERID:D-1234\r\n"
        "HFCIDCOMPETITIONID:XY\r\n"
        "C050823101500000000000002Two legs\r\n"
        "C0000000N00000000ETakeoff\r\n"
        "C4730000N00815000EStart\r\n"
        "C4733600S00819800WTurn 1\r\n"
        "C4730000N00815000EFinish\r\n"
        "B1200004730000N00815000EA0120000800\r\n");
    // The whole A line after its first letter, with the free text but without the line end.
    EXPECT_EQ(flight.maker, "XKXABC flight 2");
    EXPECT_EQ(flight.date.year, 2023);
    EXPECT_EQ(flight.date.month, 8);
    EXPECT_EQ(flight.date.day, 5);
    // From the ",03" after the date in the HFDTEDATE line.
    EXPECT_EQ(flight.flight_of_day, 3);
    EXPECT_EQ(flight.pilot, "Erika Muster");
    EXPECT_EQ(flight.glider_type, "LS 4");
    EXPECT_EQ(flight.glider_id, "D-1234");
    EXPECT_EQ(flight.competition_id, "XY");
    // Five C lines give four points: the first holds the declaration's date, time and title and is
    // no point. The takeoff at 0, 0 does count, so index 1 is the start.
    ASSERT_EQ(flight.task.size(), 4u);
    EXPECT_EQ(flight.task[1].text, "Start");
    // Turn 1 is 4733600S 00819800W, that is 47 degrees 33.6 minutes south and 8 degrees 19.8
    // minutes west, so both signs are negative.
    EXPECT_NEAR(flight.task[2].latitude, -(47 + 33.6 / 60), 1e-9);
    EXPECT_NEAR(flight.task[2].longitude, -(8 + 19.8 / 60), 1e-9);
    EXPECT_EQ(flight.skipped, 0u);
}

TEST(IgcReader, ExampleFlightReadsWhole) {
    // The example flight, converted by the program: every line is read,
    // also the fixes its turn mark "!" ends.
    std::string text;
    {
        // Opened as binary, so that the line ends reach the reader as they are in the file.
        std::FILE* file = std::fopen(KX_SOURCE_DIR "/examples/FLUG.IGC", "rb");
        ASSERT_NE(file, nullptr);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
        std::fclose(file);
    }
    const formats::IgcFlight flight = read_igc(text);
    EXPECT_EQ(flight.skipped, 0u);
    EXPECT_EQ(flight.fixes.size(), 46u);
    EXPECT_EQ(flight.fixes.front().date.year, 2024);
}

TEST(IgcReader, ArbitraryBytesNeverCrash) {
    // Lines made of the bytes a B record holds, and others, in random order.
    std::mt19937 random(32);
    // The letters, digits and signs of IGC lines with both line-end characters, plus 0xff, which
    // is not ASCII. The generator's fixed seed gives the same texts on each run, so a failure can
    // be repeated.
    const std::string alphabet = "BHICJ0123456789NSEWAV-:,\r\n\xff ";
    for (int round = 0; round < 2000; ++round) {
        std::string text = round % 2 ? "HFDTE120724\nI023638LAD3940LOD\n" : "";
        // 0 to 199 characters; an even round with length 0 hands the reader an empty text.
        const int length = static_cast<int>(random() % 200);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        const formats::IgcFlight flight = read_igc(text);
        for (const formats::IgcFix& fix : flight.fixes) {
            // Random digits can spell impossible positions. Such a line may be skipped, but a fix
            // that is returned must lie on the globe.
            ASSERT_LE(std::abs(fix.latitude), 90.0);
            ASSERT_LE(std::abs(fix.longitude), 180.0);
        }
    }
}

TEST(IgcReader, IgcEndingInAnyCase) {
    EXPECT_TRUE(formats::has_igc_ending("FLUG.IGC"));
    EXPECT_TRUE(formats::has_igc_ending("dir/flug.igc"));
    EXPECT_TRUE(formats::has_igc_ending("a.IgC"));
    EXPECT_FALSE(formats::has_igc_ending("FLUG.NMA"));
    // The dot is part of the ending, so the bare letters do not count, nor does another character
    // in the dot's place.
    EXPECT_FALSE(formats::has_igc_ending("IGC"));
    EXPECT_FALSE(formats::has_igc_ending("FLUGXIGC"));
}

}  // namespace

namespace {

TEST(IgcReader, WithoutADateLineMidnightStillCountsADay) {
    const formats::IgcFlight flight =
        formats::read_igc("B2359594730000N00815000EA0120000800\nB0000014730000N00815000EA0120000800\n");
    ASSERT_EQ(flight.fixes.size(), 2u);
    EXPECT_FALSE(flight.fixes[1].date.known());
    // The time falls from 23:59:59 to 00:00:01, which counts as one midnight passed although no
    // calendar date is known.
    EXPECT_EQ(flight.fixes[1].day, 1);
    // With the day counted this is 86400 + 1 - 86399 = 2 seconds. From the times of day alone it
    // would be -86398.
    EXPECT_EQ(flight.fixes[1].utc_seconds() - flight.fixes[0].utc_seconds(), 2);
}

}  // namespace
