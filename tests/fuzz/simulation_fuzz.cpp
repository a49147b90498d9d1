// Fuzz target for the flight simulation: arbitrary bytes as the simulation
// file, stepped through line by line as the reception loop does, once as
// it is and once with every line made a route sentence, so the rebuilding
// with long waypoint names sees every kind of field. Every prepared
// sentence stays within the output buffer, and a rebuilt one carries a
// correct checksum.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "brv_send.h"
#include "fuzz_scratch.h"
#include "fuzz_support.h"
#include "initial.h"
#include "kxmodul.h"
#include "pc/machine.h"

namespace {

// A rebuilt sentence ends in "*", its checksum, CR and LF.
void check_rebuilt(unsigned count) {
    KXFUZZ_CHECK(count >= 5 && count <= 255);
    const auto* text = reinterpret_cast<const char*>(aucOutput);
    KXFUZZ_CHECK(text[count - 5] == '*' && text[count - 2] == '\r' && text[count - 1] == '\n');
    unsigned sum = 0;
    for (unsigned i = 1; i < count - 5; ++i) sum ^= aucOutput[i];
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum);
    KXFUZZ_CHECK(std::memcmp(text + count - 4, digits, 2) == 0);
}

void replay(const std::string& flight, unsigned start) {
    kxfuzz::write_file("FLUG.NMA", flight);
    kxfuzz::write_file(
        "KXMODUL.ini",
        "[Verzeichnisse]\nFlugSimulator-Datei=FLUG.NMA\n[Daten-Ausgabe]\n"
        "SimulatorPunkt1=" +
            std::string(29, 'A') + "\nSimulatorPunkt2=" + std::string(29, 'B') +
            "\nSimulatorPunkt3=C\nSimulator-Ausgabe=RMC,RMB,WPL,R00,GGA\nStart-Punkt=" + std::to_string(start) + "\n");
    if (bSimulation) SimulatorAktivierung(1);
    SimulatorAktivierung(1);
    // Each step reads at least one byte: the file is done within its size.
    for (std::size_t step = 0; bSimulation && step <= flight.size(); ++step) {
        SimulatorSatz();
        if (aucOutput[0] == 0) continue;
        const unsigned count = cbOutputZaehler;
        KXFUZZ_CHECK(count >= 1 && count <= 255);
        const char* type = reinterpret_cast<const char*>(aucOutput) + 3;
        if (std::strncmp(type, "RMB", 3) == 0 || std::strncmp(type, "WPL", 3) == 0 ||
            std::strncmp(type, "R00", 3) == 0) {
            check_rebuilt(count);
        } else {
            KXFUZZ_CHECK(aucOutput[count - 1] == '\n');
        }
    }
    if (bSimulation) SimulatorAktivierung(1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kxfuzz::fuzz_machine();
    Initialisierung("C:\\KX\\KXMODUL.EXE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kxfuzz::InScratch in_scratch;
    const std::string flight(reinterpret_cast<const char*>(data), size);
    const unsigned start = size > 0 ? data[0] % 4 : 0;
    replay(flight, start);

    std::string routes = "$GPR00,";
    for (const char c : flight) {
        routes += c;
        if (c == '\n') routes += "$GPR00,";
    }
    replay(routes, 0);
    KXFUZZ_CHECK(pc::machine().open_files().empty());
    return 0;
}
