// The flight simulation at machine level: the reception loop replays a
// recorded flight on a manual clock over a scripted COM1; what goes out on
// the wire, when, and what the console shows. Also the sentence rebuilding,
// the stored-data replay, the pause and continue keys and the table bounds.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brv_empf.h"
#include "brv_send.h"
#include "kxtaste.h"
#include "sio_pc.h"
#include "support/loop_fixture.h"
#include "pc/bios_keys.h"

namespace {

namespace bios_key = pc::bios_key;

constexpr pc::Micros ms = 1000;
// One timer tick and one character at 4800 baud with 8 data and 2 stop bits.
constexpr double kTickUs = 65536.0 * 1e6 / 1193182.0;
constexpr double kCharUs = 11.0 * 1e6 / 4800.0;

std::string Nmea(const std::string& body) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return body + tail;
}

std::string Rmc(int n) {
    return Nmea("$GPRMC,1200" + std::to_string(10 + n) + ",A,4730.000,N,00815.000,E,051.3,045.0,120724,,,A");
}
// Route sentences with waypoint numbers outside 1 to 4, so they go out unchanged.
std::string Rmb(int n) {
    return Nmea("$GPRMB,A,0.0" + std::to_string(n) + ",L,005,006,4733.600,N,00819.800,E,004.8,042.0,051.3,V,A");
}

// A flight of n pairs, each position sentence followed by a route sentence.
std::string Flug(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += Rmc(i) + Rmb(i);
    return text;
}

struct Gesendet {
    std::string text;
    pc::Micros first_us;
    pc::Micros last_us;
};

class SimTest : public kxtest::LoopTest {
protected:
    explicit SimTest(const std::string& ausgabe = "") {
        write_file("KXMODUL.ini",
                   "[TestVariable]\nTimeOutZeit=18\n[Schnittstellen]\nCOM-Port=COM1\n"
                   "[Verzeichnisse]\nFlugSimulator-Datei=FLUG.NMA\n[Daten-Ausgabe]\n" +
                       ausgabe);
    }

    // The sentences on the wire, each up to its line feed, with the times of
    // its first and last byte.
    std::vector<Gesendet> sent() const {
        std::vector<Gesendet> result;
        const auto& bytes = link_->written();
        const auto& times = link_->written_at_us();
        std::size_t start = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '\n') continue;
            result.push_back(
                {std::string(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(i) + 1),
                 times[start], times[i]});
            start = i + 1;
        }
        return result;
    }
    std::vector<std::string> sent_texts() const {
        std::vector<std::string> texts;
        for (const auto& s : sent()) texts.push_back(s.text);
        return texts;
    }
    std::string wire() const { return std::string(link_->written().begin(), link_->written().end()); }
    void key_at(pc::Micros at_us, std::uint16_t key) {
        at(at_us, [this, key] { machine().push_key(key); });
    }
};

// ------------------------------------------------------------ pacing

struct PacingCase {
    const char* what;
    std::string profile;
    int first_rmc;          // number of the first position sentence sent
    int first_sende_punkt;  // first number shown after "Sende-Punkt: "
    int ticks;              // ticks between position sentences
};

class Pacing : public SimTest, public testing::WithParamInterface<PacingCase> {
protected:
    Pacing() : SimTest(GetParam().profile) {}
};

TEST_P(Pacing, PairsGoOutAndEachPositionSentenceWaitsItsTicks) {
    const PacingCase& c = GetParam();
    write_file("FLUG.NMA", Flug(6));
    key_at(100 * ms, bios_key::alt_q);
    EXPECT_EQ(run_until(100 * ms + static_cast<pc::Micros>(8 * c.ticks * kTickUs)), 0);

    const auto s = sent();
    // With a start point the line after the position sentence before it is the first.
    std::vector<std::string> expected;
    if (c.first_rmc > 0) expected.push_back(Rmb(c.first_rmc - 1));
    for (int i = c.first_rmc; i < 5; ++i) expected.insert(expected.end(), {Rmc(i), Rmb(i)});
    // The last pair: its position sentence goes out, the route sentence,
    // the last line of the file, is read but not sent.
    expected.push_back(Rmc(5));
    EXPECT_EQ(sent_texts(), expected);
    ASSERT_GE(s.size(), 3u);
    EXPECT_LT(s[0].first_us, 150 * ms) << "the first position sentence goes out at once";
    for (std::size_t i = 1; i < s.size(); ++i) {
        const double gap = static_cast<double>(s[i].first_us) - (static_cast<double>(s[i - 1].last_us) + kCharUs);
        if (s[i].text.starts_with("$GPRMC") && s[i].text != Rmc(c.first_rmc)) {
            EXPECT_GT(gap, (c.ticks - 1) * kTickUs) << i;
            EXPECT_LE(gap, c.ticks * kTickUs + 1000) << i;
        } else {
            EXPECT_LT(gap, 1000) << i << ": other sentences follow without delay";
        }
    }
    for (int n = 0; n <= 5 - c.first_rmc; ++n) {
        const std::string shown = "\nSende-Punkt: " + std::to_string(c.first_sende_punkt + n) + "\n";
        EXPECT_NE(screen().find(shown), std::string::npos) << shown;
    }
    EXPECT_NE(screen().find("\nEnde der Simulation!\n"), std::string::npos);
    EXPECT_FALSE(bSimulation);
}

INSTANTIATE_TEST_SUITE_P(Table, Pacing,
                         testing::Values(PacingCase{"defaults", "", 0, 0, 18},
                                         PacingCase{"rmc_abstand_3", "RMC-Abstand=3\n", 0, 0, 54},
                                         PacingCase{"start_punkt_3", "Start-Punkt=3\n", 2, 3, 18}),
                         [](const auto& p) { return std::string(p.param.what); });

// Recordings of today's receivers: lines ended by a carriage return alone,
// and position sentences of other talkers. They go out as the GPS sentences
// of the same flight, each with a valid checksum, paced the same way.
TEST_F(SimTest, CarriageReturnLinesAndOtherTalkersGoOutAsGpsSentences) {
    const auto talker = [](std::string text, const char* from) {
        for (std::size_t at = text.find("$GPRMC"); at != std::string::npos; at = text.find("$GPRMC", at + 1)) {
            const std::size_t end = text.find('*', at);
            text.replace(at + 1, 2, from);
            text = text.substr(0, at) + Nmea(text.substr(at, end - at)).substr(0, end - at + 3) + text.substr(end + 3);
        }
        return text;
    };
    const auto cr_only = [](std::string text) {
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
            text.erase(at + 1, 1);
        return text;
    };
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"carriage returns alone", cr_only(Flug(6))},
        {"talker GN", talker(Flug(6), "GN")},
        {"talker GL, carriage returns alone", cr_only(talker(Flug(6), "GL"))},
    };
    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {Rmc(i), Rmb(i)});
    expected.push_back(Rmc(5));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.file.find("$GPRMC") == std::string::npos, c.what != std::string("carriage returns alone"));
        write_file("FLUG.NMA", c.file);
        link_->clear_written();
        const pc::Micros start = machine().now_us();
        key_at(start + 100 * ms, bios_key::alt_q);
        EXPECT_EQ(run_until(start + 100 * ms + static_cast<pc::Micros>(8 * 18 * kTickUs)), 0);
        EXPECT_EQ(sent_texts(), expected);
        const auto s = sent();
        ASSERT_EQ(s.size(), expected.size());
        EXPECT_GT(s[2].first_us - s[0].first_us, static_cast<pc::Micros>(17 * kTickUs)) << "paced a second apart";
        EXPECT_FALSE(bSimulation);
    }
}

TEST_F(SimTest, LastLineThatIsAPositionSentenceIsReadNotSent) {
    write_file("FLUG.NMA", Flug(2) + Rmc(2));
    key_at(100 * ms, bios_key::alt_q);
    run_until(3000 * ms);
    EXPECT_EQ(sent_texts(), (std::vector<std::string>{Rmc(0), Rmb(0), Rmc(1), Rmb(1)}));
    EXPECT_NE(screen().find("\nSende-Punkt: 2\n\nEnde der Simulation!\n"), std::string::npos) << screen();
}

TEST_F(SimTest, StartPunktThreeBeginsAfterTheSecondPositionSentence) {
    write_file("FLUG.NMA", Nmea("$GPWPL,4730.000,N,00815.000,E,001") + Flug(4));
    write_file("KXMODUL.ini", read_file("KXMODUL.ini") + "Start-Punkt=3\n");
    SimulatorAktivierung(1);
    // The line after the second position sentence is its route sentence.
    EXPECT_EQ(dwDateiZeigerPosition, (Nmea("$GPWPL,4730.000,N,00815.000,E,001") + Flug(1) + Rmc(1)).size());
    EXPECT_EQ(wSendePunkt, 3);
}

TEST_F(SimTest, FilteredLineIsReadNotSentAndTheNextFollowsInTheNextPass) {
    const std::string gga = Nmea("$GPGGA,120010,4730.000,N,00815.000,E,1,08,1.0,1200,M,48.0,M,,");
    write_file("FLUG.NMA", Rmc(0) + gga + Rmb(0) + Rmc(1) + Rmb(1));
    key_at(100 * ms, bios_key::alt_q);
    run_until(2000 * ms);
    const auto s = sent();
    ASSERT_EQ(sent_texts(), (std::vector<std::string>{Rmc(0), Rmb(0), Rmc(1)}));
    // The route sentence after the filtered line starts as soon as the
    // position sentence is out: the filtered line cost one pass, no tick.
    EXPECT_LT(static_cast<double>(s[1].first_us) - (static_cast<double>(s[0].last_us) + kCharUs), 1000);
    EXPECT_EQ(wire().find("GGA"), std::string::npos);
}

TEST_F(SimTest, QDuringTheWaitStopsWithoutSendingTheWaitingSentence) {
    bBRVDaten = true;
    write_file("FLUG.NMA", Flug(4));
    key_at(100 * ms, bios_key::alt_q);
    // The first pair is out after about 300 ms; the second position sentence
    // waits 18 ticks (about 1 s) for its start.
    key_at(700 * ms, 'q');
    run_until(3000 * ms);
    EXPECT_EQ(sent_texts(), (std::vector<std::string>{Rmc(0), Rmb(0)}));
    EXPECT_FALSE(bSimulation);
    EXPECT_EQ(screen().find("Ende der Simulation"), std::string::npos) << "stopped without a message";
    EXPECT_EQ(machine().hardware().uart(1).mcr() & 0x02, 0) << "RTS off";
}

TEST_F(SimTest, QBetweenSentencesEndsWithTheKeyMessage) {
    bBRVDaten = true;
    write_file("FLUG.NMA", Flug(4));
    key_at(100 * ms, bios_key::alt_q);
    // While the first position sentence is being sent.
    key_at(150 * ms, 'Q');
    run_until(3000 * ms);
    EXPECT_EQ(sent_texts(), std::vector<std::string>{Rmc(0)});
    EXPECT_NE(screen().find("\nEnde der Simulation (durch Taste)!\n"), std::string::npos) << screen();
    EXPECT_FALSE(bSimulation);
}

// Q pressed after any byte on the wire: the sentence under way goes out
// whole, then the replay stops; a paced sentence not yet begun stays unsent.
TEST_F(SimTest, QAtAnyByteLetsTheSentenceUnderWayFinish) {
    bBRVDaten = true;
    write_file("FLUG.NMA", Flug(4));
    const std::vector<std::string> sentences = {Rmc(0), Rmb(0), Rmc(1)};  // Rmc(1) waits its ticks
    std::size_t end = 0;
    for (const std::string& sentence : sentences) {
        const std::size_t begin = end;
        end += sentence.size();
        for (std::size_t k = begin + 1; k <= end; ++k) {
            SCOPED_TRACE(k);
            auto run = [&] {
                key_at(100 * ms, bios_key::alt_q);
                // Presses Q as soon as the k-th byte is on the wire.
                std::function<void()> watch = [&] {
                    if (link().written().size() >= k) {
                        machine().push_key('q');
                    } else {
                        machine().schedule_in(200, watch);
                    }
                };
                at(100 * ms, watch);
                run_until(2500 * ms);
                // Whole sentences up to the one holding byte k; or up to the
                // one holding byte k + 1, which may already wait in the
                // UART's holding register when byte k goes on the line.
                const auto whole_up_to = [&](std::size_t j) {
                    std::string text;
                    for (int n = 0; text.size() < j; ++n) text += n % 2 == 0 ? Rmc(n / 2) : Rmb(n / 2);
                    return text;
                };
                const bool ok = (wire() == whole_up_to(k) || wire() == whole_up_to(k + 1)) && !bSimulation;
                if (!ok) std::fprintf(stderr, "wire: %s", wire().c_str());
                std::exit(ok ? 0 : 1);
            };
            EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
        }
    }
}

// F5 (continue) pressed while a sentence is going out prepares nothing over
// it: every sentence on the wire is one of the file's, whole.
TEST_F(SimTest, F5DuringASentenceLeavesItWhole) {
    write_file("FLUG.NMA", Flug(4));
    std::vector<std::string> whole;
    for (int i = 0; i < 4; ++i) whole.insert(whole.end(), {Rmc(i), Rmb(i)});
    for (const std::size_t k : {std::size_t{1}, std::size_t{30}, Rmc(0).size() - 1}) {
        SCOPED_TRACE(k);
        auto run = [&] {
            key_at(100 * ms, bios_key::alt_q);
            std::function<void()> watch = [&] {
                if (link().written().size() >= k) {
                    machine().push_key(bios_key::f5);
                } else {
                    machine().schedule_in(200, watch);
                }
            };
            at(100 * ms, watch);
            run_until(3000 * ms);
            const auto texts = sent_texts();
            bool ok = !texts.empty() && texts[0] == Rmc(0);
            for (const auto& t : texts) ok = ok && std::find(whole.begin(), whole.end(), t) != whole.end();
            // The sentence still going out when the run stops is a beginning of a whole one.
            const std::string rest = wire().substr(wire().rfind('\n') + 1);
            ok = ok && std::any_of(whole.begin(), whole.end(), [&](const auto& w) { return w.starts_with(rest); });
            if (!ok) std::fprintf(stderr, "wire: %s", wire().c_str());
            std::exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(SimTest, QWithoutSimulationStartsItOnlyInFlightDataMode) {
    write_file("FLUG.NMA", Flug(2));
    ProgrammTaste('q');
    EXPECT_FALSE(bSimulation);
    bBRVDaten = true;
    ProgrammTaste('q');
    EXPECT_TRUE(bSimulation);
    EXPECT_NE(screen().find("FlugSimulation: FLUG.NMA\n"), std::string::npos);
}

TEST_F(SimTest, StartAfterAStopDuringTheWaitSendsAgain) {
    bBRVDaten = true;
    write_file("FLUG.NMA", Flug(4));
    key_at(100 * ms, bios_key::alt_q);
    key_at(700 * ms, 'q');
    key_at(1000 * ms, bios_key::alt_q);
    run_until(1500 * ms);
    EXPECT_EQ(sent_texts(), (std::vector<std::string>{Rmc(0), Rmb(0), Rmc(0), Rmb(0)}));
}

TEST_F(SimTest, LineWithSemicolonOrSlashGoesOutCutThereWithItsLineFeed) {
    write_file("FLUG.NMA",
               Rmc(0) + "$GPRMB,A,0.00,L,005;Kommentar\r\n" + "$GPRMB,A,0.00,L,005/002  \r\n" + Rmc(1) + Rmb(1));
    key_at(100 * ms, bios_key::alt_q);
    run_until(2000 * ms);
    const auto texts = sent_texts();
    ASSERT_GE(texts.size(), 3u);
    // Cut, then rebuilt with a new checksum like every route sentence.
    EXPECT_EQ(texts[1], Nmea("$GPRMB,A,0.00,L,005"));
    EXPECT_EQ(texts[2], Nmea("$GPRMB,A,0.00,L,005"));
}

TEST_F(SimTest, LineCutWithoutRebuildKeepsOnlyItsLineFeed) {
    write_file("KXMODUL.ini", read_file("KXMODUL.ini") + "Simulator-Ausgabe=RMC,GGA\n");
    write_file("FLUG.NMA", Rmc(0) + "$GPGGA,120010;rest\r\n" + Rmc(1) + Rmb(1));
    key_at(100 * ms, bios_key::alt_q);
    run_until(1000 * ms);
    const auto texts = sent_texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1], "$GPGGA,120010\n");
}

TEST_F(SimTest, NoFileNamedNothingStarts) {
    write_file("KXMODUL.ini", "[Verzeichnisse]\n[Daten-Ausgabe]\n");
    SimulatorAktivierung(1);
    EXPECT_EQ(screen(), "Keine Simulator-Datei!");
    EXPECT_FALSE(bSimulation);
}

TEST_F(SimTest, FileThatCannotBeOpenedAtTheStartIsReportedAndNothingStarts) {
    // Named, but missing: FileOpen reports it and waits for a key.
    machine().push_key(bios_key::enter);
    SimulatorAktivierung(1);
    EXPECT_NE(screen().find("Datei 'FLUG.NMA' konnte nicht geffnet werden!\n"), std::string::npos);
    EXPECT_FALSE(bSimulation);
    EXPECT_EQ(dwDateiZeigerPosition, 0u);
}

TEST_F(SimTest, FileMissingWhileRunningStopsAndEndsTheProgram) {
    write_file("FLUG.NMA", Flug(2));
    SimulatorAktivierung(1);
    std::remove("FLUG.NMA");
    machine().push_key(bios_key::enter);
    EXPECT_EQ(kxtest::expect_process_exit([] { SimulatorSatz(); }), pc::exit_status::fatal_error);
    EXPECT_NE(screen().find(">Fehler beim  finden: FLUG.NMA!\nNo such file or directory\n"), std::string::npos);
}

// ------------------------------------------------------------ rebuilding

class Rebuild : public SimTest {
protected:
    Rebuild() : SimTest("SimulatorPunkt1=START\nSimulatorPunkt2=WENDE1\nSimulator-Ausgabe=RMC,RMB,WPL,R00\n") {}
    // The sentence the simulation prepares from this one line.
    std::string prepared(const std::string& line) {
        write_file("FLUG.NMA", line + Flug(2));
        SimulatorAktivierung(1);
        SimulatorSatz();
        return std::string(reinterpret_cast<const char*>(aucOutput), cbOutputZaehler);
    }
};

TEST_F(Rebuild, WaypointNumbersBecomeNamesWithANewChecksum) {
    struct {
        std::string line, expected;
    } cases[] = {
        {Nmea("$GPRMB,A,0.00,L,005,002,4733.600,N,00819.800,E,004.8,042.0,051.3,V,A"),
         Nmea("$GPRMB,A,0.00,L,005,WENDE1,4733.600,N,00819.800,E,004.8,042.0,051.3,V,A")},
        {Nmea("$GPRMB,A,0.00,L,001,002,4733.600,N,00819.800,E"),
         Nmea("$GPRMB,A,0.00,L,START,WENDE1,4733.600,N,00819.800,E")},
        // A number whose name is not set becomes empty; field 3 is no waypoint.
        {Nmea("$GPRMB,A,0.00,002,003,,4733.600"), Nmea("$GPRMB,A,0.00,002,,,4733.600")},
        {Nmea("$GPWPL,4733.600,N,00819.800,E,002"), Nmea("$GPWPL,4733.600,N,00819.800,E,WENDE1")},
        {Nmea("$GPWPL,001,N,00819.800,E,005"), Nmea("$GPWPL,001,N,00819.800,E,005")},
        {Nmea("$GPR00,001,002,005,2A"), Nmea("$GPR00,START,WENDE1,005,WENDE1")},
        // Without a checksum the line end is dropped all the same.
        {"$GPR00,001,002\r\n", Nmea("$GPR00,START,WENDE1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(prepared(c.line), c.expected);
        SimulatorAktivierung(1);  // stop
    }
}

TEST_F(Rebuild, RebuiltSentenceOnTheWireHasAValidChecksum) {
    write_file("FLUG.NMA",
               Rmc(0) + Nmea("$GPRMB,A,0.00,L,001,002,4733.600,N,00819.800,E,004.8,042.0,051.3,V,A") + Rmc(1) + Rmb(1));
    key_at(100 * ms, bios_key::alt_q);
    run_until(1000 * ms);
    const auto texts = sent_texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1], Nmea("$GPRMB,A,0.00,L,START,WENDE1,4733.600,N,00819.800,E,004.8,042.0,051.3,V,A"));
}

// ------------------------------------------------------------ bounds

TEST_F(SimTest, TablesTakeTwelveNamesOfTwentyNineAndTwentyTypesOfThree) {
    std::string profile = "SimulatorPunkt1=" + std::string(40, 'N') + "\n";
    for (int n = 2; n <= 13; ++n) profile += "SimulatorPunkt" + std::to_string(n) + "=P" + std::to_string(n) + "\n";
    std::string typen = "RMCX";
    for (int n = 2; n <= 22; ++n) typen += ",T" + std::to_string(n);
    write_file("KXMODUL.ini", "[Verzeichnisse]\nFlugSimulator-Datei=FLUG.NMA\n[Daten-Ausgabe]\n" + profile +
                                  "Simulator-Ausgabe=" + typen + "\n");
    write_file("FLUG.NMA", Flug(2));
    SimulatorAktivierung(1);
    EXPECT_STREQ(aszSimulatorPunkt[0], std::string(29, 'N').c_str()) << "cut to 29 characters";
    EXPECT_STREQ(aszSimulatorPunkt[11], "P12");
    EXPECT_NE(screen().find("SimulatorPunkt12, 'P12'\n"), std::string::npos);
    EXPECT_EQ(screen().find("SimulatorPunkt13"), std::string::npos) << "no thirteenth key is read";
    EXPECT_STREQ(aszSatzTyp[0], "RMC") << "cut to 3 characters";
    EXPECT_STREQ(aszSatzTyp[19], "T20");
    EXPECT_NE(screen().find("Satz: T20\n"), std::string::npos);
    EXPECT_EQ(screen().find("Satz: T21"), std::string::npos) << "no twenty-first type is read";
    // The filter still finds the cut type.
    SimulatorSatz();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aucOutput), cbOutputZaehler), Rmc(0));
}

TEST_F(SimTest, LongLinesAreCutAt254CharactersTheRestSkipped) {
    const std::string lang = "$GPRMB," + std::string(300, 'x');
    write_file("KXMODUL.ini", read_file("KXMODUL.ini") + "Simulator-Ausgabe=RMC,RMB,RMX\n");
    const std::string rmx = "$GPRMX," + std::string(250, 'y');
    write_file("FLUG.NMA", Rmc(0) + lang + "\r\n" + rmx + "\r\n" + Rmc(1) + Rmb(1));
    SimulatorAktivierung(1);
    SimulatorSatz();  // the position sentence
    SimulatorSatz();  // the long route sentence, rebuilt: at most 250 + 5
    EXPECT_EQ(cbOutputZaehler, 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aucOutput), 250), lang.substr(0, 250));
    SimulatorSatz();  // the next line, not the rest of the long one
    EXPECT_EQ(cbOutputZaehler, 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aucOutput), 255), rmx.substr(0, 254) + "\n");
    SimulatorSatz();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aucOutput), cbOutputZaehler), Rmc(1));
}

// ------------------------------------------------------------ stored data

// A stored 48-byte record of the given type.
std::string Satz(char typ, BYTE stunde, BYTE minute) {
    std::string s(48, '\0');
    s[0] = '$';
    s[1] = typ;
    s[2] = 48;
    s[3] = 0x08;
    s[4] = static_cast<char>(stunde);
    s[5] = static_cast<char>(minute);
    s[6] = 0x07;
    for (int i = 8; i < 48; ++i) s[i] = static_cast<char>(i);
    return s;
}

class StoredReplay : public SimTest {
protected:
    StoredReplay() { write_file("KXMODUL.ini", "[Verzeichnisse]\nFlugSimulator-Datei=FLUG.DAT\n[Daten-Ausgabe]\n"); }
};

TEST_F(StoredReplay, EveryRecordIsConvertedAndShownNoneSent) {
    write_file("FLUG.DAT", Satz('G', 0x12, 0x30) + Satz('R', 0x12, 0x31) + Satz('G', 0x12, 0x32));
    key_at(100 * ms, bios_key::alt_q);
    run_until(1000 * ms);
    EXPECT_TRUE(link().written().empty()) << "nothing is sent with the default list";
    for (const char* line : {"12:30:07.0Uhr", "12:31:07.0Uhr", "12:32:07.0Uhr"}) {
        EXPECT_NE(screen().find(line), std::string::npos) << line;
    }
    EXPECT_NE(screen().find("\nEnde der Simulation!\n"), std::string::npos);
    EXPECT_FALSE(bSimulation);
}

TEST(RwSatz, RecordsBecomeShortRecords) {
    const std::string g = Satz('G', 0x12, 0x30);
    EXPECT_EQ(RwSatzUmwandlung(g.data()), 35);
    const BYTE* A = aucOutput;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(A), 3), "$w\x23");
    EXPECT_EQ(A[3], 0);
    EXPECT_EQ(A[4], 0);
    EXPECT_EQ(A[5], 0x08);
    const int from[] = {42, 43, 44, 4,  5,  6,  7,  8,  9,  46, 47, 10, 11, 12, 13,
                        14, 15, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    for (int i = 0; i < 29; ++i) EXPECT_EQ(A[6 + i], static_cast<BYTE>(g[from[i]])) << 6 + i;

    std::memset(aucOutput, 0xEE, sizeof aucOutput);
    EXPECT_EQ(RwSatzUmwandlung(Satz('R', 0x12, 0x30).data()), 25);
    EXPECT_EQ(A[2], 25);
    EXPECT_EQ(A[25], 0xEE) << "nothing past 25 bytes";

    std::string w = Satz('w', 0, 0);
    w[2] = 27;
    EXPECT_EQ(RwSatzUmwandlung(w.data()), 27);
    EXPECT_EQ(std::memcmp(aucOutput, w.data(), 27), 0);
    w[2] = static_cast<char>(200);
    EXPECT_EQ(RwSatzUmwandlung(w.data()), 48) << "never more than the record read";
}

TEST_F(StoredReplay, TimeRepairAndThePlusKey) {
    struct {
        BYTE stunde, minute, stunde_neu, minute_neu;
    } cases[] = {
        {0xC0, 0x65, 0x10, 0x25}, {0xC0, 0x30, 0x11, 0x30}, {0xC0, 0x5A, 0x10, 0x1A}, {0x12, 0x65, 0x12, 0x65}};
    for (const auto& c : cases) {
        write_file("T.DAT", Satz('G', c.stunde, c.minute));
        pWPFile = dos::fopen("T.DAT", "rb");
        char satz[48];
        EXPECT_EQ(TextLesen1(satz), 48);
        dos::fclose(pWPFile);
        EXPECT_EQ(static_cast<BYTE>(satz[4]), c.stunde_neu);
        EXPECT_EQ(static_cast<BYTE>(satz[5]), c.minute_neu);
    }

    write_file("FLUG.DAT", Satz('G', 0x12, 0x30) + Satz('R', 0x12, 0x31) + Satz('G', 0x12, 0x32));
    ProgrammTaste('+');
    EXPECT_EQ(dwDateiZeigerPosition, 0u) << "no simulation: nothing moves";
    SimulatorAktivierung(1);
    ProgrammTaste('+');
    EXPECT_EQ(dwDateiZeigerPosition, 48u);
    SimulatorSatz();
    EXPECT_NE(screen().find("12:31:07.0Uhr"), std::string::npos);
    EXPECT_EQ(screen().find("12:30:07.0Uhr"), std::string::npos) << "the first record was skipped";
}

// ------------------------------------------------------------ pause and abort

TEST_F(SimTest, F4SendsTheNullRecordOnceF5PreparesAltTStartsTheChainRunsOn) {
    write_file("FLUG.NMA", Flug(6));
    key_at(100 * ms, bios_key::alt_q);
    key_at(700 * ms, bios_key::f4);  // during the wait for the second position sentence
    // Late enough that the reply time-out of the null record has run out:
    // it would push the prepared sentence ("Transmit-Fehler!!").
    key_at(5000 * ms, bios_key::f5);
    std::size_t before_alt_t = 0;
    at(6000 * ms, [&] { before_alt_t = link().written().size(); });
    key_at(6100 * ms, bios_key::alt_t);
    run_until(12000 * ms);

    const std::string null_record = "$R0" + std::string(45, '\0');
    const std::string all = wire();
    const std::string first = Rmc(0) + Rmb(0) + Rmc(1);
    ASSERT_GE(all.size(), first.size() + 48);
    EXPECT_EQ(all.substr(0, first.size()), first) << "the waiting sentence still goes out";
    EXPECT_EQ(all.substr(first.size(), 48), null_record);
    EXPECT_EQ(screen().find("\nNull-Ausgabe!\n"), screen().rfind("\nNull-Ausgabe!\n")) << "once";
    EXPECT_NE(screen().find("\nNull-Ausgabe!\n"), std::string::npos);
    EXPECT_EQ(before_alt_t, first.size() + 48) << "F5 started no byte";
    EXPECT_EQ(all.substr(first.size() + 48), Rmb(1) + Rmc(2) + Rmb(2) + Rmc(3) + Rmb(3) + Rmc(4) + Rmb(4) + Rmc(5))
        << "after Alt+T the chain runs on";
    EXPECT_EQ(screen().find("Transmit-Fehler"), std::string::npos);
}

// F5 while the null record is still going out: the pause is over, so once
// the record is out the replay runs on by itself, nothing lost or doubled.
TEST_F(SimTest, F5DuringTheNullRecordContinuesOnceItIsOut) {
    write_file("FLUG.NMA", Flug(6));
    const std::string first = Rmc(0) + Rmb(0) + Rmc(1);
    const std::string null_record = "$R0" + std::string(45, '\0');
    for (const std::size_t k : {std::size_t{1}, std::size_t{24}, std::size_t{46}}) {
        SCOPED_TRACE(k);
        auto run = [&] {
            key_at(100 * ms, bios_key::alt_q);
            key_at(700 * ms, bios_key::f4);
            std::function<void()> watch = [&] {
                if (link().written().size() >= first.size() + k) {
                    machine().push_key(bios_key::f5);
                } else {
                    machine().schedule_in(200, watch);
                }
            };
            at(100 * ms, watch);
            run_until(8000 * ms);
            const std::string rest = Rmb(1) + Rmc(2) + Rmb(2) + Rmc(3) + Rmb(3) + Rmc(4) + Rmb(4) + Rmc(5);
            const bool ok = wire() == first + null_record + rest &&
                            screen().find("Transmit-Fehler") == std::string::npos &&
                            screen().find("\nNull-Ausgabe!\n") == screen().rfind("\nNull-Ausgabe!\n");
            if (!ok) std::fprintf(stderr, "wire: %zu bytes, %s", wire().size(), wire().c_str());
            std::exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(SimTest, EscEndsTheReplay) {
    write_file("FLUG.NMA", Flug(6));
    key_at(100 * ms, bios_key::alt_q);
    key_at(700 * ms, bios_key::escape);
    run_until(3000 * ms);
    EXPECT_EQ(sent_texts(), (std::vector<std::string>{Rmc(0), Rmb(0)}));
    EXPECT_NE(screen().find("\nTransfer-Abbruch!\n"), std::string::npos);
    EXPECT_FALSE(bSimulation);
}

}  // namespace
