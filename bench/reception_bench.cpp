// Flight-data reception in the program, in-process: framing, storing (with
// the flush after every record) and decoding with the decoded display on,
// fed the binary records of the example flight from memory; CPU time. The
// line carries 480 bytes a second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "brv_empf.h"
#include "grafik.h"
#include "kxmodul/kxmodul.h"
#include "pc/dos.h"
#include "pc/graphics.h"
#include "pc/host/host_services.h"
#include "pc/machine.h"

#ifndef KX_SOURCE_DIR
#define KX_SOURCE_DIR "."
#endif

namespace {

std::vector<unsigned char> ExampleFlight() {
    std::ifstream in(KX_SOURCE_DIR "/examples/FLUG.DAT", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_FlightDataReception(benchmark::State& state) {
    pc::Machine machine(std::make_unique<pc::ManualClock>());
    pc::MachineScope scope(machine);
    pc::host::connect_host(machine);
    machine.set_text_sink([](std::string_view) {});
    machine.set_graphics(std::make_unique<pc::Graphics>(std::make_unique<pc::MemoryDisplay>()));
    new kxDOSGrafik;
    bBRVDaten = true;
    bDatenEmpfangAnzeige = true;
    // Every record is written and flushed, as in a real run; the bytes go
    // to /dev/null so the benchmark does not fill the disk.
    std::FILE* file = pc::dos::fopen("C:\\dev\\null", "wb");
    const std::vector<unsigned char> flight = ExampleFlight();
    if (flight.empty() || file == nullptr) {
        state.SkipWithError("example flight or /dev/null missing");
        return;
    }
    for (auto _ : state) {
        for (const unsigned char byte : flight) BRVDatenBehandlung(file, byte);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * flight.size()));
    pc::dos::fclose(file);
}
BENCHMARK(BM_FlightDataReception);

}  // namespace
