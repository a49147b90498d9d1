// Flight-data reception in the program, in-process: framing, storing (with
// the flush after every record, into a scratch file rewound each pass) and
// decoding with the decoded display on, fed the binary records of the
// example flight from memory; CPU time. The line carries 480 bytes a second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    // Every record is written and flushed, as in a real run, into a regular
    // file (the program opens no devices); rewound each pass so the
    // benchmark does not fill the disk.
    std::string folder = (std::filesystem::temp_directory_path() / "kxbench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string host_name = folder + "/BENCH.DAT";
    std::FILE* file = pc::dos::fopen(pc::dos::dos_path(host_name).c_str(), "wb");
    const std::vector<unsigned char> flight = ExampleFlight();
    if (flight.empty() || file == nullptr) {
        state.SkipWithError(flight.empty() ? "example flight missing" : "scratch file not opened");
    } else {
        off_t stored = 0;
        for (auto _ : state) {
            // The capture file is written through its handle, not the stream.
            ::lseek(fileno(file), 0, SEEK_SET);
            for (const unsigned char byte : flight) BRVDatenBehandlung(file, byte);
            stored = ::lseek(fileno(file), 0, SEEK_CUR);
        }
        // Every record of the flight reached the file.
        if (stored != static_cast<off_t>(flight.size())) state.SkipWithError("the records were not all stored");
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * flight.size()));
    }
    if (file != nullptr) pc::dos::fclose(file);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_FlightDataReception);

}  // namespace
