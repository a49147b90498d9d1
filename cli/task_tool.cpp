// kxmodul --task FILE [--pick N|NAME] [--profile FILE] [--write]: reads a
// planner's task by its file's name or first bytes, and shows what the
// instrument gets of it: the names it will carry (shortened as the upload
// of the profile's waypoint file shortens them, so that they match), each
// point's zone as planned (the instrument keeps names only), the legs on
// the FAI sphere and on WGS84, and the points the waypoint file lacks.
// Takeoff and landing are left out: the instrument's task holds the
// course from start to finish only. --write puts the names into the
// profile's [Strecke] section, every other byte of the profile kept.
#include "cli/task_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli_tools.h"
#include "formats/coordinates.h"
#include "formats/instrument.h"
#include "formats/instrument_reader.h"
#include "formats/profile_section.h"
#include "formats/readers.h"
#include "formats/task.h"
#include "formats/task_distance.h"
#include "formats/text.h"
#include "fremde_wendepunkte.h"
#include "initial.h"
#include "pc/dos.h"
#include "pc/host/printable.h"
#include "pc/machine.h"
#include "pc/portable.h"
#include "pc/whole_file.h"
#include "plot_task.h"
#include "stored_flight.h"
#include "tool_output.h"

namespace {

// The command runs in one direction: parse the options, read the task file, settle on one task,
// drop takeoff and landing, find the instrument's name for the points that remain, print the
// report and, with --write, change the profile last. A failure on the way therefore leaves the
// profile untouched. The helpers share no variables and get what they need as arguments, but
// read_uploaded changes the process's current folder for a moment and must put it back. The
// settings have to be read before any name is converted, since both the task's names and the
// waypoint file's names are shortened with them.
constexpr const char* kProfile = "kxmodul.ini";
// Task names longer than this are cut to 12 when S reads them (the
// waypoint upload keeps the full MaxLaengeName1).
constexpr unsigned kTaskNameLimit = 20;
// The limit is compared with the configured name length, not with the length of a single name: a
// setting of 19 keeps 19 characters, while 20 or more gives 12.
constexpr unsigned kTaskNameCut = 12;

// Empty texts mean "not given". profile_given separates a profile asked for, which has to exist,
// from the default one, whose absence is no error.
struct Options {
    std::string file;
    std::string pick;
    std::string profile;
    bool profile_given = false;
    bool write = false;
};

// Prints the message and hands back the exit status, so that callers can end with a single return.
// The message may hold words from the command line, hence printable().
int usage_error(const std::string& message) {
    std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(message).c_str());
    std::fputs("Try 'kxmodul --help' for more information.\n", stderr);
    return pc::exit_status::usage;
}

// The counterpart of usage_error for a well-formed command that cannot be carried out; it gives no
// hint about --help.
int failure(const std::string& message) {
    std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(message).c_str());
    return pc::exit_status::fatal_error;
}

// Returns an empty text on success, otherwise the message without the program's name, which
// usage_error puts in front.
std::string parse_options(int argc, char* argv[], Options& options) {
    // argv[0] is the program and argv[1] is --task itself, so the options begin at 2.
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--pick" || word == "--profile") {
            // Tested before ++i, so that an option standing last is reported instead of reading
            // past the arguments: with argc 4 and i 3, i + 1 is 4 and the message is returned.
            if (i + 1 >= argc) return "option '" + word + "' needs a value";
            (word == "--pick" ? options.pick : options.profile) = argv[++i];
            // Or-ed in, so that a --pick after --profile does not clear the flag again.
            options.profile_given |= word == "--profile";
        } else if (word == "--write") {
            options.write = true;
        } else if (!word.empty() && word[0] == '-') {
            // A lone "-" ends here too, so the task cannot be read from standard input.
            return "unrecognized option '" + word + "'";
        } else if (!options.file.empty()) {
            return "--task reads one task file";
        } else {
            options.file = word;
        }
    }
    if (options.file.empty()) return "--task needs a task file (.cup, .tsk, .xctsk or XCTSK: text)";
    return "";
}

// A DOS name's file is there (any letter case, as the program finds it).
bool exists(const std::string& dos_name) {
    struct stat st {};
    return ::stat(pc::dos::host_path(dos_name.c_str()).c_str(), &st) == 0;
}

// The call hands over an allocated text in value, which this function owns: it is copied into the
// result before it is freed. A null pointer becomes an empty text.
std::string profile_text(const std::string& profile, const char* section, const char* key, const char* fallback) {
    char* value = nullptr;
    GetPrivateProfileString(section, key, fallback, &value, profile.c_str());
    std::string result = value != nullptr ? value : "";
    std::free(value);
    return result;
}

// There is no default case, so a compiler that checks switches can point out a role added later.
// The last return covers a value outside the list.
const char* role_text(formats::TaskRole role) {
    switch (role) {
    case formats::TaskRole::takeoff: return "takeoff";
    case formats::TaskRole::start: return "start";
    case formats::TaskRole::turn: return "turn";
    case formats::TaskRole::finish: return "finish";
    case formats::TaskRole::landing: return "landing";
    }
    return "";
}

std::string metres(double value) {
    char text[32];
    if (value >= 1000) {
        std::snprintf(text, sizeof text, "%.1f km", value / 1000);
    } else {
        std::snprintf(text, sizeof text, "%.0f m", value);
    }
    return text;
}

// The zone as the planner set it, in words.
std::string zone_text(const formats::Zone& zone) {
    using formats::ZoneShape;
    std::string text;
    switch (zone.shape) {
    case ZoneShape::cylinder: text = "cylinder " + metres(zone.radius_m); break;
    case ZoneShape::line: text = "line " + metres(2 * zone.radius_m); break;
    case ZoneShape::sector: text = "sector " + metres(zone.radius_m); break;
    case ZoneShape::fai_sector: text = "FAI sector"; break;
    case ZoneShape::keyhole: text = "keyhole " + metres(zone.radius_m); break;
    case ZoneShape::symmetric_quadrant: text = "symmetric quadrant " + metres(zone.radius_m); break;
    case ZoneShape::bga_start: text = "BGA start sector"; break;
    // A zone of no known shape is shown in the planner's own text, at most 40 bytes of it, to keep
    // the table's line short.
    case ZoneShape::other: text = zone.as_written.substr(0, 40); break;
    }
    // The angle is stored as half the opening, so 45 is shown as " 90 deg". A cylinder and a line
    // are described without an angle even if one is stored.
    if (zone.shape != ZoneShape::cylinder && zone.shape != ZoneShape::line && zone.half_angle_deg) {
        char angle[32];
        std::snprintf(angle, sizeof angle, " %.0f deg", 2 * *zone.half_angle_deg);
        text += angle;
    }
    // An inner radius of 0 counts as none.
    if (zone.inner_radius_m && *zone.inner_radius_m > 0) text += " inner " + metres(*zone.inner_radius_m);
    return text;
}

// The name the instrument gives a point on its own: the conversion's
// first name. Only the name is wanted, so a position the conversion would
// refuse is replaced for it.
std::string name_alone(const formats::Waypoint& point, const formats::InstrumentSettings& settings) {
    // Works on a copy because the position may be overwritten, while the caller's point is still
    // needed unchanged for the distances.
    formats::Waypoint copy = point;
    if (formats::coordinate_problem(copy)) copy.latitude = copy.longitude = 1;
    // The list holds this one point, so the name cannot clash with another's. A name changed in
    // the upload because it was taken does not show here; find_uploaded finds it.
    const formats::InstrumentConversion conversion = formats::to_instrument({copy}, settings);
    return conversion.points.empty() ? std::string() : conversion.points[0].name1;
}

// The profile's waypoint file as the upload sends it: its points read and
// converted with the profile's settings, each with its uploaded name.
struct Uploaded {
    std::string name;  // as the profile names it, for the report
    // Empty when the file could be read. When it is set, points and names stay empty.
    std::string error;
    std::vector<formats::Waypoint> points;
    std::vector<std::string> names;  // names[i] of points[i]; empty when refused
};

// The settings must already be those of the profile, or the names would be shortened differently
// from the task's own.
Uploaded read_uploaded(const std::string& profile, const formats::InstrumentSettings& settings) {
    Uploaded uploaded;
    const std::string name = profile_text(profile, "Wendepunkt", "Wendepunkt-Datei", "ABC");
    uploaded.name = name;
    // A DOS name, which the program opens from its current folder: the
    // profile's.
    std::error_code failed;
    // The order matters: the old folder is noted first, the profile's path is made absolute while
    // that folder is still current, and host_path resolves the waypoint file's name after the
    // change. The error_code forms keep these calls from throwing.
    const std::filesystem::path here = std::filesystem::current_path(failed);
    const std::filesystem::path folder =
        std::filesystem::absolute(pc::dos::host_path(profile.c_str()), failed).parent_path();
    std::filesystem::current_path(folder, failed);
    const std::string path = pc::dos::host_path(name.c_str());
    // Put back at once, because the profile is opened again later under the name given on the
    // command line, which may be relative to this folder.
    std::filesystem::current_path(here, failed);
    std::string bytes;
    if (!read_whole_file(path, bytes, uploaded.error)) return uploaded;
    formats::WaypointFormat format{};
    // A name with a known planner format goes to that reader; any other is read in one of the
    // instrument's own layouts, chosen from the name.
    if (formats::format_of_name(name, format)) {
        uploaded.points = formats::read_waypoints(format, bytes).points;
    } else {
        uploaded.points = formats::read_instrument_file(formats::layout_of_name(name), bytes).points;
    }
    const formats::InstrumentConversion conversion = formats::to_instrument(uploaded.points, settings);
    // Gives each point an empty name first; points the conversion refuses keep it, which is how
    // find_uploaded recognizes them.
    uploaded.names.resize(uploaded.points.size());
    std::size_t next = 0;
    for (const formats::InstrumentWaypoint& converted : conversion.points) {
        while (next < uploaded.points.size() && uploaded.points[next].line != converted.line) ++next;
        // Stepping past the matched point lets two points with the same line number be paired one
        // after the other.
        if (next < uploaded.points.size()) uploaded.names[next++] = converted.name1;
    }
    return uploaded;
}

// The uploaded name of a task point: the waypoint file's point of the same
// name or code (any letter case), else the one whose uploaded name is the
// point's own shortened name. Empty when the file has none.
std::string find_uploaded(const Uploaded& uploaded, const formats::Waypoint& point, const std::string& alone) {
    const std::string name = formats::lower(formats::trim(point.name));
    const std::string code = formats::lower(formats::trim(point.code));
    // All names are tried before any code, so a point whose code happens to equal the wanted name
    // does not win over a point that really bears it. The uploaded name is returned, including a
    // change made to tell duplicates apart.
    for (std::size_t i = 0; i < uploaded.points.size(); ++i) {
        if (uploaded.names[i].empty()) continue;
        if (formats::lower(formats::trim(uploaded.points[i].name)) == name) return uploaded.names[i];
    }
    for (std::size_t i = 0; i < uploaded.points.size(); ++i) {
        // Without the test for an empty code, a task point without one would match the first file
        // point that also lacks one.
        if (uploaded.names[i].empty() || code.empty()) continue;
        if (formats::lower(formats::trim(uploaded.points[i].code)) == code) return uploaded.names[i];
    }
    // Last resort, compared exactly, letter case included. The result equals alone, so what the
    // caller learns is that the file holds such a name.
    for (const std::string& uploaded_name : uploaded.names) {
        if (!uploaded_name.empty() && uploaded_name == alone) return uploaded_name;
    }
    return "";
}

// The profile's [Strecke] names as S reads them: StreckenPunkt1, 2, ...
// up to the first empty one, the part before a comma.
std::vector<std::string> profile_task(const std::string& profile) {
    std::vector<std::string> names;
    // Stops at the first gap: with keys 1, 2 and 4 set, two names are returned.
    for (unsigned n = 1; n <= formats::max_instrument_task_points; ++n) {
        const std::string value = profile_text(profile, "Strecke", ("StreckenPunkt" + std::to_string(n)).c_str(), "");
        if (value.empty()) break;
        // Without a comma find() returns npos and substr() keeps the whole value; "ABC,1" gives
        // "ABC".
        names.push_back(value.substr(0, value.find(',')));
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "(none)" : text;
}

// The list goes through the tools' output and the hint to standard error. The status is that of a
// wrong command line, because a choice is still needed.
int list_tasks(const std::string& file, const std::vector<formats::Task>& tasks) {
    tool_printf("%s holds %lu tasks:\n", pc::host::printable(file).c_str(), static_cast<unsigned long>(tasks.size()));
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        std::vector<std::string> names;
        for (const formats::TaskPoint& point : tasks[i].points) names.push_back(point.waypoint.name);
        const std::string title = tasks[i].name.empty() ? "(no name)" : "\"" + tasks[i].name + "\"";
        tool_printf("%3lu  %s: %lu points: %s\n", static_cast<unsigned long>(i + 1), pc::host::printable(title).c_str(),
                    static_cast<unsigned long>(names.size()), pc::host::printable(joined(names)).c_str());
    }
    std::fprintf(stderr, "kxmodul: several tasks: choose one with --pick N or --pick NAME\n");
    return pc::exit_status::usage;
}

// Whether a line the reader skipped lies in the task: from its line to the
// next task's (a file of one task: any line).
bool skips_in_task(const formats::TaskFile& file, const formats::Task& task) {
    // The largest unsigned value stands for the end of the file, which is right for the last task.
    unsigned end = ~0u;
    for (const formats::Task& other : file.tasks) {
        if (other.line > task.line && other.line < end) end = other.line;
    }
    for (const formats::Skip& skip : file.skipped) {
        if (file.tasks.size() == 1 || (skip.line >= task.line && skip.line < end)) return true;
    }
    return false;
}

}  // namespace

int task_command(int argc, char* argv[]) {
    Options options;
    if (const std::string error = parse_options(argc, argv, options); !error.empty()) return usage_error(error);
    // If the default profile is missing, options.profile stays empty, and that means "no profile"
    // from here on. The --write test below relies on this having been settled.
    if (!options.profile_given && exists(kProfile)) options.profile = kProfile;
    if (options.profile_given && !exists(options.profile))
        return failure("cannot read " + options.profile + ": " + std::strerror(ENOENT));
    if (options.write && options.profile.empty())
        return usage_error("--write needs a profile: kxmodul.ini here, or --profile FILE");

    std::string bytes, error;
    if (!read_whole_file(options.file, bytes, error)) return failure(error);
    formats::TaskFormat format{};
    if (!formats::task_format_of(options.file, bytes, format))
        return failure(options.file + ": not a task file by its name (.cup, .tsk, .xctsk) nor its text (XCTSK:)");
    const formats::TaskFile file = formats::read_tasks(format, bytes);
    // Reported before the test for an empty file, so that the reasons are visible when no task is
    // left.
    for (const formats::Skip& skip : file.skipped) {
        std::string text = formats::problem_text(skip.problem);
        if (!skip.detail.empty()) text += " (" + skip.detail + ")";
        tool_printf("%s: line %u: %s\n", pc::host::printable(options.file).c_str(), skip.line,
                    pc::host::printable(text).c_str());
    }
    if (file.tasks.empty()) return failure(options.file + ": no task");

    // Points into file, which therefore has to stay alive and unchanged until the end of the
    // command.
    const formats::Task* task = &file.tasks[0];
    if (!options.pick.empty()) {
        std::string why;
        task = picked_task(file, options.pick, why);
        if (task == nullptr) return usage_error("--pick " + options.pick + ": " + why);
    } else if (file.tasks.size() > 1) {
        return list_tasks(options.file, file.tasks);
    }

    std::vector<formats::TaskPoint> course;
    std::vector<std::string> left_out;
    for (const formats::TaskPoint& point : task->points) {
        const bool outside = point.role == formats::TaskRole::takeoff || point.role == formats::TaskRole::landing;
        if (outside) {
            left_out.push_back(std::string(role_text(point.role)) + " " + point.waypoint.name);
        } else {
            course.push_back(point);
        }
    }
    const std::string title = task->name.empty() ? "(no name)" : "\"" + task->name + "\"";
    // A course that is too long is refused as a whole; cutting it would give the instrument a
    // different task.
    if (course.size() > formats::max_instrument_task_points) {
        return failure(title + ": " + std::to_string(course.size()) +
                       " points without takeoff and landing; the instrument's task holds at most " +
                       std::to_string(formats::max_instrument_task_points));
    }
    if (course.empty()) return failure(title + ": no point between takeoff and landing");

    formats::InstrumentSettings settings;
    std::optional<Uploaded> uploaded;
    if (!options.profile.empty()) {
        // A bad type table is only warned about; the command goes on with the settings it has.
        if (!WendepunktEinstellungen(options.profile.c_str(), settings))
            std::fprintf(stderr, "kxmodul: %s: Typ-Tabelle is not like 2A,3F,4A,5A; the standard table is used\n",
                         pc::host::printable(options.profile).c_str());
        uploaded = read_uploaded(options.profile, settings);
    }
    const unsigned task_cut = settings.name1_length >= kTaskNameLimit ? kTaskNameCut : settings.name1_length;

    tool_printf("Task %s, %lu points for the instrument", pc::host::printable(title).c_str(),
                static_cast<unsigned long>(course.size()));
    // Finishes the line begun by the call above, so it must print the line break even when nothing
    // was left out.
    tool_printf("%s%s\n", left_out.empty() ? "" : " (left out, the instrument's task does not hold them: ",
                left_out.empty() ? "" : (pc::host::printable(joined(left_out)) + ")").c_str());
    std::vector<std::string> names, missing;
    bool zones = false;
    for (std::size_t i = 0; i < course.size(); ++i) {
        const formats::TaskPoint& point = course[i];
        const std::string alone = name_alone(point.waypoint, settings);
        std::string name = alone;
        // Without a readable waypoint file the lookup is left out, otherwise all points would be
        // reported as missing from it.
        if (uploaded && uploaded->error.empty()) {
            const std::string found = find_uploaded(*uploaded, point.waypoint, alone);
            if (found.empty()) {
                missing.push_back(point.waypoint.name);
            } else {
                name = found;
            }
        }
        // Cut after the lookup, since the uploaded names are compared at full length. With a limit
        // of 12, a match on a 15-character name is then shown and written as its first 12
        // characters.
        name = name.substr(0, task_cut);
        names.push_back(name);
        std::string planned = "\"" + point.waypoint.name + "\"";
        if (point.zone) {
            planned += ", " + zone_text(*point.zone) + " (not carried)";
            zones = true;
        }
        // The width of the name column is passed as an argument for the asterisk, which takes an
        // int, hence the cast.
        tool_printf("%3lu  %-6s  %-*s  <- %s\n", static_cast<unsigned long>(i + 1), role_text(point.role),
                    static_cast<int>(task_cut), pc::host::printable(name).c_str(),
                    pc::host::printable(planned).c_str());
    }
    if (zones) tool_printf("Zones are not carried: the instrument keeps the task's names only.\n");
    if (settings.name1_length >= kTaskNameLimit)
        tool_printf("Names cut to %u characters: S sends no more when MaxLaengeName1 is %u.\n", task_cut,
                    settings.name1_length);

    // Measured between the positions in the task file, not those of the matching points in the
    // waypoint file.
    const formats::TaskDistances distances = formats::task_distances(course);
    tool_printf("Legs          FAI sphere        WGS84\n");
    for (std::size_t i = 0; i < distances.legs.size(); ++i) {
        // Leg i joins points i + 1 and i + 2 of the table above, so the first one is printed as
        // 1-2.
        tool_printf("%3lu-%-3lu %12.3f km %12.3f km\n", static_cast<unsigned long>(i + 1),
                    static_cast<unsigned long>(i + 2), distances.legs[i].sphere_m / 1000,
                    distances.legs[i].wgs84_m / 1000);
    }
    tool_printf("Total   %12.3f km %12.3f km (WGS84 %+.3f km)\n", distances.sphere_total_m / 1000,
                distances.wgs84_total_m / 1000, (distances.wgs84_total_m - distances.sphere_total_m) / 1000);

    if (!uploaded) {
        tool_printf(
            "No profile (kxmodul.ini or --profile): names shortened alone, not looked up in a waypoint file.\n");
    } else if (!uploaded->error.empty()) {
        tool_printf("The waypoint file of the profile cannot be read (%s): names shortened alone.\n",
                    pc::host::printable(uploaded->error).c_str());
    } else if (!missing.empty()) {
        tool_printf("Not in the waypoint file %s (the instrument can only use points it holds): %s\n",
                    pc::host::printable(uploaded->name).c_str(), pc::host::printable(joined(missing)).c_str());
    } else {
        tool_printf("Every point is in the waypoint file %s.\n", pc::host::printable(uploaded->name).c_str());
    }

    if (!options.write) return pc::exit_status::ok;
    // A skipped line inside the chosen task may be a missing turn point, and a course without it
    // must not replace the old one. Skips in other tasks of the file do not prevent writing.
    if (skips_in_task(file, *task))
        return failure(title + ": a point could not be read (above); the profile is left as it was");
    const std::string host_profile = pc::dos::host_path(options.profile.c_str());
    std::string profile;
    if (!read_whole_file(host_profile, profile, error)) return failure(error);
    // Read before the file is replaced, since the last line of the report shows the old names
    // beside the new ones.
    const std::vector<std::string> old_names = profile_task(options.profile);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < names.size(); ++i)
        lines.push_back("StreckenPunkt" + std::to_string(i + 1) + "=" + names[i]);
    // Receives the system's error number, which strerror turns into words if the replacement
    // fails.
    int write_error = 0;
    if (!pc::replace_file(host_profile, formats::replace_profile_section(profile, "Strecke", lines), write_error))
        return failure("cannot write " + options.profile + ": " + std::strerror(write_error));
    tool_printf("%s: [Strecke] %s -> %s\n", pc::host::printable(options.profile).c_str(),
                pc::host::printable(joined(old_names)).c_str(), pc::host::printable(joined(names)).c_str());
    return pc::exit_status::ok;
}
