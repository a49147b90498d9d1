// Draws a stored flight as a standalone SVG picture: the track on a plane
// with its scale, start, end and turn marks, and the barogram coloured by
// climb and sink. Numbers are written with "%.1f" and "%g", which give the
// C locale's point since the program never sets LC_NUMERIC.
#include "flight_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <tuple>
#include <utility>

#include "task_svg.h"

namespace {

// The layout in pixels: the track area spans 20 to 780 across and 60 to 580 down, the barogram 70
// to 770 and 620 to 820. The 40 pixels left below hold the time labels and the summary; the wider
// left edge of the barogram holds the altitude labels.
constexpr int kWidth = 800, kHeight = 860;
constexpr double kTrackLeft = 20, kTrackTop = 60, kTrackWidth = 760, kTrackHeight = 520;
constexpr double kTrackMargin = 30;  // the fitted track keeps this far from the area's edge
constexpr double kBaroLeft = 70, kBaroTop = 620, kBaroWidth = 700, kBaroHeight = 200;

constexpr double kDegree = std::numbers::pi / 180.0;
// About 111195 m. East-west distances are also scaled by the cosine of the latitude in
// plane_point.
constexpr double kMetresPerDegree = 6371000.0 * kDegree;  // along a meridian, on the mean earth radius
// A single point or a very short track is not blown up beyond this span.
constexpr double kMinTrackSpan = 100.0;    // metres
// This and the time span below keep the axis ranges above zero, since x_of and y_of divide by
// them.
constexpr double kMinAltitudeSpan = 20.0;  // metres
constexpr double kMinTimeSpan = 10.0;      // seconds
// The bound for time_step; the altitude axis sets its own step from a fifth of its span.
constexpr int kMaxTicks = 8;
constexpr double kTurnMarkGap = 10.0;  // pixels between the centres of two turn marks

constexpr const char* kStartColour = "#00a000";
constexpr const char* kEndColour = "#d00000";
constexpr const char* kTrackColour = "#2040a0";
constexpr const char* kTurnColour = "#f0a000";
constexpr const char* kClimbColour = "#e07000";
constexpr const char* kSinkColour = "#2070c0";
constexpr const char* kLevelColour = "#808080";
constexpr const char* kTaskColour = "#9000b0";

// A coordinate or length; never NaN or infinity, whatever went in.
std::string num(double value) {
    char text[32];
    // printf would write nan or inf as words, which are no SVG numbers, so such values become 0.0.
    std::snprintf(text, sizeof text, "%.1f", std::isfinite(value) ? value : 0.0);
    return text;
}

// The length of the well-formed UTF-8 sequence of an XML character at
// text[at]; 0 when there is none.
std::size_t utf8_char_length(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length;
    char32_t code;
    // The lead bytes 0xC0, 0xC1 and 0xF5 upwards are left out because they could start just
    // overlong forms or codes above U+10FFFF. A continuation byte in lead position ends in the
    // last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its bytes are read.
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A4 gives 0x03 shifted to 0xC0, plus 0x24, which
        // is 0xE4.
        code = code << 6 | (next & 0x3F);
    }
    // A code below the smallest for its length is an overlong form, as E0 80 80 for 0. The
    // surrogates, U+FFFE and U+FFFF are well-formed or not, but no XML characters, so they are
    // refused too.
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
        return 0;
    return length;
}

// Text for XML content and attributes: markup characters escaped, bytes
// that cannot stand in an XML document (control characters, broken UTF-8)
// replaced, so any file name makes a well-formed picture.
std::string xml_text(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            const char* const entity = c == '&'    ? "&amp;"
                                       : c == '<'  ? "&lt;"
                                       : c == '>'  ? "&gt;"
                                       : c == '"'  ? "&quot;"
                                       : c == '\'' ? "&apos;"
                                                   : nullptr;
            // Control characters other than the tab become a question mark, line breaks included,
            // so a title stays on one line.
            if (entity != nullptr)
                out += entity;
            else
                out += c < 0x20 && c != '\t' ? '?' : static_cast<char>(c);
            ++at;
        } else if (const std::size_t length = utf8_char_length(text, at); length > 0) {
            out.append(text, at, length);
            at += length;
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // Just one byte is skipped, so a valid character right after a broken one is kept.
            ++at;
        }
    }
    return out;
}

// Metres east and north of the frame's origin; longitudes are taken the
// short way round, so a track across the date line stays together.
struct PlanePoint {
    double east, north;
};

PlanePoint plane_point(const TrackFrame& frame, double latitude, double longitude) {
    // The remainder brings the difference into -180 to 180 degrees: from a reference of 179.9 to a
    // longitude of -179.9 it is 0.2, not -359.8. One cosine serves the whole picture, so the plane
    // is the same for track, task and zones.
    return {std::remainder(longitude - frame.ref_longitude, 360.0) * frame.cos_latitude * kMetresPerDegree,
            (latitude - frame.ref_latitude) * kMetresPerDegree};
}

// A record's time in seconds since midnight, with its tenths when they
// are a digit.
double time_of_day(const StoredRecord& r) {
    return seconds_of_day(r) + (r.tenths >= 0 && r.tenths <= 9 ? r.tenths / 10.0 : 0.0);
}

// The largest 1, 2 or 5 times a power of ten up to value (> 0).
double nice_below(double value) {
    // For 3400 the power is 1000; 10000 and 5000 are too large, so 2000 is returned. The factor 10
    // is tried first in case log10 rounds to just below a whole number.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double m : {10.0, 5.0, 2.0})
        if (m * power <= value) return m * power;
    return power;
}

// The smallest 1, 2 or 5 times a power of ten from value (> 0) on.
double nice_above(double value) {
    // For 37 the power is 10; 10 and 20 are too small, so 50 is returned.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= value) return m * power;
    return 10.0 * power;
}

// A tick step for the time axis that a clock reader finds natural.
double time_step(double span) {
    // The first step that divides the span into at most kMaxTicks parts wins: two hours are 12
    // parts of 600 seconds but 8 of 900, so the ticks stand 15 minutes apart.
    for (const double step : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200})
        if (span / step <= kMaxTicks) return step;
    // Spans above four days, 8 times 43200 seconds, get steps of whole days.
    return 86400.0 * std::ceil(span / kMaxTicks / 86400.0);
}

std::string text_element(double x, double y, const std::string& attributes, const std::string& text) {
    // The text is escaped here, so callers pass it raw. The attributes go in as they stand and
    // must begin with a space and be well formed.
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\"" + attributes + ">" + xml_text(text) + "</text>\n";
}

std::string polyline(const std::vector<SvgPoint>& points, const char* colour, const char* width) {
    std::string out = "<polyline fill=\"none\" stroke=\"";
    out += colour;
    out += "\" stroke-width=\"";
    out += width;
    out += "\" stroke-linejoin=\"round\" points=\"";
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (k > 0) out += ' ';
        out += num(points[k].x) + "," + num(points[k].y);
    }
    // task_part inserts an attribute before the last three characters, so this ending must keep
    // its length.
    return out + "\"/>\n";
}

std::string circle(SvgPoint at, double radius, const char* colour) {
    return "<circle cx=\"" + num(at.x) + "\" cy=\"" + num(at.y) + "\" r=\"" + num(radius) + "\" fill=\"" + colour +
           "\" stroke=\"black\" stroke-width=\"1\"/>\n";
}

std::string square(SvgPoint at, double half, const char* colour) {
    return "<rect x=\"" + num(at.x - half) + "\" y=\"" + num(at.y - half) + "\" width=\"" + num(2 * half) +
           "\" height=\"" + num(2 * half) + "\" fill=\"" + colour + "\" stroke=\"black\" stroke-width=\"1\"/>\n";
}

// A small triangle on a point recorded with the turn flag.
std::string turn_mark(SvgPoint at) {
    return "<polygon points=\"" + num(at.x) + "," + num(at.y - 5) + " " + num(at.x - 4.5) + "," + num(at.y + 3.5) +
           " " + num(at.x + 4.5) + "," + num(at.y + 3.5) + "\" fill=\"" + kTurnColour +
           "\" stroke=\"black\" stroke-width=\"0.5\"/>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* colour, const char* width = "1") {
    return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) +
           "\" stroke=\"" + colour + "\" stroke-width=\"" + width + "\"/>\n";
}

// A cross on a task point.
std::string task_mark(SvgPoint at) {
    return "<path d=\"M" + num(at.x - 6) + "," + num(at.y - 6) + " L" + num(at.x + 6) + "," + num(at.y + 6) + " M" +
           num(at.x - 6) + "," + num(at.y + 6) + " L" + num(at.x + 6) + "," + num(at.y - 6) + "\" stroke=\"" +
           kTaskColour + "\" stroke-width=\"3\"/>\n";
}

std::string legend(const std::vector<StoredRecord>& records, const std::string& title, bool task,
                   const FlightCounts* all) {
    // The counts come from the records given unless the caller supplies its own, which then
    // replace both numbers.
    FlightCounts shown{records.size(), 0};
    for (const StoredRecord& r : records) shown.fixes += track_fix(r);
    if (all != nullptr) shown = *all;
    char counts[96];
    std::snprintf(counts, sizeof counts, "%zu record%s, %zu with a GPS fix", shown.records,
                  shown.records == 1 ? "" : "s", shown.fixes);
    std::string out = "<title>" + xml_text(title) + "</title>\n";
    out += text_element(20, 28, " font-size=\"18\" font-weight=\"bold\"", title);
    out += text_element(20, 48, " fill=\"#505050\"", counts);
    out += circle({520, 44}, 6, kStartColour) + text_element(532, 48, "", "start");
    out += square({590, 44}, 6, kEndColour) + text_element(602, 48, "", "end");
    out += turn_mark({660, 44}) + text_element(672, 48, "", "turn");
    if (task) out += task_mark({720, 44}) + text_element(732, 48, "", "task");
    return out;
}

std::string task_part(const TrackFrame& frame, const std::vector<TaskPoint>& task) {
    std::vector<SvgPoint> points;
    for (const TaskPoint& p : task) points.push_back(svg_point(frame, p.latitude, p.longitude));
    std::string out;
    // A single task point gets its mark and name but no connecting line.
    if (points.size() > 1) {
        out += polyline(points, kTaskColour, "1.5");
        // The position is just before the slash, angle bracket and newline that end the polyline
        // element, so the dashes become one more attribute of it.
        out.insert(out.size() - 3, " stroke-dasharray=\"6,4\"");
    }
    out += task_zones_svg(frame, task, kTaskColour);
    for (std::size_t k = 0; k < points.size(); ++k) {
        out += task_mark(points[k]);
        // The name beside the cross, on the side that keeps it inside the area.
        const bool left = points[k].x > frame.left + frame.width / 2;
        out += text_element(points[k].x + (left ? -9 : 9), points[k].y - 9,
                            std::string(" fill=\"") + kTaskColour + "\"" + (left ? " text-anchor=\"end\"" : ""),
                            task[k].name);
    }
    return out;
}

std::string track_part(const std::vector<StoredRecord>& records, const std::vector<TaskPoint>& task) {
    // The frame is fitted to track and task together, and all that is drawn in this area goes
    // through it, so the layers lie on each other.
    const TrackFrame frame = track_frame(records, task);
    std::string out = "<rect x=\"" + num(frame.left) + "\" y=\"" + num(frame.top) + "\" width=\"" + num(frame.width) +
                      "\" height=\"" + num(frame.height) + "\" fill=\"#f8f8f4\" stroke=\"#b0b0b0\"/>\n";
    std::vector<SvgPoint> points;
    // The marks are gathered while the track is read but written after the track and the task,
    // because later SVG elements cover earlier ones.
    std::string turns;
    // Turn marks keep kTurnMarkGap apart: circling in a thermal flags many
    // fixes a few metres apart, whose marks would pile into one blob. The
    // drawn marks are found through a grid of cells of that size.
    std::multimap<std::pair<long, long>, SvgPoint> drawn;
    const auto free_for_mark = [&](SvgPoint p) {
        // Two points less than one gap apart differ by less than 1 before rounding, so their cell
        // numbers differ by at most 1. Looking through the nine cells around a point therefore
        // finds every mark too close to it.
        const long cx = std::lround(p.x / kTurnMarkGap), cy = std::lround(p.y / kTurnMarkGap);
        for (long dx = -1; dx <= 1; ++dx) {
            for (long dy = -1; dy <= 1; ++dy) {
                const auto [from, to] = drawn.equal_range({cx + dx, cy + dy});
                for (auto it = from; it != to; ++it) {
                    if (std::hypot(it->second.x - p.x, it->second.y - p.y) < kTurnMarkGap) return false;
                }
            }
        }
        // A refused point is not entered and blocks no later one: of turn fixes at 0, 6 and 12
        // pixels along a line, those at 0 and 12 are drawn.
        drawn.insert({{cx, cy}, p});
        return true;
    };
    for (const StoredRecord& r : records) {
        if (!track_fix(r)) continue;
        points.push_back(svg_point(frame, r.latitude, r.longitude));
        // The turn flag is tested first because free_for_mark also reserves the place it finds
        // free.
        if (r.turn && free_for_mark(points.back())) turns += turn_mark(points.back());
    }
    // Without a usable fix the frame has no reference point, so the task and the scale bar are
    // left out as well.
    if (points.empty())
        return out + text_element(frame.left + frame.width / 2, frame.top + frame.height / 2,
                                  " text-anchor=\"middle\" font-size=\"16\" fill=\"#505050\"",
                                  "no GPS fix in the file");
    if (points.size() > 1) out += polyline(points, kTrackColour, "2");
    out += task_part(frame, task);
    out += turns;
    // The end goes under the start: when a flight returns to its starting point, the circle covers
    // the square's middle and the corners still show.
    out += square(points.back(), 6, kEndColour);
    out += circle(points.front(), 6, kStartColour);

    // The scale bar: a round length of at most a quarter of the area's width.
    const double metres = nice_below(frame.width / 4 / frame.pixels_per_metre);
    // At 0.01 pixels per metre a quarter of the 760 pixels is 19000 m; nice_below makes it 10000
    // m, a bar of 100 pixels.
    const double x0 = frame.left + 20, x1 = x0 + metres * frame.pixels_per_metre;
    const double y = frame.top + frame.height - 20;
    out += line(x0, y, x1, y, "black", "2") + line(x0, y - 5, x0, y + 5, "black") + line(x1, y - 5, x1, y + 5, "black");
    char label[48];
    // %g drops needless zeros, so 500 m read 0.5 km and 10000 m read 10 km.
    std::snprintf(label, sizeof label, "%g km", metres / 1000);
    out += text_element((x0 + x1) / 2, y - 8, " text-anchor=\"middle\"", label);
    return out;
}

std::string barogram_part(const std::vector<StoredRecord>& records) {
    std::string out = "<rect x=\"" + num(kBaroLeft) + "\" y=\"" + num(kBaroTop) + "\" width=\"" + num(kBaroWidth) +
                      "\" height=\"" + num(kBaroHeight) + "\" fill=\"white\" stroke=\"#b0b0b0\"/>\n";
    out += text_element(kTrackLeft, kBaroTop - 10, "", "altitude (m)");
    const std::vector<BarogramPoint> points = barogram_points(records);
    if (points.empty())
        return out + text_element(kBaroLeft + kBaroWidth / 2, kBaroTop + kBaroHeight / 2,
                                  " text-anchor=\"middle\" font-size=\"16\" fill=\"#505050\"",
                                  "no record with a valid time");
    // The legend names the colours the lines use, and only those.
    bool climbs = false, sinks = false, level = points.size() == 1;
    // Each point is compared with the one before it, as trend does for the lines, so legend and
    // lines agree. A lone point has no neighbour; it counts as level because its dot is drawn in
    // that colour.
    for (std::size_t k = 1; k < points.size(); ++k) {
        climbs |= points[k].altitude > points[k - 1].altitude;
        sinks |= points[k].altitude < points[k - 1].altitude;
        level |= points[k].altitude == points[k - 1].altitude;
    }
    // Room for three items of 70 pixels each up to the right edge. The position moves on just for
    // items that are drawn, so an unused one leaves no gap.
    double item_x = kBaroLeft + kBaroWidth - 210;
    for (const auto& [used, colour, name] :
         {std::tuple{climbs, kClimbColour, "climb"}, std::tuple{sinks, kSinkColour, "sink"},
          std::tuple{level, kLevelColour, "level"}}) {
        if (!used) continue;
        out += line(item_x, kBaroTop - 12, item_x + 20, kBaroTop - 12, colour, "2") +
               text_element(item_x + 25, kBaroTop - 8, "", name);
        item_x += 70;
    }

    double t_min = points[0].seconds, t_max = t_min, a_min = points[0].altitude, a_max = a_min;
    for (const BarogramPoint& p : points) {
        t_min = std::min(t_min, p.seconds), t_max = std::max(t_max, p.seconds);
        a_min = std::min(a_min, static_cast<double>(p.altitude));
        a_max = std::max(a_max, static_cast<double>(p.altitude));
    }
    // A short span is widened evenly about its middle: a single point at 0 seconds gets an axis
    // from -5 to 5. The start can thus be negative, which the tick labels allow for.
    if (t_max - t_min < kMinTimeSpan) {
        const double middle = (t_min + t_max) / 2;
        t_min = middle - kMinTimeSpan / 2, t_max = middle + kMinTimeSpan / 2;
    }
    if (a_max - a_min < kMinAltitudeSpan) {
        const double middle = (a_min + a_max) / 2;
        a_min = middle - kMinAltitudeSpan / 2, a_max = middle + kMinAltitudeSpan / 2;
    }
    // Altitudes from 410 to 1240 m span 830; a fifth is 166, which rounds up to a step of 200. The
    // limits then move out to multiples of the step, 400 and 1400, so the lowest and highest grid
    // lines fall on the edges of the area.
    const double a_step = nice_above((a_max - a_min) / 5);
    a_min = std::floor(a_min / a_step) * a_step, a_max = std::ceil(a_max / a_step) * a_step;
    const auto x_of = [&](double t) { return kBaroLeft + (t - t_min) / (t_max - t_min) * kBaroWidth; };
    // SVG counts y downwards, so the height is subtracted from the bottom edge.
    const auto y_of = [&](double a) { return kBaroTop + kBaroHeight - (a - a_min) / (a_max - a_min) * kBaroHeight; };

    const double right = kBaroLeft + kBaroWidth, bottom = kBaroTop + kBaroHeight;
    // The extra half step keeps the top line when repeated addition has gone slightly past a_max.
    for (double a = a_min; a <= a_max + a_step / 2; a += a_step) {
        char label[32];
        std::snprintf(label, sizeof label, "%.0f", a);
        out += line(kBaroLeft, y_of(a), right, y_of(a), "#e0e0e0");
        out += text_element(kBaroLeft - 6, y_of(a) + 4, " text-anchor=\"end\"", label);
    }
    // Time ticks fall on round clock times: seconds of the day of the first
    // record plus the barogram's seconds.
    double first_of_day = 0;
    // This must be the record that barogram_points counts its seconds from: the first with a valid
    // time, tenths included. Otherwise the ticks would be shifted against the curve.
    for (const StoredRecord& r : records) {
        if (r.time_valid) {
            first_of_day = time_of_day(r);
            break;
        }
    }
    const double t_step = time_step(t_max - t_min);
    // Ticks run in seconds of the first record's day and may pass 86400. From 10:10:10, which is
    // 36610, with a step of 900, the first is 41 times 900 = 36900, or 10:15:00.
    for (double tick = std::ceil((first_of_day + t_min) / t_step) * t_step; tick <= first_of_day + t_max;
         tick += t_step) {
        const double x = x_of(tick - first_of_day);
        // A tick before midnight is negative and wraps to the day before: -5 becomes 86395, shown
        // as 23:59:55. The last modulo catches a value that rounds up to 86400.
        const long of_day = std::lround(std::fmod(std::fmod(tick, 86400.0) + 86400.0, 86400.0)) % 86400;
        char label[32];
        // Seconds are shown just when the step is shorter than a minute; longer steps fall on
        // whole minutes.
        if (t_step < 60)
            std::snprintf(label, sizeof label, "%02ld:%02ld:%02ld", of_day / 3600, of_day / 60 % 60, of_day % 60);
        else
            std::snprintf(label, sizeof label, "%02ld:%02ld", of_day / 3600, of_day / 60 % 60);
        out += line(x, kBaroTop, x, bottom, "#e0e0e0") + line(x, bottom, x, bottom + 5, "black");
        out += text_element(x, bottom + 18, " text-anchor=\"middle\"", label);
    }

    // The loop below draws segments between points and would show nothing for a single one, so it
    // becomes a dot.
    if (points.size() == 1) return out + circle({x_of(points[0].seconds), y_of(points[0].altitude)}, 3, kLevelColour);
    // One line for each run of climbing, sinking or level segments.
    const auto trend = [&](std::size_t k) {
        // Gives 1 for a segment that climbs, -1 for one that sinks and 0 for level; k must be at
        // least 1.
        return (points[k].altitude > points[k - 1].altitude) - (points[k].altitude < points[k - 1].altitude);
    };
    for (std::size_t k = 1; k < points.size();) {
        const int run = trend(k);
        // Each run begins with the last point of the run before it, so the coloured lines join.
        // Altitudes 100, 110, 120, 115 give a climb through three points and a sink from 120 to
        // 115.
        std::vector<SvgPoint> run_points{{x_of(points[k - 1].seconds), y_of(points[k - 1].altitude)}};
        // The first pass always matches its own trend, so k moves on and the outer loop ends.
        for (; k < points.size() && trend(k) == run; ++k)
            run_points.push_back({x_of(points[k].seconds), y_of(points[k].altitude)});
        out += polyline(run_points, run > 0 ? kClimbColour : run < 0 ? kSinkColour : kLevelColour, "2");
    }
    return out;
}

}  // namespace

bool track_fix(const StoredRecord& r) {
    // The finite tests and the ranges keep damaged coordinates out of the frame, where one wild
    // value would shrink the whole track. Legend, track and frame all count by this one test.
    return r.fix && std::isfinite(r.latitude) && std::isfinite(r.longitude) && std::fabs(r.latitude) <= 90.0 &&
           std::fabs(r.longitude) <= 180.0;
}

TrackFrame track_frame(const std::vector<StoredRecord>& records, const std::vector<TaskPoint>& task) {
    TrackFrame frame;
    frame.left = kTrackLeft, frame.top = kTrackTop, frame.width = kTrackWidth, frame.height = kTrackHeight;
    double latitude_sum = 0;
    std::size_t fixes = 0;
    for (const StoredRecord& r : records) {
        if (!track_fix(r)) continue;
        // The first usable fix becomes the origin of the plane; the projection needs it before any
        // point can be placed.
        if (fixes++ == 0) frame.ref_latitude = r.latitude, frame.ref_longitude = r.longitude;
        latitude_sum += r.latitude;
    }
    // The mean latitude is known just after a full pass, and plane_point uses its cosine, so the
    // extent is measured in a second pass over the records.
    if (fixes > 0) frame.cos_latitude = std::cos(latitude_sum / static_cast<double>(fixes) * kDegree);
    double west = 0, east = 0, south = 0, north = 0;  // the origin is the first fix
    for (const StoredRecord& r : records) {
        if (!track_fix(r)) continue;
        const PlanePoint p = plane_point(frame, r.latitude, r.longitude);
        west = std::min(west, p.east), east = std::max(east, p.east);
        south = std::min(south, p.north), north = std::max(north, p.north);
    }
    // Task points widen the extent but do not set the reference, so without a fix they are passed
    // over.
    if (fixes > 0) {
        for (const TaskPoint& t : task) {
            const PlanePoint p = plane_point(frame, t.latitude, t.longitude);
            west = std::min(west, p.east), east = std::max(east, p.east);
            south = std::min(south, p.north), north = std::max(north, p.north);
        }
    }
    const double span_x = std::max(east - west, kMinTrackSpan), span_y = std::max(north - south, kMinTrackSpan);
    // The tighter direction sets one scale for both, so shapes are not distorted. A track 7000 m
    // wide and 9200 m high would allow 0.1 pixels per metre across 700 pixels but 0.05 over 460,
    // so 0.05 is used.
    frame.pixels_per_metre =
        std::min((frame.width - 2 * kTrackMargin) / span_x, (frame.height - 2 * kTrackMargin) / span_y);
    // The origin is placed so that the middle of the extent falls on the middle of the area. The
    // signs differ in the two lines because north counts upwards and SVG's y downwards.
    frame.origin_x = frame.left + frame.width / 2 - (west + east) / 2 * frame.pixels_per_metre;
    frame.origin_y = frame.top + frame.height / 2 + (south + north) / 2 * frame.pixels_per_metre;
    return frame;
}

SvgPoint svg_point(const TrackFrame& frame, double latitude, double longitude) {
    const PlanePoint p = plane_point(frame, latitude, longitude);
    return {frame.origin_x + p.east * frame.pixels_per_metre, frame.origin_y - p.north * frame.pixels_per_metre};
}

std::vector<BarogramPoint> barogram_points(const std::vector<StoredRecord>& records) {
    std::vector<BarogramPoint> points;
    double first = 0, previous = 0, days = 0;
    for (const StoredRecord& r : records) {
        // Records without a position still count here: the barogram needs just the time and the
        // altitude.
        if (!r.time_valid) continue;
        const double of_day = time_of_day(r);
        if (points.empty()) first = of_day;
        // A step back of more than half a day is taken as midnight, a smaller one as an ordinary
        // step back in time. From 23:59:58 to 00:00:03 a day is added, and the point lies 86400 +
        // 3 - 86398 = 5 seconds after the first.
        if (!points.empty() && of_day < previous - 43200) days += 86400;
        previous = of_day;
        points.push_back({days + of_day - first, r.altitude});
    }
    return points;
}

std::string flight_svg(const std::vector<StoredRecord>& records, const std::string& title, const std::string& summary,
                       const std::vector<TaskPoint>& task, const FlightCounts* counts) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " + std::to_string(kHeight) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    // The background is painted first, since what follows is drawn on top of it.
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    // The title is passed on raw because legend escapes it; escaping it here too would show the
    // entities as text.
    out += legend(records, title, !task.empty(), counts);
    out += track_part(records, task);
    out += barogram_part(records);
    // Below the barogram's time labels.
    if (!summary.empty()) out += text_element(kTrackLeft, kHeight - 6, " fill=\"#505050\"", summary);
    return out + "</svg>\n";
}
