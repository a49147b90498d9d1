// Keyboard: key codes from BIOS words, the click on every key read, GetKey
// without a key, and the end keys Alt+X and Alt+F4.
#include <gtest/gtest.h>

#include <cstdio>

#include "funktion.h"
#include "grafik.h"
#include "pc/graphics.h"
#include "support/test_support.h"

namespace {

class TasteTest : public kxtest::MachineTest {
protected:
    TasteTest() { std::snprintf(szProgrammIniName, sizeof szProgrammIniName, "kxmodul.ini"); }
    const std::vector<pc::Speaker::Tone>& tones() { return machine().speaker().tones(); }
};

TEST_F(TasteTest, KeyCodesAndAClickForEveryKeyRead) {
    const struct {
        const char* key;
        std::uint16_t bios;
        int code;
    } cases[] = {
        {"a", 0x1E61, 0x61},        {"Enter", 0x1C0D, 0x0D},   {"Esc", 0x011B, 0x1B},
        {"Backspace", 0x0E08, 0x08}, {"Ctrl+C", 0x2E03, 0x03}, {"ä", 0x0084, 0x84},
        {"F2", 0x3C00, 0x3C00},     {"Alt+P", 0x1900, 0x1900}, {"Up", 0x48E0, 0x48E0},
        {"pad 7", 0x4737, 0x4737},  {"pad Enter", 0xE00D, 0xE00D}, {"pad *", 0x372A, 0x2A},
    };
    for (const auto& c : cases) {
        const std::size_t before = tones().size();
        machine().push_key(c.bios);
        EXPECT_EQ(KeyBoard(), c.code) << c.key;
        ASSERT_EQ(tones().size(), before + 1) << c.key;
        const auto& tone = tones().back();
        EXPECT_EQ(tone.frequency_hz, 660u) << c.key;
        EXPECT_EQ(tone.stop_us - tone.start_us, 10'000) << c.key;
    }
}

TEST_F(TasteTest, GetKeyWithoutAKeyReturnsAtOnceWithoutAClick) {
    const pc::Micros before = machine().now_us();
    EXPECT_EQ(GetKey(), 0);
    EXPECT_TRUE(tones().empty());
    EXPECT_EQ(machine().now_us(), before);
    machine().push_key(0x3C00);
    EXPECT_EQ(GetKey(), 0x3C00);
    EXPECT_EQ(tones().size(), 1u);
}

TEST_F(TasteTest, GetkbWaitsForTheKey) {
    press_keys({0x1E61});
    EXPECT_EQ(getkb(), 0x61);
    EXPECT_EQ(tones().size(), 1u);
}

TEST_F(TasteTest, EndKeysDestroyTheWindowAndEndTheProgram) {
    for (const std::uint16_t key : {std::uint16_t{0x2D00}, std::uint16_t{0x6B00}}) {
        write_file("kxmodul.ini", "");
        machine().set_graphics(std::make_unique<pc::Graphics>(std::make_unique<pc::MemoryDisplay>()));
        kxDOSGrafik::pFirstGrafik = kxDOSGrafik::pLastGrafik = nullptr;
        new kxDOSGrafik;
        ASSERT_NE(pkxProgrammFenster, nullptr);
        const std::size_t before = tones().size();
        machine().push_key(key);
        EXPECT_EQ(kxtest::expect_process_exit([] { GetKey(); }), 0) << std::hex << key;
        EXPECT_EQ(tones().size(), before + 1) << "the click comes first";
        EXPECT_EQ(pkxProgrammFenster, nullptr);
        EXPECT_FALSE(machine().graphics().is_open());
    }
}

TEST_F(TasteTest, AltXWithoutAWindowEndsDirectly) {
    press_keys({0x2D00});
    EXPECT_EQ(kxtest::expect_process_exit([] { getkb(); }), 0);
    EXPECT_EQ(tones().size(), 1u);
}

}  // namespace
