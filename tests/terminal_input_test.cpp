// Standard input as the keyboard: the Esc gap timed on the machine clock
// from the bytes' arrival, and the end of input.
#include "pc/bios_keys.h"
#include "pc/host/terminal_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

namespace {

namespace bios_key = pc::bios_key;

class TerminalInputTest : public kxtest::MachineTest {
protected:
    TerminalInputTest() {
        if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
        input_ = std::make_unique<pc::host::TerminalInput>(machine(), fds_[0]);
    }
    ~TerminalInputTest() override {
        input_.reset();
        ::close(fds_[0]);
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        machine().service();
    }
    void end_input() {
        ::close(fds_[1]);
        fds_[1] = -1;
        machine().service();
    }
    // Steps the clock to t_us, running what falls due.
    void step_to(pc::Micros t_us) {
        clock().set_us(t_us);
        machine().service();
    }

    int fds_[2] = {-1, -1};
    std::unique_ptr<pc::host::TerminalInput> input_;
};

TEST_F(TerminalInputTest, LoneEscAfterTheGapFromItsArrival) {
    step_to(1'000'000);
    type("\x1b");
    EXPECT_EQ(machine().bios_key_check(), 0);
    step_to(1'000'000 + 24'000);
    EXPECT_EQ(machine().bios_key_check(), 0);
    step_to(1'000'000 + 25'000);
    EXPECT_EQ(machine().bios_key_read(), bios_key::escape);
    // A letter after the gap is the letter itself.
    type("x");
    EXPECT_EQ(machine().bios_key_read(), bios_key::letter_x);
}

TEST_F(TerminalInputTest, LetterWithinTheGapIsAlt) {
    step_to(1'000'000);
    type("\x1b");
    step_to(1'000'000 + 20'000);
    type("x");
    EXPECT_EQ(machine().bios_key_read(), bios_key::alt_x);
    // The cancelled deadline delivers nothing later.
    step_to(1'000'000 + 100'000);
    EXPECT_EQ(machine().bios_key_check(), 0);
}

TEST_F(TerminalInputTest, EndOfInputSettlesAndStopsWaits) {
    type("a\x1b");
    end_input();
    EXPECT_EQ(machine().bios_key_read(), bios_key::letter_a);
    EXPECT_EQ(machine().bios_key_read(), bios_key::escape);
    EXPECT_TRUE(machine().key_input_ended());
    // No key will come: the wait returns 0 instead of hanging.
    EXPECT_EQ(machine().bios_key_read(), 0);
}

}  // namespace
