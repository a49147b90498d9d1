// Sentence output: framing with checksum and CR LF, one byte per
// transmit-done event at the line's pace, the echo rules and colours, the
// end of a transfer, resending, and the wait for a quiet line.
#include <cstring>
#include <string>

#include "brv_send.h"
#include "grafik.h"
#include "pc/bios_keys.h"
#include "pc/graphics.h"
#include "sio_pc.h"
#include "support/loop_fixture.h"

namespace {

namespace bios_key = pc::bios_key;

constexpr pc::Micros ms = 1000;

class SendTest : public kxtest::LoopTest {
protected:
    SendTest() { InitDrucker(); }
    // What the loop does for sending: the next byte on each transmit-done
    // event, until the sentence is out.
    void send_all() {
        // Both conditions are needed. Once the last byte has been handed over the counter is 0,
        // yet its transmit-done event may still be pending, and leaving it unserved would disturb
        // the next sentence of the same test.
        while (cbOutputZaehler > 0 || bTransmitInterrupt) {
            if (bTransmitInterrupt) {
                fktTransmitInterrupt();
            } else {
                machine().halt();
            }
        }
        // A character takes about 2.3 ms on the line, so 5 ms cover the last two before the caller
        // looks at the wire.
        machine().delay(5);
    }
    std::string wire() const { return std::string(link_->written().begin(), link_->written().end()); }
};

TEST_F(SendTest, DollarAbcGoesOutWithChecksum60AndCrLfOneBytePerEvent) {
    // The checksum is the exclusive or of the bytes after the first: 61h ^ 62h = 03h, then 03h ^
    // 63h = 60h.
    CreateBRVSatz("$abc");
    send_all();
    EXPECT_EQ(wire(), "$abc*60\r\n");
    const auto& times = link().written_at_us();
    ASSERT_EQ(times.size(), 9u);
    // 4800 baud, 8 data bits, 2 stop bits: 11 bits a character.
    for (std::size_t i = 1; i < times.size(); ++i) {
        // 11 bits / 4800 baud = 2.2917 ms, the floor of the gap. The upper bound leaves about 0.1
        // ms for serving the event, so a byte that missed its event and waited longer would fail
        // here.
        EXPECT_GE(times[i] - times[i - 1], 2291) << i;
        EXPECT_LE(times[i] - times[i - 1], 2400) << i;
    }
    EXPECT_EQ(screen(), "$abc*60") << "CR and LF are sent, not echoed";
    EXPECT_EQ(wTimeOutZaehler, wTimeOutZeit) << "each sent byte reloads the time-out";
}

TEST_F(SendTest, ChecksumLeavesOutTheFirstByteWhateverItIs) {
    CreateBRVSatz("Xabc");
    send_all();
    EXPECT_EQ(wire(), "Xabc*60\r\n");
}

TEST_F(SendTest, TwoHundredFiftyCharactersFillTheBufferExactly) {
    const std::string text = "$" + std::string(249, 'A');
    CreateBRVSatz(text.c_str());
    // 250 characters, the star, two checksum digits, CR and LF make 255 bytes, at indexes 0 to
    // 254. Index 255 holds the closing zero, so the text limit cannot grow without a larger
    // buffer.
    EXPECT_EQ(cbOutputZaehler, 255 - 1) << "the first byte is already out";
    EXPECT_EQ(aucOutput[250], '*');
    EXPECT_EQ(aucOutput[253], '\r');
    EXPECT_EQ(aucOutput[254], '\n');
    EXPECT_EQ(aucOutput[255], 0);
    send_all();
    EXPECT_EQ(link().written().size(), 255u);

    // Longer text is cut to 250 characters, never written past the buffer.
    link().clear_written();
    const std::string longer = "$" + std::string(400, 'B');
    CreateBRVSatz(longer.c_str());
    send_all();
    EXPECT_EQ(wire().substr(0, 250), longer.substr(0, 250));
    EXPECT_EQ(wire().size(), 255u);
}

TEST_F(SendTest, PrintCaptureModeKeepsTheTextAndSendsNothing) {
    bP40 = true;
    CreateBRVSatz("$abc");
    send_all();
    EXPECT_STREQ(reinterpret_cast<char*>(aucOutput), "$abc");
    EXPECT_TRUE(link().written().empty());
}

TEST_F(SendTest, HighBytesAreSentButNotEchoed) {
    CreateBRVSatz("$a\x81");
    send_all();
    // 61h ^ 81h = E0h: the high byte counts in the checksum although the echo drops it. The screen
    // therefore shows $a*E0, put together below by skipping index 2.
    const BYTE sum = 'a' ^ 0x81;
    char expected[16];
    std::snprintf(expected, sizeof expected, "$a\x81*%02X\r\n", sum);
    EXPECT_EQ(wire(), expected);
    EXPECT_EQ(screen(), std::string(expected).substr(0, 2) + std::string(expected).substr(3, 3));
}

TEST_F(SendTest, EndAndResend) {
    CreateBRVSatz("$abc");
    send_all();
    link().clear_written();
    TransferWiederholung();
    send_all();
    EXPECT_EQ(wire(), "$abc*60\r\n") << "the same framed sentence again";

    link().clear_written();
    bBRVWendePunktUpload = true;
    bBRVSpeicherEmpfang = true;
    bSimulation = true;
    TransferEnde();
    EXPECT_EQ(aucOutput[0], 0);
    EXPECT_FALSE(bBRVWendePunktUpload || bBRVSpeicherEmpfang || bSimulation);
    EXPECT_EQ(wTimeOutZaehler, 0);
    EXPECT_EQ(machine().hardware().uart(1).mcr() & 0x02, 0) << "RTS off";
    EXPECT_EQ(machine().hardware().uart(1).mcr() & 0x08, 0x08) << "OUT2 stays";
    // The end of the transfer put a zero into aucOutput[0], so the resend finds an empty sentence
    // and puts nothing on the wire.
    TransferWiederholung();
    send_all();
    EXPECT_TRUE(link().written().empty());
}

TEST_F(SendTest, RtsIsRaisedForASentence) {
    CreateBRVSatz("$abc");
    // 0Ah is RTS (02h) together with OUT2 (08h). The end of a transfer takes back only the RTS
    // bit.
    EXPECT_EQ(machine().hardware().uart(1).mcr(), 0x0A);
}

TEST_F(SendTest, WaypointNumberPrecedesTheEcho) {
    bBRVWendePunktUpload = true;
    wWendepunktNummer = 3;
    CreateBRVSatz("$KXWPU,X");
    EXPECT_TRUE(screen().starts_with("    3: $")) << screen();
}

TEST_F(SendTest, SentBytesEchoInRedThenTheTextColour) {
    auto display = std::make_unique<pc::MemoryDisplay>();
    machine().set_graphics(std::make_unique<pc::Graphics>(std::move(display)));
    new kxDOSGrafik;
    // wCursorY counts pixels and a text row is 12 high. The row is taken before sending, while the
    // cursor is still on it.
    const WORD row = pkxProgrammFenster->wCursorY / 12;
    CreateBRVSatz("$ab");
    send_all();
    const pc::CellGrid& grid = *machine().graphics().grid();
    EXPECT_EQ(grid.row_text(row), "$ab*03");
    for (int col = 0; col < 6; ++col) EXPECT_EQ(grid.at(col, row).fg, 4) << col;
    // The echo filled columns 0 to 5 and the unechoed CR LF left the cursor in that row, so the z
    // lands in column 6.
    pkxProgrammFenster->Print("z");
    EXPECT_EQ(grid.at(6, row).fg, 15) << "back to the text colour";
}

TEST_F(SendTest, NoSentenceIntoAStreamButAltXStillEnds) {
    // The instrument sends a byte every 2 ticks, without end.
    std::function<void()> stream = [&] {
        link().deliver({'s'});
        machine().schedule_in(110 * ms, stream);
    };
    at(machine().now_us() + ms, stream);
    at(machine().now_us() + 3000 * ms, [&] { machine().push_key(bios_key::letter_r); });  // r: stays queued
    at(machine().now_us() + 5000 * ms, [&] { machine().push_key(bios_key::alt_x); });     // Alt+X
    const pc::Micros start = machine().now_us();
    // Sending waits for a pause in the input that this stream never grants. Only Alt+X gets
    // through, which is why the elapsed time must reach the 5 seconds at which it is pressed.
    EXPECT_EQ(kxtest::expect_process_exit([] { CreateBRVSatz("$abc"); }), 0);
    EXPECT_GE(machine().now_us() - start, 5000 * ms);
    EXPECT_TRUE(link().written().empty()) << "nothing was sent into the stream";
}

TEST_F(SendTest, OtherKeysWaitUntilTheSentenceIsFramed) {
    std::function<void()> stream = [&] {
        link().deliver({'s'});
        // A byte delivered before the 2000 ms mark schedules one more, so the last one arrives at
        // or after that mark.
        if (machine().now_us() < 2000 * ms) machine().schedule_in(110 * ms, stream);
    };
    at(machine().now_us() + ms, stream);
    at(machine().now_us() + 500 * ms, [&] { machine().push_key(bios_key::letter_r); });
    CreateBRVSatz("$abc");
    // The quiet wait of five ticks starts anew with each byte. It is reckoned at 54 ms a tick,
    // slightly below the real 54.9 ms, so the bound stays a lower one.
    EXPECT_GE(machine().now_us(), 2000 * ms + 5 * 54 * ms);
    EXPECT_EQ(machine().bios_key_check(), bios_key::letter_r) << "the key is still there for the loop";
}

}  // namespace
