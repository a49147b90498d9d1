// The instrument emulator's framing of what the program sends, and the
// dispatch of complete units to the instrument's handlers.
#include "dispatch.h"
#include "sentence_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kxemu {

// Readable failure messages.
void PrintTo(const Unit& unit, std::ostream* out) {
    *out << (unit.kind == UnitKind::text ? "text " : "record ") << unit.name
         << " checksum=" << checksum_name(unit.checksum) << " \"" << escape_bytes(unit.bytes) << '"';
}

// These overloads stand in kxemu, the namespace of the types they print, because googletest finds
// them by argument-dependent lookup. The bytes of a Dropped are a count, not the lost text.
void PrintTo(const Dropped& dropped, std::ostream* out) {
    *out << "dropped " << error_name(dropped.error) << " " << dropped.bytes;
}

}  // namespace kxemu

namespace {

using kxemu::ChecksumState;
using kxemu::Dropped;
using kxemu::ParseError;
using kxemu::ParseEvent;
using kxemu::SentenceParser;
using kxemu::Unit;
using kxemu::UnitKind;

// Feeds the stream byte by byte through one parser, as a serial line would deliver it. A byte that
// completes nothing yields monostate, which is left out so that a case lists just units and drops.
std::vector<ParseEvent> feed_all(const std::string& bytes) {
    SentenceParser parser;
    std::vector<ParseEvent> events;
    for (const char c : bytes) {
        ParseEvent event = parser.feed(static_cast<std::uint8_t>(c));
        if (!std::holds_alternative<std::monostate>(event)) events.push_back(std::move(event));
    }
    return events;
}

Unit text(std::string name, std::string bytes, ChecksumState checksum) {
    return Unit{UnitKind::text, std::move(name), std::move(bytes), checksum};
}

// Records carry no checksum, so their state is absent by definition.
Unit record(std::string name, std::string bytes) {
    return Unit{UnitKind::record, std::move(name), std::move(bytes), ChecksumState::absent};
}

// Fills up to the full record length, which must equal the record's third byte: 48 for the
// character 0, 35 for #.
std::string with_zeros(std::string head, std::size_t total) {
    head.resize(total, '\0');
    return head;
}

// A stream and the events it must give, in order. The first member names the test and must be a
// valid, unique test name.
struct FramingCase {
    const char* what;
    std::string stream;
    std::vector<ParseEvent> expected;
};

void PrintTo(const FramingCase& framing_case, std::ostream* out) { *out << framing_case.what; }

class EmulatorFraming : public testing::TestWithParam<FramingCase> {};

TEST_P(EmulatorFraming, YieldsTheExpectedUnits) { EXPECT_EQ(feed_all(GetParam().stream), GetParam().expected); }

// The sum is the XOR of 61, 62 and 63 hex, which is 60.
const std::string abc = "$abc*60\r\n";
// The length byte 19 hex is 25, made of 7 bytes here and 18 more. The explicit 7 keeps the zeros
// in the string. The dollar sign and line feed inside would end a text, but must not end a record,
// which goes by its length.
const std::string w_record = std::string("$w\x19\0\0$\n", 7) + std::string(18, 'x');  // 25 bytes
// The longest text accepted: the dollar sign, 254 letters and the line feed.
const std::string long_text = "$" + std::string(254, 'A') + "\n";                     // 256 bytes

// The faulty streams end in a good sentence, which proves that the parser recovers. A text is
// given up at byte 257, and the rest is skipped up to the next dollar sign. A dollar sign inside a
// text drops the 9 bytes before it and starts the new sentence itself. A record length of 2 is
// refused because the head alone has 3 bytes. A doubled dollar sign is no error and reports no
// drop.
INSTANTIATE_TEST_SUITE_P(
    Units, EmulatorFraming,
    testing::Values(
        FramingCase{"checksum_good", abc, {text("abc", abc, ChecksumState::good)}},
        FramingCase{"checksum_good_named",
                    "$KXWPI,Replace*3D\r\n",
                    {text("KXWPI", "$KXWPI,Replace*3D\r\n", ChecksumState::good)}},
        FramingCase{
            "checksum_bad", "$KXWPI,Replace*3E\r\n", {text("KXWPI", "$KXWPI,Replace*3E\r\n", ChecksumState::bad)}},
        FramingCase{"no_checksum_lf_only", "$GPRMC,1,2\n", {text("GPRMC", "$GPRMC,1,2\n", ChecksumState::absent)}},
        FramingCase{
            "star_not_before_line_end", "$KXWPA,A*B\r\n", {text("KXWPA", "$KXWPA,A*B\r\n", ChecksumState::absent)}},
        FramingCase{
            "noise_before_dollar_ignored", std::string("\0\0xyz\n", 6) + abc, {text("abc", abc, ChecksumState::good)}},
        FramingCase{"doubled_dollar_counts_once", "$" + abc, {text("abc", abc, ChecksumState::good)}},
        FramingCase{"null_record", with_zeros("$R0", 48), {record("R", with_zeros("$R0", 48))}},
        FramingCase{"record_holds_dollar_and_lf",
                    w_record + abc,
                    {record("w", w_record), text("abc", abc, ChecksumState::good)}},
        FramingCase{"short_g_record", with_zeros("$G#", 35), {record("G", with_zeros("$G#", 35))}},
        FramingCase{"shortest_record", "$R\x03", {record("R", "$R\x03")}},
        FramingCase{"text_of_256_bytes", long_text, {text(std::string(254, 'A'), long_text, ChecksumState::absent)}},
        FramingCase{"dollar_interrupts_text",
                    "$KXWPA,AB" + abc,
                    {Dropped{ParseError::interrupted, 9}, text("abc", abc, ChecksumState::good)}},
        FramingCase{"too_long_dropped_up_to_next_dollar",
                    "$" + std::string(300, 'A') + "\n" + abc,
                    {Dropped{ParseError::too_long, 257}, text("abc", abc, ChecksumState::good)}},
        FramingCase{"record_length_below_3",
                    std::string("$R\x02", 3) + abc,
                    {Dropped{ParseError::bad_length, 3}, text("abc", abc, ChecksumState::good)}},
        FramingCase{"control_byte_after_dollar",
                    std::string("$\x01", 2) + abc,
                    {Dropped{ParseError::bad_type, 2}, text("abc", abc, ChecksumState::good)}}),
    [](const testing::TestParamInfo<FramingCase>& param_info) { return std::string(param_info.param.what); });

// The first byte is left out whatever it is, so $ and x give the same sum.
TEST(EmulatorSentenceChecksum, XorsEveryByteAfterTheFirst) {
    EXPECT_EQ(kxemu::sentence_checksum("$abc"), 0x60);
    EXPECT_EQ(kxemu::sentence_checksum("xabc"), 0x60);
}

// Joins label and bytes with a colon, so one comparison covers both.
class RecordingStation : public kxemu::Station {
public:
    void reply(std::string_view label, std::string bytes) override {
        replies.push_back(std::string(label) + ":" + bytes);
    }
    void note(std::string_view text) override { notes.emplace_back(text); }

    std::vector<std::string> replies;
    std::vector<std::string> notes;
};

// Three handlers that each leave a different trace, so the test can tell which one was called.
void answer_upload(kxemu::Station& station, const Unit& unit) { station.reply("ack", "A " + unit.name); }
void take_record(kxemu::Station& station, const Unit& unit) { station.note("record " + unit.name); }
void ignore(kxemu::Station& station, const Unit& unit) { station.note("ignored " + unit.name); }

TEST(EmulatorDispatcher, PicksTheRowOfKindAndNameElseTheFallback) {
    const kxemu::Route routes[] = {
        {UnitKind::text, "KXWPU", answer_upload},
        {UnitKind::record, "R", take_record},
    };
    const kxemu::Dispatcher dispatcher(routes, ignore);
    RecordingStation station;

    dispatcher.dispatch(station, text("KXWPU", "$KXWPU,A\r\n", ChecksumState::absent));
    dispatcher.dispatch(station, record("R", "$R\x03"));
    dispatcher.dispatch(station, text("R", "$R,text\n", ChecksumState::absent));  // text named R: not the record row
    // The name must match as a whole; beginning with KXWPU is not enough.
    dispatcher.dispatch(station, text("KXWPUX", "$KXWPUX\n", ChecksumState::absent));

    EXPECT_EQ(station.replies, (std::vector<std::string>{"ack:A KXWPU"}));
    EXPECT_EQ(station.notes, (std::vector<std::string>{"record R", "ignored R", "ignored KXWPUX"}));
}

TEST(EmulatorEscapeBytes, KeepsPrintableTextAndNamesTheRest) {
    // The length 8 is given because the text holds a zero byte. Quote and backslash get a
    // backslash in front, carriage return and line feed their short names, other unprintable bytes
    // two hex digits.
    EXPECT_EQ(kxemu::escape_bytes(std::string("$A\"\\\r\n\0\xF8", 8)), "$A\\\"\\\\\\r\\n\\x00\\xF8");
}

}  // namespace
