// Keyboard: key codes from BIOS words, the click on every key read, GetKey
// without a key, and the end keys Alt+X and Alt+F4.
#include <gtest/gtest.h>

#include <cstdio>

#include "funktion.h"
#include "grafik.h"
#include "pc/bios_keys.h"
#include "pc/graphics.h"
#include "support/test_support.h"

namespace {

namespace bios_key = pc::bios_key;

class TasteTest : public kxtest::MachineTest {
protected:
    TasteTest() { std::snprintf(szProgrammIniName, sizeof szProgrammIniName, "kxmodul.ini"); }
    const std::vector<pc::Speaker::Tone>& tones() { return machine().speaker().tones(); }
};

TEST_F(TasteTest, KeyCodesAndAClickForEveryKeyRead) {
    // An ordinary key gives the low byte of its BIOS word, so Backspace 0x0E08 reads as 0x08 and
    // pad * 0x372A as 0x2A. The function keys, Alt keys, pad 7 and pad Enter keep the whole word:
    // 0x4737 cut to 0x37 would be the same as the digit 7.
    const struct {
        const char* key;
        std::uint16_t bios;
        int code;
    } cases[] = {
        {"a", bios_key::letter_a, 0x61},    {"Enter", bios_key::enter, 0x0D},
        {"Esc", bios_key::escape, 0x1B},    {"Backspace", 0x0E08, 0x08},
        {"Ctrl+C", 0x2E03, 0x03},           {"ä", 0x0084, 0x84},
        {"F2", bios_key::f2, bios_key::f2}, {"Alt+P", bios_key::alt_p, bios_key::alt_p},
        {"Up", bios_key::up, bios_key::up}, {"pad 7", 0x4737, 0x4737},
        {"pad Enter", 0xE00D, 0xE00D},      {"pad *", 0x372A, 0x2A},
    };
    for (const auto& c : cases) {
        // Tones pile up over the whole loop, so each key is checked by the growth of the list and
        // not by its size.
        const std::size_t before = tones().size();
        machine().push_key(c.bios);
        EXPECT_EQ(KeyBoard(), c.code) << c.key;
        // Must stop the test on failure, since back() on an empty list is undefined.
        ASSERT_EQ(tones().size(), before + 1) << c.key;
        const auto& tone = tones().back();
        EXPECT_EQ(tone.frequency_hz, 660u) << c.key;
        EXPECT_EQ(tone.stop_us - tone.start_us, 10'000) << c.key;
    }
}

TEST_F(TasteTest, GetKeyWithoutAKeyReturnsAtOnceWithoutAClick) {
    // An unchanged machine clock is the proof that GetKey did not wait.
    const pc::Micros before = machine().now_us();
    EXPECT_EQ(GetKey(), 0);
    EXPECT_TRUE(tones().empty());
    EXPECT_EQ(machine().now_us(), before);
    machine().push_key(bios_key::f2);
    EXPECT_EQ(GetKey(), bios_key::f2);
    EXPECT_EQ(tones().size(), 1u);
}

TEST_F(TasteTest, GetkbWaitsForTheKey) {
    press_keys({bios_key::letter_a});
    EXPECT_EQ(getkb(), 0x61);
    EXPECT_EQ(tones().size(), 1u);
}

TEST_F(TasteTest, EndKeysDestroyTheWindowAndEndTheProgram) {
    for (const std::uint16_t key : {std::uint16_t{bios_key::alt_x}, std::uint16_t{bios_key::alt_f4}}) {
        write_file("kxmodul.ini", "");
        machine().set_graphics(std::make_unique<pc::Graphics>(std::make_unique<pc::MemoryDisplay>()));
        // Each pass builds its own window, because the end key of the pass before has destroyed
        // the last one; both pointers start from null again.
        kxDOSGrafik::pFirstGrafik = kxDOSGrafik::pLastGrafik = nullptr;
        // The pointer is not kept: the window is reached through pkxProgrammFenster, and the end
        // key has to clear that.
        new kxDOSGrafik;
        ASSERT_NE(pkxProgrammFenster, nullptr);
        const std::size_t before = tones().size();
        machine().push_key(key);
        // The exit is caught within this process, so the checks below can still look at the state
        // it left.
        EXPECT_EQ(kxtest::expect_process_exit([] { GetKey(); }), 0) << std::hex << key;
        EXPECT_EQ(tones().size(), before + 1) << "the click comes first";
        EXPECT_EQ(pkxProgrammFenster, nullptr);
        EXPECT_FALSE(machine().graphics().is_open());
    }
}

TEST_F(TasteTest, AltXWithoutAWindowEndsDirectly) {
    // No window is created here, yet the click and exit code 0 must be the same.
    press_keys({bios_key::alt_x});
    EXPECT_EQ(kxtest::expect_process_exit([] { getkb(); }), 0);
    EXPECT_EQ(tones().size(), 1u);
}

}  // namespace
