// Fuzz target for the receive side in flight-data mode: the first byte sets
// the switches (raw echo, memory dump, upload step waiting, decoded display,
// display hidden, single-waypoint mode), the rest is the byte stream from
// the instrument. Answers may start an upload from a small waypoint file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "brv_empf.h"
#include "brv_send.h"
#include "fuzz_scratch.h"
#include "fuzz_support.h"
#include "initial.h"
#include "kxmodul.h"
#include "pc/machine.h"
#include "sio_pc.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pc::Machine& machine = kxfuzz::fuzz_machine();
    machine.set_key_input_ended(true);
    const kxfuzz::InScratch in_scratch;
    kxfuzz::write_file("kxmodul.ini", "[Wendepunkt]\nWendepunkt-Datei=WP.KXT\nHoehe=Ja\nFrequenz=Ja\n");
    kxfuzz::write_file("WP.KXT",
                       "ALPHA,ALP,A,4821.24,N,01147.16,E,447,123.45\r\nBRAVO,B,L,4822.2,S,01148.1,W,12,122.47\r\n");
    std::snprintf(szProgrammIniName, sizeof szProgrammIniName, "kxmodul.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const kxfuzz::InScratch in_scratch;
    BRVEmpfangRuecksetzen();
    WendePunktRuecksetzen();
    TransferEnde();
    // No timer runs here: the line counts as long quiet, so a sentence
    // starts at once.
    wReadTime = 18000;

    const std::uint8_t modes = data[0];
    bDarstellung = modes & 0x01;
    bBRVSpeicherEmpfang = modes & 0x02;
    bBRVWendePunktUpload = modes & 0x04;
    bDatenEmpfangAnzeige = modes & 0x08;
    bAnzeigeStatus = modes & 0x10;
    bEinzelWP = modes & 0x20;
    wStreckenPunktAnzahl = modes;

    std::FILE* capture = std::fopen("capture.dat", "wb");
    KXFUZZ_CHECK(capture != nullptr);
    for (std::size_t i = 1; i < size; ++i) {
        BRVDatenBehandlung(capture, data[i]);
        KXFUZZ_CHECK(ucEmpfangsIndex < sizeof sDaten);
    }
    std::fclose(capture);
    return 0;
}
