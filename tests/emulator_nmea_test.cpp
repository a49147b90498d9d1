// The emulator's GPS input: NMEA sentences from the flight simulation are
// framed, checked and logged with what they carry; a bad or missing
// checksum is refused.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "dispatch.h"
#include "instrument.h"
#include "nmea.h"

namespace {

using namespace kxemu;

// Keeps what the handlers write. Replies are recorded just to show that there are none.
class Recorder final : public Station {
public:
    void reply(std::string_view, std::string bytes) override { replies.push_back(std::move(bytes)); }
    void note(std::string_view text) override { notes.emplace_back(text); }
    std::vector<std::string> replies;
    std::vector<std::string> notes;
};

// The notes the dispatcher writes for these bytes, fed one at a time.
std::vector<std::string> Notes(const std::string& bytes) {
    // Parser and station are new for each call, so a case cannot see what an earlier one left
    // behind.
    SentenceParser parser;
    Recorder station;
    const Dispatcher dispatcher(instrument_routes(), no_reply);
    for (const char c : bytes) {
        ParseEvent event = parser.feed(static_cast<std::uint8_t>(c));
        if (auto* unit = std::get_if<Unit>(&event)) dispatcher.dispatch(station, *unit);
    }
    // Stands in the helper so that it holds for each input used in this suite.
    EXPECT_TRUE(station.replies.empty()) << "GPS input is never answered";
    return station.notes;
}

TEST(EmulatorNmea, EachSentenceIsCheckedAndLogged) {
    // framed_sentence appends the right checksum, so the last two cases are written out by hand:
    // one with a wrong sum, one with none. For both the note names the sentence and the refusal
    // but none of its fields, so unchecked positions never get into the log.
    struct {
        std::string bytes;
        std::string note;
    } cases[] = {
        {framed_sentence("$GPRMC,120000,A,4730.000,N,00815.000,E,051.3,045.0,120724,,,A"),
         "nmea GPRMC checksum=good fix 120000 4730.000,N 00815.000,E"},
        {framed_sentence("$GPRMB,A,0.00,L,START,WENDE1,4733.600,N"), "nmea GPRMB checksum=good route START -> WENDE1"},
        {framed_sentence("$GPWPL,4733.600,N,00819.800,E,WENDE1"), "nmea GPWPL checksum=good waypoint WENDE1"},
        {framed_sentence("$GPR00,START,WENDE1,ZIEL"), "nmea GPR00 checksum=good route START WENDE1 ZIEL"},
        {"$GPRMB,A,0.00,L,001,002*00\r\n", "nmea GPRMB checksum=bad refused"},
        {"$GPRMC,120000,A\n", "nmea GPRMC checksum=none refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Notes(c.bytes), std::vector<std::string>{c.note});
    }
}

// Both inputs are complete and well formed, yet leave no note. The second is a record: its length
// byte, the character 0, is 48, which is 3 bytes of head and 45 zeros.
TEST(EmulatorNmea, OtherSentencesAndRecordsAreNotTakenForGpsInput) {
    EXPECT_TRUE(Notes(framed_sentence("$GPGGA,120000,4730.000,N")).empty());
    EXPECT_TRUE(Notes("$R0" + std::string(45, '\0')).empty());
}

}  // namespace
