// kxmodul --waypoints FILE... [-o OUT] [--to kxt|cup|gpx] [--near LAT,LON|NAME]
// [--radius KM] [--max N]: reads each file by its extension (.cup, .dat,
// .wpt, .gpx; .KXT and any other name as the instrument's own layouts),
// keeps the points nearest to a place first when asked, and writes one new
// file, never overwriting one. The report names every skipped line, every
// refused point and every name the instrument gets differently.
#include "cli/waypoints_tool.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli_tools.h"
#include "formats/instrument.h"
#include "formats/coordinates.h"
#include "formats/instrument_reader.h"
#include "formats/nearest.h"
#include "formats/readers.h"
#include "formats/text.h"
#include "formats/writers.h"
#include "fremde_wendepunkte.h"
#include "pc/dos.h"
#include "pc/host/text_table.h"
#include "pc/machine.h"
#include "pc/portable.h"
#include "pc/whole_file.h"
#include "stored_flight.h"
#include "tool_output.h"

namespace {

// The points of all files are gathered in one list, tagged with the index of their file, then
// narrowed by place or number, turned into the output text in memory and written at the end. An
// input that cannot be read is reported and passed over; the run fails when no point is left, and
// then no file has been created. The stream in report is shared by the reporting helpers, so
// waypoints_command has to set it before the first of them is called.
constexpr const char* kProfile = "kxmodul.ini";
// Where the report goes: standard output, or standard error when the file
// itself goes there (-o -).
std::FILE* report = stdout;

// A line of the report: through the tools' checked standard output, or on
// standard error while the file itself goes to standard output.
void report_printf(const char* format, ...) KX_PRINTF(1, 2);
void report_printf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    if (report == stdout) {
        // The first vsnprintf uses up arguments while measuring, so the second pass needs its own
        // copy, taken beforehand.
        std::va_list again;
        va_copy(again, arguments);
        const int length = std::vsnprintf(nullptr, 0, format, arguments);
        if (length > 0) {
            // One byte more than the text, for the zero that vsnprintf appends; pop_back removes
            // it again. A text of 4 characters needs 5 bytes and is written as 4.
            std::string line(static_cast<std::size_t>(length) + 1, '\0');
            std::vsnprintf(line.data(), line.size(), format, again);
            line.pop_back();
            tool_write(line);
        }
        va_end(again);
    } else {
        std::vfprintf(report, format, arguments);
    }
    va_end(arguments);
}

// Gives "1 waypoint" but "0 waypoints" and "2 waypoints".
std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

enum class Output { kxt, cup, gpx };

// An empty output means a name made from the first input, "-" means standard output. The optional
// numbers are empty when not given; when set, the radius is above 0 and max is at least 1.
struct Options {
    std::vector<std::string> files;
    std::string output;
    Output to = Output::kxt;
    std::string near;
    std::optional<double> radius_km;
    std::optional<std::size_t> max;
};

int usage_error(const std::string& message) {
    std::fprintf(stderr, "kxmodul: %s\n", message.c_str());
    std::fputs("Try 'kxmodul --help' for more information.\n", stderr);
    return pc::exit_status::usage;
}

// The options; an empty text when they are fine, else what is wrong.
std::string parse_options(int argc, char* argv[], Options& options) {
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-o" || word == "--to" || word == "--near" || word == "--radius" || word == "--max") {
            if (i + 1 >= argc) return "option '" + word + "' needs a value";
            // The value is taken as it stands, even with a leading minus, so "-o -" and a southern
            // latitude such as "--near -33.5,151" work.
            const std::string value = argv[++i];
            if (word == "-o") {
                options.output = value;
            } else if (word == "--to") {
                const std::string format = formats::lower(value);
                if (format != "kxt" && format != "cup" && format != "gpx") return "--to takes kxt, cup or gpx";
                options.to = format == "cup" ? Output::cup : format == "gpx" ? Output::gpx : Output::kxt;
            } else if (word == "--near") {
                options.near = value;
            } else if (word == "--radius") {
                const auto km = formats::parse_number(value);
                if (!km || *km <= 0) return "--radius takes a distance in km above 0";
                options.radius_km = km;
            } else {
                const auto n = formats::parse_number(value);
                // The last test turns the number into a whole one and back: 2.5 becomes 2 and
                // differs, so it is refused. Values below 1 are sorted out first, because a
                // negative number must not be converted to an unsigned type.
                if (!n || *n < 1 || *n != static_cast<double>(static_cast<std::size_t>(*n)))
                    return "--max takes a whole number above 0";
                options.max = static_cast<std::size_t>(*n);
            }
        } else if (!word.empty() && word[0] == '-') {
            return "unrecognized option '" + word + "'";
        } else {
            options.files.push_back(word);
        }
    }
    if (options.files.empty()) return "--waypoints needs a waypoint file";
    // Checked after the loop, so that --radius may stand before --near.
    if (options.radius_km && options.near.empty()) return "--radius needs --near";
    return "";
}

// Extensions of the exchange formats are tried first, then .kxt in any letter case; all other
// names are read in the column layout.
formats::WaypointFile read_any(const std::string& path, const std::string& bytes) {
    formats::WaypointFormat format{};
    if (formats::format_of_name(path, format)) return formats::read_waypoints(format, bytes);
    const std::string name = formats::lower(path);
    // The length is tested first, since size() - 4 would wrap around for a shorter name.
    const bool kxt = name.size() >= 4 && name.compare(name.size() - 4, 4, ".kxt") == 0;
    return formats::read_instrument_file(kxt ? formats::InstrumentLayout::kxt : formats::InstrumentLayout::columns,
                                         bytes);
}

bool same_name(const std::string& a, const std::string& b) { return formats::lower(a) == formats::lower(b); }

// The place of --near: "LAT,LON" in decimal degrees, or the name (or code)
// of a point read.
bool find_place(const std::string& text, const std::vector<formats::Waypoint>& points, double& latitude,
                double& longitude) {
    const auto comma = text.find(',');
    // A text with a comma is a position only if both parts are numbers in range: "47.5,11.2" is
    // one, while "Foo, Bar" or a latitude of 95 goes on to the search by name.
    if (comma != std::string::npos) {
        const auto lat = formats::parse_number(text.substr(0, comma));
        const auto lon = formats::parse_number(text.substr(comma + 1));
        if (lat && lon && std::abs(*lat) <= 90 && std::abs(*lon) <= 180) {
            latitude = *lat, longitude = *lon;
            return true;
        }
    }
    // The first match in reading order wins when several points share the name.
    for (const formats::Waypoint& point : points) {
        if (same_name(point.name, text) || (!point.code.empty() && same_name(point.code, text))) {
            latitude = point.latitude, longitude = point.longitude;
            return true;
        }
    }
    return false;
}

// The folder is dropped, so the file lands in the current one: "a/b/tour.v2.cup" becomes
// "tour.v2.KXT". Without a slash npos + 1 wraps to 0 and the whole name is kept; without a dot the
// whole name is the stem.
std::string default_output(const std::string& first, Output to) {
    const std::string title = first.substr(first.find_last_of('/') + 1);
    const std::string stem = title.substr(0, title.find_last_of('.'));
    return stem + (to == Output::cup ? ".cup" : to == Output::gpx ? ".gpx" : ".KXT");
}

// "FILE: line N: " for the report.
std::string where(const std::vector<std::string>& files, unsigned file, unsigned line) {
    return pc::host::printable(files[file]) + ": line " + std::to_string(line) + ": ";
}

// The last word says what became of the entry: "skipped" for a line not read, "refused" for a
// point read but not usable.
void report_skip(const std::vector<std::string>& files, const formats::Skip& skip, const char* what) {
    std::string text = where(files, skip.file, skip.line) + formats::problem_text(skip.problem);
    if (!skip.detail.empty()) text += " (" + pc::host::printable(skip.detail) + ")";
    report_printf("%s, %s\n", text.c_str(), what);
}

void report_lost(const formats::LostFields& lost, unsigned name2_length) {
    std::string text;
    // Zero counts are left out, and the comma is put in only after an earlier entry: 2
    // descriptions and 1 runway give "2 descriptions, 1 runway".
    const auto add = [&text](unsigned count, const char* one, const char* many) {
        if (count == 0) return;
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + (count == 1 ? one : many);
    };
    add(lost.descriptions, "description", "descriptions");
    add(lost.runways, "runway", "runways");
    add(lost.countries, "country", "countries");
    add(lost.frequencies, "frequency off the 25 kHz raster", "frequencies off the 25 kHz raster");
    add(lost.altitudes, "impossible altitude", "impossible altitudes");
    // Held in a variable of its own because add gets plain pointers into it; singular and plural
    // are the same text.
    const std::string codes = "codes cut to " + std::to_string(name2_length) + " characters";
    add(lost.codes_cut, codes.c_str(), codes.c_str());
    if (!text.empty()) report_printf("not carried: %s\n", text.c_str());
}

}  // namespace

int waypoints_command(int argc, char* argv[]) {
    Options options;
    if (const std::string error = parse_options(argc, argv, options); !error.empty()) return usage_error(error);

    const bool to_standard_output = options.output == "-";
    // Has to come before any report line, or the report would end up inside the waypoint data on
    // standard output.
    report = to_standard_output ? stderr : stdout;
    const std::string output = options.output.empty() ? default_output(options.files[0], options.to) : options.output;
    struct stat taken {};
    // Tested before any input is read, so that a taken name is reported at once. lstat looks at
    // the name itself, so a symbolic link that leads nowhere also counts as taken.
    if (!to_standard_output && ::lstat(output.c_str(), &taken) == 0) {
        std::fprintf(stderr, "kxmodul: cannot write %s: %s\n", pc::host::printable(output).c_str(),
                     std::strerror(EEXIST));
        return pc::exit_status::fatal_error;
    }

    formats::InstrumentSettings settings;
    pc::dos::ffblk entry{};
    // The settings are read only if the profile is there; without one the defaults hold and
    // nothing is reported.
    if (pc::dos::findfirst(kProfile, &entry, 0) == 0 && !WendepunktEinstellungen(kProfile, settings))
        std::fprintf(stderr, "kxmodul: %s: Typ-Tabelle is not like 2A,3F,4A,5A; the standard table is used\n",
                     kProfile);

    std::vector<formats::Waypoint> points;
    unsigned skipped = 0, refused = 0;
    for (unsigned index = 0; index < options.files.size(); ++index) {
        const std::string& path = options.files[index];
        std::string bytes, error;
        if (!read_whole_file(path, bytes, error)) {
            std::fprintf(stderr, "kxmodul: %s\n", error.c_str());
            continue;
        }
        formats::WaypointFile file = read_any(path, bytes);
        for (formats::Skip& skip : file.skipped) {
            // The index of the file is filled in here, because where() needs it to name the file
            // in front of the line number.
            skip.file = index;
            report_skip(options.files, skip, "skipped");
            ++skipped;
        }
        for (formats::Waypoint& point : file.points) {
            point.file = index;
            // Checked for all output formats, so neither the distance search nor the writers get a
            // point with a bad position.
            if (const auto problem = formats::coordinate_problem(point)) {
                report_skip(options.files, {point.line, *problem, "", index}, "refused");
                ++refused;
                continue;
            }
            points.push_back(std::move(point));
        }
    }
    if (points.empty()) {
        std::fprintf(stderr, "kxmodul: no waypoint could be read\n");
        return pc::exit_status::fatal_error;
    }

    if (!options.near.empty()) {
        double latitude = 0, longitude = 0;
        // Searches the points accepted so far, so a refused point cannot serve as the place. This
        // must happen before the list is narrowed.
        if (!find_place(options.near, points, latitude, longitude))
            return usage_error("--near '" + options.near + "' is neither LAT,LON nor a point's name");
        std::vector<formats::Waypoint> kept;
        // The indices come back nearest first, with radius and number already applied, and the
        // copies keep that order.
        for (const std::size_t i : formats::nearest(points, latitude, longitude, options.radius_km, options.max))
            kept.push_back(points[i]);
        report_printf("%lu of %lu points kept, nearest first\n", static_cast<unsigned long>(kept.size()),
                      static_cast<unsigned long>(points.size()));
        points = std::move(kept);
    } else if (options.max && points.size() > *options.max) {
        // Printed before the list is cut, while its full size is still known: 500 points with
        // --max 100 give "100 of 500".
        report_printf("%lu of %lu points kept, the first in the files\n", static_cast<unsigned long>(*options.max),
                      static_cast<unsigned long>(points.size()));
        points.resize(*options.max);
    }

    std::string text;
    // Holds for cup and gpx, which take the whole list; the kxt branch replaces it with the number
    // of points the conversion let through.
    std::size_t written_points = points.size();
    unsigned shortened = 0, renamed = 0;
    if (options.to == Output::kxt) {
        const formats::InstrumentConversion conversion = formats::to_instrument(points, settings);
        for (const formats::Skip& skip : conversion.refused) report_skip(options.files, skip, "refused");
        for (const formats::NameChange& change : conversion.changes) {
            report_printf("%s\"%s\" -> %s%s\n", where(options.files, change.file, change.line).c_str(),
                          pc::host::printable(change.original).c_str(), change.name.c_str(),
                          change.renamed ? " (renamed: the name was taken)" : "");
            // The choice yields the counter itself, so a change raises exactly one of the two.
            ++(change.renamed ? renamed : shortened);
        }
        report_lost(conversion.lost, settings.name2_length);
        refused += static_cast<unsigned>(conversion.refused.size());
        written_points = conversion.points.size();
        text = formats::kxt_text(conversion.points);
    } else {
        text = options.to == Output::cup ? formats::cup_text(points) : formats::gpx_text(points);
    }
    // Reached when, for example, the conversion refused all remaining points. Ending here keeps an
    // empty file from being created.
    if (written_points == 0) {
        std::fprintf(stderr, "kxmodul: no waypoint left to write\n");
        return pc::exit_status::fatal_error;
    }

    if (to_standard_output) {
        tool_write(text);
    } else {
        int write_error = 0;
        if (!pc::write_new_file(output, text, write_error)) {
            std::fprintf(stderr, "kxmodul: cannot write %s: %s\n", pc::host::printable(output).c_str(),
                         std::strerror(write_error));
            return pc::exit_status::fatal_error;
        }
    }
    // Comes after the writing, so a failed write does not produce this line. The temporary texts
    // live until the call is over, which keeps their c_str() pointers valid.
    report_printf(
        "-> %s: %s (%s, %s, %s, %s)\n", to_standard_output ? "standard output" : pc::host::printable(output).c_str(),
        count(written_points, "waypoint", "waypoints").c_str(), count(skipped, "line skipped", "lines skipped").c_str(),
        count(refused, "point refused", "points refused").c_str(),
        count(shortened, "name shortened", "names shortened").c_str(), count(renamed, "renamed", "renamed").c_str());
    return pc::exit_status::ok;
}
