// The task drawn by --plot, from whichever source the command line and the
// files give. The profile is read with the program's own reader and the
// waypoint file through the program's files, so names and positions are
// those the instrument gets from an upload and from S.
#include "plot_task.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "filework.h"
#include "formats/instrument.h"
#include "formats/instrument_reader.h"
#include "formats/readers.h"
#include "formats/text.h"
#include "fremde_wendepunkte.h"
#include "initial.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/host/printable.h"
#include "stored_flight.h"

namespace {

// The instrument's task holds at most this many points (S reads no more).
constexpr int kProfileTaskPoints = static_cast<int>(formats::max_instrument_task_points);

// The profile reader hands the value back in an allocated buffer. It is copied and freed here, so
// callers have nothing to release, and a null result becomes an empty string.
std::string profile_text(const char* profile, const char* section, const char* key, const char* fallback) {
    char* value = nullptr;
    GetPrivateProfileString(section, key, fallback, &value, profile);
    std::string text = value != nullptr ? value : "";
    std::free(value);
    return text;
}

// A name as the instrument compares it: blanks trimmed, cut to its length.
std::string instrument_name(std::string_view name, std::size_t length) {
    // Trimming comes before cutting: "AB CD" cut to 3 gives "AB ", and the blank at the cut stays.
    // Both sides of a comparison must go through here, or such names would not match.
    return std::string(formats::trim(name).substr(0, length));
}

// The waypoint file as the instrument gets it from an upload: another
// program's file converted to .KXT text as the upload converts it, a .KXT
// file by its fields, any other name by its columns. False with a note
// when it cannot be read.
bool instrument_waypoints(const char* profile, const std::string& name, std::vector<formats::Waypoint>& points,
                          std::string& note) {
    if (DateiExist("%s", name.c_str()) == nullptr) {
        note = "the waypoint file " + name + " is not there";
        return false;
    }
    std::string bytes;
    std::FILE* file = FileOpen(name.c_str(), "rb");
    if (file == nullptr) {
        note = "the waypoint file " + name + " cannot be opened";
        return false;
    }
    char chunk[65536];
    // Reading stops as soon as the limit is passed, so an oversized file costs at most one chunk
    // more than the limit. The size check below then tells it from a file that just fits.
    for (std::size_t n; bytes.size() <= kStoredFileLimit && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, n);
    // fread returns 0 at the end of the file and on an error alike, so ferror has to be asked
    // while the file is still open.
    const bool read = std::ferror(file) == 0 && bytes.size() <= kStoredFileLimit;
    FileClose(file);
    if (!read) {
        note = "the waypoint file " + name + " cannot be read";
        return false;
    }
    formats::WaypointFormat format{};
    const bool foreign = formats::format_of_name(name, format);
    if (foreign) {
        formats::InstrumentSettings settings;
        WendepunktEinstellungen(profile, settings);
        // The converted points are written as text and read back below instead of being used
        // directly, so whatever the text form rounds or shortens shows in the plotted task too.
        bytes =
            formats::kxt_text(formats::to_instrument(formats::read_waypoints(format, bytes).points, settings).points);
    }
    // Converted bytes are .KXT text whatever the file is called, so the name decides the layout
    // only for a file that was not converted.
    const auto layout = foreign ? formats::InstrumentLayout::kxt : formats::layout_of_name(name);
    points = formats::read_instrument_file(layout, bytes).points;
    return true;
}

}  // namespace

std::vector<TaskPoint> planned_task_points(const formats::Task& task) {
    std::vector<TaskPoint> points;
    for (const formats::TaskPoint& p : task.points) {
        if (p.role == formats::TaskRole::takeoff || p.role == formats::TaskRole::landing) continue;
        points.push_back({p.waypoint.latitude, p.waypoint.longitude, p.waypoint.name, p.zone});
    }
    return points;
}

// The result points into file.tasks, so it is good only while the file object lives and its task
// list is unchanged.
const formats::Task* picked_task(const formats::TaskFile& file, const std::string& pick, std::string& error) {
    const std::vector<formats::Task>& tasks = file.tasks;
    if (tasks.empty()) {
        error = "no task in the file";
        return nullptr;
    }
    if (pick.empty()) {
        if (tasks.size() == 1) return &tasks[0];
        error = std::to_string(tasks.size()) + " tasks in the file: choose one with --pick N or NAME";
        return nullptr;
    }
    // At most five digits, so stoul cannot overflow. A number wins over a name, but one outside
    // the list falls through to the names: in a file of three tasks, "2024" can still pick a task
    // called 2024.
    if (pick.find_first_not_of("0123456789") == std::string::npos && pick.size() < 6) {
        const std::size_t number = std::stoul(pick);
        if (number >= 1 && number <= tasks.size()) return &tasks[number - 1];
    }
    // The sizes are compared first because std::equal reads as many characters of pick as name
    // has. The casts keep bytes above 127 from reaching tolower as negative values, which is
    // undefined.
    const auto same = [&](const std::string& name) {
        return name.size() == pick.size() && std::equal(name.begin(), name.end(), pick.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    // Of several tasks with the same name the first is taken; the others can be reached by number.
    for (const formats::Task& task : tasks)
        if (same(task.name)) return &task;
    error = "no task " + pick + " in the file (" + std::to_string(tasks.size()) + " tasks)";
    return nullptr;
}

std::vector<TaskPoint> declared_task_points(const std::vector<formats::IgcTaskPoint>& declared) {
    std::vector<TaskPoint> points;
    for (const formats::IgcTaskPoint& p : declared) points.push_back({p.latitude, p.longitude, p.text, std::nullopt});
    return points;
}

ProfileTask profile_task_points(const char* profile) {
    ProfileTask task;
    std::vector<std::string> names;
    for (int n = 1; n <= kProfileTaskPoints; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "StreckenPunkt%d", n);
        const std::string value = profile_text(profile, "Strecke", key, "");
        // The first empty key ends the task: with StreckenPunkt1, 2 and 4 set, only two points are
        // read.
        if (value.empty()) break;
        // Only the text before the first comma is the name. Without a comma find gives npos and
        // substr keeps the whole value.
        names.push_back(value.substr(0, value.find(',')));
    }
    if (names.empty()) return task;

    // As S cuts the names: a length of 20 or more counts as 12.
    std::size_t length = GetPrivateProfileInt("Wendepunkt", "MaxLaengeName1", 8, profile);
    // A setting of 19 stays 19, while 20 becomes 12. A negative one turns into a huge size_t and
    // so becomes 12 as well.
    if (length >= 20) length = 12;
    task.waypoint_file = profile_text(profile, "Wendepunkt", "Wendepunkt-Datei", "ABC");
    std::vector<formats::Waypoint> waypoints;
    // The result can be ignored: on failure waypoints stays empty, so every name ends up in
    // missing, and note carries the reason.
    instrument_waypoints(profile, task.waypoint_file, waypoints, task.note);
    for (const std::string& name : names) {
        const std::string wanted = instrument_name(name, length);
        const formats::Waypoint* found = nullptr;
        // The first match in file order wins. With a length of 8, FLUGPLATZ1 and FLUGPLATZ2 both
        // become FLUGPLAT, and the one listed first gives the position.
        for (const formats::Waypoint& w : waypoints) {
            if (instrument_name(w.name, length) == wanted) {
                found = &w;
                break;
            }
        }
        if (found == nullptr) {
            task.missing.push_back(wanted);
        } else {
            // Names are cut and compared as code page 437 bytes, one per character, and become
            // UTF-8 only here. Converting earlier would make the cut count bytes of multi-byte
            // characters.
            task.points.push_back({found->latitude, found->longitude, pc::cp437_to_utf8(wanted), std::nullopt});
        }
    }
    return task;
}

std::vector<TaskPoint> task_for_plot(const std::vector<formats::IgcTaskPoint>& declared, const char* profile,
                                     std::string& source) {
    if (!declared.empty()) {
        source = "the IGC file's declaration";
        return declared_task_points(declared);
    }
    // Without a profile there is no task, and source keeps what the caller put in it.
    if (profile == nullptr) return {};
    const ProfileTask task = profile_task_points(profile);
    const std::string file = pc::cp437_to_utf8(task.waypoint_file);
    if (!task.note.empty())
        std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(pc::cp437_to_utf8(task.note)).c_str());
    for (const std::string& name : task.missing) {
        std::fprintf(stderr, "kxmodul: task point %s is not in %s: not drawn\n",
                     pc::host::printable(pc::cp437_to_utf8(name)).c_str(), pc::host::printable(file).c_str());
    }
    source = std::string(profile) + " [Strecke]";
    return task.points;
}

bool task_from_file(const std::string& path, const std::string& pick, std::vector<TaskPoint>& task, std::string& source,
                    int& status) {
    const std::string shown = pc::host::printable(path);
    std::string bytes, error;
    formats::TaskFormat format{};
    // Failure is the preset, so the early returns need not set a status. Only a pick that fails in
    // a file with tasks changes it to usage, and only success to ok; task and source are written
    // on success alone.
    status = pc::exit_status::fatal_error;
    if (!read_whole_file(path, bytes, error)) {
        std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(error).c_str());
        return false;
    }
    if (!formats::task_format_of(path, bytes, format)) {
        std::fprintf(stderr, "kxmodul: %s: not a task file (.cup, .tsk, .xctsk or XCTSK: text)\n", shown.c_str());
        return false;
    }
    const formats::TaskFile file = formats::read_tasks(format, bytes);
    if (!file.skipped.empty())
        std::fprintf(stderr, "kxmodul: %s: %zu lines left out\n", shown.c_str(), file.skipped.size());
    const formats::Task* picked = picked_task(file, pick, error);
    if (picked == nullptr) {
        std::fprintf(stderr, "kxmodul: %s: %s\n", shown.c_str(), pc::host::printable(error).c_str());
        // An empty file has nothing to choose from, so it keeps the fatal status and prints no
        // list.
        if (file.tasks.empty()) return false;
        // The list shows the numbers that --pick takes, counted from 1. The point counts leave out
        // takeoff and landing, as the drawing does.
        for (std::size_t i = 0; i < file.tasks.size(); ++i) {
            std::fprintf(stderr, "  %zu: %s, %zu points\n", i + 1, pc::host::printable(file.tasks[i].name).c_str(),
                         planned_task_points(file.tasks[i]).size());
        }
        status = pc::exit_status::usage;
        return false;
    }
    task = planned_task_points(*picked);
    // picked points into file.tasks, so the pointer difference is its index, and the number is
    // known even when the pick was a name. A third task called Alps is shown as "(3: Alps)", an
    // unnamed one as "(3)".
    const std::size_t number = static_cast<std::size_t>(picked - file.tasks.data()) + 1;
    source = shown + " (" + std::to_string(number) + (picked->name.empty() ? "" : ": ") +
             pc::host::printable(picked->name) + ")";
    status = pc::exit_status::ok;
    return true;
}
