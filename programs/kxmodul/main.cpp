// The process entry: the command-line tools, the options (help, version,
// the port), then the host layer runs the program on the real machine.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_tools.h"
#include "igc_simulation.h"
#include "kxmodul.h"
#include "pc/host/message_catalogue.h"
#include "pc/host/printable.h"
#include "pc/host/run.h"
#include "pc/host/serial_link.h"
#include "pc/host/serial_ports.h"
#include "pc/host/session_recorder.h"
#include "pc/machine.h"
#include "tool_output.h"

namespace {

// The host's device names in the help, each ending its line.
#ifdef _WIN32
#define KX_PORT_EXAMPLE "(e.g. COM3, or \\\\.\\COM12 above COM9)\n"
// Within a C string each backslash is doubled, so this text prints as \\.\COM1..4. The closing
// newline belongs to the macro because kUsage goes straight on with the next table row after it.
#define KX_COM_DEFAULT "(default \\\\.\\COM1..4)\n"
// Must stay defined, even empty: kUsage names it between two string literals, and an empty literal
// joins them without adding a row.
#define KX_ESCDELAY_HELP ""  // the console joins Esc and x into Alt+X itself
// The first row has no indent because it continues the "--ports" row of kUsage; the rows after it
// carry their own 21 spaces to reach the same column.
#define KX_PORTS_HELP                                          \
    "the COM ports Windows knows, their names and whether a\n" \
    "                     program holds them\n"
#else
// Each of these macros must expand to a plain string literal, since kUsage joins them to their
// neighbours at compile time. Both branches have to define the same four names, or the help text
// fails to build on one platform.
#define KX_PORT_EXAMPLE "(e.g. /dev/ttyUSB0 or /dev/serial/by-id/...)\n"
#define KX_COM_DEFAULT "(default /dev/ttyS0..3)\n"
// These rows use the wider column of the "Environment:" table, not the one of the options, because
// kUsage places them at the end of that table.
#define KX_ESCDELAY_HELP                                                          \
    "  ESCDELAY                    milliseconds an Esc waits for the key after\n" \
    "                              it (Esc then x is Alt+X); default 25\n"
#define KX_PORTS_HELP                                    \
    "the serial devices of this machine, who may open\n" \
    "                     them and who holds them\n"
#endif

// One constant built from adjacent literals and the platform macros above. --help writes it as a
// normal result, while usage_error writes it to standard error. Nothing ties it to the parsing: a
// new option needs a branch in main and a row here, and a new KIND word must also go into
// is_kind_word.
constexpr const char* kUsage =
    "Usage: kxmodul [OPTION...] [KIND [MODE [OPTION-WORD]]] [TestAnzeige]\n"
    "       kxbrv [OPTION...]         fixed flight-data mode\n"
    "       kxmodul --ports\n"
    "       kxmodul --igc [FILE.DAT...] [-o OUT.IGC | -d DIR] [--date DDMMYY] [--force]\n"
    "       kxmodul --decode FILE.DAT|FLIGHT.IGC [--csv]\n"
    "       kxmodul --plot FILE.DAT|FLIGHT.IGC [-o FLIGHT.svg]\n"
    "                 [--task FILE [--pick N|NAME]]\n"
    "       kxmodul --nmea FLIGHT.IGC|FILE.DAT [-o OUT.NMA] [--date DDMMYY]\n"
    "       kxmodul --waypoints FILE... [-o OUT.KXT] [--to kxt|cup|gpx]\n"
    "                 [--near LAT,LON|NAME] [--radius KM] [--max N]\n"
    "       kxmodul --task FILE [--pick N|NAME] [--profile FILE] [--write]\n"
    "\n"
    "Companion program for gliding flight instruments on a serial line\n"
    "(4800 baud, 8 data bits, no parity). Ends with Alt+X or Alt+F4.\n"
    "\n"
    "Options:\n"
    "  -p, --port DEVICE  the host device of the COM port the profile chooses\n"
    "                     " KX_PORT_EXAMPLE
    "      --record[=FILE]  write a session file while the program runs: every\n"
    "                     byte on the line, every key, the line settings, for a\n"
    "                     problem report; without FILE (or when the next word is\n"
    "                     a KIND) kxmodul-YYYYMMDD-HHMMSS.session here;\n"
    "                     --record FILE also works\n"
    "  -h, --help         this text\n"
    "  -V, --version      the program's version\n"
    "      --lang LANG    the language of the texts: de (German, the default)\n"
    "                     or en (English); else the profile's [Sprache]\n"
    "                     Sprache = Deutsch|Englisch, else the locale\n"
    "      --start HH:MM:SS  an IGC simulation file is replayed from its first\n"
    "                     fix at or after this UTC time of day (the profile's\n"
    "                     [Daten-Ausgabe] Start-Zeit, which it overrides)\n"
    "      --ports        " KX_PORTS_HELP
    "      --igc          stored flight-data files into IGC files, named\n"
    "                     YYYY-MM-DD-XXX-SSS-NN.IGC (NN the first free flight\n"
    "                     number of the day) in the current folder or DIR, or\n"
    "                     OUT.IGC; an existing file is never overwritten; the\n"
    "                     date from --date, else the capture-file name, else\n"
    "                     the file's modification date (said on standard\n"
    "                     error); without -o a flight is written once: when\n"
    "                     an IGC file in that folder holds its fixes (its B\n"
    "                     records), it says \"already converted as FILE\"\n"
    "                     and writes nothing (exit status 0); without a\n"
    "                     file, the newest kept capture (DDMMYYYL.DAT) here\n"
    "      --force        with --igc: write the flight even so\n"
    "      --decode       one decoded line per record (as Alt+S shows it), or\n"
    "                     with --csv a header and one row per record\n"
    "      --plot         the flight as one SVG picture (FILE.svg, or\n"
    "                     FLIGHT.svg): the track from above, the barogram,\n"
    "                     a summary (date, takeoff, landing, duration,\n"
    "                     highest altitude, distance along the track), also\n"
    "                     printed, and a task: each point's cross, name\n"
    "                     and zone (cylinder, line, sector, FAI sector,\n"
    "                     keyhole); the task of --task FILE (.cup, .tsk,\n"
    "                     .xctsk or XCTSK: text; --pick N|NAME chooses one\n"
    "                     of several), else an IGC file's declared task,\n"
    "                     else the profile's [Strecke] with its points from\n"
    "                     the profile's waypoint file (a point not there is\n"
    "                     named on standard error)\n"
    "                     (--decode and --plot read an IGC file, by its\n"
    "                     ending .IGC, one record per fix; --igc, --decode\n"
    "                     and --plot refuse a file without a flight-data\n"
    "                     record or fix: exit status 1)\n"
    "      --nmea         a flight (an IGC file, by its ending .IGC in any\n"
    "                     letter case, or a stored file) as the sentences a\n"
    "                     GPS receiver sends: per fix $GPRMC (status A, speed\n"
    "                     and course from consecutive fixes, the UTC date)\n"
    "                     and $GPGGA (quality 1), into FLIGHT.NMA or OUT.NMA,\n"
    "                     never overwritten; --date dates an IGC file without\n"
    "                     a date line; malformed IGC lines are left out and\n"
    "                     counted\n"
    "      --waypoints    waypoint files of other programs (.cup, .dat,\n"
    "                     .wpt, .gpx; .KXT and other names as the\n"
    "                     instrument's own) into the instrument's .KXT file\n"
    "                     (FILE.KXT, or OUT.KXT; -o - standard output),\n"
    "                     never overwriting one; it reports every skipped\n"
    "                     line, refused point, shortened or renamed name and\n"
    "                     the fields the instrument cannot hold (exit status\n"
    "                     0 when written, 1 when nothing could be read)\n"
    "      --to cup|gpx   with --waypoints: write a CUP or GPX file instead\n"
    "      --near LAT,LON|NAME  with --waypoints: nearest points first (WGS84),\n"
    "                     around decimal degrees or a point's name or code;\n"
    "                     --radius KM keeps those within KM, --max N the\n"
    "                     first N\n"
    "      --task         a planner's task (the task section of a .cup file,\n"
    "                     XCSoar .tsk, XCTrack .xctsk or its QR text XCTSK:)\n"
    "                     as the instrument gets it: each point's name as the\n"
    "                     upload of the profile's waypoint file shortens it,\n"
    "                     its zone as planned (the instrument keeps names\n"
    "                     only), the legs on the FAI sphere and on WGS84, and\n"
    "                     the points the waypoint file lacks; takeoff and\n"
    "                     landing are left out; more than 12 points are\n"
    "                     refused (exit status 1); a file of several tasks\n"
    "                     lists them and exits with status 2 unless --pick\n"
    "                     names one by number or name\n"
    "      --profile FILE with --task: this profile, not kxmodul.ini here\n"
    "      --write        with --task: the names into the profile's [Strecke]\n"
    "                     section (StreckenPunkt1=...), every other byte of\n"
    "                     the profile kept; it says what it changed\n"
    "\n"
    "Words (compared without regard to letter case):\n"
    "  KIND         BRV or RT350 (kind 1), Tarvex or RT370 (kind 2), Meridan (kind 3)\n"
    "  MODE         BRVDaten   flight-data mode (kind 1)\n"
    "               P40Simul   print capture (any kind)\n"
    "               NUMBER     the instrument's serial number (Meridan)\n"
    "  OPTION-WORD  TextSpeicher  keep the capture file of flight data (kind 1)\n"
    "               IDE           start in the directory of KXMODUL_IDE_DIR\n"
    "  TestAnzeige as the last word shows diagnostics.\n"
    "\n"
    "Settings are read from the profile <program name>.ini in the current\n"
    "directory (kxmodul.ini, or kxbrv.ini when started as kxbrv).\n"
    "\n"
    "Environment:\n"
    "  KXMODUL_COM1..KXMODUL_COM4  device of COM1..COM4 " KX_COM_DEFAULT
    "  TEMP                        directory of the capture file (DOS form)\n"
    "  KXMODUL_IDE_DIR             development directory for the word IDE\n"
    "  KXMODUL_BELL                any value but 0: the speaker rings the bell\n"
    "  LANGUAGE, LC_ALL, LC_MESSAGES, LANG\n"
    "                              the language as gettext reads them: English\n"
    "                              for en, German otherwise and for C/POSIX\n"
    "  KXMODUL_LOCALEDIR           folder of the message catalogues\n" KX_ESCDELAY_HELP
    "\n"
    "Exit status: 0 after an ordinary end (Alt+X, Alt+F4, an end signal),\n"
    "1 after a fatal error, 2 for a wrong command line, 3 when the serial\n"
    "device could not be opened or was lost.\n"
    "\n"
    "More in the manual: man kxmodul\n";

// Only prints; the caller must still return the usage status itself. The message can hold a word
// exactly as typed, so it goes through printable before it reaches the terminal, and it is an
// argument of the format, so a percent sign in it has no effect.
void usage_error(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, pc::host::printable(message).c_str());
    std::fputs(kUsage, stderr);
}

// Takes --lang WORD (or --lang=WORD) out of the words, wherever it is before
// "--"; false with the message when its word is missing or unknown.
bool take_language(std::vector<char*>& words, const char*& language, std::string& error) {
    // Starts at 1 because entry 0 is the program name. The loop does not stop at the first hit, so
    // when the option is given twice both are removed and the last one counts.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string word = words[i];
        // The "--" itself stays in the list, because the option loop in main needs it to know
        // where the options end.
        if (word == "--") break;
        // rfind with position 0 can match only at the start, so it is a prefix test. A word such
        // as "--language" matches neither form and stays in the list.
        if (word != "--lang" && word.rfind("--lang=", 0) != 0) continue;
        const bool joined = word != "--lang";
        if (!joined && i + 1 >= words.size()) {
            error = "option '--lang' needs a language (de or en)";
            return false;
        }
        // The 7 is the length of "--lang=", so "--lang=en" yields "en". The result points into the
        // argument text itself; the erase below removes only list entries, so the pointer stays
        // valid.
        language = joined ? words[i] + 7 : words[i + 1];
        if (!pc::host::language_from_word(language)) {
            error = "unknown language '" + std::string(language) + "' (de or en)";
            return false;
        }
        // The joined form occupies one entry, the separate form two.
        words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i + (joined ? 1 : 2)));
        // Cancels the loop's increment, since the next word has moved into this place. With
        // kxmodul --lang en BRV, entries 1 and 2 go, BRV becomes entry 1, and i steps to 0 and
        // back to 1. As i is at least 1 here, it cannot wrap below zero.
        --i;
    }
    // Also the result when no --lang was found; language then keeps the value the caller gave it.
    return true;
}

// The instrument kinds: after --record such a word is the program's first
// word, not the session file's name.
bool is_kind_word(const char* word) {
    // Must list the same KIND words as kUsage. A word absent here would be taken as the session
    // file's name when it follows --record.
    for (const char* kind : {"BRV", "RT350", "Tarvex", "RT370", "Meridan"}) {
        if (::strcasecmp(word, kind) == 0) return true;
    }
    return false;
}

// --replay-speed: a positive number.
bool parse_speed(const std::string& text, double& speed) {
    char* end = nullptr;
    // end is left at the first character that is not part of the number, so "2.5x" stops at the x
    // and is refused below. speed is overwritten even when the text is refused, so a caller must
    // not use it after false.
    speed = std::strtod(text.c_str(), &end);
    // The empty text is tested by itself because strtod would leave end on its terminator, as if
    // all had been read. The comparisons also refuse "nan", which is not above 0, and "inf", which
    // is above 1000.
    return !text.empty() && *end == '\0' && speed > 0 && speed <= 1000;
}

}  // namespace

// Works in a fixed order: take the language out, set it, offer the words to the tools, then sort
// what is left into options and program words and start the host layer. Each step relies on the
// one before, as the later ones see only the words left over.
int main(int argc, char* argv[]) {
    // A list of its own, because take_language removes entries and the result needs a new
    // terminator.
    std::vector<char*> all(argv, argv + argc);
    const char* language = nullptr;
    std::string language_error;
    if (!take_language(all, language, language_error)) {
        usage_error("kxmodul", language_error);
        return pc::exit_status::usage;
    }
    // Gets a null pointer when no --lang was given. Comes before run_tool so that the choice is
    // already made when a tool produces its texts.
    pc::host::choose_language(language);
    // Counted before the terminator is added, so the null pointer is not taken for a word.
    argc = static_cast<int>(all.size());
    all.push_back(nullptr);
    // Taken only after the push_back, which may move the list's storage. From here on all must not
    // grow or shrink, since argv points into it until main returns.
    argv = all.data();

    // A negative status means that no tool was asked for and the start goes on. Zero or more is
    // the exit status of a finished tool, so success ends the process here too.
    if (const int status = run_tool(argc, argv); status >= 0) return status;

    // The options, anywhere among the words; "--" ends them. The program's
    // words never begin with "-".
    std::vector<char*> words = {argv[0]};
    pc::host::RunOptions run_options;
    // Holds the program name and the options as well as the words, but not --lang and its value,
    // which were removed above.
    run_options.command_words.assign(argv, argv + argc);
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // A lone "-" and an empty word count as program words. After "--" everything does, so "--
        // -h" passes "-h" on instead of printing the help.
        if (!options || word.empty() || word[0] != '-' || word == "-") {
            words.push_back(argv[i]);
        } else if (word == "--") {
            options = false;
        } else if (word == "-h" || word == "--help") {
            // Acts as soon as the loop reaches it: a wrong option before it ends with the usage
            // error first, while one after it is never looked at.
            tool_write(kUsage);
            return tool_output_status(pc::exit_status::ok);
        } else if (word == "-V" || word == "--version") {
            tool_printf("kxmodul %s\n", KX_VERSION);
            return tool_output_status(pc::exit_status::ok);
        } else if (word == "--ports") {
            tool_write(pc::host::ports_table(pc::host::scan_serial_ports()));
            return tool_output_status(pc::exit_status::ok);
        } else if (word == "-p" || word == "--port") {
            if (i + 1 >= argc) {
                usage_error("kxmodul", "option '" + word + "' needs a device");
                return pc::exit_status::usage;
            }
            // Stepping i here consumes the value, so it is not examined as a word of its own, even
            // when it begins with "-".
            run_options.port = argv[++i];
            // The device is handed over twice, in run_options and as the override; the "--port="
            // branch below must do the same to stay equivalent.
            pc::host::set_serial_device_override(run_options.port);
        } else if (word.rfind("--port=", 0) == 0) {
            run_options.port = word.substr(7);
            pc::host::set_serial_device_override(run_options.port);
        } else if (word == "--record") {
            // The next word is the file name only if it exists, is not empty, does not begin with
            // "-" and is not a kind. "--record a.session BRV" writes to a.session, while "--record
            // BRV" uses the default name and leaves BRV for the program.
            const bool named =
                i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '\0' && !is_kind_word(argv[i + 1]);
            run_options.record_path = named ? argv[++i] : pc::host::default_session_name();
            // Set only for the default name; a name the user typed leaves it false.
            run_options.record_next_free = !named;
        } else if (word.rfind("--record=", 0) == 0) {
            // No kind test in this form, so "--record=BRV" does name the file BRV. The 9 is the
            // length of "--record=".
            run_options.record_path = word.substr(9);
            if (run_options.record_path.empty()) {
                usage_error("kxmodul", "option '--record=' needs a file name");
                return pc::exit_status::usage;
            }
        } else if (word == "--start") {
            // Needed only for the call of UhrzeitLesen, which serves here as a check of the text.
            // The number is dropped and the text itself is passed on below.
            long seconds = 0;
            if (i + 1 >= argc || !UhrzeitLesen(argv[i + 1], seconds)) {
                // The missing word is tested again so that argv[i + 1] is put into the message
                // only when it exists.
                usage_error("kxmodul", i + 1 >= argc ? "option '--start' needs a time (HH:MM:SS)"
                                                     : "bad value for --start: " + std::string(argv[i + 1]));
                return pc::exit_status::usage;
            }
            pszStartZeitOption = argv[++i];
        } else if (word == "--replay-keys" || word == "--replay-speed") {
            // For replaying a session against the program (the golden
            // session tests): the recorded keys fed in their place.
            if (i + 1 >= argc) {
                usage_error("kxmodul", "option '" + word + "' needs a value");
                return pc::exit_status::usage;
            }
            const std::string value = argv[++i];
            if (word == "--replay-keys") {
                // Only the path is stored here; the speed is parsed at once, so a bad number is
                // reported before the program starts.
                run_options.replay_keys_path = value;
            } else if (!parse_speed(value, run_options.replay_speed)) {
                usage_error("kxmodul", "bad value for --replay-speed: " + value);
                return pc::exit_status::usage;
            }
#ifndef _WIN32
        } else if (word == "--screens") {
            // For the README's pictures (make screenshots): the screen as
            // each key found it, written to the file.
            if (i + 1 >= argc) {
                usage_error("kxmodul", "option '--screens' needs a file name");
                return pc::exit_status::usage;
            }
            // On Windows this branch is not compiled, and --screens ends in the message for an
            // unrecognized option.
            run_options.screens_path = argv[++i];
#endif
        } else {
            // Short options are compared as whole words, so a value written directly onto one, as
            // in "-pCOM3", arrives here too.
            usage_error("kxmodul", "unrecognized option '" + word + "'");
            return pc::exit_status::usage;
        }
    }
    // The program gets only its own words: "kxmodul -p COM3 BRV" passes on kxmodul and BRV, with
    // COM3 in run_options. Unlike all, words has no null pointer after its last entry, so the
    // count is the only limit. The result becomes the exit status of the process.
    return pc::host::run(static_cast<int>(words.size()), words.data(), KxMain, run_options);
}
