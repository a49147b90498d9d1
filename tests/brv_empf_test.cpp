// The receive side in flight-data mode: framing into records and sentences,
// what reaches the capture file, the answers to the instrument's sentences,
// the raw echo and the memory dump, and the decoding of records into the
// table of recent points and their text lines.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/brv_fixture.h"

namespace {

using kxtest::BrvTest;

// A G record as the instrument sends it, 48 bytes.
struct GSatz {
    unsigned char status = 0x08;
    // Hour, minute and second are BCD, the fourth byte is plain binary: 0x12 0x34 0x56 7 prints as
    // 12:34:56.7, and a fourth byte of 12 prints as .12.
    unsigned char zeit[4] = {0x12, 0x34, 0x56, 7};
    // Raw field values: height and QFE count whole metres, climb, speed and track count tenths. So
    // 15 prints as 1.5m/s, 1025 as 102.5km/h and 3500 as 350.0 degrees.
    int hoehe = 1234, steigen1 = 15, steigen2 = -8, fahrt1 = 1025, gps = 7, fahrt2 = 983, kurs = 3500;
    // Coordinates are instrument floats in radians: these bytes give about 0.829, which is 47.5
    // degrees, and the longitude below gives about 0.144, which is 8.25 degrees.
    unsigned char breite[4] = {0x80, 0x54, 0x3B, 0x67};
    unsigned char laenge[4] = {0x7E, 0x13, 0x72, 0x07};
    unsigned char gps_status = 0x12;
    // Decoded as a signed byte but printed unsigned: 0xFE is stored as -2 and shown as (254).
    unsigned char kennwert = 0xFE;
    int qfe = 456;
    char typ = 'G';

    std::string bytes() const {
        // Bytes no field below sets stay 0. The string holds embedded zeros, so callers must go by
        // its size and not treat it as a C string.
        std::string s(48, '\0');
        s[0] = '$';
        s[1] = typ;
        s[2] = 48;
        s[3] = static_cast<char>(status);
        std::memcpy(&s[4], zeit, 4);
        // Stores 16 bits, low byte first; a negative value keeps its two's complement form, so -8
        // becomes 0xF8 0xFF.
        auto put = [&s](int at, int v) {
            s[at] = static_cast<char>(v & 0xFF);
            s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
        };
        put(8, hoehe), put(10, steigen1), put(12, steigen2), put(14, fahrt1), put(16, gps), put(18, fahrt2);
        put(20, kurs);
        std::memcpy(&s[22], breite, 4);
        std::memcpy(&s[26], laenge, 4);
        s[42] = static_cast<char>(gps_status);
        s[45] = static_cast<char>(kennwert);
        // The last field fills bytes 46 and 47 and so ends exactly at the declared length of 48.
        put(46, qfe);
        return s;
    }
};

// A w record of 27 bytes.
std::string WSatz(unsigned char byte4 = 0) {
    std::string s(27, '\0');
    // Byte 2 is the length the framing goes by. Byte 4 is the caller's choice because it decides
    // whether the record is displayed.
    s[0] = '$', s[1] = 'w', s[2] = 27, s[4] = static_cast<char>(byte4), s[5] = 0x08;
    const unsigned char zeit[4] = {0x09, 0x05, 0x00, 12};
    std::memcpy(&s[9], zeit, 4);
    auto put = [&s](int at, int v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    // As decoded: height 800 m, QFE -20, climb -1.2 and 0.3 m/s, speeds 88.0 and 87.5 km/h. The
    // last value takes bytes 25 and 26, the end of the record.
    put(13, 800), put(15, -20), put(17, -12), put(19, 3), put(21, 880), put(23, 0), put(25, 875);
    return s;
}

// The pointer is valid only while the string lives. Passing a temporary works because it lasts
// until the end of the full call expression.
const BYTE* Bytes(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

class EmpfangTest : public BrvTest {
protected:
    // A capture file in the scratch directory; its bytes after the run.
    std::FILE* capture() {
        // Mode "wb" empties a file left by an earlier test, so captured() returns this test's
        // bytes alone.
        file_ = std::fopen("capture.dat", "wb");
        return file_;
    }
    std::string captured() {
        // read_file opens the file by name and would miss bytes still in the stream's buffer, so
        // they are flushed first. Call capture() before this.
        std::fflush(file_);
        return read_file("capture.dat");
    }
    void TearDown() override {
        if (file_ != nullptr) std::fclose(file_);
    }
    // Owned by the fixture and closed in TearDown; a test that opens its own stream, such as
    // /dev/full, closes that one itself.
    std::FILE* file_ = nullptr;
};

// ---------------------------------------------------------------- framing

struct FramingCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* what;
    std::string input;
    std::string file;
    // Copied to bBRVWendePunktUpload before the input is fed; with it set, G and R units are read
    // as text sentences and not as records.
    bool upload = false;
};

// Filler behind a three-byte head. In "$G0" the character '0' is the length byte, 0x30 or 48, so a
// body of 45 completes the record.
std::string Body(std::size_t n, char c) { return std::string(n, c); }

std::vector<FramingCase> FramingCases() {
    const std::string g = GSatz().bytes();
    GSatz kurz;
    // A G record declaring 40 bytes is still written as 48. The last 8 come from what the previous
    // record left in the buffer, hence g.substr(40) in the expected file.
    std::string g40 = kurz.bytes().substr(0, 40);
    g40[2] = 40;
    g40[3] = 0x00;
    // 0x19 is 25, the head of 3 plus a body of 22. A w record is written at its own length, unlike
    // G and R records, which are written as 48.
    const std::string w25 = "$w\x19" + Body(22, 'x');
    // Outside an upload "$GP" reads as a G record whose length byte is 'P', 0x50 or 80. The unit
    // therefore takes 80 bytes, of which 48 are stored.
    const std::string rmc =
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n$GPRMB,A,0.66,L,003,004*0B\r\n";
    // Lengths 0, 2 and 200 are refused and 3 is the shortest accepted here. The length 0 case
    // passes an explicit size because a C string would stop at the zero byte. A "$" in the length
    // position starts a new unit and is not taken as a length of 36.
    return {
        {"doubled_dollar", "$$G0" + Body(45, 'a'), "$G0" + Body(45, 'a')},
        {"short_g_takes_rest_from_previous", g + g40, g + g40 + g.substr(40)},
        {"w_record_own_length", w25 + "$R0" + Body(45, 'r'), w25 + "$R0" + Body(45, 'r')},
        {"dollar_as_third_byte_restarts", "$G$G0" + Body(45, 'b'), "$G0" + Body(45, 'b')},
        {"rmc_outside_upload_is_record_of_80", rmc.substr(0, 80), rmc.substr(0, 48)},
        {"rmc_during_upload_is_text", rmc + "$R0" + Body(45, 'r'), "", true},
        {"text_and_unknown_types_never_stored", "$KXWPU,A,B\r\n$X0" + Body(45, 'x') + "$R0" + Body(45, 'r'),
         "$R0" + Body(45, 'r')},
        {"length_0_dropped", std::string("$G\x00", 3) + Body(50, 'z') + "$R0" + Body(45, 'r'), "$R0" + Body(45, 'r')},
        {"length_2_dropped", "$G\x02zz$R0" + Body(45, 'r'), "$R0" + Body(45, 'r')},
        {"length_200_dropped", "$G\xC8" + Body(10, 'z') + "$R0" + Body(45, 'r'), "$R0" + Body(45, 'r')},
        {"length_3_writes_48", "$R\x03", "$R\x03" + Body(45, '\0')},
        // A text sentence cut at 199 bytes ends at its own line feed, or at
        // the next "$" when that line feed was lost.
        {"text_cut_at_199_ends_at_its_line_feed", "$KX" + Body(250, 'A') + "\r\n$G0" + Body(45, 'c'),
         "$G0" + Body(45, 'c')},
        {"text_cut_at_199_ends_at_the_next_unit",
         "$KX" + Body(250, 'A') + "$G0" + Body(45, 'c') + "\n$R0" + Body(45, 'r'),
         "$G0" + Body(45, 'c') + "$R0" + Body(45, 'r')},
    };
}

class Framing : public EmpfangTest, public testing::WithParamInterface<FramingCase> {};

TEST_P(Framing, OnlyCompleteRecordsReachTheFile) {
    const FramingCase& c = GetParam();
    // Must be set before feeding, since the framing decides between text and record while the
    // bytes arrive.
    bBRVWendePunktUpload = c.upload;
    std::FILE* file = capture();
    feed(c.input, file);
    EXPECT_EQ(captured(), c.file);
    // The receive index has to stay below 200 even after sentences of more than 250 characters.
    EXPECT_LT(ucEmpfangsIndex, 200);
}

INSTANTIATE_TEST_SUITE_P(Table, Framing, testing::ValuesIn(FramingCases()),
                         [](const testing::TestParamInfo<FramingCase>& i) { return std::string(i.param.what); });

TEST_F(EmpfangTest, WRecordShownOnlyWithByte4ZeroAndDisplayOn) {
    std::FILE* file = capture();
    feed(WSatz(0), file);
    EXPECT_EQ(screen(), "") << "display off";
    bDatenEmpfangAnzeige = true;
    feed(WSatz(1), file);
    EXPECT_EQ(screen(), "") << "byte 4 not 0";
    feed(WSatz(0), file);
    EXPECT_NE(screen().find("kein GPS-Emfang"), std::string::npos);
    // Storing depends neither on the display switch nor on byte 4: all three records are in the
    // file.
    EXPECT_EQ(captured(), WSatz(0) + WSatz(1) + WSatz(0));
}

TEST_F(EmpfangTest, WithoutCaptureFileNothingIsWrittenAndRecordsAreStillShown) {
    bDatenEmpfangAnzeige = true;
    feed(GSatz().bytes(), nullptr);
    EXPECT_NE(screen().find("12:34:56.7Uhr"), std::string::npos);
    // A completed record resets the index even when there is no file to write to.
    EXPECT_EQ(ucEmpfangsIndex, 0);
}

TEST_F(EmpfangTest, FailingWriteIsReportedOnceAndReceptionGoesOn) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no always-full device such as /dev/full";
#endif
    // Every write to this device fails with "no space left", which gives a repeatable full disk.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    bDatenEmpfangAnzeige = true;
    feed(GSatz().bytes() + GSatz().bytes(), full);
    std::fclose(full);
    const std::string message =
        "Fehler beim Schreiben der Empfangsdatei, Daten gehen verloren!\nNo space left on device\n";
    const auto first = screen().find(message);
    ASSERT_NE(first, std::string::npos) << screen();
    EXPECT_EQ(screen().find(message, first + 1), std::string::npos) << "reported once";
    // The newest point is at index 0, so index 1 holds the first of the two records. The braces
    // forbid narrowing, so this compiles only while the field fits 16 bits.
    EXPECT_EQ(std::int16_t{BRVPunkt[1].iHoehe}, 1234) << "both records decoded";
}

// The capture file meets the file-size limit, as it would a full disk: the
// record that did not fit is cut away again, so the file holds whole
// records only; the failure is told once with its reason, and once writing
// works again that is told and the following records are stored whole.
TEST_F(EmpfangTest, WriteFailureKeepsWholeRecordsAndTellsFailureAndReturn) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (setrlimit) to make writing fail";
#else
    // The default action of this signal ends the process. Ignored, it lets the write past the
    // limit fail with an error the code can report.
    std::signal(SIGXFSZ, SIG_IGN);
    std::FILE* file = capture();
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // The limit applies to the whole process, so it is kept for restoring; otherwise later tests
    // could not write their files either.
    const rlimit original = limit;
    limit.rlim_cur = 48 + 30;  // the second record fits only in part
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string a = "$G0" + Body(45, 'a'), b = "$G0" + Body(45, 'b'), c = "$R0" + Body(45, 'c');
    // With a limit of 78 bytes, a fills 48 and b finds room for only 30. Once b's part is cut
    // away, c meets the same 30 bytes, and still only one message may appear.
    feed(a + b + c, file);
    EXPECT_EQ(captured(), a);
    EXPECT_EQ(screen(), "Fehler beim Schreiben der Empfangsdatei, Daten gehen verloren!\nFile too large\n");

    // Only the soft limit was lowered, so raising it again needs no privileges.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
    clear_screen();
    // Records lost during the failure are not written later: the file goes on with this c directly
    // behind a.
    feed(c + b, file);
    EXPECT_EQ(screen(), "Empfangsdatei wird wieder geschrieben!\n");
    EXPECT_EQ(captured(), a + c + b) << "the next records follow the last whole one";
#endif
}

TEST_F(EmpfangTest, RemovedCaptureFileIsToldOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows removes no file that is open";
#endif
    // The message quotes this name, so it has to match the file capture() opens.
    std::snprintf(szEmpfangFileName, sizeof szEmpfangFileName, "capture.dat");
    std::FILE* file = capture();
    feed("$G0" + Body(45, 'a'), file);
    // On POSIX systems the open stream goes on accepting writes after the name is gone, so no
    // write error would reveal the loss.
    std::remove("capture.dat");
    feed("$G0" + Body(45, 'b') + "$G0" + Body(45, 'c'), file);
    EXPECT_EQ(screen(),
              "Empfangsdatei 'capture.dat' ist nicht mehr vorhanden, Daten gehen verloren!\n"
              "No such file or directory\n");
}

TEST_F(EmpfangTest, RecordsAfterALongTextSentenceAreAllStoredAndShown) {
    bDatenEmpfangAnzeige = true;
    std::string records;
    for (int second = 10; second < 22; ++second) {
        GSatz g;
        g.zeit[2] = static_cast<unsigned char>(second / 10 * 16 + second % 10);  // BCD
        records += g.bytes();
    }
    // The sentence is 250 characters long, past the cut at 199, so the records behind it show
    // whether framing recovers at its line feed.
    deliver("$KXWPI," + Body(241, 'T') + "\r\n" + records);
    std::FILE* file = capture();
    run_ms(2500, file);
    EXPECT_EQ(captured(), records);
    for (int second = 10; second < 22; ++second) {
        const std::string shown = "12:34:" + std::to_string(second) + ".7Uhr";
        EXPECT_NE(screen().find(shown), std::string::npos) << shown;
    }
}

// ---------------------------------------------------------------- answers

class Antwort : public EmpfangTest {
protected:
    // A sentence already sent, so a resend can be seen.
    void sent_before(const std::string& text) {
        // The text goes in without a checksum; what reaches the wire is the framed form, which the
        // resend tests compare with.
        CreateBRVSatz(text.c_str());
        run_ms(300);
        // Clearing after the sentence has gone out means that anything found in written() later is
        // a resend.
        link().clear_written();
        clear_screen();
    }
    // Bit 1 of a PC UART's modem control register is RTS; the tests expect it off once a transfer
    // has ended.
    bool rts() { return (machine().hardware().uart(1).mcr() & 0x02) != 0; }
};

TEST_F(Antwort, WpaShowsTheNameRightAlignedAndClearsTheTimeOut) {
    bEinzelWP = true;
    // Any value but 0 would do; it only has to make the reset visible.
    wTimeOutZaehler = 9;
    feed("$KXWPA,ABC*12\r\n");
    // Name and padding fill 78 columns, 75 blanks plus 3 letters. Below, the six characters of
    // "N!ME\r\n" leave 72 blanks.
    EXPECT_EQ(screen(), "\r" + std::string(75, ' ') + "ABC\n");
    EXPECT_EQ(wTimeOutZaehler, 0);
    run_ms(500);
    EXPECT_EQ(written(), "") << "single-waypoint mode sends nothing";

    clear_screen();
    feed("$KXWPA,NAME\r\n");
    EXPECT_EQ(screen(), "\r" + std::string(72, ' ') + "N!ME\r\n\n")
        << "no checksum field: the fifth-last character becomes !";
}

// The instrument takes the task's points in order: those past its count
// are named on a line of their own.
TEST_F(Antwort, WpsShowsTheAcceptedCountNamesTheRefusedAndEndsTheTransfer) {
    sent_before("$KXWPR,1,1,1,A,,B,,C,,D,");
    const char* namen[] = {"A", "B", "C", "D", "E", "FELD 6", "G"};
    for (int i = 0; i < 7; ++i)
        std::snprintf(aStreckenPunkt[i].szName, sizeof aStreckenPunkt[i].szName, "%s", namen[i]);
    wStreckenPunktAnzahl = 7;
    // The last number is the accepted count: with 5 of 7, the points at index 5 and 6 are listed
    // as refused.
    feed(framed("$KXWPS,1,5"));
    EXPECT_EQ(screen(), "\n5 von 7 Streckenpunkten wurden akzeptiert!\nNicht akzeptiert: FELD 6 G\n");
    // A zero first byte marks the output buffer as empty, so no old sentence is left to resend.
    EXPECT_EQ(aucOutput[0], 0);
    EXPECT_FALSE(rts());

    // The bounds of the count: 7 names nobody and 0 names all. 9 and -1 are printed as received
    // but list no names, so neither may index outside the table.
    const struct {
        const char* answer;
        const char* shown;
    } faelle[] = {
        {"$KXWPS,1,7", "\n7 von 7 Streckenpunkten wurden akzeptiert!\n"},
        {"$KXWPS,1,0", "\n0 von 7 Streckenpunkten wurden akzeptiert!\nNicht akzeptiert: A B C D E FELD 6 G\n"},
        {"$KXWPS,1,9", "\n9 von 7 Streckenpunkten wurden akzeptiert!\n"},
        {"$KXWPS,1,-1", "\n-1 von 7 Streckenpunkten wurden akzeptiert!\n"},
    };
    for (const auto& f : faelle) {
        clear_screen();
        feed(framed(f.answer));
        EXPECT_EQ(screen(), f.shown) << f.answer;
    }
}

TEST_F(Antwort, WpiShowsItselfUnlessItIsAnInfo) {
    wTimeOutZaehler = 5;
    feed(framed("$KXWPI,Info1,12"));
    EXPECT_EQ(screen(), "");
    EXPECT_EQ(wTimeOutZaehler, 0);
    // No checksum here, so the sentence is shown with its own line end, followed by one more line
    // feed.
    feed("$KXWPI,Speicher 12 von 500\r\n");
    EXPECT_EQ(screen(), "\n$KXWPI,Speicher 12 von 500\r\n\n");
}

TEST_F(Antwort, WpeCodesEndResendOrReportUnknown) {
    sent_before("$KXWPU,ALPHA");
    // Code 2 asks for a resend. The message quotes the first 11 characters, "$KXWPE,2" plus the
    // three of the checksum field, without the line end.
    feed(framed("$KXWPE,2"));
    // The resend's first byte is echoed at once.
    EXPECT_EQ(screen(), "\nFehler in der Wegpunkt-Uebertragung! (" + framed("$KXWPE,2").substr(0, 11) + ")\n       $");
    run_ms(500);
    EXPECT_EQ(written(), framed("$KXWPU,ALPHA")) << "the same sentence again";

    clear_screen();
    feed(framed("$KXWPE,1"));
    EXPECT_EQ(screen(), "Wegpunkt-Speicher im RT350 ist voll!\n");
    EXPECT_EQ(aucOutput[0], 0);
    EXPECT_FALSE(rts());

    // Code 1 emptied the output buffer, so a new sentence is needed to show that code 7 clears it
    // too.
    sent_before("$KXWPU,BETA");
    feed(framed("$KXWPE,7"));
    EXPECT_EQ(screen(), "unbekanter Fehler!\n");
    EXPECT_EQ(aucOutput[0], 0);
    EXPECT_FALSE(rts());
}

TEST_F(Antwort, EchoesAndNmeaGetNoReaction) {
    sent_before("$KXWPU,ALPHA");
    bBRVWendePunktUpload = true;  // G and R units are read as text
    for (const char* s : {"$KXWPU,A,B", "$KXWPR,1,1,0", "$GPRMC,1", "$GPRMB,1", "$GPR00,1", "$GPWPL,1"}) {
        bBRVWendePunktUpload = true;
        feed(framed(s));
    }
    // Time for a wrongly started resend to reach the wire before written() is checked.
    run_ms(500);
    EXPECT_EQ(screen(), "");
    EXPECT_EQ(written(), "");
}

TEST_F(Antwort, UnknownSentenceShowsSevenCharactersAndResends) {
    sent_before("$KXWPU,ALPHA");
    feed(framed("$KXABC,1"));
    // The message is followed by the echo of the resend's first byte, "$"; the rest goes out
    // during the next wait.
    EXPECT_EQ(screen(), "TransferFehler: falscher Datensatz! ($KXABC,)\n$");
    run_ms(500);
    EXPECT_EQ(written(), framed("$KXWPU,ALPHA"));
}

TEST_F(Antwort, TextWithTypeWIsNotAnswered) {
    sent_before("$KXWPU,ALPHA");
    // "$K" sets the text mode, "$" restarts, and the w unit is read as text.
    std::FILE* file = capture();
    feed("$K$wXWPA,ABC\r\n", file);
    run_ms(300);
    EXPECT_EQ(written(), "");
    EXPECT_EQ(screen(), "");
    EXPECT_EQ(captured(), "");
    EXPECT_FALSE(bNMEAEmpfang);
}

// ---------------------------------------------------------------- raw echo and dump

TEST_F(EmpfangTest, RawEchoShowsLineEndsAsSignsInBlue) {
    window();
    bDarstellung = true;
    feed("A\r\nB");
    const pc::CellGrid& g = grid();
    // A carriage return shows as # and a line feed as *. The line feed still moves the cursor, so
    // B lands on the next row.
    EXPECT_EQ(g.row_text(0).substr(0, 3), "A#*");
    EXPECT_EQ(g.row_text(1).substr(0, 1), "B");
    EXPECT_EQ(g.at(1, 0).fg, 1);
    EXPECT_EQ(g.at(2, 0).fg, 1);
    EXPECT_EQ(g.at(0, 1).fg, 1);
}

TEST_F(EmpfangTest, RawEchoShowsOneStarFor257BytesFF) {
    bDarstellung = true;
    // 256 bytes of 0xFF stay unseen and the 257th brings the star. The count then starts over, so
    // another 256 add nothing.
    feed(std::string(256, '\xFF'));
    EXPECT_EQ(screen(), "");
    feed("\xFF");
    EXPECT_EQ(screen(), "*");
    feed(std::string(256, '\xFF'));
    EXPECT_EQ(screen(), "*");
}

TEST_F(EmpfangTest, DumpLinesHoldSixteenBytesTheFirstFifteen) {
    std::FILE* file = capture();
    bBRVSpeicherEmpfang = true;
    std::string bytes;
    // The values run from 0x30 to 0x5E, all printable. The 0x0A set at index 30, the last byte of
    // the second line, is the one that must show as a dot.
    for (int i = 0; i < 15 + 32; ++i) bytes.push_back(static_cast<char>(i == 20 ? 'A' : 0x30 + i % 80));
    bytes[30] = '\x0A';
    feed(bytes, file);
    EXPECT_EQ(captured(), bytes) << "every byte stored unchanged";

    std::string expected;
    for (int line = 0; line < 3; ++line) {
        // The lines cover bytes 0 to 14, 15 to 30 and 31 to 46.
        const int from = line == 0 ? 0 : 15 + 16 * (line - 1);
        const int to = line == 0 ? 15 : from + 16;
        // The first text column opens with a "$" that is not among the received bytes; it takes
        // the place of the sixteenth character.
        std::string chars = line == 0 ? "$" : "";
        for (int i = from; i < to; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(bytes[i]));
            expected += hex;
            const auto c = static_cast<unsigned char>(bytes[i]);
            chars.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.');
        }
        expected += "      " + chars + "\n";
    }
    EXPECT_EQ(screen(), expected);
}

TEST_F(EmpfangTest, DumpStartingBeyondColumn15BeginsAFreshLine) {
    // An unfinished record of 33 bytes leaves the index beyond the width of a dump line when the
    // mode changes.
    feed("$G0" + Body(30, 'q'));
    ASSERT_EQ(ucEmpfangsIndex, 33);
    bBRVSpeicherEmpfang = true;
    feed(Body(16, 'd'));
    EXPECT_NE(screen().find("      dddddddddddddddd\n"), std::string::npos) << screen();
    EXPECT_EQ(ucEmpfangsIndex, 0);
}

// Whichever way the dump mode ends (here TransferEnde, as Q or Alt+S call
// it), the bytes it left in the buffer are no unit: the framing waits for
// the next "$", so nothing of the dump is ever stored as a record.
TEST_F(EmpfangTest, DumpEndLeavesTheFramingWaitingForADollar) {
    std::FILE* file = capture();
    const std::string g = GSatz().bytes();
    feed(g, file);
    bBRVSpeicherEmpfang = true;
    feed("xG" + Body(3, 'd'), file);
    TransferEnde();
    EXPECT_FALSE(bBRVSpeicherEmpfang);
    // The 5 dump bytes and these 43 add up to 48, so a framing that kept counting would store them
    // as one record.
    feed(Body(43, 'j') + g, file);
    EXPECT_EQ(captured(), g + "xG" + Body(3, 'd') + g);
    EXPECT_EQ(screen().find("Speicherauszug"), std::string::npos) << "no dump asked for with M";
}

// ---------------------------------------------------------------- records

TEST(Zahlenformat, InstrumentFloatsConvertAsWorked) {
    // The first byte is the exponent, with 0x81 for values from 1 up to 2. The top bit of the
    // second byte is the sign and the rest the fraction: 0x80 0x80 0x00 0x00 is -0.5. Exponents 0
    // and 1 give zero whatever follows.
    struct {
        BYTE b[4];
        float wert;
    } const faelle[] = {
        {{0x81, 0x49, 0x0F, 0xDB}, 1.5707964f}, {{0x81, 0x00, 0x00, 0x00}, 1.0f}, {{0x80, 0x80, 0x00, 0x00}, -0.5f},
        {{0x00, 0x00, 0x00, 0x00}, 0.0f},       {{0x01, 0x80, 0x12, 0x34}, 0.0f}, {{0x00, 0x7F, 0xFF, 0xFF}, 0.0f},
    };
    for (const auto& f : faelle) EXPECT_EQ(FPUmwandlungBRV_PC(f.b), f.wert) << int{f.b[0]};
    // -0.0 compares equal to 0.0, so the loop above would not notice a wrong sign.
    EXPECT_FALSE(std::signbit(FPUmwandlungBRV_PC(faelle[4].b))) << "exponent 1 with sign is plain 0.0";
}

TEST(Zahlenformat, IntegerAndScaledValues) {
    const BYTE b[] = {0x02, 0x01, 0xFF, 0xFF, 0x0B, 0x00};
    signed char offset = 0;
    // Low byte first: 0x02 0x01 is 1 * 256 + 2. Each call moves the shared offset on by 2, so the
    // calls must follow the order of the fields.
    EXPECT_EQ(IntegerWert(b, &offset), 258);
    EXPECT_EQ(IntegerWert(b, &offset), -1);
    EXPECT_EQ(offset, 4);
    EXPECT_FLOAT_EQ(FloatIntegerWert(b, &offset), 1.1f);
    EXPECT_EQ(offset, 6);
}

TEST_F(EmpfangTest, GRecordLineByteForByte) {
    // Called directly, past the framing and its display switch, so the line appears without
    // bDatenEmpfangAnzeige.
    BRVDatenSatz(Bytes(GSatz().bytes()), 48);
    // The last speed is the difference 102.5 - 98.3, and the bracket after the track is its change
    // from the previous point, here 0. The literal is split after \xF8 where a digit follows,
    // because the hex escape would swallow it.
    EXPECT_EQ(screen(),
              "12:34:56.7Uhr  1234m  1.5m/s -0.8m/s 102.5km/h GPS:   7  98.3km/h   4.2km/h\n"
              " 350.0\xF8(350.0\xF8),  47\xF8"
              "30.0000'N,  8\xF8"
              "15.0000'E,, K:L(254), QFE:   456m\n");
    EXPECT_FLOAT_EQ(BRVPunkt[0].fBreite, 47.5f);
    EXPECT_FLOAT_EQ(BRVPunkt[0].fLaenge, 8.25f);
    EXPECT_EQ(BRVPunkt[0].ucStatus, 7);
    EXPECT_EQ(std::int16_t{BRVPunkt[0].iKennwert}, -2);
}

TEST_F(EmpfangTest, RRecordLineKeepsTheGpsFieldsOfTheLastG) {
    BRVDatenSatz(Bytes(GSatz().bytes()), 48);
    GSatz r;
    r.typ = 'R';
    r.status = 0;
    r.zeit[3] = 12;
    r.hoehe = -5;
    clear_screen();
    BRVDatenSatz(Bytes(r.bytes()), 48);
    EXPECT_EQ(screen(), "12:34:56.12Uhr    -5m  1.5m/s -0.8m/s 102.5km/h  98.3km/h  kein GPS-Emfang\n");
    EXPECT_FLOAT_EQ(BRVPunkt[0].fBreite, 47.5f);
    // The R record moved the G record's point on to index 1.
    EXPECT_EQ(std::int16_t{BRVPunkt[1].iHoehe}, 1234);
}

TEST_F(EmpfangTest, WRecordLineByteForByte) {
    BRVDatenSatz(Bytes(WSatz()), 27);
    EXPECT_EQ(screen(), "09:05:00.12Uhr   800m -1.2m/s  0.3m/s  88.0km/h  87.5km/h  kein GPS-Emfang\n");
    EXPECT_EQ(std::int16_t{BRVPunkt[0].iQFE}, -20);
    EXPECT_EQ(BRVPunkt[0].ucStatus, 1);
}

TEST_F(EmpfangTest, TrackChangeIsNotReduced) {
    GSatz g;
    BRVDatenSatz(Bytes(g.bytes()), 48);
    // From 350.0 to 10.0 degrees the line shows the plain difference, -340.0, and not a turn of
    // 20.
    g.kurs = 100;
    clear_screen();
    BRVDatenSatz(Bytes(g.bytes()), 48);
    EXPECT_NE(screen().find("  10.0\xF8(-340.0\xF8), "), std::string::npos) << screen();
}

TEST_F(EmpfangTest, ModeAndTurnLetters) {
    struct {
        unsigned char status, gps;
        const char* text;
    } const faelle[] = {{0x08, 0x12, ", K:L("}, {0x00, 0x02, ", G:R("}, {0x00, 0x10, ", G:G("}, {0xF7, 0x00, ", G:G("}};
    for (const auto& f : faelle) {
        GSatz g;
        g.status = f.status;
        g.gps_status = f.gps;
        clear_screen();
        BRVDatenSatz(Bytes(g.bytes()), 48);
        EXPECT_NE(screen().find(f.text), std::string::npos) << screen();
    }
}

TEST_F(EmpfangTest, HiddenDisplayStillDecodes) {
    bAnzeigeStatus = true;
    BRVDatenSatz(Bytes(GSatz().bytes()), 48);
    EXPECT_EQ(screen(), "");
    // The point table is filled even though nothing is printed.
    EXPECT_EQ(std::int16_t{BRVPunkt[0].iQFE}, 456);
}

TEST_F(EmpfangTest, AbsurdCoordinatesStayInsideTheLine) {
    GSatz g;
    const unsigned char riesig[4] = {0xFF, 0x7F, 0xFF, 0xFF};
    std::memcpy(g.breite, riesig, 4);
    std::memcpy(g.laenge, riesig, 4);
    // Sets the sign bit, so the longitude is hugely negative and prints as W while the latitude
    // stays N.
    g.laenge[1] = 0xFF;
    g.kurs = -32768;
    g.hoehe = -32768;
    BRVDatenSatz(Bytes(g.bytes()), 48);
    // Numbers too wide for their fields are replaced by stars of the same width, which keeps the
    // line's length bounded.
    EXPECT_NE(screen().find("***\xF8**.****'N,***\xF8**.****'W,"), std::string::npos) << screen();
    EXPECT_LT(screen().size(), 200u);
}

}  // namespace
