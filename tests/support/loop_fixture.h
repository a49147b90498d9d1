// A machine-level fixture for the reception loop: the profile, COM1 on a
// scripted link with timed writes (all at once, or streamed at the line's
// rate), and a way to run the loop until a given machine time, when Alt+X
// ends it.
#pragma once

#include <algorithm>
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

    // The instrument sends these bytes from at_us on at the line's rate
    // (4800 baud, 8N1), a few at a time as a host device passes a stream
    // on. Bytes delivered all at once are a backlog that waited at the
    // host, which the UART hands on as fast as the program reads them.
    void stream_at(pc::Micros at_us, std::string bytes) {
        at(at_us, [this, bytes = std::make_shared<const std::string>(std::move(bytes)), at_us] {
            stream_piece(bytes, 0, at_us);
        });
    }

    // Runs the reception loop until machine time end_us, then presses
    // Alt+X; returns the exit code.
    int run_until(pc::Micros end_us) {
        machine().schedule_at(end_us, [this] { machine().push_key(pc::bios_key::alt_x); });
        return expect_process_exit([] { DatenEmpfang(); });
    }

    kxtest::ScriptedLink* link_;
    std::vector<std::string> rows_;

private:
    static constexpr std::size_t stream_piece_bytes = 8;
    static constexpr pc::Micros line_character_us = 2084;  // 10 bits at 4800 baud

    void stream_piece(std::shared_ptr<const std::string> bytes, std::size_t from, pc::Micros at_us) {
        const std::size_t n = std::min(stream_piece_bytes, bytes->size() - from);
        link_->deliver(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()) + from, n));
        if (from + n == bytes->size()) return;
        const pc::Micros next_us = at_us + static_cast<pc::Micros>(n) * line_character_us;
        at(next_us, [this, bytes, from, n, next_us] { stream_piece(bytes, from + n, next_us); });
    }
};

}  // namespace kxtest
