// Fuzz target for the waypoint file in both layouts and for the task keys
// of the profile: the first byte chooses the layout and the switches, the
// next two the name lengths, then comes the waypoint file; after a NUL
// byte, the task points of the profile, one a line. The whole file is
// uploaded record by record and the task is sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "brv_empf.h"
#include "brv_send.h"
#include "fuzz_scratch.h"
#include "fuzz_support.h"
#include "initial.h"
#include "kxmodul.h"
#include "pc/machine.h"
#include "sio_pc.h"

namespace {

// A sentence handed to the sender: framed, it fits the output buffer, and
// the text part fits the waypoint sentence buffer.
void check_output() {
    const std::size_t length = strnlen(reinterpret_cast<const char*>(aucOutput), sizeof aucOutput);
    KXFUZZ_CHECK(length < sizeof aucOutput);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pc::Machine& machine = kxfuzz::fuzz_machine();
    machine.set_key_input_ended(true);
    std::snprintf(szProgrammIniName, sizeof szProgrammIniName, "kxmodul.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const kxfuzz::InScratch in_scratch;
    BRVEmpfangRuecksetzen();
    WendePunktRuecksetzen();
    TransferEnde();
    wReadTime = 18000;

    const bool comma = data[0] & 1;
    const char* name = comma ? "WP.KXT" : "WP.TXT";
    const std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::size_t split = input.find('\0');
    kxfuzz::write_file(name, input.substr(0, split));

    std::string profile = "[Wendepunkt]\nWendepunkt-Datei=" + std::string(name) +
                          "\nMaxLaengeName1=" + std::to_string(data[1] * (data[0] & 2 ? 4 : 1)) +
                          "\nMaxLaengeName2=" + std::to_string(data[2]) + (data[0] & 4 ? "\nHoehe=Ja" : "") +
                          (data[0] & 8 ? "\nFrequenz=Ja" : "") + "\n[Strecke]\n";
    if (split != std::string::npos) {
        std::size_t begin = split + 1;
        for (int n = 1; n <= 14 && begin <= input.size(); ++n) {
            const std::size_t end = std::min(input.find('\n', begin), input.size());
            std::string value = input.substr(begin, end - begin);
            value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
            profile += "StreckenPunkt" + std::to_string(n) + "=" + value + "\n";
            begin = end + 1;
        }
    }
    kxfuzz::write_file("kxmodul.ini", profile);

    // The whole file, one record a step, as F8 would send it.
    bEinzelWP = true;
    RT350WPU();
    check_output();
    for (int step = 0; step < 600 && bBRVWendePunktUpload; ++step) {
        NeuerWendePunkt();
        check_output();
    }

    // The task: the parts go out one after another.
    RT350Strecke();
    for (int part = 0; part < 4; ++part) {
        check_output();
        RT350WPR();
    }
    KXFUZZ_CHECK(wStreckenPunkt <= 3 && wStreckenPunktAnzahl <= 12);
    KXFUZZ_CHECK(pc::machine().open_files().empty());
    return 0;
}
