// A small Windows program around the real COM port link, for
// test_com_port.py, which runs it under Wine with a pseudo-terminal as the
// port and plays the other end of the line:
//   com_probe echo PORT COUNT  COM1 is PORT at 4800 8N1 with DTR and RTS high
//                              ("settings 1"); every byte received is sent
//                              back; after COUNT bytes DTR and RTS go low and
//                              the line becomes 9600 8N2 ("settings 2"); then
//                              it waits for the device to go ("lost")
//   com_probe open PORT        only opens it ("opened" or "refused")
//   com_probe ports            the --ports table
// The link's reports come as lines "report: ...". The receiver takes few
// bytes at a time, so a burst must wait in the driver.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/host/host_services.h"
#include "pc/host/serial_link.h"
#include "pc/host/serial_ports.h"
#include "pc/machine.h"

namespace {

constexpr std::size_t receiver_capacity = 16;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class EchoReceiver final : public pc::SerialReceiver {
public:
    void receive(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > receive_room()) ++beyond_room;
        queue.insert(queue.end(), bytes.begin(), bytes.end());
    }
    void receive_error(pc::LineError, std::uint8_t byte) override {
        if (receive_room() == 0) ++beyond_room;
        ++errors;
        queue.push_back(byte);
    }
    std::size_t receive_room() const override {
        return queue.size() >= receiver_capacity ? 0 : receiver_capacity - queue.size();
    }
    void output_ready() override { ++output_readies; }
    void link_lost() override { lost = true; }

    std::deque<std::uint8_t> queue;
    int errors = 0;
    int beyond_room = 0;  // deliveries of more than receive_room() said
    int output_readies = 0;
    bool lost = false;
};

int echo(pc::Machine& machine, long count) {
    auto link = pc::host::open_serial_link(machine, 1);
    if (!link) return 1;
    EchoReceiver receiver;
    link->connect(&receiver);
    link->set_modem_lines(true, true);
    link->set_line({.baud = 4800, .data_bits = 8, .stop_bits = 1, .parity = pc::Parity::none});
    say("settings 1");
    long echoed = 0;
    bool second = false;
    while (!receiver.lost) {
        while (!receiver.queue.empty() && !link->output_full()) {
            link->write_byte(receiver.queue.front());
            receiver.queue.pop_front();
            ++echoed;
        }
        if (!second && echoed >= count) {
            second = true;
            // DTR and RTS low go into the DCB as well: the settings must
            // still take.
            link->set_modem_lines(false, false);
            link->set_line({.baud = 9600, .data_bits = 8, .stop_bits = 2, .parity = pc::Parity::none});
            say("settings 2 after " + std::to_string(echoed) + " bytes, " + std::to_string(receiver.errors) +
                " damaged, " + std::to_string(receiver.beyond_room) + " beyond room, held " +
                std::to_string(receiver.output_readies) + " times");
        }
        machine.halt();
    }
    say("lost");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string_view mode = argv[1];
    if (mode == "ports") {
        std::fputs(pc::host::ports_table(pc::host::scan_serial_ports()).c_str(), stdout);
        return 0;
    }
    if (argc < 3) return 2;
    pc::Machine machine(std::make_unique<pc::RealClock>());
    pc::MachineScope scope(machine);
    pc::host::connect_host(machine);
    machine.set_report_sink([](std::string_view line) { say("report: " + std::string(line)); });
    pc::host::set_serial_device_override(argv[2]);
    if (mode == "open") {
        say(pc::host::open_serial_link(machine, 1) ? "opened" : "refused");
        return 0;
    }
    if (mode == "echo" && argc >= 4) return echo(machine, std::atol(argv[3]));
    return 2;
}
