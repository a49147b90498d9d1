// The hot keys: every key of the tables in flight-data mode and outside
// it, what it changes, sends and prints, and that it returns its own code;
// hot keys while a prompt waits.
#include <functional>
#include <string>

#include "DOSUtil.h"
#include "kxtaste.h"
#include "p40druck.h"
#include "support/brv_fixture.h"
#include "pc/bios_keys.h"

namespace {

namespace bios_key = pc::bios_key;

// Fixture for the hot-key tests. Each test sets the program's global flags, calls ProgrammTaste
// directly and then looks at the flags, the bytes written to the link, the screen text or the
// modem control register.
class KeyTest : public kxtest::BrvTest {
protected:
    KeyTest() : BrvTest("[Strecke]\nStreckenPunkt1=START\n") {}
    BYTE mcr() { return machine().hardware().uart(1).mcr(); }
};

// One row of the key table. flight_data is true for a key that acts only in flight-data mode,
// false for one that acts in both modes.
struct KeyCase {
    const char* name;
    int key;
    bool flight_data;
    std::function<void()> before;
    // Must be false until the key acts, since the same check also proves that a key did nothing;
    // before sets up that starting state where the defaults do not give it.
    std::function<bool()> changed;  // the effect the key must have
};

TEST_F(KeyTest, FlagKeysInAndOutsideFlightDataMode) {
    const KeyCase cases[] = {
        {"I", 'I', true, [] { bEinzelWP = true; }, [] { return bInfo && !bEinzelWP; }},
        {"i", 'i', true, [] { bEinzelWP = true; }, [] { return bInfo && !bEinzelWP; }},
        {"R", 'R', true, [] { bEinzelWP = true; }, [] { return bReplace && !bEinzelWP; }},
        {"r", 'r', true, [] {}, [] { return bReplace; }},
        {"U", 'U', true, [] { bEinzelWP = true; }, [] { return bUpdate && !bEinzelWP; }},
        {"u", 'u', true, [] {}, [] { return bUpdate; }},
        {"q in a simulation", 'q', true, [] { bSimulation = true; }, [] { return bSimulationsEnde0; }},
        {"Q in a simulation", 'Q', true, [] { bSimulation = true; }, [] { return bSimulationsEnde0; }},
        {"+ in a stored-data replay", '+', false,
         [] {
             // Both flags mark a stored-data replay. The key moves the position on by 48 bytes,
             // the length of one record, so 96 becomes 144.
             bSimulation = bBRVDatenFile = true;
             dwDateiZeigerPosition = 96;
         },
         [] { return dwDateiZeigerPosition == 144; }},
        {"Enter", 13, false, [] {}, [] { return bAnzeigeStatus; }},
        {"Alt+T", bios_key::alt_t, false, [] { bTransmitInterrupt = false; }, [] { return bTransmitInterrupt; }},
        {"Alt+D", bios_key::alt_d, false, [] {}, [] { return bDatenEmpfangAnzeige; }},
        {"F2", bios_key::f2, false, [] { bP40An = false; }, [] { return bP40An; }},
        {"F4", bios_key::f4, false, [] {}, [] { return bUnterbrechung && bBRVWendePunktUpload; }},
        {"Alt+F8", bios_key::alt_f8, false, [] {}, [] { return bEinzelWP && bReplace; }},
    };
    for (const auto& c : cases) {
        for (const bool mode : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (mode ? " in flight-data mode" : " outside it"));
            // Each run happens in a child process, so flags set by one key cannot leak into the
            // next case. The child reports its verdict as exit status: for 'I' outside the mode
            // acts is false, so changed() must be false too.
            ASSERT_EXIT(
                {
                    bBRVDaten = mode;
                    c.before();
                    const bool returned = ProgrammTaste(c.key) == c.key;
                    const bool acts = mode || !c.flight_data;
                    std::exit(returned && c.changed() == acts ? 0 : 1);
                },
                ::testing::ExitedWithCode(0), "");
        }
    }
}

TEST_F(KeyTest, LetterKeysOfFlightDataModeStartTheirFunctions) {
    bBRVDaten = true;
    std::snprintf(reinterpret_cast<char*>(aucOutput), sizeof aucOutput, "$abc*60\r\n");
    EXPECT_EQ(ProgrammTaste('w'), 'w');
    run_ms(100);
    EXPECT_EQ(written(), "$abc*60\r\n") << "W sends the buffer again";

    // Without this the bytes sent by W would still stand first and the prefix check for M would
    // fail.
    link().clear_written();
    EXPECT_EQ(ProgrammTaste('m'), 'm');
    run_ms(500);
    EXPECT_TRUE(written().starts_with("$KXSDL,")) << written();
}

TEST_F(KeyTest, LetterKeysDoNothingOutsideFlightDataMode) {
    // A filled buffer makes a wrongly acting W visible; with an empty one it might send nothing
    // and the test would prove little.
    std::snprintf(reinterpret_cast<char*>(aucOutput), sizeof aucOutput, "$abc*60\r\n");
    for (const int key : {'i', 'm', 'q', 'r', 's', 'u', 'w', 'I', 'M', 'Q', 'R', 'S', 'U', 'W'}) {
        EXPECT_EQ(ProgrammTaste(key), key);
    }
    run_ms(500);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(screen(), "");
    EXPECT_FALSE(bInfo || bReplace || bUpdate || bSimulationsEnde0 || bSimulation);
}

TEST_F(KeyTest, KeysInNeitherTableDoNothing) {
    bBRVDaten = true;
    // The explicit int list gives character literals and key codes one element type, which a bare
    // braced list of mixed types could not deduce.
    for (const int key : std::initializer_list<int>{'x', 'a', '1', '+', bios_key::f1, bios_key::f10, bios_key::up,
                                                    bios_key::alt_z, bios_key::tab}) {
        EXPECT_EQ(ProgrammTaste(key), key) << key;
    }
    run_ms(200);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(screen(), "");
    EXPECT_EQ(dwDateiZeigerPosition, 0u) << "+ outside a stored-data replay";
    // 0x08 is OUT2 alone, the bit that lets the UART's interrupts through on a PC; DTR and RTS are
    // low.
    EXPECT_EQ(mcr(), 0x08);
}

TEST_F(KeyTest, EscAbortsOnlyARunningUpload) {
    EXPECT_EQ(ProgrammTaste(27), 27);
    EXPECT_EQ(screen(), "") << "no upload: nothing printed";
    bBRVWendePunktUpload = true;
    // Values other than zero, so that the reset done by Esc shows in the checks below.
    wWendepunktNummer = 5;
    aucOutput[0] = '$';
    ProgrammTaste(27);
    EXPECT_EQ(screen(), "\nTransfer-Abbruch!\n");
    EXPECT_FALSE(bBRVWendePunktUpload);
    EXPECT_EQ(wWendepunktNummer, 0);
    EXPECT_EQ(aucOutput[0], 0);
}

TEST_F(KeyTest, AltATwice) {
    // The key toggles: the first press switches the display on, the second off, and each prints
    // its own line.
    ProgrammTaste(bios_key::alt_a);
    ProgrammTaste(bios_key::alt_a);
    EXPECT_EQ(screen(), "Darstellung aktiv\nDarstellung deaktiviert\n");
    EXPECT_FALSE(bDarstellung);
}

TEST_F(KeyTest, ModemControlKeys) {
    ASSERT_EQ(mcr(), 0x08);
    EXPECT_EQ(ProgrammTaste(bios_key::alt_r), bios_key::alt_r);
    EXPECT_EQ(mcr(), 0x0A) << "Alt+R raises RTS";
    ProgrammTaste(bios_key::alt_r);
    EXPECT_EQ(mcr(), 0x08) << "Alt+R twice leaves the register as it was";
    // 0x0B is OUT2 with DTR and RTS both raised; Alt+L then drops the two and keeps OUT2, giving
    // 0x08 again.
    EXPECT_EQ(ProgrammTaste(bios_key::alt_h), bios_key::alt_h);
    EXPECT_EQ(mcr(), 0x0B);
    EXPECT_EQ(ProgrammTaste(bios_key::alt_l), bios_key::alt_l);
    EXPECT_EQ(mcr(), 0x08);
}

TEST_F(KeyTest, AltIShowsTheStatusAndRunsTheHandlerOnce) {
    // Recording has to start before the key, or the port accesses it causes would not be in the
    // list.
    machine().hardware().bus().set_recording(true);
    EXPECT_EQ(ProgrammTaste(bios_key::alt_i), bios_key::alt_i);
    EXPECT_EQ(screen(), "Status: IER=0x07, MCR=0x08\n");
    // COM1's handler is on vector 0x0C; 0x0B holds the default handler,
    // which only acknowledges at the interrupt controller.
    const auto& accesses = machine().hardware().bus().recorded();
    // back() on an empty list is undefined, so the test must stop here if nothing was recorded.
    ASSERT_FALSE(accesses.empty());
    EXPECT_EQ(accesses.back(), pc::port_out(0x20, 0x20));
}

TEST_F(KeyTest, HotKeysWorkWhileAPromptWaits) {
    // The key that answers the prompt is a hot key too.
    press_keys({bios_key::alt_a});  // Alt+A
    // The hot key runs its function and is still returned as the answer to the prompt.
    EXPECT_EQ(Stop("Weiter?"), bios_key::alt_a);
    EXPECT_TRUE(screen().ends_with("Weiter?Darstellung aktiv\n")) << screen();
    press_keys({bios_key::alt_x});
    // Alt+X ends the process with status 0 from inside the wait, so this prompt needs a
    // process-exit check instead of a return value.
    EXPECT_EQ(kxtest::expect_process_exit([] { Stop("Ende?"); }), 0);
}

}  // namespace
