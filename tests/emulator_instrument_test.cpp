// The emulator's instrument: its answers to waypoint requests, waypoints,
// task parts and dump requests, the generated flight and its number format;
// and the program's own code exchanging with it on a machine with a manual
// clock, the instrument behind the UART in place of the serial line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "control.h"
#include "dispatch.h"
#include "flight.h"
#include "instrument.h"
#include "kxtaste.h"
#include "outbox.h"
#include "support/brv_fixture.h"

namespace {

using kxemu::Instrument;
using kxemu::InstrumentSettings;
using kxemu::Unit;
using kxemu::UnitKind;

// Records what the handlers do.
class RecordingStation : public kxemu::Station {
public:
    explicit RecordingStation(const InstrumentSettings& settings = {}) : instrument_(settings) {}
    // An immediate answer is stored with delay 0. This is what withdraw goes by when it decides
    // what has already left.
    void reply(std::string_view label, std::string bytes) override {
        replies.push_back({std::string(label), bytes, 0});
    }
    void note(std::string_view text) override { notes.emplace_back(text); }
    void reply_later(std::string_view label, std::string bytes, std::chrono::milliseconds delay) override {
        replies.push_back({std::string(label), bytes, static_cast<int>(delay.count())});
    }
    // Removes the answers of this label that are still waiting. Those with delay 0 count as sent
    // and stay, so a test sees an early answer vanish when a later sentence replaces it.
    void withdraw(std::string_view label) override {
        std::erase_if(replies, [label](const Reply& r) { return r.label == label && r.delay_ms > 0; });
    }
    Instrument* instrument() override { return &instrument_; }

    struct Reply {
        std::string label, bytes;
        int delay_ms;
    };
    std::vector<Reply> replies;
    std::vector<std::string> notes;
    Instrument instrument_;

    // Frames text and hands it to the dispatch table as the program sends it.
    void receive(const std::string& text, bool good_checksum = true) {
        // The framed text ends in two checksum digits, a carriage return and a line feed, so the
        // third byte from the end is the last digit. Flipping its lowest bit spoils the sum: for
        // $KXWPU,E,X the digits 5C become 5B.
        std::string bytes = kxemu::framed_sentence(text);
        if (!good_checksum) bytes[bytes.size() - 3] ^= 1;
        // A new parser for each sentence, so nothing of an earlier one is carried over. The
        // instrument's memory does carry over, as instrument_ belongs to the station.
        kxemu::SentenceParser parser;
        for (const char c : bytes) {
            auto event = parser.feed(static_cast<std::uint8_t>(c));
            // Most bytes complete nothing, and a dropped sentence is no Unit either; both pass
            // without a dispatch.
            if (auto* unit = std::get_if<Unit>(&event))
                kxemu::Dispatcher(kxemu::instrument_routes(), kxemu::no_reply).dispatch(*this, *unit);
        }
    }
    // The answers in order without labels and delays, for comparing a whole exchange at once.
    std::vector<std::string> answers() const {
        std::vector<std::string> a;
        for (const auto& r : replies) a.push_back(r.bytes);
        return a;
    }
};

std::string F(const std::string& text) { return kxemu::framed_sentence(text); }

TEST(EmulatorInstrument, RequestsOpenTheUploadOrInform) {
    // The settings are, in order, the waypoint capacity, the error share, the number of records in
    // the stored flight and, where given, the task-held-only switch. The 500 comes back in the
    // Info1 answer as "1 of 500".
    RecordingStation s(InstrumentSettings{500, 0, 16});
    s.receive("$KXWPU,OLD,O,A,4821.24,N,01147.16,E,,");
    s.receive("$KXWPI,Update");
    EXPECT_EQ(s.instrument_.waypoints().size(), 1u) << "Update keeps the memory";
    s.receive("$KXWPI,Info1");
    s.receive("$KXWPI,Replace");
    EXPECT_TRUE(s.instrument_.waypoints().empty()) << "Replace clears it";
    EXPECT_EQ(s.answers(), (std::vector<std::string>{F("$KXWPA,OLD"), F("$KXWPO,Update"),
                                                     F("$KXWPI,Waypoints 1 of 500"), F("$KXWPO,Replace")}));
}

TEST(EmulatorInstrument, WaypointsAreAcknowledgedOrRefused) {
    // Room for three waypoints, and each fourth waypoint sentence refused. A, B and C fill the
    // memory, the fourth sentence meets the error share and gets code 2, the fifth finds the
    // memory full and gets code 1. Replace empties the memory, so the refusal of E, again with
    // code 2, comes from its spoiled checksum alone.
    RecordingStation s(InstrumentSettings{3, 4, 16});
    for (const char* n : {"A", "B", "C"}) s.receive(std::string("$KXWPU,") + n + ",X,A,4821.24,N,01147.16,E,,");
    s.receive("$KXWPU,D,X,A,4821.24,N,01147.16,E,,");  // the fourth sentence: error share
    s.receive("$KXWPU,D,X,A,4821.24,N,01147.16,E,,");  // memory full
    s.receive("$KXWPI,Replace");
    s.receive("$KXWPU,E,X", false);
    EXPECT_EQ(s.answers(), (std::vector<std::string>{F("$KXWPA,A"), F("$KXWPA,B"), F("$KXWPA,C"), F("$KXWPE,2"),
                                                     F("$KXWPE,1"), F("$KXWPO,Replace"), F("$KXWPE,2")}));
    EXPECT_TRUE(s.instrument_.waypoints().empty());
}

// A part holds up to four points, each a name and a text. The instrument cannot tell from a full
// part whether another follows, so it answers after a quiet time and withdraws that answer if a
// part does come. A part with an empty place ends the task and is answered at once.
TEST(EmulatorInstrument, TaskIsAnsweredOnceAfterItsLastPart) {
    RecordingStation s;
    s.receive("$KXWPR,1,1,1,START,Abflug,W1,,W2,,W3,");
    ASSERT_EQ(s.replies.size(), 1u);
    EXPECT_EQ(s.replies[0].delay_ms, static_cast<int>(Instrument::task_quiet_ms)) << "a full part may be followed";
    s.receive("$KXWPR,1,2,1,ZIEL,Lande,,,,,,");
    // Four points from the first part and one from the second make 5.
    EXPECT_EQ(s.answers(), std::vector<std::string>{F("$KXWPS,1,5")}) << "the early answer was withdrawn";
    EXPECT_EQ(s.replies[0].delay_ms, 0);
    EXPECT_EQ(s.instrument_.task(), (std::vector<std::string>{"START,Abflug", "W1,", "W2,", "W3,", "ZIEL,Lande"}));

    // Only the recorded answers are cleared; the instrument still holds the five points. Part
    // number 1 starts a new task, so the count is 3 times 4, or 12, and not 17.
    s.replies.clear();
    s.receive("$KXWPR,1,1,1,A,,B,,C,,D,");
    s.receive("$KXWPR,1,2,2,E,,F,,G,,H,");
    s.receive("$KXWPR,1,3,3,I,,J,,K,,L,");
    EXPECT_EQ(s.answers(), std::vector<std::string>{F("$KXWPS,1,12")}) << "the third part is the last";
}

// With --task-held-only the task is taken in order up to its first point
// the memory lacks; the count tells how far.
TEST(EmulatorInstrument, TaskHeldOnlyStopsAtTheFirstPointNotHeld) {
    // A capacity of 0 sets no limit: the three waypoints below are taken. The last setting turns
    // the check against the memory on.
    RecordingStation s(InstrumentSettings{0, 0, 16, true});
    for (const char* n : {"START", "W1", "ZIEL"}) s.receive(std::string("$KXWPU,") + n + ",X,A,4821.24,N,01147.16,E,,");
    s.replies.clear();
    // START and W1 are held, NEU is not, so the task ends at 2. ZIEL is held but comes after the
    // gap and is not taken. The empty second part closes the task and brings the answer without
    // the quiet time.
    s.receive("$KXWPR,1,1,0,START,Abflug,W1,,NEU,,ZIEL,");
    s.receive("$KXWPR,1,2,0,,,,,,,,");
    EXPECT_EQ(s.answers(), std::vector<std::string>{F("$KXWPS,1,2")});
    EXPECT_EQ(s.instrument_.task(), (std::vector<std::string>{"START,Abflug", "W1,"}));

    s.replies.clear();
    s.receive("$KXWPR,1,1,0,START,,W1,,ZIEL,,,");
    EXPECT_EQ(s.answers(), std::vector<std::string>{F("$KXWPS,1,3")}) << "a new task starts afresh";
}

TEST(EmulatorInstrument, DumpSendsTheFlightMemoryPaddedWithErasedBytes) {
    // The addresses are hexadecimal and the end is not included: C600 less C300 is 300 hex, or 768
    // bytes. The stored flight of 4 records fills 192 of them and the other 576 read as FF.
    RecordingStation s(InstrumentSettings{0, 0, 4});
    s.receive("$KXSDL,0C300H,0C600H");
    ASSERT_EQ(s.replies.size(), 1u);
    const std::string& dump = s.replies[0].bytes;
    ASSERT_EQ(dump.size(), 0x300u);
    EXPECT_EQ(dump.substr(0, 192), kxemu::stored_flight(4));
    EXPECT_EQ(dump.substr(192), std::string(0x300 - 192, '\xFF'));
    s.receive("$KXSDL,0C600H,0C300H");
    EXPECT_EQ(s.replies.size(), 1u) << "a backward range is not answered";
}

// Two jobs share a label, and one of them has begun. Withdrawing takes out the waiting one and
// returns 1; the begun one must go on, or the receiver would get half a sentence.
TEST(EmulatorOutbox, WithdrawLeavesAStartedJob) {
    kxemu::Outbox box;
    kxemu::Pacer pacer(4800, kxemu::Clock::time_point{});
    box.add({"later", "abc", 1, {}, {}});
    box.add({"other", "x", 1, {}, {}});
    box.add({"later", "def", 1, {}, {}});
    box.advance(kxemu::Clock::time_point{});  // the first byte of the first job went out
    EXPECT_EQ(box.withdraw("later"), 1u);
    EXPECT_EQ(box.next_byte(), 'b');
}

// The count must be at least 1; 10001 is already too large.
TEST(EmulatorControlFlight, ParsesTheRecordCount) {
    EXPECT_EQ(kxemu::parse_command("flight 25")->count, 25u);
    EXPECT_EQ(kxemu::parse_command("flight 25")->kind, kxemu::CommandKind::flight);
    EXPECT_EQ(kxemu::parse_command("flight 0")->kind, kxemu::CommandKind::invalid);
    EXPECT_EQ(kxemu::parse_command("flight 10001")->kind, kxemu::CommandKind::invalid);
}

// The encoder and the program's decoder must be exact inverses, hence the comparison without a
// tolerance. The values cover both signs, a small negative exponent and zero.
TEST(EmulatorFlight, InstrumentFloatsRoundTripThroughTheProgramsDecoder) {
    for (float v : {1.5707964f, 1.0f, -0.5f, 0.8290314f, 0.1439897f, -3.0e-5f, 0.0f}) {
        const auto b = kxemu::instrument_float(v);
        EXPECT_EQ(FPUmwandlungBRV_PC(b.data()), v) << v;
    }
}

TEST(EmulatorFlight, GeneratedRecordsDecodeToAMovingCirclingFlight) {
    // A record starts with a dollar sign, its kind and its own length in bytes: 27 for kind w, 48
    // for the others seen here. The decoder leaves its result in the global BRVPunkt[0], so each
    // record is checked before the next one is decoded.
    const auto flight = kxemu::generated_flight(80);
    bAnzeigeStatus = true;  // decoded only: no console here
    std::map<char, int> kinds;
    int turning_left = 0;
    float last_lat = 0;
    for (const std::string& r : flight) {
        ++kinds[r[1]];
        EXPECT_EQ(r.size(), r[1] == 'w' ? 27u : 48u);
        EXPECT_EQ(static_cast<unsigned char>(r[2]), r.size());
        // Each kind goes through the decoder, but the position checks below apply to G records
        // alone.
        BRVDatenSatz(reinterpret_cast<const BYTE*>(r.data()), static_cast<signed char>(r.size()));
        if (r[1] != 'G') continue;
        EXPECT_NEAR(BRVPunkt[0].fBreite, 47.5, 0.05);
        EXPECT_NEAR(BRVPunkt[0].fLaenge, 8.25, 0.05);
        // Both status bits must be set: 6 and 7 count, 2 and 4 do not.
        if ((BRVPunkt[0].ucStatus & 6) == 6) ++turning_left;
        last_lat = BRVPunkt[0].fBreite;
    }
    EXPECT_GT(last_lat, 47.5f) << "flying north-east";
    EXPECT_GT(turning_left, 20);
    EXPECT_GT(kinds['R'], 4);
    EXPECT_GE(kinds['w'], 3);
}

// ---------------------------------------------------------------- the program against the instrument

// The instrument behind the UART: what the program sends is framed and
// dispatched; the answers come back over the line, paced by the UART model.
class InstrumentLink final : public pc::SerialLink, public kxemu::Station {
public:
    explicit InstrumentLink(pc::Machine& machine, const InstrumentSettings& settings)
        : instrument_(settings), machine_(machine) {}
    // Called for each byte the program sends. The byte that completes a sentence runs the handler
    // within this call, but the answer is just queued, so the program never receives while it is
    // still inside its own write.
    void write_byte(std::uint8_t byte) override {
        auto event = parser_.feed(byte);
        if (auto* unit = std::get_if<Unit>(&event)) dispatcher_.dispatch(*this, *unit);
    }
    void set_line(const pc::LineSettings&) override {}
    void set_modem_lines(bool, bool) override {}

    void reply(std::string_view label, std::string bytes) override { reply_later(label, std::move(bytes), {}); }
    void note(std::string_view) override {}
    // The due time is in microseconds of the machine's clock, with 5000 added to the delay as the
    // instrument's reaction time. A delay of 20 ms is thus due 25000 µs from now, and an immediate
    // answer after 5000.
    void reply_later(std::string_view label, std::string bytes, std::chrono::milliseconds delay) override {
        pending_.push_back({std::string(label), std::move(bytes), machine_.now_us() + 5000 + delay.count() * 1000});
    }
    // Whatever is in pending_ has not reached the UART yet, so the label alone decides here and
    // the delay plays no part.
    void withdraw(std::string_view label) override {
        std::erase_if(pending_, [label](const Pending& p) { return p.label == label; });
    }
    Instrument* instrument() override { return &instrument_; }

    // Hands due answers to the UART.
    void send_due() {
        // Looks at the front only, so answers leave in the order they were queued, even if one
        // further back is due earlier.
        while (!pending_.empty() && pending_.front().due_us <= machine_.now_us()) {
            // Taken out of the queue before it is handed over, so the queue is in order whatever
            // the receiver does. With no receiver attached the answer is lost, as on an open line.
            const std::string bytes = std::move(pending_.front().bytes);
            pending_.erase(pending_.begin());
            if (receiver_ != nullptr)
                receiver_->receive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        }
    }
    // Sends without a request, like live data. It still takes the 5 ms of a reply and needs
    // send_due to get out.
    void send_now(const std::string& bytes) { reply("live", bytes); }

    Instrument instrument_;

private:
    struct Pending {
        std::string label, bytes;
        pc::Micros due_us;
    };
    pc::Machine& machine_;
    kxemu::SentenceParser parser_;
    kxemu::Dispatcher dispatcher_{kxemu::instrument_routes(), kxemu::no_reply};
    std::vector<Pending> pending_;
};

class GegenInstrument : public kxtest::BrvTest {
protected:
    GegenInstrument(const InstrumentSettings& settings = {0, 0, 16})
        : BrvTest(
              "[Verzeichnisse]\nWendepunkt-Datei=WP.KXT\n[Wendepunkt]\nWendepunkt-Datei=WP.KXT\n"
              "[Strecke]\nStreckenPunkt1=START\nStreckenPunkt2=W1\nStreckenPunkt3=W2\nStreckenPunkt4=W3\n"
              "StreckenPunkt5=ZIEL\n") {
        // The pointer is taken before the move, because the UART owns the link from then on. It is
        // valid as long as the machine's hardware is.
        auto link = std::make_unique<InstrumentLink>(machine(), settings);
        instrument_ = link.get();
        machine().hardware().uart(1).attach_link(std::move(link));
        bBRVDaten = true;
    }

    // Advances the machine in steps of 10 ms, handing over due answers before each step. A time
    // that is no multiple of 10 is rounded up: 25 gives three steps.
    void run(unsigned ms, std::FILE* file = nullptr) {
        for (unsigned t = 0; t < ms; t += 10) {
            instrument_->send_due();
            run_ms(10, file);
            // The program asks for Replace through this flag. It is served here between two steps
            // and cleared at once, so one request sends one sentence.
            if (bReplace) RT350WPI("Replace"), bReplace = false;
        }
    }

    InstrumentLink* instrument_ = nullptr;
};

TEST_F(GegenInstrument, KeyRUploadsTheWholeFileIntoTheInstrument) {
    std::string datei;
    std::vector<std::string> expected;
    for (int i = 1; i <= 6; ++i) {
        // The six points differ in name and latitude, from 4811.24 to 4816.24, so a lost, doubled
        // or swapped one shows. The last two fields of a file line are not sent; the sentence
        // leaves them empty.
        const std::string name = "TP" + std::to_string(i);
        datei += name + "," + name + ",A,48" + std::to_string(10 + i) + ".24,N,01147.16,E,447,123.45\r\n";
        expected.push_back("$KXWPU," + name + "," + name + ",A,48" + std::to_string(10 + i) + ".24,N,01147.16,E,,");
    }
    write_file("WP.KXT", datei);
    ProgrammTaste('R');
    run(8000);
    EXPECT_EQ(instrument_->instrument_.waypoints(), expected);
    EXPECT_NE(screen().find("    6: $KXWPU,TP6"), std::string::npos);
    // The end message is 12 characters long with its line feed and must be the last thing on the
    // screen.
    EXPECT_EQ(screen().substr(screen().size() - 12), "Datei-Ende!\n");
}

TEST_F(GegenInstrument, KeySSendsTheTaskAndShowsTheAcceptedCount) {
    std::string datei;
    // The names match the five task points in the fixture's settings, which the program looks up
    // in this file.
    for (const char* n : {"START", "W1", "W2", "W3", "ZIEL"}) datei += std::string(n) + ",X,A,4821.24,N,01147.16,E\r\n";
    write_file("WP.KXT", datei);
    ProgrammTaste('S');
    run(4000);
    EXPECT_EQ(instrument_->instrument_.task().size(), 5u);
    EXPECT_NE(screen().find("\n5 von 5 Streckenpunkten wurden akzeptiert!\n"), std::string::npos) << screen();
}

TEST_F(GegenInstrument, KeyMStoresAndShowsTheDump) {
    std::FILE* file = std::fopen("dump.dat", "wb");
    ProgrammTaste('M');
    run(4000, file);
    EmpfangsDateiAbschliessen();  // as the end of the run does: the last, short dump line
    std::fclose(file);
    // The whole file is compared, so not one padding byte may get into it.
    EXPECT_EQ(read_file("dump.dat"), kxemu::stored_flight(16));
    // The bytes 24 47 30 are the dollar sign, the kind G and the length 48.
    EXPECT_NE(screen().find("24 47 30 "), std::string::npos) << "the first record as hex";
}

TEST_F(GegenInstrument, StreamedFlightLandsInTheFileRecordByRecord) {
    std::FILE* file = std::fopen("flug.dat", "wb");
    bDatenEmpfangAnzeige = true;
    std::string all;
    // The machine's clock stands still in this loop, so the records get the same due time and
    // reach the UART together, in order. The UART's pacing then spreads them over the run below.
    for (const std::string& r : kxemu::generated_flight(60)) {
        instrument_->send_now(r);
        all += r;
    }
    run(8000, file);
    // Closed before reading, since buffered bytes would be missing from the comparison.
    std::fclose(file);
    EXPECT_EQ(read_file("flug.dat"), all);
    EXPECT_NE(screen().find("12:00:01.1Uhr"), std::string::npos);
    EXPECT_NE(screen().find(", G:L("), std::string::npos) << "circling to the left";
}

}  // namespace
