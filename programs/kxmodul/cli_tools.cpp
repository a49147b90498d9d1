// kxmodul --igc, --decode, --plot and --nmea: stored flight-data files
// turned into IGC files, text or CSV, a picture and GPS sentences, through
// the program's own record search, decoders and B record writer. A stored
// file is read a chunk at a time and the output written as it is made, so
// memory does not grow with the file. A file without a record is refused,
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
#include "pc/chunked_file.h"
#include "pc/whole_file.h"
#include "plot_task.h"
#include "record_csv.h"
#include "record_sample.h"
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

// Text with its lines ended in CR LF rather than LF.
std::string crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The IGC file's first lines: the A record, the date and the header lines
// of the profile, as the program writes them, in CR LF.
bool igc_head(const Date& date, std::string& head, std::string& error) {
#ifdef _WIN32
    // No memory streams in Windows' C runtime: a temporary file, read back.
    std::FILE* igc = std::tmpfile();
#else
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* igc = ::open_memstream(&buffer, &size);
#endif
    if (igc == nullptr) {
        error = std::string("temporary file: ") + std::strerror(errno);
        return false;
    }
    std::fprintf(igc, "AZKQ%05u\n", 1u);
    std::fprintf(igc, "HFDTE%02d%02d%02d\n", date.day, date.month, date.year % 100);
    if (profile_present()) IGCKopfZeilen(igc, kProfile);
#ifdef _WIN32
    std::string written;
    std::rewind(igc);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, igc)) > 0;) written.append(chunk, n);
    std::fclose(igc);
    head = crlf(written);
#else
    std::fclose(igc);
    head = crlf(std::string_view(buffer, size));
    std::free(buffer);
#endif
    return true;
}

// The lines of the IGC file of a stored file, each with its line end, in
// order: the head, then one B record per record with a fix and a valid
// time, made as the records are read.
struct Converter {
    StoredFlightReader reader;
    unsigned long records = 0;
    unsigned long fixes = 0;
    unsigned long without_time = 0;

    // False with the reason in error when the stored file cannot be read.
    bool open(const std::string& path, std::string& error) {
        if (!reader.open(path, error)) return false;
        std::memset(BRVPunkt, 0, sizeof BRVPunkt);
        return true;
    }

    // The next B record in CR LF; false at the end of the records.
    bool next_fix(std::string_view& line) {
        char record[kStoredRecordBytes];
        while (reader.next(record)) {
            ++records;
            if (!BRVPunktSetzen0(reinterpret_cast<const BYTE*>(record), static_cast<signed char>(sizeof record)))
                continue;
            if (!ZeitGueltig(BRVPunkt[0].aucZeit)) {
                ++without_time;
                continue;
            }
            std::size_t length = IGCFixBZeile(line_);
            if (length > 0 && line_[length - 1] == '\n') {
                line_[length - 1] = '\r';
                line_[length++] = '\n';
            }
            ++fixes;
            line = std::string_view(line_, length);
            return true;
        }
        return false;
    }

private:
    char line_[uiIGCZeile + 1];
};

struct Conversion {
    pc::NewFile file;  // the IGC file, lines ending in CR LF
    // Why the file could not be written beside its name (it was then
    // written in the system's temporary folder, to be compared only).
    int write_error = 0;
    unsigned long records = 0;
    unsigned long fixes = 0;
    unsigned long without_time = 0;
};

// The IGC file of a stored file, written as it is made into a temporary
// file beside target, the name it is to have (when that cannot be, into
// the system's temporary folder, with the reason in write_error): the A
// record, the date, the header lines of the profile, one B record per
// record with a fix and a valid time.
bool convert(const std::string& path, const std::string& target, const Date& date, Conversion& out,
             std::string& error) {
    Converter converter;
    std::string head;
    if (!converter.open(path, error) || !igc_head(date, head, error)) return false;
    if (!out.file.begin(target, out.write_error)) {
        std::error_code no_folder;
        const std::filesystem::path elsewhere = std::filesystem::temp_directory_path(no_folder) / "x";
        int reason = 0;
        if (no_folder || !out.file.begin(elsewhere.string(), reason)) {
            error = std::string("temporary file: ") + std::strerror(no_folder ? no_folder.value() : reason);
            return false;
        }
    }
    out.file.write(head);
    for (std::string_view line; converter.next_fix(line);) out.file.write(line);
    if (!converter.reader.error().empty()) {
        error = converter.reader.error();
        return false;
    }
    int finish_error = 0;
    if (!out.file.finish(finish_error) && out.write_error == 0) out.write_error = finish_error;
    out.records = converter.records;
    out.fixes = converter.fixes;
    out.without_time = converter.without_time;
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

// Whether two IGC files hold the same fixes: the same B records in the
// same order, whatever else they hold. False when either cannot be read.
bool same_fixes(const std::string& a, const std::string& b) {
    pc::ChunkedFile first, second;
    int unread = 0;
    if (!first.open(a, unread) || !second.open(b, unread)) return false;
    const auto next_fix = [](pc::ChunkedFile& file, std::string_view& line) {
        while (file.next_line(line)) {
            if (line.starts_with('B')) return true;
        }
        return false;
    };
    for (;;) {
        std::string_view one, other;
        const bool more = next_fix(first, one);
        if (more != next_fix(second, other)) return false;
        if (!more) return first.error() == 0 && second.error() == 0;
        if (one != other) return false;
    }
}

// Whether two files hold the same bytes. False when either cannot be read.
bool same_bytes(const std::string& a, const std::string& b) {
    pc::ChunkedFile first, second;
    int unread = 0;
    if (!first.open(a, unread) || !second.open(b, unread)) return false;
    for (;;) {
        const std::size_t n = first.fill(1u << 16), m = second.fill(1u << 16);
        const std::size_t both = std::min(n, m);
        if (n == 0 || m == 0) return n == m && first.error() == 0 && second.error() == 0;
        if (std::memcmp(first.data(), second.data(), both) != 0) return false;
        first.skip(both);
        second.skip(both);
    }
}

// The IGC file in the folder that holds the same fixes as the one just
// made (without a fix: the same text), first by name; empty when there is
// none.
std::string earlier_conversion(const std::string& folder, const Conversion& igc) {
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
        const std::string other = in_folder(folder, name);
        if (igc.fixes == 0 ? same_bytes(igc.file.temporary(), other) : same_fixes(igc.file.temporary(), other))
            return name;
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

// Gives the IGC file the first flight number of the day that is free (one
// taken meanwhile is passed over too: naming refuses a taken name); a file
// that could not be written fails at the first free name.
bool write_long_name(const std::string& folder, const Date& date, const std::string& serial, Conversion& igc,
                     std::string& name, int& write_error) {
    struct stat taken {};
    for (int flight = 1; flight <= 99; ++flight) {
        name = long_name(folder, date, serial, flight);
        if (::lstat(name.c_str(), &taken) == 0) {
            write_error = EEXIST;
            continue;
        }
        if (igc.write_error != 0) {
            write_error = igc.write_error;
            return false;
        }
        if (igc.file.name(name, write_error)) return true;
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
        // Where the file is written: its name is given once it is complete.
        const std::string target = !output.empty() ? output : in_folder(folder, "x");
        if (!flight_date(path, date_text, date, guessed, error) || !convert(path, target, date, igc, error)) {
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
            if (const std::string earlier = earlier_conversion(folder, igc); !earlier.empty()) {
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
            write_error = igc.write_error;
            written = write_error == 0 && igc.file.name(output, write_error);
        } else {
            written = write_long_name(folder, date, serial, igc, name, write_error);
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

// The fixes of a flight file handed one at a time, each dated: an IGC file
// (by its ending) read as it is, a stored file through its IGC conversion.
// date_text (DDMMYY, a day of the calendar) dates a flight whose file has
// no date of its own.
class FlightFixes {
public:
    // False with the reason in error.
    bool open(const std::string& path, const std::string& date_text, std::string& error) {
        path_ = path;
        if (!formats::has_igc_ending(path)) return open_stored(date_text, error);
        igc_ = true;
        // The date line may stand anywhere: a first reading finds it.
        formats::IgcLineReader first;
        unsigned long fixes = 0;
        {
            pc::ChunkedFile file;
            if (!file.open(path_, reason_)) return fail(error);
            for (std::string_view line; file.next_line(line);) fixes += first.line(line);
            reason_ = file.error();
            if (reason_ != 0) return fail(error);
        }
        skipped_ = first.flight().skipped;
        formats::CivilDate date = first.flight().date;
        if (!date.known() && fixes > 0) {
            if (date_text.empty()) {
                error = pc::host::printable(path) + ": no date line (HFDTE); use --date";
                return false;
            }
            Date given;
            parse_date(date_text, given);  // checked with the command line
            date = {given.year, given.month, given.day};
        }
        dated_ = date.known();
        if (dated_) first_day_ = formats::days_from_civil(date);
        return file_.open(path, reason_) || fail(error);
    }

    // The next fix; false at the end, or on a read error (then error()).
    bool next(formats::IgcFix& fix) {
        for (std::string_view line;;) {
            if (igc_) {
                if (!file_.next_line(line)) break;
            } else if (!head_line(line) && !converter_.next_fix(line)) {
                break;
            }
            if (line.ends_with('\n')) line.remove_suffix(1);
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (!reader_.line(line)) continue;
            fix = reader_.fix();
            // A stored file's date line comes before its fixes.
            if (!igc_ && !dated_ && reader_.flight().date.known()) {
                dated_ = true;
                first_day_ = formats::days_from_civil(reader_.flight().date);
            }
            if (dated_) fix.date = formats::civil_from_days(first_day_ + fix.day);
            return true;
        }
        if (igc_) reason_ = file_.error();
        return false;
    }

    // After the last fix: why reading stopped early; empty when it did not.
    std::string error() const {
        if (!igc_) return converter_.reader.error();
        return reason_ != 0 ? pc::host::printable(path_) + ": " + pc::dos::strerror(reason_) : "";
    }
    // Malformed lines of an IGC file.
    std::size_t skipped() const { return igc_ ? skipped_ : reader_.flight().skipped; }

private:
    bool fail(std::string& error) {
        error = pc::host::printable(path_) + ": " + pc::dos::strerror(reason_);
        return false;
    }

    bool open_stored(const std::string& date_text, std::string& error) {
        Date date;
        bool guessed = false;
        if (!flight_date(path_, date_text, date, guessed, error) || !converter_.open(path_, error) ||
            !igc_head(date, head_, error))
            return false;
        if (guessed) {
            std::fprintf(stderr, "kxmodul: %s: date from the file's modification time; use --date\n",
                         pc::host::printable(path_).c_str());
        }
        return true;
    }

    // The next line of a stored file's IGC head; false when none is left.
    bool head_line(std::string_view& line) {
        if (head_at_ >= head_.size()) return false;
        std::size_t end = head_.find('\n', head_at_);
        end = end == std::string::npos ? head_.size() : end + 1;
        line = std::string_view(head_).substr(head_at_, end - head_at_);
        head_at_ = end;
        return true;
    }

    std::string path_;
    bool igc_ = false;
    pc::ChunkedFile file_;
    int reason_ = 0;
    formats::IgcLineReader reader_;
    Converter converter_;
    std::string head_;
    std::size_t head_at_ = 0;
    bool dated_ = false;
    std::int64_t first_day_ = 0;
    std::size_t skipped_ = 0;
};

// kxmodul --nmea: a flight as the sentences a GPS receiver sends, for other
// programs and for a replay; written as the fixes are read.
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
    FlightFixes flight;
    std::string error;
    if (!flight.open(path, date_text, error)) {
        std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(error).c_str());
        return pc::exit_status::fatal_error;
    }
    // A file that cannot be started is reported once the fixes are
    // counted: a flight without fixes is refused first.
    pc::NewFile file;
    int write_error = 0;
    const bool started = file.begin(output, write_error);
    formats::NmeaWriter writer;
    unsigned long fixes = 0;
    for (formats::IgcFix fix; flight.next(fix); ++fixes) {
        if (started) file.write(writer.add(fix));
    }
    if (!flight.error().empty()) {
        std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(flight.error()).c_str());
        return pc::exit_status::fatal_error;
    }
    if (fixes == 0) {
        std::fprintf(stderr, "kxmodul: no fixes in %s\n", pc::host::printable(path).c_str());
        return pc::exit_status::fatal_error;
    }
    if (started) file.write(writer.finish());
    if (!started || !file.finish(write_error) || !file.name(output, write_error)) {
        std::fprintf(stderr, "kxmodul: cannot write %s: %s\n", pc::host::printable(output).c_str(),
                     std::strerror(write_error));
        return pc::exit_status::fatal_error;
    }
    tool_printf("%s -> %s: %lu fixes", pc::host::printable(path).c_str(), pc::host::printable(output).c_str(), fixes);
    if (flight.skipped() > 0)
        tool_printf(", %lu malformed lines left out", static_cast<unsigned long>(flight.skipped()));
    tool_write("\n");
    return pc::exit_status::ok;
}

// After an IGC file is read: its malformed lines counted on standard
// error, and false after saying so when it held no fix.
bool igc_report(const std::string& path, const FlightFile& flight, unsigned long records) {
    if (flight.skipped > 0) {
        std::fprintf(stderr, "kxmodul: %s: %zu malformed lines left out\n", pc::host::printable(path).c_str(),
                     flight.skipped);
    }
    if (records > 0) return true;
    std::fprintf(stderr, "kxmodul: no fixes in %s\n", pc::host::printable(path).c_str());
    return false;
}

// --decode of a stored file: each record written as it is read.
int decode_stored(const std::string& path, bool csv) {
    StoredFlightReader reader;
    std::string error;
    if (!reader.open(path, error)) {
        std::fprintf(stderr, "kxmodul: %s\n", error.c_str());
        return pc::exit_status::fatal_error;
    }
    std::memset(BRVPunkt, 0, sizeof BRVPunkt);
    unsigned long records = 0;
    char raw[kStoredRecordBytes];
    char row[kCsvRowLimit];
    while (reader.next(raw)) {
        if (csv && records == 0) tool_write(kCsvHeader);
        ++records;
        const StoredRecord r = decode_record(raw, !csv);
        if (csv) {
            tool_write(std::string_view(row, csv_row(r, row)));
        } else {
            tool_write(pc::cp437_to_utf8(r.line));
        }
    }
    if (!reader.error().empty()) {
        std::fprintf(stderr, "kxmodul: %s\n", reader.error().c_str());
        return pc::exit_status::fatal_error;
    }
    return records > 0 ? pc::exit_status::ok : no_records(path);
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
    if (!formats::has_igc_ending(path)) return decode_stored(path, csv);
    FlightFile flight;
    std::string error;
    unsigned long records = 0;
    char row[kCsvRowLimit];
    const auto write = [&](const StoredRecord& r) {
        if (csv && records == 0) tool_write(kCsvHeader);
        ++records;
        if (csv) {
            tool_write(std::string_view(row, csv_row(r, row)));
        } else {
            tool_write(pc::cp437_to_utf8(r.line));
        }
    };
    if (!each_igc_record(path, flight, write, error)) {
        std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(error).c_str());
        return pc::exit_status::fatal_error;
    }
    return igc_report(path, flight, records) ? pc::exit_status::ok : pc::exit_status::fatal_error;
}

// The most records --plot draws of a stored file: a capture run's 21,845
// records are all drawn; a longer flight is thinned to fit.
constexpr std::size_t kPlotRecords = 1u << 15;

// A flight's records for --plot, read as they go: summarised and counted
// whole, kept as a sample of at most kPlotRecords. The exit status.
int plot_records(const std::string& path, FlightFile& flight, FlightSummary& summary, FlightCounts& counts) {
    RecordSample sample(kPlotRecords);
    const auto take = [&](const StoredRecord& r) {
        summary.add(r);
        counts.fixes += track_fix(r);
        sample.add(r);
    };
    std::string error;
    if (formats::has_igc_ending(path)) {
        if (!each_igc_record(path, flight, take, error)) {
            std::fprintf(stderr, "kxmodul: %s\n", pc::host::printable(error).c_str());
            return pc::exit_status::fatal_error;
        }
        if (!igc_report(path, flight, sample.records())) return pc::exit_status::fatal_error;
    } else {
        StoredFlightReader reader;
        if (!reader.open(path, error)) {
            std::fprintf(stderr, "kxmodul: %s\n", error.c_str());
            return pc::exit_status::fatal_error;
        }
        std::memset(BRVPunkt, 0, sizeof BRVPunkt);
        char raw[kStoredRecordBytes];
        while (reader.next(raw)) take(decode_record(raw, false));
        if (!reader.error().empty()) {
            std::fprintf(stderr, "kxmodul: %s\n", reader.error().c_str());
            return pc::exit_status::fatal_error;
        }
        if (sample.records() == 0) return no_records(path);
    }
    counts.records = sample.records();
    flight.records = sample.take();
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
    FlightSummary summarised;
    FlightCounts counts;
    if (int status = plot_records(path, flight, summarised, counts); status != pc::exit_status::ok) return status;
    // A stored file's date from its capture-file name, when it has one.
    formats::CivilDate date = flight.date;
    if (Date named; !flight.igc && DatumAusName(path.c_str(), named.day, named.month, named.year) &&
                    KalenderTag(named.day, named.month, named.year)) {
        date = {named.year, named.month, named.day};
    }
    const std::string summary = summarised.text(date);
    std::string task_source;
    std::vector<TaskPoint> task;
    if (int status = 0; !task_file.empty() && !task_from_file(task_file, pick, task, task_source, status))
        return status;
    if (task_file.empty()) task = task_for_plot(flight.task, profile_present() ? kProfile : nullptr, task_source);
    int write_error = 0;
    if (!pc::write_new_file(output, flight_svg(flight.records, title, summary, task, &counts), write_error)) {
        std::fprintf(stderr, "kxmodul: cannot write %s: %s\n", pc::host::printable(output).c_str(),
                     std::strerror(write_error));
        return pc::exit_status::fatal_error;
    }
    tool_printf("%s -> %s\n", pc::host::printable(path).c_str(), pc::host::printable(output).c_str());
    if (!summary.empty()) tool_printf("%s\n", summary.c_str());
    if (!task.empty())
        tool_printf("task from %s: %lu points\n", task_source.c_str(), static_cast<unsigned long>(task.size()));
    return pc::exit_status::ok;
}

}  // namespace

bool kept_capture_to_igc(const std::string& path, std::string& written, std::string& error) {
    Date date;
    bool guessed = false;
    Conversion igc;
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    if (!flight_date(path, "", date, guessed, error) || !convert(path, in_folder(folder, "x"), date, igc, error))
        return false;
    if (igc.fixes == 0) {
        error = pc::host::printable(path) + ": no fix";
        return false;
    }
    int write_error = 0;
    if (write_long_name(folder, date, profile_serial(), igc, written, write_error)) return true;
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
