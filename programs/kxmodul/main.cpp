// The process entry: --help and --version, the command-line tools, then
// the host layer runs the program on the real machine.
#include <cstdio>
#include <cstring>

#include "cli_tools.h"
#include "kxmodul.h"
#include "pc/host/run.h"
#include "pc/machine.h"

namespace {

constexpr const char* kUsage =
    "Usage: kxmodul [KIND [MODE [OPTION]]] [TestAnzeige]\n"
    "       kxbrv [...]            fixed flight-data mode\n"
    "       kxmodul --igc FILE.DAT... [-o OUT.IGC | -d DIR] [--date DDMMYY]\n"
    "       kxmodul --decode FILE.DAT [--csv]\n"
    "       kxmodul --plot FILE.DAT [-o FLIGHT.svg]\n"
    "       kxmodul --help | --version\n"
    "\n"
    "Companion program for gliding flight instruments on a serial line\n"
    "(4800 baud, 8 data bits, no parity). Ends with Alt+X or Alt+F4.\n"
    "\n"
    "KIND    BRV or RT350 (kind 1), Tarvex or RT370 (kind 2), Meridan (kind 3)\n"
    "MODE    BRVDaten   flight-data mode (kind 1)\n"
    "        P40Simul   print capture (any kind)\n"
    "        NUMBER     the instrument's serial number (Meridan)\n"
    "OPTION  TextSpeicher  keep the capture file of flight data (kind 1)\n"
    "        IDE           start in the directory of KXMODUL_IDE_DIR\n"
    "TestAnzeige as the last word shows diagnostics.\n"
    "\n"
    "--igc     converts stored flight-data files into IGC files, named\n"
    "          YYYY-MM-DD-XXX-SSS-NN.IGC (NN the first free flight number of\n"
    "          the day) in the current folder or DIR, or OUT.IGC; an existing\n"
    "          file is never overwritten. The date comes from --date, else the\n"
    "          capture-file name, else the file's modification date.\n"
    "--decode  prints one decoded line per record (as Alt+S shows it), or\n"
    "          with --csv a header and one row per record.\n"
    "--plot    draws the flight as one SVG picture (FILE.svg, or FLIGHT.svg):\n"
    "          the track from above with a scale bar, and the barogram.\n"
    "Words are compared without regard to letter case.\n"
    "\n"
    "Settings are read from the profile <program name>.ini in the current\n"
    "directory (kxmodul.ini, or kxbrv.ini when started as kxbrv).\n"
    "\n"
    "Environment:\n"
    "  KXMODUL_COM1..KXMODUL_COM4  device of COM1..COM4 (default /dev/ttyS0..3)\n"
    "  TEMP                        directory of the capture file (DOS form)\n"
    "  KXMODUL_IDE_DIR             development directory for the word IDE\n"
    "\n"
    "Exit status: 0 after an ordinary end (Alt+X, Alt+F4, an end signal),\n"
    "1 after a fatal error, 2 for a wrong command line, 3 when the serial\n"
    "device could not be opened or was lost.\n";

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kxmodul %s\n", KX_VERSION);
        return 0;
    }
    if (const int status = run_tool(argc, argv); status >= 0) return status;
    // The program's words never begin with "-": such a word is an option
    // this program does not have.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "kxmodul: unrecognized option '%s'\n", argv[i]);
            std::fputs("Try 'kxmodul --help' for more information.\n", stderr);
            return pc::exit_status::usage;
        }
    }
    return pc::host::run(argc, argv, KxMain);
}
