// kxmodul --igc, --decode and --plot: stored flight-data files turned into
// IGC files, text or CSV, and a picture, through the program's own record
// search, decoders and B record writer. A file without a record is refused,
// and a flight already converted in the target folder is not written again.
#include "cli_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brv_empf.h"
#include "cli/task_tool.h"
#include "cli/waypoints_tool.h"
#include "brv_send.h"
#include "flight_file.h"
#include "flight_svg.h"
#include "formats/igc.h"
#include "formats/nmea.h"
#include "initial.h"
#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/dos.h"
#include "pc/host/host_services.h"
#include "pc/host/printable.h"
#include "pc/machine.h"
#include "pc/portable.h"
#include "pc/whole_file.h"
#include "plot_task.h"
#include "stored_flight.h"
#include "tool_output.h"

namespace {

// The profile the tools read when it is there.
constexpr const char* kProfile = "kxmodul.ini";
// The IGC long name's code for a maker without a code of its own.
constexpr const char* kMakerCode = "XXX";
// The serial part of the long name when the profile gives none.
constexpr const char* kDefaultSerial = "KXM";

int no_records(const std::string& path) {
    std::fprintf(stderr, "kxmodul: no flight-data records in %s\n", pc::host::printable(path).c_str());
    return pc::exit_status::fatal_error;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(message).c_str());
    std::fputs("Try 'kxmodul --help' for more information.\n", stderr);
    return pc::exit_status::usage;
}

bool profile_present() {
    pc::dos::ffblk entry{};
    return pc::dos::findfirst(kProfile, &entry, 0) == 0;
}

std::string profile_value(const char* key) {
    if (!profile_present()) return "";
    char* value = nullptr;
    GetPrivateProfileString("Daten-Ausgabe", key, "", &value, kProfile);
    std::string result = value != nullptr ? value : "";
    std::free(value);
    return result;
}

struct Date {
    int day = 0, month = 0, year = 0;  // year in full
};

// DDMMYY as the IGC date line writes it; years 80 to 99 are 1980 to 1999.
// False when the text has not that form.
bool parse_date(const std::string& text, Date& date) {
    if (text.size() != 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    date.day = std::stoi(text.substr(0, 2));
    date.month = std::stoi(text.substr(2, 2));
    const int yy = std::stoi(text.substr(4, 2));
    date.year = yy >= 80 ? 1900 + yy : 2000 + yy;
    return true;
}

// The flight's date: given, else from a capture-file name, else the file's
// modification date (as "IGC-Datum = Datei" takes it; guessed tells that).
// A capture-file name whose date is no day is refused: its file is not
// what the name says.
bool flight_date(const std::string& path, const std::string& given, Date& date, bool& guessed, std::string& error) {
    guessed = false;
    if (!given.empty()) return parse_date(given, date);
    if (DatumAusName(path.c_str(), date.day, date.month, date.year)) {
        if (KalenderTag(date.day, date.month, date.year)) return true;
        char day[32];
        std::snprintf(day, sizeof day, "%02d.%02d.%04d", date.day, date.month, date.year);
        error =
            pc::host::printable(path) + ": the date in the name, " + day + ", is not a day of the calendar; use --date";
        return false;
    }
    guessed = true;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = pc::host::printable(path) + ": " + std::strerror(errno);
        return false;
    }
    std::tm tm{};
    const std::time_t mtime = st.st_mtime;
    ::localtime_r(&mtime, &tm);
    date = {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
    return true;
}

struct Conversion {
    std::string text;  // the IGC file, lines ending in CR LF
    unsigned long records = 0;
    unsigned long fixes = 0;
    unsigned long without_time = 0;
};

// The IGC file of a stored file: the A record, the date, the header lines of
// the profile, one B record per record with a fix and a valid time.
bool convert(const std::string& path, const Date& date, Conversion& out, std::string& error) {
    std::string stored;
    if (!read_whole_file(path, stored, error)) return false;
    std::FILE* in = open_in_memory(stored, path, error);
    if (in == nullptr) return false;
#ifdef _WIN32
    // No memory streams in Windows' C runtime: a temporary file, read back.
    std::FILE* igc = std::tmpfile();
    if (igc == nullptr) {
        std::fclose(in);
        error = std::string("temporary file: ") + std::strerror(errno);
        return false;
    }
#else
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* igc = ::open_memstream(&buffer, &size);
#endif
    std::fprintf(igc, "AZKQ%05u\n", 1u);
    std::fprintf(igc, "HFDTE%02d%02d%02d\n", date.day, date.month, date.year % 100);
    if (profile_present()) IGCKopfZeilen(igc, kProfile);

    std::memset(BRVPunkt, 0, sizeof BRVPunkt);
    pWPFile = in;
    for (DWORD position = 0; SatzSuchen(in, position); position += 48) {
        char record[48];
        TextLesen1(record);
        ++out.records;
        if (!BRVPunktSetzen0(reinterpret_cast<const BYTE*>(record), static_cast<signed char>(sizeof record))) continue;
        if (!ZeitGueltig(BRVPunkt[0].aucZeit)) {
            ++out.without_time;
            continue;
        }
        IGCFixB(igc);
        ++out.fixes;
    }
    pWPFile = nullptr;
    std::fclose(in);
#ifdef _WIN32
    std::string written;
    std::rewind(igc);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, igc)) > 0;) written.append(chunk, n);
    std::fclose(igc);
    const char* buffer = written.data();
    const std::size_t size = written.size();
#else
    std::fclose(igc);
#endif
    out.text.reserve(size + size / 32);
    for (std::size_t i = 0; i < size; ++i) {
        if (buffer[i] == '\n') out.text += '\r';
        out.text += buffer[i];
    }
#ifndef _WIN32
    std::free(buffer);
#endif
    return true;
}

std::string in_folder(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The IGC long name: YYYY-MM-DD-XXX-SSS-NN.IGC, NN the flight of the day.
std::string long_name(const std::string& folder, const Date& date, const std::string& serial, int flight) {
    char name[64];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d-%s-%s-%02d.IGC", date.year, date.month, date.day, kMakerCode,
                  serial.c_str(), flight);
    return in_folder(folder, name);
}

// The B records of an IGC file, one line feed after each: the fixes that
// make a flight, whatever its header says.
std::string b_records(std::string_view igc) {
    std::string fixes;
    for (std::size_t at = 0; at < igc.size();) {
        std::size_t end = igc.find('\n', at);
        if (end == std::string_view::npos) end = igc.size();
        std::string_view line = igc.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('B')) (fixes += line) += '\n';
        at = end + 1;
    }
    return fixes;
}

// The IGC file in the folder that holds the same fixes (without a fix: the
// same text), first by name; empty when there is none.
std::string earlier_conversion(const std::string& folder, const std::string& igc) {
    const std::string fixes = b_records(igc);
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        std::string ending = name.size() > 4 ? name.substr(name.size() - 4) : "";
        for (char& c : ending) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::error_code unreadable;
        if (ending == ".IGC" && it->is_regular_file(unreadable)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string text, unread;
        if (!read_whole_file(in_folder(folder, name), text, unread)) continue;
        if (fixes.empty() ? text == igc : b_records(text) == fixes) return name;
    }
    return "";
}

// The newest kept capture file (named DDMMYYYL.DAT by the day of its run)
// in the current folder, by modification time, the later name among equals;
// empty when there is none.
std::string newest_capture() {
    namespace fs = std::filesystem;
    std::string newest;
    fs::file_time_type newest_time{};
    std::error_code error;
    for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        int day = 0, month = 0, year = 0;
        std::error_code unreadable;
        if (!DatumAusName(name.c_str(), day, month, year) || !it->is_regular_file(unreadable)) continue;
        const fs::file_time_type written = it->last_write_time(unreadable);
        if (unreadable) continue;
        if (newest.empty() || written > newest_time || (written == newest_time && name > newest)) {
            newest = name;
            newest_time = written;
        }
    }
    return newest;
}

// The serial part of the long name: three letters or digits of the
// profile's setting, as the long name has them (nothing else of it can
// reach the file name), else the default.
std::string profile_serial() {
    std::string serial;
    for (const char c : profile_value("IGC-Seriennummer")) {
        if (std::isalnum(static_cast<unsigned char>(c)) && serial.size() < 3)
            serial += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return serial.empty() ? kDefaultSerial : serial;
}

// Writes the IGC text under the first flight number of the day that is free
// (one taken meanwhile is passed over too: writing refuses a taken name).
bool write_long_name(const std::string& folder, const Date& date, const std::string& serial, const std::string& text,
                     std::string& name, int& write_error) {
    struct stat taken {};
    for (int flight = 1; flight <= 99; ++flight) {
        name = long_name(folder, date, serial, flight);
        if (::lstat(name.c_str(), &taken) == 0) {
            write_error = EEXIST;
            continue;
        }
        if (pc::write_new_file(name, text, write_error)) return true;
        if (write_error != EEXIST) return false;
    }
    return false;
}

int igc_command(int argc, char* argv[]) {
    std::vector<std::string> files;
    std::string output, folder, date_text;
    bool force = false;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        const bool has_value = i + 1 < argc;
        if (word == "--force") {
            force = true;
        } else if (word == "-o" || word == "-d" || word == "--date") {
            if (!has_value) return usage_error("option '" + word + "' needs a value");
            (word == "-o" ? output : word == "-d" ? folder : date_text) = argv[++i];
        } else if (!word.empty() && word[0] == '-') {
            return usage_error("unrecognized option '" + word + "'");
        } else {
            files.push_back(word);
        }
    }
    Date given;
    // Without a file: the capture the last run kept, as a pilot converts
    // right after a download.
    if (files.empty()) {
        const std::string capture = newest_capture();
        if (capture.empty()) {
            std::fputs("kxmodul: no kept capture file (DDMMYYYL.DAT) in the current folder\n", stderr);
            return pc::exit_status::fatal_error;
        }
        files.push_back(capture);
    }
    if (!output.empty() && !folder.empty()) return usage_error("-o and -d exclude each other");
    if (!output.empty() && files.size() > 1) return usage_error("-o names one IGC file: give one stored file");
    if (!date_text.empty() && !parse_date(date_text, given))
        return usage_error("date '" + date_text + "' is not DDMMYY");
    if (!date_text.empty() && !KalenderTag(given.day, given.month, given.year))
        return usage_error("date '" + date_text + "' is not a day of the calendar");

    const std::string serial = profile_serial();
    int status = pc::exit_status::ok;
    for (const std::string& path : files) {
        std::string error;
        Date date;
        bool guessed = false;
        Conversion igc;
        if (!flight_date(path, date_text, date, guessed, error) || !convert(path, date, igc, error)) {
            std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(error).c_str());
            status = pc::exit_status::fatal_error;
            continue;
        }
        if (igc.records == 0) {
            status = no_records(path);
            continue;
        }
        // The same fixes in the target folder are this flight, converted
        // before (perhaps under another date): nothing to do, no failure.
        if (output.empty() && !force) {
            if (const std::string earlier = earlier_conversion(folder, igc.text); !earlier.empty()) {
                tool_printf("%s: already converted as %s\n", pc::host::printable(path).c_str(),
                            pc::host::printable(in_folder(folder, earlier)).c_str());
                continue;
            }
        }
        if (guessed) {
            std::fprintf(stderr, "kxmodul: %s: date from the file's modification time; use --date\n",
                         pc::host::printable(path).c_str());
        }
        std::string name = output;
        int write_error = 0;
        bool written = false;
        if (!output.empty()) {
            written = pc::write_new_file(output, igc.text, write_error);
        } else {
            written = write_long_name(folder, date, serial, igc.text, name, write_error);
        }
        if (!written) {
            std::fprintf(stderr, "kxmodul: cannot write %s: %s\n", pc::host::printable(name).c_str(),
                         std::strerror(write_error));
            status = pc::exit_status::fatal_error;
            continue;
        }
        tool_printf("%s -> %s: %lu fixes", pc::host::printable(path).c_str(), pc::host::printable(name).c_str(),
                    igc.fixes);
        if (igc.without_time > 0) tool_printf(", %lu records without a valid time left out", igc.without_time);
        tool_write("\n");
    }
    return status;
}

// The fixes of a flight: an IGC file (by its ending) read as it is, a
// stored file through its IGC conversion. date_text (DDMMYY, a day of the
// calendar) dates a flight whose file has no date of its own. False with
// the reason in error.
bool flight_fixes(const std::string& path, const std::string& date_text, formats::IgcFlight& flight,
                  std::string& error) {
    Date given;
    if (!date_text.empty()) parse_date(date_text, given);  // checked with the command line
    if (formats::has_igc_ending(path)) {
        std::string text;
        if (!read_whole_file(path, text, error)) return false;
        flight = formats::read_igc(text);
        if (!flight.date.known() && !flight.fixes.empty()) {
            if (date_text.empty()) {
                error = pc::host::printable(path) + ": no date line (HFDTE); use --date";
                return false;
            }
            const std::int64_t first = formats::days_from_civil({given.year, given.month, given.day});
            for (formats::IgcFix& fix : flight.fixes) fix.date = formats::civil_from_days(first + fix.day);
        }
        return true;
    }
    Date date;
    bool guessed = false;
    Conversion igc;
    if (!flight_date(path, date_text, date, guessed, error) || !convert(path, date, igc, error)) return false;
    if (guessed) {
        std::fprintf(stderr, "kxmodul: %s: date from the file's modification time; use --date\n",
                     pc::host::printable(path).c_str());
    }
    flight = formats::read_igc(igc.text);
    return true;
}

// kxmodul --nmea: a flight as the sentences a GPS receiver sends, for other
// programs and for a replay.
int nmea_command(int argc, char* argv[]) {
    std::string path, output, date_text;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-o" || word == "--date") {
            if (i + 1 >= argc) return usage_error("option '" + word + "' needs a value");
            (word == "-o" ? output : date_text) = argv[++i];
        } else if (!word.empty() && word[0] == '-') {
            return usage_error("unrecognized option '" + word + "'");
        } else if (path.empty()) {
            path = word;
        } else {
            return usage_error("--nmea converts one flight file");
        }
    }
    if (path.empty()) return usage_error("--nmea needs an IGC file or a stored flight-data file");
    if (Date given;
        !date_text.empty() && (!parse_date(date_text, given) || !KalenderTag(given.day, given.month, given.year)))
        return usage_error("date '" + date_text + "' is not a day of the calendar as DDMMYY");
    if (output.empty()) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        output = name.substr(0, name.find_last_of('.')) + ".NMA";
    }
    formats::IgcFlight flight;
    std::string error;
    if (!flight_fixes(path, date_text, flight, error)) {
        std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(error).c_str());
        return pc::exit_status::fatal_error;
    }
    if (flight.fixes.empty()) {
        std::fprintf(stderr, "kxmodul: no fixes in %s\n", pc::host::printable(path).c_str());
        return pc::exit_status::fatal_error;
    }
    int write_error = 0;
    if (!pc::write_new_file(output, formats::nmea_for_fixes(flight.fixes), write_error)) {
        std::fprintf(stderr, "kxmodul: cannot write %s: %s\n", pc::host::printable(output).c_str(),
                     std::strerror(write_error));
        return pc::exit_status::fatal_error;
    }
    tool_printf("%s -> %s: %lu fixes", pc::host::printable(path).c_str(), pc::host::printable(output).c_str(),
                static_cast<unsigned long>(flight.fixes.size()));
    if (flight.skipped > 0) tool_printf(", %lu malformed lines left out", static_cast<unsigned long>(flight.skipped));
    tool_write("\n");
    return pc::exit_status::ok;
}

// The flight in a stored or IGC file, or false after saying why on standard
// error: the file cannot be read, or holds no record or fix. Malformed
// lines of an IGC file are counted there too.
bool read_or_report(const std::string& path, FlightFile& flight) {
    std::string error;
    if (!read_flight(path, flight, error)) {
        std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(error).c_str());
        return false;
    }
    if (flight.skipped > 0) {
        std::fprintf(stderr, "kxmodul: %s: %zu malformed lines left out\n", pc::host::printable(path).c_str(),
                     flight.skipped);
    }
    if (!flight.records.empty()) return true;
    if (flight.igc) {
        std::fprintf(stderr, "kxmodul: no fixes in %s\n", pc::host::printable(path).c_str());
    } else {
        no_records(path);
    }
    return false;
}

void csv_row(const StoredRecord& r) {
    tool_printf("%02d:%02d:%02d.%d,%.6f,%.6f,%d,%d,%.1f,%.1f,%.1f,%.1f,%.1f,%d,%d,%d,%d,%d\n", r.hours, r.minutes,
                r.seconds, r.tenths, r.latitude, r.longitude, r.altitude, r.qfe_altitude, r.climb1, r.climb2, r.speed1,
                r.speed2, r.track, r.fix ? 1 : 0, r.time_valid ? 1 : 0, r.circling ? 1 : 0, r.turn ? 1 : 0,
                r.turn_left ? 1 : 0);
}

int decode_command(int argc, char* argv[]) {
    std::string path;
    bool csv = false;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--csv") {
            csv = true;
        } else if (!word.empty() && word[0] == '-') {
            return usage_error("unrecognized option '" + word + "'");
        } else if (path.empty()) {
            path = word;
        } else {
            return usage_error("--decode reads one stored flight-data file");
        }
    }
    if (path.empty()) return usage_error("--decode needs a stored flight-data file or an IGC file");
    FlightFile flight;
    if (!read_or_report(path, flight)) return pc::exit_status::fatal_error;
    const std::vector<StoredRecord>& records = flight.records;
    if (csv) {
        tool_write(
            "time,latitude,longitude,altitude_m,qfe_altitude_m,climb1_ms,climb2_ms,speed1_kmh,speed2_kmh,"
            "track_deg,fix,time_valid,circling,turn,turn_left\n");
    }
    for (const StoredRecord& r : records) {
        if (csv) {
            csv_row(r);
        } else {
            tool_write(pc::cp437_to_utf8(r.line));
        }
    }
    return pc::exit_status::ok;
}

int plot_command(int argc, char* argv[]) {
    std::string path, output, task_file, pick;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-o" || word == "--task" || word == "--pick") {
            if (i + 1 >= argc) return usage_error("option '" + word + "' needs a value");
            (word == "-o" ? output : word == "--task" ? task_file : pick) = argv[++i];
        } else if (!word.empty() && word[0] == '-') {
            return usage_error("unrecognized option '" + word + "'");
        } else if (path.empty()) {
            path = word;
        } else {
            return usage_error("--plot draws one stored flight-data file");
        }
    }
    if (path.empty()) return usage_error("--plot needs a stored flight-data file or an IGC file");
    if (!pick.empty() && task_file.empty()) return usage_error("--pick needs --task");
    // The title is the file name without its folders.
    const std::string title = path.substr(path.find_last_of('/') + 1);
    if (output.empty()) output = title.substr(0, title.find_last_of('.')) + ".svg";
    FlightFile flight;
    if (!read_or_report(path, flight)) return pc::exit_status::fatal_error;
    // A stored file's date from its capture-file name, when it has one.
    formats::CivilDate date = flight.date;
    if (Date named; !flight.igc && DatumAusName(path.c_str(), named.day, named.month, named.year) &&
                    KalenderTag(named.day, named.month, named.year)) {
        date = {named.year, named.month, named.day};
    }
    const std::string summary = flight_summary(flight.records, date);
    std::string task_source;
    std::vector<TaskPoint> task;
    if (int status = 0; !task_file.empty() && !task_from_file(task_file, pick, task, task_source, status))
        return status;
    if (task_file.empty()) task = task_for_plot(flight.task, profile_present() ? kProfile : nullptr, task_source);
    int write_error = 0;
    if (!pc::write_new_file(output, flight_svg(flight.records, title, summary, task), write_error)) {
        std::fprintf(stderr, "kxmodul: cannot write %s: %s\n", pc::host::printable(output).c_str(),
                     std::strerror(write_error));
        return pc::exit_status::fatal_error;
    }
    tool_printf("%s -> %s\n", pc::host::printable(path).c_str(), pc::host::printable(output).c_str());
    if (!summary.empty()) tool_printf("%s\n", summary.c_str());
    if (!task.empty()) tool_printf("task from %s: %zu points\n", task_source.c_str(), task.size());
    return pc::exit_status::ok;
}

}  // namespace

bool kept_capture_to_igc(const std::string& path, std::string& written, std::string& error) {
    Date date;
    bool guessed = false;
    Conversion igc;
    if (!flight_date(path, "", date, guessed, error) || !convert(path, date, igc, error)) return false;
    if (igc.fixes == 0) {
        error = pc::host::printable(path) + ": no fix";
        return false;
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    int write_error = 0;
    if (write_long_name(folder, date, profile_serial(), igc.text, written, write_error)) return true;
    error = pc::host::printable(written) + ": " + std::strerror(write_error);
    return false;
}

int run_tool(int argc, char* argv[]) {
    if (argc < 2) return -1;
    const std::string command = argv[1];
    int (*tool)(int, char*[]) = command == "--igc"         ? igc_command
                                : command == "--decode"    ? decode_command
                                : command == "--plot"      ? plot_command
                                : command == "--nmea"      ? nmea_command
                                : command == "--waypoints" ? waypoints_command
                                : command == "--task"      ? task_command
                                                           : nullptr;
    if (tool == nullptr) return -1;
    // The profile is read through the DOS services, which need a machine.
    pc::Machine machine(std::make_unique<pc::RealClock>());
    pc::MachineScope scope(machine);
    pc::host::connect_host(machine);
    return tool_output_status(tool(argc, argv));
}
