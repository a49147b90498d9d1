// A machine-level fixture for the reception loop: the profile, COM1 on a
// scripted link with timed writes, and a way to run the loop until a
// given machine time, when Alt+X ends it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "funktion.h"
#include "kxmodul/kxmodul.h"
#include "grafik.h"
#include "pc/bios_keys.h"
#include "pc/graphics.h"
#include "pc/hardware.h"
#include "pc/uart8250.h"
#include "support/scripted_link.h"
#include "support/test_support.h"

namespace kxtest {

class LoopTest : public MachineTest {
protected:
    LoopTest() {
        write_file("KXMODUL.ini", "[TestVariable]\nTimeOutZeit=18\n[Schnittstellen]\nCOM-Port=COM1\n");
        auto link = std::make_unique<kxtest::ScriptedLink>();
        link_ = link.get();
        link_->set_clock(&clock());
        machine().hardware().uart(1).attach_link(std::move(link));
        Initialisierung("C:\\KX\\KXMODUL.EXE");
        wTimeOutZeit = 18;
        EmpfangFileNameSetzen();
        clear_screen();
    }

    kxtest::ScriptedLink& link() { return *link_; }

    // The instrument sends these bytes at machine time at_us.
    void send_at(pc::Micros at_us, std::string bytes) {
        machine().schedule_at(at_us, [this, bytes = std::move(bytes)] {
            link_->deliver(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        });
    }
    void at(pc::Micros at_us, std::function<void()> action) { machine().schedule_at(at_us, std::move(action)); }

    // Runs the reception loop until machine time end_us, then presses
    // Alt+X; returns the exit code.
    int run_until(pc::Micros end_us) {
        machine().schedule_at(end_us, [this] { machine().push_key(pc::bios_key::alt_x); });
        return expect_process_exit([] { DatenEmpfang(); });
    }

    kxtest::ScriptedLink* link_;
    std::vector<std::string> rows_;
};

}  // namespace kxtest
