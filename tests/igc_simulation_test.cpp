// An IGC file as simulation file, replayed by the reception loop on a manual
// clock over a scripted COM1: the sentences a receiver sends, dated across
// midnight UTC, filtered and paced as those of an NMEA file, from a start
// time or a start point.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "brv_send.h"
#include "igc_simulation.h"
#include "kxtaste.h"
#include "pc/bios_keys.h"
#include "sio_pc.h"
#include "support/great_circle.h"
#include "support/loop_fixture.h"

namespace {

namespace bios_key = pc::bios_key;

// Turns milliseconds into the microseconds the machine clock counts in, so 100 * ms is 100000.
constexpr pc::Micros ms = 1000;
// One timer tick and one character at 4800 baud with 8 data and 2 stop bits.
constexpr double kTickUs = 65536.0 * 1e6 / 1193182.0;
// The eleven bits are the start bit, 8 data bits and 2 stop bits, which makes about 2292 us a
// character. The pacing check takes this time off to leave the bare wait.
constexpr double kCharUs = 11.0 * 1e6 / 4800.0;

// Five fixes from 23:59:58 UTC on 31.12.2024 into 2025, heading south-east
// and then east, with a second left out after midnight; the last one
// without GNSS altitude.
constexpr const char* kFlight =
    "AXKX001\r\n"
    "HFDTE311224\r\n"
    "B2359584730000N00815000EA0120001250\r\n"
    "B2359594729950N00815060EA0120101251\r\n"
    "B0000004729900N00815120EA0120201252\r\n"
    "B0000024729900N00815300EA0120301253\r\n"
    "B0000034729900N00815390EA0120400000\r\n";

// What the sentences of one fix must say. Time and date are compared as text, in the form of the
// RMC fields; the position is in decimal degrees, negative for south and west.
struct Fix {
    const char* time;
    const char* date;
    double latitude, longitude;
    int altitude;
};
// Worked out by hand from kFlight, row for row, so a change there needs one here. 4729950N is 47
// degrees and 29.950 minutes. The flight has one date line, 311224, so the replay itself must move
// the date on at midnight. The last row expects 1204, the pressure altitude, because the second
// altitude of that line is 00000.
const Fix kFixes[] = {
    {"235958.00", "311224", 47.5, 8.25, 1250},
    {"235959.00", "311224", 47 + 29.95 / 60, 8 + 15.06 / 60, 1251},
    {"000000.00", "010125", 47 + 29.9 / 60, 8 + 15.12 / 60, 1252},
    {"000002.00", "010125", 47 + 29.9 / 60, 8 + 15.3 / 60, 1253},
    {"000003.00", "010125", 47 + 29.9 / 60, 8 + 15.39 / 60, 1204},
};
// Seconds since the first fix, parallel to kFixes. The step from 2 to 4 is the second left out, so
// the speed of that leg must be its distance over two seconds.
const int kSeconds[] = {0, 1, 2, 4, 5};

// Splits what stands between the dollar sign and the asterisk at its commas. Empty fields are
// kept, so an index always means the same field: "$GPRMC,,A*" gives "GPRMC", "" and "A".
std::vector<std::string> fields(const std::string& sentence) {
    std::vector<std::string> parts;
    const std::string body = sentence.substr(1, sentence.find('*') - 1);
    std::size_t at = 0;
    for (std::size_t end; (end = body.find(',', at)) != std::string::npos; at = end + 1)
        parts.push_back(body.substr(at, end - at));
    // The piece after the last comma counts even when it is empty, which makes the number of
    // fields the number of commas plus one.
    parts.push_back(body.substr(at));
    return parts;
}

bool checksum_valid(const std::string& sentence) {
    const std::size_t star = sentence.find('*');
    // The test for npos must come before star + 3, which would otherwise wrap round to 2.
    // Comparing the whole remainder demands exactly two characters and then CR LF.
    if (sentence[0] != '$' || star == std::string::npos || sentence.substr(star + 3) != "\r\n") return false;
    unsigned sum = 0;
    // The sum covers the characters between the two marks, without the marks. The cast keeps a
    // negative char from setting bits above the low byte, so two hex digits suffice.
    for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(sentence[i]);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return sentence.substr(star + 1, 2) == hex;
}

// NMEA writes degrees and minutes in one number, with two digits of degrees for a latitude and
// three for a longitude. "4729.95" with 2 is 47 + 29.95 / 60, about 47.49917.
double degrees_of(const std::string& value, const std::string& hemisphere, int degree_digits) {
    const double degrees = std::stod(value.substr(0, degree_digits)) + std::stod(value.substr(degree_digits)) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -degrees : degrees;
}

double distance_m(const Fix& a, const Fix& b) {
    return kxtest::sphere_distance_m(a.latitude, a.longitude, b.latitude, b.longitude);
}
double course_deg(const Fix& a, const Fix& b) {
    return kxtest::sphere_course_deg(a.latitude, a.longitude, b.latitude, b.longitude);
}

class IgcReplay : public kxtest::LoopTest {
protected:
    // The text goes in after the last section header, so callers pass plain key lines and these
    // fall into [Daten-Ausgabe].
    void profile(const std::string& daten_ausgabe) {
        write_file("KXMODUL.ini",
                   "[TestVariable]\nTimeOutZeit=18\n[Schnittstellen]\nCOM-Port=COM1\n"
                   "[Verzeichnisse]\nFlugSimulator-Datei=flug.Igc\n[Daten-Ausgabe]\n" +
                       daten_ausgabe);
    }
    // Clears what a start case has set, so that the next test begins without a start option.
    void TearDown() override { pszStartZeitOption = nullptr; }

    struct Sentence {
        std::string text;
        pc::Micros first_us;
    };
    // The sentences on the wire, each with the time of its first byte.
    std::vector<Sentence> sent() const {
        // Built anew at each call from the bytes the link has recorded. A tail without a line feed
        // is left out, so a sentence still on its way is not counted.
        std::vector<Sentence> result;
        const auto& bytes = link_->written();
        std::size_t start = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '\n') continue;
            // The range includes the line feed, which checksum_valid asks for. The times run
            // parallel to the bytes, so the index of the first byte also finds its time.
            result.push_back(
                {std::string(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(i) + 1),
                 link_->written_at_us()[start]});
            start = i + 1;
        }
        return result;
    }
    // Alt+Q starts the replay after 100 ms. Ten waits of 18 ticks are about 9.9 s, enough for five
    // fixes with their time on the wire and for the end of the simulation.
    void replay() {
        at(100 * ms, [this] { machine().push_key(bios_key::alt_q); });
        EXPECT_EQ(run_until(100 * ms + static_cast<pc::Micros>(10 * 18 * kTickUs)), 0);
    }
};

TEST_F(IgcReplay, EveryFixGoesOutAsAValidReceiverFixAcrossMidnight) {
    profile("Simulator-Ausgabe=RMC,GGA\n");
    write_file("flug.Igc", kFlight);
    replay();
    const auto s = sent();
    // The last line of the file (the last fix's GGA) is read, not sent, as
    // the last line of any simulation file.
    ASSERT_EQ(s.size(), 9u) << screen();
    for (std::size_t i = 0; i < s.size(); ++i) {
        SCOPED_TRACE(s[i].text);
        EXPECT_TRUE(checksum_valid(s[i].text));
        const auto f = fields(s[i].text);
        // RMC and GGA alternate, so sentences 2n and 2n + 1 belong to fix n; the ninth, index 8,
        // is the RMC of the last fix.
        const Fix& fix = kFixes[i / 2];
        if (i % 2 == 0) {
            ASSERT_EQ(f.size(), 13u);
            EXPECT_EQ(f[0], "GPRMC");
            EXPECT_EQ(f[1], fix.time);
            EXPECT_EQ(f[2], "A");
            EXPECT_EQ(f[9], fix.date);
            EXPECT_NEAR(degrees_of(f[3], f[4], 2), fix.latitude, 1e-6);
            EXPECT_NEAR(degrees_of(f[5], f[6], 3), fix.longitude, 1e-6);
            // Speed and course come from the leg that ends at the fix. The first fix has no such
            // leg and takes the one to its successor, from 0 to 1.
            const std::size_t n = i / 2, from = n == 0 ? 0 : n - 1, to = n == 0 ? 1 : n;
            const double knots = distance_m(kFixes[from], kFixes[to]) / (kSeconds[to] - kSeconds[from]) * 3600 / 1852;
            // The tolerance leaves room for a value rounded to one decimal place.
            EXPECT_NEAR(std::stod(f[7]), knots, 0.051);
            EXPECT_NEAR(std::stod(f[8]), course_deg(kFixes[from], kFixes[to]), 0.051);
            if (n > 0) {
                // Each RMC waits its 18 ticks after the fix before went out.
                const double on_the_wire = static_cast<double>(s[i - 2].text.size() + s[i - 1].text.size()) * kCharUs;
                // From the start of one RMC to the start of the next, less the sending time of the
                // RMC and GGA between. A count of 18 ticks begins somewhere inside a tick, so it
                // lasts between 17 and 18 of them.
                const double gap = static_cast<double>(s[i].first_us - s[i - 2].first_us) - on_the_wire;
                EXPECT_GT(gap, 17 * kTickUs);
                EXPECT_LE(gap, 18 * kTickUs + 1000);
            }
        } else {
            ASSERT_EQ(f.size(), 15u);
            EXPECT_EQ(f[0], "GPGGA");
            EXPECT_EQ(f[1], fix.time);
            EXPECT_EQ(f[6], "1");
            EXPECT_EQ(std::stoi(f[9]), fix.altitude);
            // An RMC of 70 characters alone takes 160 ms to send, so the limit leaves no room for
            // a wait of 18 ticks between the two.
            EXPECT_LT(s[i].first_us - s[i - 1].first_us, 200 * ms) << "the GGA follows its RMC at once";
        }
    }
    EXPECT_NE(screen().find("IGC-Datei: 5 Fixpunkte, 0 fehlerhafte Zeilen \x81"
                            "bersprungen\n"),
              std::string::npos)
        << screen();
    EXPECT_NE(screen().find("\nEnde der Simulation!\n"), std::string::npos);
    EXPECT_FALSE(bSimulation);
}

TEST_F(IgcReplay, TheTypeFilterOfTheProfileHolds) {
    profile("");  // RMC,RMB: no GGA
    write_file("flug.Igc", kFlight);
    replay();
    const auto s = sent();
    // The line held back at the end of the file is the last GGA, which the filter drops anyway, so
    // the RMCs of the five fixes all go out.
    ASSERT_EQ(s.size(), 5u);
    for (const auto& sentence : s) EXPECT_TRUE(sentence.text.starts_with("$GPRMC,")) << sentence.text;
}

struct StartCase {
    const char* what;
    std::string profile;
    const char* option;      // --start, or null
    const char* first_time;  // of the first RMC sent
    const char* first_date;
    std::size_t rmcs;
    const char* shown;  // on the screen, or empty
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.what; }

class IgcStart : public IgcReplay, public testing::WithParamInterface<StartCase> {};

TEST_P(IgcStart, StartsAtTheFixOfTheTimeOrPoint) {
    const StartCase& c = GetParam();
    profile("Simulator-Ausgabe=RMC\n" + c.profile);
    pszStartZeitOption = c.option;
    write_file("flug.Igc", kFlight);
    replay();
    std::vector<std::vector<std::string>> rmcs;
    for (const auto& sentence : sent()) rmcs.push_back(fields(sentence.text));
    // Stops the test here on a wrong count, since the next lines read the first RMC.
    ASSERT_EQ(rmcs.size(), c.rmcs) << screen();
    EXPECT_EQ(rmcs[0][1], c.first_time);
    EXPECT_EQ(rmcs[0][9], c.first_date);
    EXPECT_NE(screen().find(c.shown), std::string::npos) << screen();
}

// Fixes are counted from 1. 00:00:01 is the second left out, so the replay starts at the next fix,
// 00:00:02, number 4, and two RMCs remain. That time is smaller than the 23:59:58 of the first
// fix, so the search must follow the flight across midnight.
INSTANTIATE_TEST_SUITE_P(
    Table, IgcStart,
    testing::Values(StartCase{"from_the_first", "", nullptr, "235958.00", "311224", 5, "Sende-Punkt: 0"},
                    StartCase{"start_time_after_midnight", "Start-Zeit=00:00:01\n", nullptr, "000002.00", "010125", 2,
                              "Start-Zeit 00:00:01: ab Fixpunkt 4\n"},
                    StartCase{"start_time_of_a_fix", "Start-Zeit=23:59:59\n", nullptr, "235959.00", "311224", 4,
                              "Start-Zeit 23:59:59: ab Fixpunkt 2\n"},
                    StartCase{"option_over_profile", "Start-Zeit=23:59:59\n", "00:00:00", "000000.00", "010125", 3,
                              "Start-Zeit 00:00:00: ab Fixpunkt 3\n"},
                    StartCase{"start_punkt", "Start-Punkt=3\n", nullptr, "000000.00", "010125", 3, "Sende-Punkt: 3"},
                    StartCase{"no_time_of_day", "Start-Zeit=12:5\n", nullptr, "235958.00", "311224", 5,
                              "Start-Zeit '12:5' ist keine Uhrzeit (HH:MM:SS)!\n"}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(IgcReplay, StartingAtTheFirstFixAfterTheStartKeepsItsSpeedAndCourse) {
    // The first RMC sent from a start time is the one sent when the replay
    // passes that fix from the beginning.
    profile("Simulator-Ausgabe=RMC\n");
    write_file("flug.Igc", kFlight);
    replay();
    // With RMC alone, index 3 is the fourth fix, 00:00:02, the same one the start time 00:00:01
    // leads to.
    const std::string passed = sent().at(3).text;
    link_->clear_written();
    clear_screen();
    profile("Simulator-Ausgabe=RMC\nStart-Zeit=00:00:01\n");
    // The first replay has moved the manual clock on, so the second key and the end of the run are
    // set relative to now.
    const pc::Micros start = machine().now_us();
    at(start + 100 * ms, [this] { machine().push_key(bios_key::alt_q); });
    run_until(start + 100 * ms + static_cast<pc::Micros>(4 * 18 * kTickUs));
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent()[0].text, passed);
}

TEST_F(IgcReplay, NothingToReplayIsSaidAndNothingStarts) {
    const struct {
        const char* what;
        std::string profile;
        std::string file;
        const char* shown;
    } cases[] = {
        {"no fix, malformed lines counted", "", "AXKX001\r\nHFDTE311224\r\nB2359584730000N00815000EA01200\r\nZZ\r\n",
         "IGC-Datei: 0 Fixpunkte, 2 fehlerhafte Zeilen \x81"
         "bersprungen\nKeine Fixpunkte in flug.Igc!\n"},
        {"start after the last fix", "Start-Zeit=00:00:04\n", kFlight,
         "Start-Zeit 00:00:04 liegt hinter dem letzten Fixpunkt!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_screen();
        profile(c.profile);
        write_file("flug.Igc", c.file);
        // Called directly, without the reception loop, because the refusal comes before anything
        // is sent.
        SimulatorAktivierung(1);
        EXPECT_NE(screen().find(c.shown), std::string::npos) << screen();
        EXPECT_FALSE(bSimulation);
    }
}

// The last second of the day is 23 * 3600 + 59 * 60 + 59 = 86399. The refused texts break the
// range of each field, the two digits, the colons or the exact length.
TEST(UhrzeitLesen, OnlyATimeOfDayInTwoDigitFields) {
    long seconds = -1;
    EXPECT_TRUE(UhrzeitLesen("23:59:59", seconds));
    EXPECT_EQ(seconds, 86399);
    EXPECT_TRUE(UhrzeitLesen("00:00:00", seconds));
    EXPECT_EQ(seconds, 0);
    for (const char* text : {"24:00:00", "12:60:00", "12:00:60", "1:00:00", " 1:00:00", "12:00:00 ", "12-00-00", ""})
        EXPECT_FALSE(UhrzeitLesen(text, seconds)) << text;
}

}  // namespace
