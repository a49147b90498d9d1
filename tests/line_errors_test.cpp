// Line errors of the instrument's line reach the program's serial handler:
// with the test display on it prints the line status, the registers and
// drops the damaged byte; without it the byte is stored as it came.
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "initial.h"
#include "kxmodul.h"
#include "pc/hardware.h"
#include "sio_pc.h"
#include "support/scripted_link.h"
#include "support/test_support.h"

namespace {

class LineErrorTest : public kxtest::MachineTest {
protected:
    LineErrorTest() {
        ::setenv("LC_ALL", "C", 1);
        std::setlocale(LC_ALL, "C");
        Initialisierung("C:\\KX\\KXMODUL.EXE");
        write_file("KXMODUL.ini", "[Schnittstellen]\nCOM-Port=COM1\n");
        auto link = std::make_unique<kxtest::ScriptedLink>();
        link_ = link.get();
        machine().hardware().uart(1).attach_link(std::move(link));
    }
    // Runs until the UART has handed on every byte from the link.
    void run_until_received() {
        while (machine().hardware().uart(1).waiting_bytes() > 0) machine().halt();
        machine().service();
    }
    std::vector<std::uint8_t> stored() {
        std::vector<std::uint8_t> bytes;
        for (int c; (c = SIORead()) != -1;) bytes.push_back(static_cast<std::uint8_t>(c));
        return bytes;
    }

    kxtest::ScriptedLink* link_ = nullptr;
};

struct LineErrorCase {
    const char* what;
    pc::LineError error;
    std::uint8_t byte;
    bool test_display;
    const char* screen;
    std::vector<std::uint8_t> stored;
};

TEST_F(LineErrorTest, ADamagedByteIsShownByTheTestDisplayOrStoredAsItCame) {
    // clang-format off
    const LineErrorCase cases[] = {
        {"parity error shown", pc::LineError::parity, 0x41, true,
         "Error!! (LSR = 0x65, MSR = 0xB0, SBUF = 0x41)!  \n"
         "0x41, 0x07, 0x01, 0x07, 0x08, 0x60, 0xB0, 0x00, \n",
         {'$', 'G'}},
        {"break shown", pc::LineError::break_condition, 0x00, true,
         "Error!! (LSR = 0x71, MSR = 0xB0, SBUF = 0x00)!  \n"
         "0x00, 0x07, 0x01, 0x07, 0x08, 0x60, 0xB0, 0x00, \n",
         {'$', 'G'}},
        {"parity error without the display", pc::LineError::parity, 0x41, false, "", {'$', 0x41, 'G'}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bTestAnzeige = c.test_display;
        SIOInitialisierung();
        clear_screen();
        link_->deliver({'$'});
        link_->deliver_error(c.error, c.byte);
        link_->deliver({'G'});
        run_until_received();
        EXPECT_EQ(screen(), c.screen);
        EXPECT_EQ(stored(), c.stored);
        SIOInterruptRuecksetzen();
    }
}

}  // namespace
