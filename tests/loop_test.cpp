// The reception loop at machine level: banner, consumers of received
// bytes, the plain echo, the run limit, time-outs, the zero keep-alive,
// the transmit handler, the requests served on a quiet line, and the
// status line around a print capture, and the memory dump of the key M
// with what follows it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brv_empf.h"
#include "brv_send.h"
#include "pc/machine.h"
#include "sio_pc.h"
#include "support/brv_fixture.h"
#include "support/loop_fixture.h"
#include "pc/bios_keys.h"

namespace {

namespace bios_key = pc::bios_key;

using kxtest::LoopTest;

constexpr pc::Micros ms = 1000;
const std::string kEnde = "Programm-Ende: Bet\x84tigung der Tasten <Alt>+<X>\n";

std::string Banner(const std::string& file, bool ini, const std::string& werk = "") {
    std::string text =
        "Wartet auf Schnittstelle COM1 auf ankommende Daten (4800,n,8,1,x)\nund speichert sie in Datei '" + file +
        "'!\n";
    if (ini) text += "\nINI-Datei : 'KXMODUL.ini'\n\n";
    if (!werk.empty()) text += "Werk-Nummer: " + werk + "\n";
    return text + kEnde;
}

TEST_F(LoopTest, BannerByDeviceKind) {
    struct {
        BYTE kind;
        bool meridan;
        bool ini;
        const char* werk;
    } cases[] = {{0, false, true, ""}, {1, false, true, ""}, {2, false, false, ""}, {3, true, true, "W12345"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        ASSERT_EXIT(
            {
                ucGeraeteTyp = c.kind;
                bMeridan = c.meridan;
                std::snprintf(sWerkNr, sizeof sWerkNr, "%s", c.werk);
                run_until(100 * ms);
                std::exit(screen().starts_with(Banner("0503124A.DAT", c.ini, c.werk)) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(LoopTest, PlainEchoShowsEveryByteAndTheEmptyCaptureFileGoes) {
    machine().set_graphics(std::make_unique<pc::Graphics>(std::make_unique<pc::MemoryDisplay>()));
    new kxDOSGrafik;
    const std::string bytes("AB\r\n\xC1\x8A\x7F\x01\x1B\x00z", 12);
    send_at(50 * ms, bytes);
    at(400 * ms, [this] {
        // CR LF as backslash-equals, backslash-colon; 0x8A breaks the line;
        // 0x7F is drawn as "."; 0x00 starts a new line.
        const pc::CellGrid& grid = *machine().graphics().grid();
        rows_ = {grid.row_text(6), grid.row_text(7), grid.row_text(8)};
    });
    EXPECT_EQ(run_until(500 * ms), 0);
    EXPECT_EQ(rows_, (std::vector<std::string>{"AB\\=\\:\\A\\", ".\\1\\K", "z"}));
    EXPECT_NE(screen().find("L\xF6sche: 0503124A.DAT"), std::string::npos) << "empty and not kept";
    EXPECT_EQ(read_file("0503124A.DAT"), "") << screen();
}

TEST_F(LoopTest, KindOneRunShowsEveryByteTheFirstIncluded) {
    bBRV = true;
    send_at(50 * ms, "XYZ");
    run_until(500 * ms);
    EXPECT_NE(screen().find(kEnde + "XYZL\xF6sche"), std::string::npos) << screen();
}

// A kept memory-dump capture holds exactly what the instrument sent, also
// the part that was already waiting when the port was set up.
TEST_F(LoopTest, KeptCaptureEqualsTheRecordsSentFirstByteIncluded) {
    bBRV = bBRVDaten = true;
    bBRVSpeicherEmpfang = bFlugDaten = true;
    std::string records;
    for (int i = 0; i < 4; ++i) records += "$G0" + std::string(45, static_cast<char>('a' + i));
    link().deliver(std::span(reinterpret_cast<const std::uint8_t*>(records.data()), 96));
    send_at(300 * ms, records.substr(96));
    run_until(1000 * ms);
    EXPECT_EQ(read_file("0503124A.DAT"), records);
}

// The loop is held up in the wait for a quiet line (F8) while more than
// the ring holds arrives; the loss is told once, with its count.
TEST_F(LoopTest, FullRingLossIsReportedOnceWithItsCount) {
    write_file("KXMODUL.ini", "[Schnittstellen]\nCOM-Port=COM1\n[Wendepunkt]\nWendepunkt-Datei=WP.KXT\n");
    write_file("WP.KXT", "ALPHA,A,A,4821.24,N,01147.16,E\r\n");
    bBRVDaten = true;
    const std::size_t overflow = 1000;
    at(100 * ms, [this] { machine().push_key(bios_key::f8); });
    send_at(200 * ms, std::string(sizeof aucEmpfangsPuffer - 1 + overflow, 'x'));
    run_until(400'000 * ms);
    const std::string message = "Empfangspuffer voll: " + std::to_string(overflow) + " Bytes verloren!\n";
    const auto first = screen().find(message);
    ASSERT_NE(first, std::string::npos) << screen();
    EXPECT_EQ(screen().find("Empfangspuffer voll", first + 1), std::string::npos);
}

// More than 1 MiB received ends the run the way Alt+X does, with status 0:
// the 1,048,577th byte is the last taken. Why the run ended is told on the
// plain screen once the console has closed (so it stays in the terminal
// after the end), before the capture file goes.
class RunLimitTest : public LoopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RunLimitTest, RunEndsAfterTheByteOverOneMebibyteAndSaysWhy) {
    const bool window = GetParam();
    if (window) {
        machine().set_graphics(std::make_unique<pc::Graphics>(std::make_unique<pc::MemoryDisplay>()));
        new kxDOSGrafik;
        clear_screen();
    }
    std::string stream(0x100000, 'a');
    stream += "bc";  // the second of these is never taken
    stream_at(10 * ms, stream);
    const int code = run_until(3'000'000 * ms);
    EXPECT_EQ(code, 0);
    EXPECT_LT(machine().now_us(), 3'000'000 * ms) << "ended by the limit, not by Alt+X";
    const std::string why = "\nLauf beendet: 1 MiB empfangen (1048576 Bytes), die Grenze eines Laufs.\n";
    if (window) {
        EXPECT_EQ(screen().substr(0, why.size() + 8), why + "L\xF6sche: ") << screen();
    } else {
        const std::string tail = screen().substr(screen().size() - 200);
        EXPECT_NE(tail.find("ab" + why + "L\xF6sche: "), std::string::npos) << tail;
        EXPECT_EQ(tail.find("abc"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(RunLimit, RunLimitTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& fall) {
                             return std::string(fall.param ? "ConsoleClosedFirst" : "PlainScreen");
                         });

// An idle loop sleeps until something else is due (on a quiet line, host
// input) instead of waking for ticks; every tick still reaches the handler
// in order, also those of a minute, longer than a suspended process's
// catch-up. While a time-out runs, each tick wakes the loop, so it is
// counted.
TEST_F(LoopTest, IdleLoopSleepsThroughTheTicksButEveryTickReachesTheHandler) {
    struct Case {
        bool time_out_running;
        int min_waits, max_waits;
    };
    const pc::Micros end_us = 60'000 * ms;
    const int ticks = static_cast<int>(end_us * 1193182 / (65536 * 1'000'000LL));
    for (const Case c : {Case{false, 0, 5}, Case{true, ticks, 10 * ticks}}) {
        SCOPED_TRACE(c.time_out_running);
        auto run = [&] {
            int waits = 0;
            machine().add_before_wait([&waits] { ++waits; });
            if (c.time_out_running) {
                wTimeOutZeit = 2000;  // longer than the run
                at(1, [] { wTimeOutZaehler = wTimeOutZeit; });
            }
            WORD read_time = 0;
            at(end_us, [&read_time] { read_time = wReadTime; });
            run_until(end_us + 1);
            const bool ok = read_time == ticks && waits >= c.min_waits && waits <= c.max_waits;
            if (!ok) std::fprintf(stderr, "ticks %d of %d, waits %d\n", read_time, ticks, waits);
            std::exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(LoopTest, NoTimeOutBeforeTheSetTicksHavePassed) {
    at(100 * ms, [] { wTimeOutZaehler = wTimeOutZeit; });  // as a sent byte reloads it
    run_until(100 * ms + 17 * 55 * ms);
    EXPECT_EQ(screen().find("TimeOut!!"), std::string::npos) << "18 ticks have not passed yet";
}

TEST_F(LoopTest, TimeOutAfterEighteenTicksAndOnlyOnce) {
    at(100 * ms, [] { wTimeOutZaehler = wTimeOutZeit; });
    run_until(5000 * ms);
    const auto first = screen().find("TimeOut!!");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(screen().find("TimeOut!!", first + 1), std::string::npos);
}

TEST_F(LoopTest, NoTimeOutWithTimeOutZeitZero) {
    wTimeOutZeit = 0;
    at(100 * ms, [] { wTimeOutZaehler = wTimeOutZeit; });
    run_until(5000 * ms);
    EXPECT_EQ(screen().find("TimeOut!!"), std::string::npos);
}

TEST_F(LoopTest, ReceivedBytesRestartARunningTimeOut) {
    at(100 * ms, [] { wTimeOutZaehler = wTimeOutZeit; });
    for (int i = 1; i <= 8; ++i) send_at(100 * ms + i * 500 * ms, "x");  // every 9 ticks
    run_until(100 * ms + 8 * 500 * ms + 17 * 55 * ms);
    EXPECT_EQ(screen().find("TimeOut!!"), std::string::npos);
}

TEST_F(LoopTest, StuckSimulationSentenceIsPushedByTheTimeOut) {
    at(100 * ms, [] {
        // A simulation sentence whose first byte was never sent.
        std::memcpy(aucOutput, "$GPXYZ", 7);
        cbOutputZaehler = 6;
        cbOutputZeiger = 0;
        bSimulation = true;
        bSimulationsEnde = false;  // no next sentence is fetched meanwhile
        wTimeOutZaehler = 3;
    });
    run_until(1000 * ms);
    EXPECT_NE(screen().find("\nTransmit-Fehler!!\n"), std::string::npos) << screen();
    EXPECT_EQ(std::string(link().written().begin(), link().written().end()), "$GPXYZ");
    EXPECT_EQ(screen().find("TimeOut!!"), std::string::npos);
}

TEST_F(LoopTest, CompletedSentenceFollowUps) {
    std::memcpy(aucOutput, "$GPRMC,1*00\r\n", 14);
    cbOutputZaehler = 0;
    bSimulationsEnde = false;
    bTransmitInterrupt = true;
    fktTransmitInterrupt();
    EXPECT_FALSE(bTransmitInterrupt);
    EXPECT_TRUE(bSimulationsEnde);
    for (const char* sentence : {"$KXWPU,A*00\r\n", "$KXSDL,*00\r\n", "$KXWPI,Info1*00\r\n", "$XY*00\r\n"}) {
        SCOPED_TRACE(sentence);
        std::snprintf(reinterpret_cast<char*>(aucOutput), sizeof aucOutput, "%s", sentence);
        bSimulationsEnde = false;
        fktTransmitInterrupt();
        EXPECT_FALSE(bSimulationsEnde);
        EXPECT_TRUE(link().written().empty());
    }
}

TEST_F(LoopTest, TransmitHandlerSendsTheNextByte) {
    std::memcpy(aucOutput, "$AB", 4);
    cbOutputZaehler = 2;
    cbOutputZeiger = 1;
    fktTransmitInterrupt();
    EXPECT_EQ(cbOutputZaehler, 1);
    EXPECT_EQ(cbOutputZeiger, 2);
}

// The zero keep-alive bytes: exactly under the loop's conditions, with the
// count going to 10, to 0 or up by one.
TEST_F(LoopTest, ZeroKeepAliveTable) {
    InitDrucker();
    struct {
        const char* name;
        bool after_byte, tarvex, transmit, read;
        WORD count;
        bool zero_sent;
        WORD new_count;
    } cases[] = {
        {"byte, Tarvex, idle transmitter, count 101", true, true, true, false, 101, true, 10},
        {"byte, Tarvex, count 100", true, true, true, false, 100, false, 10},
        {"byte, Tarvex, another byte waiting", true, true, true, true, 200, false, 10},
        {"byte, Tarvex, transmitter busy", true, true, false, false, 200, false, 10},
        {"byte, not Tarvex", true, false, true, false, 200, false, 10},
        {"print capture, idle, count 101", false, false, true, false, 101, true, 0},
        {"print capture, idle, count 100", false, false, true, false, 100, false, 101},
        {"print capture, idle, count 5", false, false, true, false, 5, false, 6},
        {"print capture, byte waiting", false, false, true, true, 50, false, 50},
        {"print capture, transmitter busy", false, false, false, false, 50, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link().clear_written();
        bTarvex = c.tarvex;
        bTransmitInterrupt = c.transmit;
        bReadInterrupt = c.read;
        WORD count = c.count;
        if (c.after_byte) {
            KeepAliveNachEmpfang(&count);
        } else {
            KeepAliveOhneEmpfang(&count);
        }
        machine().delay(5);  // the UART hands a written byte on
        EXPECT_EQ(link().written(), c.zero_sent ? std::vector<std::uint8_t>{0x00} : std::vector<std::uint8_t>{});
        EXPECT_EQ(count, c.new_count);
    }
}

TEST_F(LoopTest, RequestsWaitForAQuietLine) {
    at(100 * ms, [] { bInfo = true; });
    // A byte every 2 ticks keeps the line busy until 1100 ms.
    for (int i = 0; i < 10; ++i) send_at(100 * ms + i * 110 * ms, "b");
    run_until(2000 * ms);
    const auto& written = link().written();
    ASSERT_FALSE(written.empty()) << "the request is served once the line is quiet";
    ASSERT_EQ(link().written_at_us().size(), written.size());
    EXPECT_GT(link().written_at_us()[0], 100 * ms + 9 * 110 * ms + 3 * 54 * ms);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 12), "$KXWPI,Info1");
    EXPECT_FALSE(bInfo);
}

// The status line during and after a print capture in flight-data mode:
// the print file with its size while the capture runs (the capture file
// still, when no print file could be created), then the capture file again
// with its own size, which grows with the records after the capture.
struct PrintStatusCase {
    const char* name;
    bool print_file_created;
    const char* during;
};

class PrintStatusTest : public LoopTest, public ::testing::WithParamInterface<PrintStatusCase> {};

TEST_P(PrintStatusTest, StatusLineNamesTheCaptureFileAgainAfterThePrintCapture) {
    const PrintStatusCase& c = GetParam();
    write_file("KXMODUL.ini",
               "[TestVariable]\nTimeOutZeit=18\n[Schnittstellen]\nCOM-Port=COM1\n"
               "[Verzeichnisse]\nP40Speicher=druck\n");
    if (!c.print_file_created) write_file("druck", "a file where the directory should be");
    bBRV = bBRVDaten = true;
    const std::string record = "$G0" + std::string(45, 'r');
    std::string during, after, later;
    auto status = [this] { return machine().status_line().text(); };
    send_at(50 * ms, record + record);
    at(300 * ms, [this] { machine().push_key(bios_key::alt_p); });
    send_at(400 * ms, "Hallo\r\n");
    at(700 * ms, [&] {
        during = status();
        machine().push_key(bios_key::alt_p);
    });
    at(800 * ms, [&] { after = status(); });
    send_at(900 * ms, record);
    at(1200 * ms, [&] { later = status(); });
    run_until(1500 * ms);
    EXPECT_EQ(during, c.during);
    EXPECT_EQ(after, "0503124A.DAT 96 Bytes");
    EXPECT_EQ(later, "0503124A.DAT 144 Bytes");
}

INSTANTIATE_TEST_SUITE_P(PrintCapture, PrintStatusTest,
                         ::testing::Values(PrintStatusCase{"PrintFile", true, "druck\\050324A.txt 7 Bytes"},
                                           PrintStatusCase{"NoPrintFile", false, "0503124A.DAT 96 Bytes"}),
                         [](const ::testing::TestParamInfo<PrintStatusCase>& fall) {
                             return std::string(fall.param.name);
                         });

// ------------------------------------------------------------ memory dump

constexpr double kTickUs = 65536.0 * 1e6 / 1193182.0;
// One received character: 10 bits at 4800 baud, handed on at 99 % of it.
constexpr double kRxUs = 10 * 1e6 / 4800.0 * 0.99;
const std::string kCapture = "0503124A.DAT";

// A flight-data record of the time 12:mm.
std::string Satz(int minute) {
    std::string satz = "$G0" + std::string(45, '\0');
    satz[4] = 0x12;
    satz[5] = static_cast<char>(minute / 10 * 16 + minute % 10);
    return satz;
}

// The flight memory from 0xC300 on: four records, then erased bytes.
std::string Speicher(std::size_t n) {
    std::string bytes = Satz(30) + Satz(31) + Satz(32) + Satz(33);
    bytes.resize(768, '\xFF');
    return bytes.substr(0, n);
}

std::string EndeZeile(int angekommen) {
    return "Speicherauszug beendet: " + std::to_string(angekommen) + " von 768 Bytes empfangen.\n";
}

std::size_t Anzahl(const std::string& text, const std::string& teil) {
    std::size_t n = 0;
    for (auto at = text.find(teil); at != std::string::npos; at = text.find(teil, at + 1)) ++n;
    return n;
}

// Flight-data mode against an instrument that answers each sentence once
// its line feed has gone out: the dump request with `dump_` (which may
// also schedule more), the waypoint request and each waypoint as asked.
class DumpTest : public LoopTest {
protected:
    DumpTest() {
        write_file("KXMODUL.ini",
                   "[TestVariable]\nTimeOutZeit=18\n[Schnittstellen]\nCOM-Port=COM1\n"
                   "[Verzeichnisse]\nWendepunkt-Datei=WP.KXT\n[Wendepunkt]\nWendepunkt-Datei=WP.KXT\n");
        write_file("WP.KXT", "P1,X,A,4821.24,N,01147.16,E\r\n");
        bBRVDaten = true;
        bDatenEmpfangAnzeige = true;
        at(1, [this] { watch(); });
    }

    void deliver(const std::string& bytes) {
        link().deliver(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    void key_at(pc::Micros at_us, std::uint16_t key) {
        at(at_us, [this, key] { machine().push_key(key); });
    }
    // The capture file as it stands just before the end deletes it.
    void capture_at(pc::Micros at_us) {
        at(at_us, [this] { capture_ = read_file(kCapture); });
    }

    std::function<void()> dump_ = [this] { deliver(Speicher(768)); };
    std::vector<std::string> sentences_;
    std::vector<pc::Micros> sent_at_us_;  // when each sentence's line feed went out
    std::string capture_;

private:
    void watch() {
        const std::string all(link().written().begin(), link().written().end());
        for (std::size_t end; (end = all.find('\n', taken_)) != std::string::npos; taken_ = end + 1) {
            const std::string sentence = all.substr(taken_, end + 1 - taken_);
            sentences_.push_back(sentence);
            sent_at_us_.push_back(link().written_at_us()[end]);
            if (sentence.starts_with("$KXSDL,")) dump_();
            if (sentence.starts_with("$KXWPI,Replace")) deliver(kxtest::framed_sentence("$KXWPO,Replace"));
            if (sentence.starts_with("$KXWPU,")) deliver(kxtest::framed_sentence("$KXWPA,P1"));
        }
        machine().schedule_in(500, [this] { watch(); });
    }
    std::size_t taken_ = 0;
};

// M ends by itself once the requested 768 bytes are in: a record after it
// is decoded and stored as a record, M asks again, and R uploads.
TEST_F(DumpTest, MDumpEndsWhenTheRangeHasArrived) {
    key_at(100 * ms, 'M');
    send_at(2500 * ms, Satz(45));
    key_at(3000 * ms, 'M');
    key_at(5500 * ms, 'R');
    capture_at(7999 * ms);
    run_until(8000 * ms);

    ASSERT_GE(sentences_.size(), 4u) << screen();
    EXPECT_EQ(sentences_[0], kxtest::framed_sentence("$KXSDL,0C300H,0C600H"));
    EXPECT_EQ(sentences_[1], kxtest::framed_sentence("$KXSDL,0C300H,0C600H")) << "M asks again";
    EXPECT_EQ(sentences_[2], kxtest::framed_sentence("$KXWPI,Replace"));
    EXPECT_EQ(sentences_[3], kxtest::framed_sentence("$KXWPU,P1,X,A,4821.24,N,01147.16,E,,"))
        << "the reply to R was framed";
    EXPECT_EQ(capture_, Speicher(768) + Satz(45) + Speicher(768)) << "dumps unchanged, the record between them";
    EXPECT_EQ(
        Anzahl(screen(), "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF       ................\n" + EndeZeile(768)),
        2u)
        << screen();
    EXPECT_NE(screen().find("12:45:00.0Uhr"), std::string::npos) << "the record is decoded";
    EXPECT_EQ(screen().find("TimeOut!!"), std::string::npos);
    EXPECT_NE(screen().find("Datei-Ende!\n"), std::string::npos);
    EXPECT_FALSE(bBRVSpeicherEmpfang);
}

// An instrument that sends less than asked, or nothing: the dump ends once
// the line has been quiet for the reply time-out (18 ticks) after its last
// byte, with the part of a line closed; R is then answered as a sentence.
TEST_F(DumpTest, MDumpEndsWhenTheLineFallsQuiet) {
    for (const int n : {300, 0}) {
        SCOPED_TRACE(n);
        auto run = [&] {
            pc::Micros last_us = 0;
            bool on_before = false;
            bool on_after = true;
            dump_ = [&] {
                stream_at(machine().now_us(), Speicher(static_cast<std::size_t>(n)));
                last_us = machine().now_us() + static_cast<pc::Micros>(n * kRxUs);
                at(last_us + static_cast<pc::Micros>(16.5 * kTickUs), [&] { on_before = bBRVSpeicherEmpfang; });
                at(last_us + static_cast<pc::Micros>(18.5 * kTickUs), [&] { on_after = bBRVSpeicherEmpfang; });
            };
            key_at(100 * ms, 'M');
            key_at(3500 * ms, 'R');
            capture_at(5999 * ms);
            run_until(6000 * ms);

            std::string ende;
            if (n == 0) {
                ende = "$KXSDL,0C300H,0C600H*4D\n" + EndeZeile(0);
            } else {
                std::string hex;
                for (int i = 0; i < 12; ++i) hex += "FF ";
                ende = hex + std::string(12 + 6, ' ') + std::string(12, '.') + "\n" + EndeZeile(300);
            }
            const bool ok = on_before && !on_after && screen().find(ende) != std::string::npos &&
                            screen().find("TimeOut!!") == std::string::npos && sentences_.size() >= 3 &&
                            sentences_[2].starts_with("$KXWPU,P1,") &&
                            capture_ == Speicher(static_cast<std::size_t>(n));
            if (!ok) std::fprintf(stderr, "on %d/%d\n%s", on_before, on_after, screen().c_str());
            std::exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    }
}

// Esc ends the dump at once and says so once; what the instrument still
// sends afterwards is no dump; M asks again, and that dump runs to its end.
TEST_F(DumpTest, EscEndsTheDumpOnce) {
    dump_ = [this] {
        // 200 bytes, a pause shorter than the reply time-out, the rest.
        deliver(Speicher(200));
        const pc::Micros now = machine().now_us();
        if (sentences_.size() == 1)
            at(now + static_cast<pc::Micros>(200 * kRxUs) + 150 * ms, [this] { machine().push_key(27); });
        at(now + static_cast<pc::Micros>(200 * kRxUs) + 400 * ms, [this] { deliver(Speicher(768).substr(200)); });
    };
    key_at(100 * ms, 'M');
    key_at(3000 * ms, 27);
    key_at(3500 * ms, 'M');
    capture_at(6999 * ms);
    run_until(7000 * ms);

    EXPECT_EQ(Anzahl(screen(), "\nTransfer-Abbruch!\n"), 1u) << screen();
    EXPECT_NE(screen().find(EndeZeile(200) + "\nTransfer-Abbruch!\n"), std::string::npos) << screen();
    EXPECT_EQ(Anzahl(screen(), EndeZeile(768)), 1u) << "the second dump ran to its end";
    EXPECT_EQ(Anzahl(std::string(link().written().begin(), link().written().end()), "$KXSDL,"), 2u);
    EXPECT_EQ(capture_, Speicher(200) + Speicher(768));
}

// The dump of "TextSpeicher" lasts the whole run: no count, no quiet time
// and no Esc ends it, and it stores every byte.
TEST_F(DumpTest, TextSpeicherDumpNeverEnds) {
    bBRVSpeicherEmpfang = bFlugDaten = true;
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes.push_back(static_cast<char>(i * 7));
    send_at(100 * ms, bytes);
    key_at(5000 * ms, 'R');  // the reply time-out runs and expires
    key_at(7000 * ms, 27);
    send_at(7500 * ms, Satz(45));
    run_until(9000 * ms);

    EXPECT_EQ(read_file(kCapture), bytes + kxtest::framed_sentence("$KXWPO,Replace") + Satz(45));
    EXPECT_TRUE(bBRVSpeicherEmpfang);
    EXPECT_EQ(screen().find("Transfer-Abbruch"), std::string::npos);
    EXPECT_EQ(screen().find("Speicherauszug"), std::string::npos);
    EXPECT_NE(screen().find("TimeOut!!"), std::string::npos);
}

}  // namespace
