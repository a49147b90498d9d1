// A machine with the serial port set up on COM1 over a scripted link, and a
// small pump that does what the reception loop does with received bytes and
// transmit-done events, for the tests of the instrument link.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "brv_empf.h"
#include "brv_send.h"
#include "grafik.h"
#include "initial.h"
#include "kxmodul.h"
#include "pc/graphics.h"
#include "pc/hardware.h"
#include "sio_pc.h"
#include "support/scripted_link.h"
#include "support/test_support.h"

namespace kxtest {

// A sentence framed as the program frames it: checksum, CR, LF.
inline std::string framed_sentence(const std::string& text) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < text.size(); ++i) sum ^= static_cast<unsigned char>(text[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return text + tail;
}

class BrvTest : public MachineTest {
protected:
    explicit BrvTest(const std::string& profile = "") {
        write_file("KXMODUL.ini", "[Schnittstellen]\nCOM-Port=COM1\n" + profile);
        Initialisierung("C:\\KX\\KXMODUL.EXE");
        auto link = std::make_unique<kxtest::ScriptedLink>();
        link_ = link.get();
        machine().hardware().uart(1).attach_link(std::move(link));
        SIOInitialisierung();
        clear_screen();
    }

    kxtest::ScriptedLink& link() { return *link_; }
    std::string written() const { return std::string(link_->written().begin(), link_->written().end()); }

    // Opens the program window on a fresh in-memory display.
    void window() {
        machine().set_graphics(
            std::make_unique<pc::Graphics>(std::make_unique<pc::MemoryDisplay>(pc::ScreenMode{640, 480, 16})));
        new kxDOSGrafik;
    }
    const pc::CellGrid& grid() { return *machine().graphics().grid(); }

    // Runs the machine for ms milliseconds, handing received bytes to the
    // incoming data handling and transmit-done events to the sender, as the
    // reception loop does.
    void run_ms(unsigned ms, std::FILE* file = nullptr) {
        const auto end = machine().now_us() + static_cast<pc::Micros>(ms) * 1000;
        while (machine().now_us() < end) {
            if (bReadInterrupt) {
                BRVDatenBehandlung(file, SIORead());
            } else if (bTransmitInterrupt) {
                fktTransmitInterrupt();
            } else {
                machine().halt();
            }
        }
    }

    // The instrument sends these bytes.
    void deliver(const std::string& bytes) { link_->deliver(std::vector<std::uint8_t>(bytes.begin(), bytes.end())); }

    // Feeds bytes straight into the incoming data handling.
    static void feed(const std::string& bytes, std::FILE* file = nullptr) {
        for (const char c : bytes) BRVDatenBehandlung(file, static_cast<unsigned char>(c));
    }

    static std::string framed(const std::string& text) { return framed_sentence(text); }

private:
    kxtest::ScriptedLink* link_ = nullptr;
};

}  // namespace kxtest
