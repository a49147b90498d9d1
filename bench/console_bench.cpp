// The cost of showing received bytes: the plain echo of one byte and a
// formatted console line, on the in-memory display. At 4800 baud a byte
// arrives every 2.1 ms; a pass of the loop must stay far below that.
#include <benchmark/benchmark.h>

#include <memory>

#include "funktion.h"
#include "grafik.h"
#include "kxmodul/kxmodul.h"
#include "pc/graphics.h"
#include "pc/host/host_services.h"
#include "pc/machine.h"

namespace {

struct Console {
    // The window shows the current directory at start: DOS names on the
    // host's files, as in the program.
    Console() : machine(std::make_unique<pc::ManualClock>()), scope(machine) {
        pc::host::connect_host(machine);
        machine.set_text_sink([](std::string_view) {});
        machine.set_graphics(std::make_unique<pc::Graphics>(std::make_unique<pc::MemoryDisplay>()));
        window = new kxDOSGrafik;
    }
    pc::Machine machine;
    pc::MachineScope scope;
    kxDOSGrafik* window;
};

void BM_PlainEchoByte(benchmark::State& state) {
    Console console;
    BYTE byte = 0;
    for (auto _ : state) putscr(byte++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainEchoByte);

void BM_ConsoleLine(benchmark::State& state) {
    Console console;
    for (auto _ : state) gprintf("%5d: $KXWPU,%s,%d\n", 3, "WENDE1", 1234);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleLine);

}  // namespace

BENCHMARK_MAIN();
