// The picture of a stored flight: drawn by a real SVG renderer, its start
// and end marks stand on the first and last fixes; it is well-formed XML
// without non-finite numbers for the awkward files too; the track's plane
// is north up with one scale for both axes, also across the date line; the
// barogram's clock goes on across midnight.
#include "flight_svg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "stored_flight.h"
#include "task_svg.h"

namespace {

namespace fs = std::filesystem;

// Decodes an 8-bit RGB or RGBA PNG (what rsvg-convert writes) into
// "WIDTH HEIGHT CHANNELS\n" and the raw pixels, row by row.
constexpr const char* kPngToRgba = R"(import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
pos, idat = 8, b''
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b'IHDR':
        width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
        assert depth == 8 and colour in (2, 6) and interlace == 0
        channels = 3 if colour == 2 else 4
    elif kind == b'IDAT':
        idat += body
    pos += 12 + length
raw, stride = zlib.decompress(idat), width * channels
pixels, previous = bytearray(), bytearray(stride)
for y in range(height):
    kind = raw[y * (stride + 1)]
    row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = row[i - channels] if i >= channels else 0
        b = previous[i]
        c = previous[i - channels] if i >= channels else 0
        if kind == 1: row[i] = (row[i] + a) & 255
        elif kind == 2: row[i] = (row[i] + b) & 255
        elif kind == 3: row[i] = (row[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    pixels += row
    previous = row
sys.stdout.buffer.write(b'%d %d %d\n' % (width, height, channels) + pixels)
)";

struct Image {
    int width = 0, height = 0, channels = 0;
    std::string pixels;
};

struct Colour {
    int r, g, b;
};

// The picture's marks, as flight_svg draws them.
constexpr Colour kStartGreen{0x00, 0xa0, 0x00}, kEndRed{0xd0, 0x00, 0x00};

// A colour close to the given one on some pixel within 3 pixels of a point.
bool ColourNear(const Image& image, SvgPoint at, Colour colour) {
    const int cx = static_cast<int>(std::lround(at.x)), cy = static_cast<int>(std::lround(at.y));
    for (int y = cy - 3; y <= cy + 3; ++y) {
        for (int x = cx - 3; x <= cx + 3; ++x) {
            if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
            const auto* p =
                reinterpret_cast<const unsigned char*>(image.pixels.data()) + (y * image.width + x) * image.channels;
            if (std::abs(p[0] - colour.r) <= 16 && std::abs(p[1] - colour.g) <= 16 && std::abs(p[2] - colour.b) <= 16)
                return true;
        }
    }
    return false;
}

StoredRecord Record(bool fix, double latitude, double longitude, int hours, int minutes, int seconds,
                    int altitude = 1000) {
    StoredRecord r;
    r.type = fix ? 'G' : 'R';
    r.fix = fix;
    r.time_valid = true;
    r.hours = hours, r.minutes = minutes, r.seconds = seconds;
    r.latitude = latitude, r.longitude = longitude;
    r.altitude = altitude;
    return r;
}

StoredRecord Fix(double latitude, double longitude, int hours = 12, int minutes = 0, int seconds = 0) {
    return Record(true, latitude, longitude, hours, minutes, seconds);
}

class FlightSvgTest : public ::testing::Test {
protected:
    FlightSvgTest() {
        std::string pattern = (fs::temp_directory_path() / "kxsvg-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
    }
    ~FlightSvgTest() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }

    // The files among these that an XML parser refuses, with its reasons.
    static std::string NotWellFormed(const std::vector<fs::path>& files) {
        std::string command =
            "python3 -c 'import sys, xml.dom.minidom\n"
            "for name in sys.argv[1:]:\n"
            "    try: xml.dom.minidom.parse(name)\n"
            "    except Exception as e: print(name, e)\n"
            "'";
        for (const fs::path& file : files) command += " '" + file.string() + "'";
        command += " 2>&1";
        std::string output;
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return "python3 does not start";
        for (int c; (c = std::fgetc(pipe)) != EOF;) output += static_cast<char>(c);
        if (::pclose(pipe) != 0) output += "python3 failed";
        return output;
    }

    // The picture as rsvg-convert draws it.
    Image Render(const fs::path& svg) const {
        const fs::path png = dir_ / "render.png", raw = dir_ / "render.raw";
        const std::string command = "rsvg-convert -o '" + png.string() + "' '" + svg.string() + "' && python3 '" +
                                    Write("png_to_rgba.py", kPngToRgba).string() + "' '" + png.string() + "' > '" +
                                    raw.string() + "'";
        Image image;
        if (std::system(command.c_str()) != 0) return image;
        std::ifstream in(raw, std::ios::binary);
        in >> image.width >> image.height >> image.channels;
        in.get();
        image.pixels.assign(std::istreambuf_iterator<char>(in), {});
        if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * image.channels) image = {};
        return image;
    }

    fs::path dir_;
};

bool HasNonFiniteNumber(std::string svg) {
    std::transform(svg.begin(), svg.end(), svg.begin(), [](unsigned char c) { return std::tolower(c); });
    return svg.find("nan") != std::string::npos || svg.find("inf") != std::string::npos;
}

TEST_F(FlightSvgTest, ExampleFlightIsDrawnWithStartAndEndOnItsFirstAndLastFix) {
    std::vector<StoredRecord> records;
    std::string error;
    ASSERT_TRUE(read_stored_flight(std::string(KX_SOURCE_DIR) + "/examples/FLUG.DAT", records, error)) << error;
    const auto first = std::find_if(records.begin(), records.end(), track_fix);
    const auto last = std::find_if(records.rbegin(), records.rend(), track_fix);
    ASSERT_NE(first, records.end());

    const std::string svg = flight_svg(records, "FLUG.DAT");
    const fs::path file = Write("flight.svg", svg);
    EXPECT_EQ(NotWellFormed({file}), "");
    EXPECT_FALSE(HasNonFiniteNumber(svg));
    const Image image = Render(file);
    ASSERT_GT(image.width, 0) << "rsvg-convert draws the picture";

    const TrackFrame frame = track_frame(records);
    const SvgPoint start = svg_point(frame, first->latitude, first->longitude);
    const SvgPoint end = svg_point(frame, last->latitude, last->longitude);
    EXPECT_TRUE(ColourNear(image, start, kStartGreen)) << start.x << "," << start.y;
    EXPECT_TRUE(ColourNear(image, end, kEndRed)) << end.x << "," << end.y;
    EXPECT_FALSE(ColourNear(image, start, kEndRed));
    EXPECT_FALSE(ColourNear(image, end, kStartGreen));
}

TEST_F(FlightSvgTest, AwkwardFilesGiveWellFormedPicturesWithFiniteNumbers) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
    StoredRecord no_time = Fix(47.5, 8.25);
    no_time.time_valid = false;
    const struct {
        const char* name;
        std::vector<StoredRecord> records;
        const char* says;  // the text standing in for an empty part
    } cases[] = {
        {"no records", {}, "no GPS fix in the file"},
        {"no fix", {Record(false, 0, 0, 12, 0, 0), Record(false, 0, 0, 12, 0, 5, 1100)}, "no GPS fix in the file"},
        {"one fix", {Fix(47.5, 8.25)}, nullptr},
        {"all fixes at one point and time", {Fix(-33.9, 151.2), Fix(-33.9, 151.2), Fix(-33.9, 151.2)}, nullptr},
        {"across midnight", {Fix(47.5, 8.25, 23, 59, 50), Fix(47.51, 8.26, 0, 0, 5)}, nullptr},
        {"unusable coordinates first",
         {Fix(kNan, 8.25), Fix(47.5, kInf), Fix(95, 8.25), Fix(47.5, 500), Fix(47.5, 8.25), Fix(47.52, 8.27)},
         nullptr},
        {"no valid time", {no_time, no_time}, "no record with a valid time"},
        {"at the pole", {Fix(90, 0), Fix(90, 90)}, nullptr},
    };
    std::vector<fs::path> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = flight_svg(c.records, "<A&B> \"x\" 'y' \x01 \x84 \xC3\xA9");
        files.push_back(Write(std::string(c.name) + ".svg", svg));
        EXPECT_FALSE(HasNonFiniteNumber(svg));
        if (c.says != nullptr) {
            EXPECT_NE(svg.find(c.says), std::string::npos);
        }
        // Every drawn fix lies inside the track area.
        const TrackFrame frame = track_frame(c.records);
        for (const StoredRecord& r : c.records) {
            if (!track_fix(r)) continue;
            const SvgPoint p = svg_point(frame, r.latitude, r.longitude);
            EXPECT_TRUE(p.x >= frame.left && p.x <= frame.left + frame.width) << p.x;
            EXPECT_TRUE(p.y >= frame.top && p.y <= frame.top + frame.height) << p.y;
        }
    }
    EXPECT_EQ(NotWellFormed(files), "");
}

// A kilometre north of a point is straight above it and a kilometre east
// straight right of it, as many pixels away; the picture is fitted to them.
TEST(TrackFrameTest, NorthIsUpAndBothAxesHaveOneScale) {
    const double metres_per_degree = 6371000.0 * std::numbers::pi / 180.0;
    const struct { double latitude, longitude; } cases[] = {{60.0, 10.0}, {-30.0, 179.995}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << "," << c.longitude);
        double east = c.longitude + 1000 / (metres_per_degree * std::cos(c.latitude * std::numbers::pi / 180));
        if (east > 180) east -= 360;
        const std::vector<StoredRecord> records{Fix(c.latitude, c.longitude),
                                                Fix(c.latitude + 1000 / metres_per_degree, c.longitude),
                                                Fix(c.latitude, east)};
        const TrackFrame frame = track_frame(records);
        const SvgPoint origin = svg_point(frame, records[0].latitude, records[0].longitude);
        const SvgPoint north = svg_point(frame, records[1].latitude, records[1].longitude);
        const SvgPoint right = svg_point(frame, records[2].latitude, records[2].longitude);
        const double kilometre = right.x - origin.x;
        EXPECT_GT(kilometre, frame.height / 2) << "fitted to the area";
        EXPECT_NEAR(right.y, origin.y, 0.5);
        EXPECT_NEAR(north.x, origin.x, 0.5);
        EXPECT_NEAR(origin.y - north.y, kilometre, 0.5);
    }
}

TEST(BarogramTest, SecondsCountOnAcrossMidnightOnly) {
    StoredRecord tenths = Record(true, 0, 0, 12, 0, 1);
    tenths.tenths = 5;
    StoredRecord no_time = Record(true, 0, 0, 3, 0, 0);
    no_time.time_valid = false;
    const struct {
        const char* name;
        std::vector<StoredRecord> records;
        std::vector<double> seconds;
    } cases[] = {
        {"across midnight",
         {Record(true, 0, 0, 23, 59, 50), Record(true, 0, 0, 23, 59, 55), Record(true, 0, 0, 0, 0, 5)},
         {0, 5, 15}},
        {"a step back within the day", {Record(true, 0, 0, 12, 0, 10), Record(true, 0, 0, 12, 0, 0)}, {0, -10}},
        {"tenths, records without a valid time left out", {Record(true, 0, 0, 12, 0, 0), no_time, tenths}, {0, 1.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> seconds;
        for (const BarogramPoint& p : barogram_points(c.records)) seconds.push_back(p.seconds);
        EXPECT_EQ(seconds, c.seconds);
    }
}

}  // namespace

namespace {

// The barogram's legend names the colours its lines use, and only those.
TEST(BarogramLegend, NamesEveryColourItUses) {
    const struct {
        std::vector<int> altitudes;
        std::vector<std::string> named, not_named;
    } cases[] = {
        {{1000, 1010, 1020}, {"climb"}, {"sink", "level"}},
        {{1000, 990}, {"sink"}, {"climb", "level"}},
        {{1000, 1000, 1010, 1005}, {"level", "climb", "sink"}, {}},
        {{1000}, {"level"}, {"climb", "sink"}},
    };
    for (const auto& c : cases) {
        std::vector<StoredRecord> records;
        for (std::size_t i = 0; i < c.altitudes.size(); ++i)
            records.push_back(
                Record(true, 47.5 + 0.001 * static_cast<double>(i), 8.25, 12, 0, static_cast<int>(i), c.altitudes[i]));
        const std::string svg = flight_svg(records, "T");
        SCOPED_TRACE(std::to_string(c.altitudes.size()) + " altitudes");
        for (const std::string& word : c.named) EXPECT_NE(svg.find(">" + word + "</text>"), std::string::npos) << word;
        for (const std::string& word : c.not_named)
            EXPECT_EQ(svg.find(">" + word + "</text>"), std::string::npos) << word;
    }
}

// A thermal of many turn-flagged fixes a few metres apart: the marks stand
// apart instead of piling into one blob.
TEST(TurnMarks, KeepApartWhereTheTrackCircles) {
    std::vector<StoredRecord> records{Fix(47.5, 8.25), Fix(47.6, 8.35)};  // a track of some 13 km
    for (int i = 0; i < 200; ++i) {
        const double angle = i * 0.3;
        StoredRecord r = Fix(47.55 + 0.0004 * std::sin(angle), 8.3 + 0.0006 * std::cos(angle), 12, i / 60, i % 60);
        r.turn = true;
        records.push_back(r);
    }
    const std::string svg = flight_svg(records, "T");
    std::vector<std::pair<double, double>> marks;
    for (std::size_t at = svg.find("<polygon points=\""); at != std::string::npos;
         at = svg.find("<polygon points=\"", at + 1)) {
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(svg.c_str() + at, "<polygon points=\"%lf,%lf", &x, &y), 2);
        marks.push_back({x, y + 5});  // the apex is 5 above the point
    }
    marks.erase(marks.begin());  // the legend's
    ASSERT_FALSE(marks.empty());
    EXPECT_LT(marks.size(), 20u);
    for (std::size_t i = 0; i < marks.size(); ++i)
        for (std::size_t j = i + 1; j < marks.size(); ++j)
            EXPECT_GE(std::hypot(marks[i].first - marks[j].first, marks[i].second - marks[j].second), 10.0);
}

}  // namespace

namespace {

constexpr Colour kTaskPurple{0x90, 0x00, 0xb0};

// The colour of the pixel at a point.
Colour PixelAt(const Image& image, SvgPoint at) {
    const int x = static_cast<int>(std::lround(at.x)), y = static_cast<int>(std::lround(at.y));
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return {-1, -1, -1};
    const auto* p =
        reinterpret_cast<const unsigned char*>(image.pixels.data()) + (y * image.width + x) * image.channels;
    return {p[0], p[1], p[2]};
}

bool Close(Colour a, Colour b) {
    return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
}

std::ostream& operator<<(std::ostream& out, Colour c) { return out << c.r << "," << c.g << "," << c.b; }

// The pixel at a distance along a bearing of the picture (clockwise from up).
SvgPoint Along(SvgPoint from, double bearing_deg, double pixels) {
    const double a = bearing_deg * std::numbers::pi / 180;
    return {from.x + pixels * std::sin(a), from.y - pixels * std::cos(a)};
}

formats::Zone MakeZone(formats::ZoneShape shape, double radius_m) {
    formats::Zone zone;
    zone.shape = shape;
    zone.radius_m = radius_m;
    return zone;
}

// A task round a square of some 45 km: the start line's axis points away
// from the first leg (west), the FAI sector at the north-east corner opens
// to the north-east, the keyhole at the south-east corner to the south-east,
// the finish a cylinder. Probed where only a zone can colour the picture:
// the track area's background under the zones' light fill, or the line.
TEST_F(FlightSvgTest, TaskZonesStandWhereAndOpenWhichWayThePlannerMeantThem) {
    using formats::ZoneShape;
    // The track keeps north and east of the task, so the zones lie inside the area.
    const std::vector<StoredRecord> records{Fix(47.3, 7.6), Fix(47.3, 9.0), Fix(46.3, 9.0)};
    std::vector<TaskPoint> task = {{47.0, 8.0, "S", MakeZone(ZoneShape::line, 6000)},
                                   {47.0, 8.6, "T1", MakeZone(ZoneShape::fai_sector, 20000)},
                                   {46.6, 8.6, "T2", MakeZone(ZoneShape::keyhole, 20000)},
                                   {46.6, 8.0, "F", MakeZone(ZoneShape::cylinder, 6000)}};
    task[2].zone->inner_radius_m = 500;
    task[2].zone->half_angle_deg = 45;

    const TrackFrame frame = track_frame(records, task);
    EXPECT_NEAR(zone_axis_deg(frame, task, 0), 270, 1e-9);
    EXPECT_NEAR(zone_axis_deg(frame, task, 1), 45, 1);  // the plane's east and north scales differ a little
    EXPECT_NEAR(zone_axis_deg(frame, task, 2), 135, 1);
    EXPECT_NEAR(zone_axis_deg(frame, task, 3), 270, 1e-9);

    const fs::path file = Write("task.svg", flight_svg(records, "T", "", task));
    EXPECT_EQ(NotWellFormed({file}), "");
    const Image image = Render(file);
    ASSERT_GT(image.width, 0) << "rsvg-convert draws the picture";

    const Colour background{0xf8, 0xf8, 0xf4};
    // The zones' fill: 15 % of the task colour over the background.
    const Colour fill{static_cast<int>(std::lround(0xf8 * 0.85 + 0x90 * 0.15)),
                      static_cast<int>(std::lround(0xf8 * 0.85 + 0x00 * 0.15)),
                      static_cast<int>(std::lround(0xf4 * 0.85 + 0xb0 * 0.15))};
    const double px = frame.pixels_per_metre;
    const auto at = [&](std::size_t k) { return svg_point(frame, task[k].latitude, task[k].longitude); };
    const struct {
        const char* what;
        SvgPoint where;
        Colour expected;
    } probes[] = {
        {"FAI sector along its axis", Along(at(1), 45, 10000 * px), fill},
        {"FAI sector 30 degrees off its axis", Along(at(1), 75, 10000 * px), fill},
        {"not 70 degrees off its axis", Along(at(1), 115, 10000 * px), background},
        {"not inside the course", Along(at(1), 225, 10000 * px), background},
        {"keyhole sector along its axis", Along(at(2), 135, 10000 * px), fill},
        {"keyhole not inside the course", Along(at(2), 315, 10000 * px), background},
        {"finish cylinder inside", Along(at(3), 200, 4000 * px), fill},
        {"not outside the finish cylinder", Along(at(3), 200, 8400 * px), background},
        {"nothing behind the start line", Along(at(0), 270, 4000 * px), background},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(Close(PixelAt(image, p.where), p.expected))
            << PixelAt(image, p.where) << " at " << p.where.x << "," << p.where.y << ", not " << p.expected;
    }
    // The start line crosses the course, 6 km to each side.
    for (const double side : {0.0, 180.0}) {
        EXPECT_TRUE(ColourNear(image, Along(at(0), side, 4000 * px), kTaskPurple)) << "the start line at " << side;
        EXPECT_FALSE(ColourNear(image, Along(at(0), side, 8000 * px), kTaskPurple)) << "and no further: " << side;
    }
    // Each point's cross.
    for (std::size_t k = 0; k < task.size(); ++k) EXPECT_TRUE(ColourNear(image, at(k), kTaskPurple)) << k;
}

}  // namespace

namespace {

// Where a zone opens when the course does not decide it alone: a direction
// the planner fixed, a course straight through the point, a point alone,
// a neighbour on the same spot (the next one apart counts).
TEST(ZoneAxis, FixedStraightAloneAndOnTheSameSpot) {
    formats::Zone fixed = MakeZone(formats::ZoneShape::sector, 1000);
    fixed.direction_deg = 123;
    const struct {
        const char* what;
        std::vector<TaskPoint> task;
        std::size_t k;
        double axis;
    } cases[] = {
        {"fixed by the planner", {{47.0, 8.0, "A", {}}, {47.0, 8.1, "B", fixed}, {47.0, 8.2, "C", {}}}, 1, 123},
        {"straight through: square to the course",
         {{47.0, 8.0, "A", {}}, {47.0, 8.1, "B", {}}, {47.0, 8.2, "C", {}}},
         1,
         180},
        {"a point alone", {{47.0, 8.0, "A", {}}}, 0, 0},
        {"start on the finish's spot, next to the north",
         {{47.0, 8.0, "S", {}}, {47.0, 8.0, "S2", {}}, {47.1, 8.0, "T", {}}},
         0,
         180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TrackFrame frame = track_frame({Fix(47.05, 8.1)}, c.task);
        EXPECT_NEAR(zone_axis_deg(frame, c.task, c.k), c.axis, 1e-6);
    }
}

}  // namespace
