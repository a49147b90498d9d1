// The waypoint upload, task and memory dump request on the wire: both
// waypoint file layouts, the frequency completion, the record rules and
// messages, and whole exchanges with an instrument that answers as the
// protocol asks, driven by the hot keys.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kxtaste.h"
#include "support/brv_fixture.h"
#include "pc/bios_keys.h"

namespace {

namespace bios_key = pc::bios_key;

using kxtest::BrvTest;

constexpr int kEsc = 27;  // the program's code of Esc

// A fixed-column record: texts placed at their columns, blanks between.
std::string Spalten(const std::map<int, std::string>& felder) {
    std::string zeile;
    for (const auto& [spalte, text] : felder) {
        // replace() throws when the column lies beyond the end of the string, so the line is first
        // padded with blanks up to it. The map hands out the columns in ascending order: after
        // "alpha" at 0, a text at 18 fills columns 5 to 17 with blanks.
        if (zeile.size() < static_cast<std::size_t>(spalte)) zeile.resize(spalte, ' ');
        zeile.replace(spalte, text.size(), text);
    }
    return zeile;
}

class UploadTest : public BrvTest {
protected:
    // The [Wendepunkt] section comes last in the basic profile. A test can therefore append more
    // of its keys at the end of the file, and rest can open a section of its own, such as
    // [Strecke].
    explicit UploadTest(const std::string& wendepunkt = "Wendepunkt-Datei=WP.KXT\nHoehe=Ja\nFrequenz=Ja\n",
                        const std::string& rest = "")
        : BrvTest("[Verzeichnisse]\nWendepunkt-Datei=WP.KXT\n[Wendepunkt]\n" + wendepunkt + rest) {
        // The letter keys R, U, I, M and S are ignored unless this flag is set, so the fixture
        // turns it on for every test built on it.
        bBRVDaten = true;
    }

    // Every complete sentence the program sent since the last call.
    std::vector<std::string> new_sentences() {
        std::vector<std::string> sentences;
        const std::string all = written();
        std::size_t end;
        // taken_ is an index into everything written so far. A sentence whose LF has not gone out
        // yet stays behind it and is returned whole by a later call.
        while ((end = all.find('\n', taken_)) != std::string::npos) {
            sentences.push_back(all.substr(taken_, end + 1 - taken_));
            taken_ = end + 1;
        }
        return sentences;
    }

    // Runs the exchange for ms milliseconds; the instrument answers each
    // sentence with what `instrument` returns, a little later.
    void converse(unsigned ms, const std::function<std::string(const std::string&)>& instrument) {
        // Time advances in slices of 20 ms, and the answers are delivered after a slice has run.
        // The program therefore reads an answer in the next slice at the earliest, and an answer
        // given in the last slice waits until the test runs the machine again.
        for (unsigned t = 0; t < ms; t += 20) {
            run_ms(20);
            for (const std::string& s : new_sentences()) {
                log_.push_back(s);
                const std::string answer = instrument(s);
                if (!answer.empty()) deliver(answer);
            }
        }
    }

    // Runs the exchange until `done` holds, at most ms milliseconds.
    void converse_until(const std::function<bool()>& done, unsigned ms,
                        const std::function<std::string(const std::string&)>& instrument) {
        // The condition is tested before each slice, so the exchange stops within 20 ms of its
        // becoming true. Running out of time is not reported here; the test has to check the
        // outcome itself.
        for (unsigned t = 0; t < ms && !done(); t += 20) converse(20, instrument);
    }

    // The loop's service of a request flag once the line is quiet.
    void serve_requests() {
        // The comma joins the call and the reset into one statement under the if, so the flag is
        // cleared only when its request has been served. The keys just set these flags; a test
        // that presses R or Alt+F8 must call this before anything goes out.
        if (bReplace) RT350WPI("Replace"), bReplace = false;
        if (bUpdate) RT350WPI("Update"), bUpdate = false;
        if (bInfo) RT350WPI("Info1"), bInfo = false;
    }

    // The name of a "$KXWPU," sentence.
    static std::string name_of(const std::string& s) { return s.substr(7, s.find(',', 7) - 7); }

    // An instrument that acknowledges everything.
    static std::string acknowledging(const std::string& s) {
        // Only the Replace request and the waypoints get an answer. Other sentences, a task for
        // example, return the empty string, which converse() takes as silence.
        if (s.rfind("$KXWPI,Replace", 0) == 0) return framed("$KXWPO,Replace");
        if (s.rfind("$KXWPU,", 0) == 0) return framed("$KXWPA," + name_of(s));
        return "";
    }

    // Picks the waypoint sentences out of log_ in the order sent, repeats included. Sentences a
    // test fetches itself with new_sentences() never enter log_ and are missing here.
    std::vector<std::string> uploads() const {
        std::vector<std::string> u;
        for (const auto& s : log_) {
            if (s.rfind("$KXWPU,", 0) == 0) u.push_back(s);
        }
        return u;
    }

    // Filled by converse() alone, with each sentence the instrument saw, whether it answered or
    // not.
    std::vector<std::string> log_;
    std::size_t taken_ = 0;
};

// ---------------------------------------------------------------- layouts

struct SatzFall {
    // Becomes part of the googletest name, so it may hold only letters, digits and underscores.
    const char* what;
    std::string profile;  // the [Wendepunkt] keys besides the file name
    // The extension picks the layout: .KXT records are split at commas, .TXT records are read by
    // column.
    std::string datei;
    std::string zeile;
    // The expected sentence without checksum and line end, which framed() adds when the test
    // compares.
    std::string satz;
};

// All nine fields of a comma record: two names, type, latitude with hemisphere, longitude with
// hemisphere, altitude, frequency. Many tests use it as the record that has nothing wrong with it.
const std::string kAlpha = "ALPHA,ALP,A,4821.24,N,01147.16,E,447,123.45";

std::vector<SatzFall> SatzFaelle() {
    // Altitude and frequency are sent only if the profile asks for them. With both keys kAlpha
    // ends in 447,123.450; without them the same record ends in two empty fields.
    const std::string beide = "Hoehe=Ja\nFrequenz=Ja\n";
    // In the fixed layout the rows place the first name at column 0, the second at 18, the type at
    // 23, the frequency at 24, N or S at 31, the latitude at 32, E or W at 39, the longitude at 40
    // and further text from 47. The altitude is the number with an m behind it in that text:
    // "Ebene Alm 447m Piste" gives 447, "kein Wert" gives an empty field.
    return {
        {"comma_altitude_and_frequency", beide, "WP.KXT", kAlpha,
         "$KXWPU,ALPHA,ALP,A,4821.24,N,01147.16,E,447,123.450"},
        {"comma_neither", "", "wp.kxt", kAlpha, "$KXWPU,ALPHA,ALP,A,4821.24,N,01147.16,E,,"},
        {"comma_name_cut_trailing_blanks_dropped", "", "WP.KXT", "ABCDEFG  XYZ,B,A,4821.24,N,01147.16,E,447,123.45",
         "$KXWPU,ABCDEFG,B,A,4821.24,N,01147.16,E,,"},
        {"comma_latitude_without_point_stays_6", "", "WP.KXT", "DELTA,D,A,48212456,N,01147.16,E",
         "$KXWPU,DELTA,D,A,482124,N,01147.16,E,,"},
        {"comma_fewer_than_seven_fields", beide, "WP.KXT", "ALPHA,ALP,A,4821.24,N,01147.16",
         "$KXWPU,ALPHA,ALP,A,4821.24,N,,0,,"},
        {"comma_blanks_after_commas_skipped", beide, "WP.KXT", "ALPHA, ALP,\tA,4821.24,N,01147.16,E,447,122.4",
         "$KXWPU,ALPHA,ALP,A,4821.24,N,01147.16,E,447,122.400"},
        {"fixed_typed_star_is_F_name2_altitude_frequency", beide, "WP.TXT",
         Spalten({{0, "alpha"},
                  {18, "alp"},
                  {23, "*"},
                  {24, "123.45"},
                  {31, "N"},
                  {32, "4821.2"},
                  {39, "E"},
                  {40, "01147.1"},
                  {47, "Ebene Alm 447m Piste"}}),
         "$KXWPU,Alpha,ALP ,F,4821.2,N,01147.1,E,447,123.450"},
        {"fixed_untyped_further_text_from_name1_end", beide, "WP.TXT",
         Spalten({{0, "BETA"}, {10, "Berg"}, {31, "S"}, {32, "4821.2"}, {39, "W"}, {40, "01147.1"}, {47, "kein Wert"}}),
         "$KXWPU,BETA,Berg,,4821.2,S,01147.1,W,,"},
        {"fixed_typed_further_text_from_18", "MaxLaengeName2=0\n", "WP.TXT",
         Spalten({{0, "GAMMA"},
                  {19, "Hof"},
                  {23, "l"},
                  {24, "1"},
                  {31, "N"},
                  {32, "4821.2"},
                  {39, "E"},
                  {40, "01147.1"},
                  {47, "1200m"}}),
         "$KXWPU,GAMMA,Hof,L,4821.2,N,01147.1,E,,"},
        {"fixed_altitude_dropped_without_hoehe", "Frequenz=Ja\n", "WP.TXT",
         Spalten({{0, "1DELTA"},
                  {18, "DLT"},
                  {23, "s"},
                  {24, "122.47"},
                  {31, "N"},
                  {32, "4821.2"},
                  {39, "E"},
                  {40, "01147.1"},
                  {47, "x 560m"}}),
         "$KXWPU,1DELTA,DLT ,S,4821.2,N,01147.1,E,,122.475"},
    };
}

class Layout : public UploadTest, public testing::WithParamInterface<SatzFall> {
protected:
    // googletest sets the parameter before it constructs the fixture, so GetParam() can already
    // shape the profile that the base class writes.
    Layout() : UploadTest("Wendepunkt-Datei=" + GetParam().datei + "\n" + GetParam().profile) {}
};

TEST_P(Layout, RecordBecomesTheSentence) {
    write_file(GetParam().datei, GetParam().zeile + "\r\n");
    RT350WPU();
    // The longest of these sentences has about 60 characters, some 140 ms at 2.3 ms each. The rest
    // of the 600 ms leaves room for the wait for a quiet line.
    run_ms(600);
    EXPECT_EQ(written(), framed(GetParam().satz));
    // The count goes up with the record sent, so it is 1 after the first and not 0.
    EXPECT_EQ(wWendepunktNummer, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, Layout, testing::ValuesIn(SatzFaelle()),
                         [](const testing::TestParamInfo<SatzFall>& i) { return std::string(i.param.what); });

TEST_F(UploadTest, LatitudeWithPointAtOffset4RaisesTheLimitForTheRestOfTheUpload) {
    write_file("WP.KXT", "AAA,A,A,4821.2,N,0114716,E\r\nBBB,B,B,48212345,N,0114716,E\r\n");
    // With single steps set, the upload does not run on by itself; the test fetches the second
    // record with NeuerWendePunkt(), inside the same upload.
    bEinzelWP = true;
    RT350WPU();
    run_ms(600);
    // The limit for the latitude starts at 6, as the table's row with 48212456 cut to 482124
    // shows. The point in 4821.2 lifts it to 8, and nothing sets it back between records, so
    // 48212345 passes uncut in the second one.
    EXPECT_EQ(wNamensLaenge[3], 8);
    EXPECT_EQ(wNamensLaenge[5], 7) << "no point in the longitude";
    NeuerWendePunkt();
    run_ms(600);
    const auto s = new_sentences();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], framed("$KXWPU,AAA,A,A,4821.2,N,0114716,E,,"));
    EXPECT_EQ(s[1], framed("$KXWPU,BBB,B,B,48212345,N,0114716,E,,")) << "a latitude without point keeps 8";
}

TEST_F(UploadTest, SentenceLongerThanItsBufferIsRefused) {
    write_file("WP.KXT", std::string(140, 'N') + ",B,A,4821.24,N,01147.16,E,447,123.45\r\n");
    std::string profile = read_file("KXMODUL.ini");
    // The key lands in [Wendepunkt] because that is the last section of this profile. Without it
    // the name would be cut to 8 characters and the sentence would fit its buffer.
    write_file("KXMODUL.ini", profile + "MaxLaengeName1=200\n");
    RT350WPU();
    run_ms(600);
    EXPECT_NE(screen().find("Datensatz zu lang f\x81r den Satzpuffer!\n"), std::string::npos) << screen();
    // The length is checked before the first byte goes out, so the wire stays empty rather than
    // carrying part of a sentence.
    EXPECT_EQ(written(), "");
    EXPECT_FALSE(bBRVWendePunktUpload);
}

// ---------------------------------------------------------------- frequency

TEST(Frequenz, CompletedToThe25kHzRaster) {
    // On the 25 kHz raster a second decimal of 2 or 7 is followed by 5, and 0 or 5 by 0: 122.47
    // becomes 122.475 and 122.45 becomes 122.450. Shorter fractions are filled with zeros. A
    // frequency without a point or with more than three decimals stays as it is, and so does a
    // sentence whose last field is empty, even if an earlier field has a point.
    const std::pair<const char*, const char*> faelle[] = {
        {"$KXWPU,A,123.", "$KXWPU,A,123.000"},      {"$KXWPU,A,123.5", "$KXWPU,A,123.500"},
        {"$KXWPU,A,122.47", "$KXWPU,A,122.475"},    {"$KXWPU,A,122.45", "$KXWPU,A,122.450"},
        {"$KXWPU,A,122.42", "$KXWPU,A,122.425"},    {"$KXWPU,A,122", "$KXWPU,A,122"},
        {"$KXWPU,A,122.4750", "$KXWPU,A,122.4750"}, {"$KXWPU,1.5,E,,", "$KXWPU,1.5,E,,"},
    };
    for (const auto& [vorher, nachher] : faelle) {
        // The digits are appended in place, so the buffer needs room beyond the text passed in: up
        // to three more characters and the closing zero.
        char satz[32];
        std::snprintf(satz, sizeof satz, "%s", vorher);
        fktFrequenzErweiterung(satz);
        EXPECT_STREQ(satz, nachher);
    }
}

// ---------------------------------------------------------------- records and messages

TEST_F(UploadTest, InitialisationAnnouncesFileAndSettings) {
    write_file("WP.KXT", kAlpha + "\r\n");
    RT350WPU();
    const std::string expected = "WP.KXT\nName1<=8Zeichen, Name2<=4Zeichen, Hoehe: ja, Frequenz: ja\n    1: $";
    // Only the start is compared, up to the $ that is echoed when the first byte goes out. 8 and 4
    // are the name lengths in force when the profile sets none.
    EXPECT_EQ(screen().substr(0, expected.size()), expected);
}

TEST_F(UploadTest, TwentyFiveCharactersAreRejectedTwentySixAccepted) {
    write_file("WP.KXT",
               "ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nABCDEFGHIJKLMNOPQRSTUVWXY\r\nNEVER,SENT,A,4821.24,N,01147.16,E\r\n");
    // Single steps keep the two short records apart, so each can be judged on its own.
    bEinzelWP = true;
    RT350WPU();
    run_ms(600);
    // Length is the sole test for a record's structure here: 26 letters without a comma still go
    // out as a sentence.
    EXPECT_EQ(new_sentences().size(), 1u) << "26 characters accepted";
    clear_screen();
    NeuerWendePunkt();
    run_ms(600);
    EXPECT_EQ(screen(), "Datensatz-Struktur-Fehler!\n");
    EXPECT_TRUE(new_sentences().empty());
    EXPECT_FALSE(bBRVWendePunktUpload);
    // The rejected record ends the whole upload and resets the count. The valid record behind it
    // is not tried.
    EXPECT_EQ(wWendepunktNummer, 0);
}

TEST_F(UploadTest, FewerThan25BytesLeftEndWithoutReading) {
    // Read, the short line would be a structure error: the end comes first.
    write_file("WP.KXT", kAlpha + "\r\n" + "SHORT LINE OF 22 CHARS\r\n");
    // The short line has 22 characters and with CR LF takes 24 bytes, one fewer than the 25 below
    // which the end of the file is reported.
    bEinzelWP = true;
    RT350WPU();
    run_ms(600);
    clear_screen();
    NeuerWendePunkt();
    EXPECT_EQ(screen(), "Datei-Ende!\n");
    EXPECT_EQ(aucOutput[0], 0);
}

TEST_F(UploadTest, LastRecordWithoutLineEndIsSentWhole) {
    // The blank line and the ;-- line are passed over, although both are far below the 25
    // characters a record needs. They must not end the upload as a structure error would.
    write_file("WP.KXT", "  \r\n;--\r\n" + kAlpha);
    bEinzelWP = true;
    RT350WPU();
    run_ms(600);
    EXPECT_EQ(new_sentences(), std::vector<std::string>{framed("$KXWPU,ALPHA,ALP,A,4821.24,N,01147.16,E,447,123.450")});
    clear_screen();
    NeuerWendePunkt();
    EXPECT_EQ(screen(), "Datei-Ende!\n");
}

TEST_F(UploadTest, UploadStartedWhileOneRunsOnlyRestartsTheCount) {
    write_file("WP.KXT", kAlpha + "\r\n" + kAlpha + "\r\n");
    bEinzelWP = true;
    RT350WPU();
    run_ms(600);
    clear_screen();
    // bBRVWendePunktUpload is still set from the first start, so this call only reports that and
    // sets the count from 1 back to 0. The upload itself stays active.
    RT350WPU();
    EXPECT_EQ(screen(), "bBRVWendePunktUpload\t= wahr\n");
    EXPECT_EQ(wWendepunktNummer, 0);
    EXPECT_TRUE(bBRVWendePunktUpload);
}

TEST_F(UploadTest, MissingFileStopsAndEndsTheProgram) {
    // The key is queued beforehand because the error message waits for one and the call never
    // returns to the test.
    press_keys({bios_key::enter});
    const int code = kxtest::expect_process_exit([] { RT350WPU(); });
    EXPECT_EQ(code, pc::exit_status::fatal_error);
    EXPECT_NE(screen().find("Fehler beim  finden: WP.KXT!\nNo such file or directory\n"), std::string::npos)
        << screen();
}

TEST_F(UploadTest, FileThatCannotBeOpenedStopsAndEndsTheProgram) {
    // Found by the directory search, but no file of that name opens.
    write_file("KXMODUL.ini", "[Schnittstellen]\nCOM-Port=COM1\n[Wendepunkt]\nWendepunkt-Datei=W?.KXT\n");
    write_file("WP.KXT", kAlpha + "\r\n");
    // Two messages appear on this path, so two keys are queued. The search for W?.KXT finds
    // WP.KXT, but opening takes the pattern as a literal name and fails.
    press_keys({bios_key::enter, bios_key::enter});
    const int code = kxtest::expect_process_exit([] { RT350WPU(); });
    EXPECT_EQ(code, pc::exit_status::fatal_error);
#ifdef _WIN32
    const std::string reason = "Invalid argument";  // Windows refuses a name with wildcards
#else
    const std::string reason = "No such file or directory";
#endif
    const auto offen = screen().find("Datei 'W?.KXT' konnte nicht geffnet werden!\n" + reason + "\n");
    ASSERT_NE(offen, std::string::npos) << screen();
    // Searching from offen onwards also checks the order: the directory message has to follow the
    // one with the system's reason.
    EXPECT_NE(screen().find("Fehler beim Datei-ffnen im Verzeichnis", offen), std::string::npos);
}

// ---------------------------------------------------------------- keys on the wire

TEST_F(UploadTest, KeyMRequestsTheMemoryDumpOnce) {
    ProgrammTaste('m');
    run_ms(400);
    EXPECT_EQ(written(), framed("$KXSDL,0C300H,0C600H"));
    EXPECT_TRUE(bBRVSpeicherEmpfang);
    ProgrammTaste('M');
    run_ms(400);
    // written() holds everything since the start, so a second request would show up as the same
    // sentence twice. bBRVSpeicherEmpfang, set by the first request, is what blocks it.
    EXPECT_EQ(written(), framed("$KXSDL,0C300H,0C600H")) << "a second request is ignored";
}

TEST_F(UploadTest, LetterKeysActOnlyInFlightDataMode) {
    bBRVDaten = false;
    // Upper and lower case are mixed on purpose, since the keys work in both. No flag may be set
    // and no byte sent by any of them.
    for (int key : {'r', 'U', 'i', 'M', 'S'}) ProgrammTaste(key);
    EXPECT_FALSE(bReplace || bUpdate || bInfo || bBRVSpeicherEmpfang);
    run_ms(400);
    EXPECT_EQ(written(), "");
    bBRVDaten = true;
    bEinzelWP = true;
    EXPECT_EQ(ProgrammTaste('u'), 'u');
    EXPECT_TRUE(bUpdate);
    // U asks for a continuous upload and so clears the single-step flag that an earlier step may
    // have left set.
    EXPECT_FALSE(bEinzelWP);
    ProgrammTaste('I');
    EXPECT_TRUE(bInfo);
}

class StreckenTest : public UploadTest {
protected:
    // The profile allows 25 characters for the first name, while a task sentence holds 12. The
    // long names below are chosen to tell the two limits apart.
    StreckenTest()
        : UploadTest("Wendepunkt-Datei=WP.KXT\nMaxLaengeName1=25\n",
                     "[Strecke]\nStreckenPunkt1=START,Abflug\nStreckenPunkt2=A-VERY-LONG-TURNPOINT-NAME\n"
                     "StreckenPunkt3=WENDE,ein sehr langer Zusatz\nStreckenPunkt4=VIER\nStreckenPunkt5=ZIEL,Lande\n") {
        // The waypoints the task names, so that it goes out without a question.
        std::string datei;
        for (const char* n : {"START", "A-VERY-LONG-TURNPOINT-NAME", "WENDE", "VIER", "ZIEL"})
            datei += std::string(n) + ",X,A,4821.24,N,01147.16,E\r\n";
        // The task check looks every point up in this file. A point missing from it would bring up
        // the question and hold the sentence back.
        write_file("WP.KXT", datei);
    }
};

TEST_F(StreckenTest, FivePointsGoOutInTwoPartsWithoutWaiting) {
    ProgrammTaste('S');
    run_ms(1500);
    // A sentence has room for four points of two fields each, so the fifth goes into a second one
    // and its unused places stay empty. The second number is the part. The third is 1 in both
    // parts here and 0 where a task fits into one sentence. Names and texts are cut to 12: "ein
    // sehr langer Zusatz" becomes "ein sehr lan".
    EXPECT_EQ(new_sentences(), (std::vector<std::string>{
                                   framed("$KXWPR,1,1,1,START,Abflug,A-VERY-LONG-,,WENDE,ein sehr lan,VIER,"),
                                   framed("$KXWPR,1,2,1,ZIEL,Lande,,,,,,"),
                               }));
    EXPECT_EQ(wStreckenPunktAnzahl, 5);
    EXPECT_EQ(wNamensLaenge[0], 12);

    // The reply is only queued here and is read once run_ms() runs, so clearing the screen
    // afterwards loses nothing of its message. The second 5 in that message is the number of
    // points sent.
    deliver(framed("$KXWPS,1,5"));
    clear_screen();
    run_ms(300);
    EXPECT_EQ(screen(), "\n5 von 5 Streckenpunkten wurden akzeptiert!\n");
}

TEST_F(StreckenTest, UploadUsesTheProfileLengthTheTaskTwelve) {
    write_file("WP.KXT", "A-VERY-LONG-TURNPOINT-NAME,X,A,4821.24,N,01147.16,E\r\n");
    RT350WPU();
    run_ms(600);
    // The name has 26 characters and loses just its last one under the profile's limit of 25, not
    // the 14 it would lose in a task.
    EXPECT_EQ(new_sentences(),
              std::vector<std::string>{framed("$KXWPU,A-VERY-LONG-TURNPOINT-NAM,X,A,4821.24,N,01147.16,E,,")});
}

// The task checked before it goes out: its points looked up in the waypoint
// file as the upload leaves it in the instrument (here another program's
// file, whose names the upload shortens and makes unique).
class GepruefteStrecke : public UploadTest {
protected:
    // The profile holds the umlaut in code page 437 (81h), the waypoint file in UTF-8, and the
    // lookup has to match them. The literals are split after the escape because a following d
    // would be read as one more hex digit.
    GepruefteStrecke()
        : UploadTest("Wendepunkt-Datei=WP.CUP\n",
                     "[Strecke]\nStreckenPunkt1=BIRRFELD,Abflug\nStreckenPunkt2=HAHNWEID\n"
                     "StreckenPunkt3=Hahnweide S\x81"
                     "d\n") {
        write_file("WP.CUP",
                   "name,code,country,lat,lon,elev,style,rwdir,rwlen,rwwidth,freq,desc\n"
                   "\"Birrfeld\",BIRR,CH,4726.617N,00814.017E,1300ft,5,,,,,\n"
                   "\"Hahnweide Nord\",HAHN,DE,4747.500N,00909.600E,1500ft,2,,,,,\n"
                   "\"Hahnweide S\xC3\xBC"
                   "d\",HAHS,DE,4746.500N,00909.600E,1400ft,3,,,,,\n");
    }
    // The profile's task, one point a line.
    void task(const std::string& punkte) {
        // Rewrites the whole profile. The tests may do this between two key presses because S
        // reads the profile anew each time.
        write_file("KXMODUL.ini",
                   "[Schnittstellen]\nCOM-Port=COM1\n[Wendepunkt]\nWendepunkt-Datei=WP.CUP\n[Strecke]\n" + punkte);
    }
};

TEST_F(GepruefteStrecke, EveryPointHeldGoesOutUnderTheNameTheUploadGaveIt) {
    ProgrammTaste('S');
    run_ms(1000);
    // Both Hahnweide names shorten to HAHNWEID, so the upload calls the second one HAHNWEI2. The
    // task names the first by its short name and the second by its full one, and each must resolve
    // to the waypoint it means. BIRRFELD matches "Birrfeld" regardless of case.
    const std::string satz = framed("$KXWPR,1,1,0,BIRRFELD,Abflug,HAHNWEID,,HAHNWEI2,,,");
    EXPECT_EQ(new_sentences(), std::vector<std::string>{satz});
    EXPECT_EQ(screen(),
              "\nStreckenpunkt Hahnweide S\x81"
              "d wird als HAHNWEI2 gesendet.\n" +
                  satz.substr(0, satz.size() - 2));
    // The replacement is made in the task itself, not just in the outgoing sentence.
    EXPECT_EQ(std::string(aStreckenPunkt[2].szName), "HAHNWEI2");
}

TEST_F(GepruefteStrecke, AMissingPointIsNamedAndOnlyJOrYSendsTheTask) {
    task("StreckenPunkt1=BIRRFELD\nStreckenPunkt2=NIRGENDS,Wende\nStreckenPunkt3=HAHNWEID\n");
    const std::string frage =
        "\nNicht in der Wendepunkt-Datei WP.CUP: NIRGENDS\n"
        "Strecke trotzdem senden? J = ja, jede andere Taste = nein\n";
    const std::string gesendet = framed("$KXWPR,1,1,0,BIRRFELD,,NIRGENDS,Wende,HAHNWEID,,,");
    // Besides plain refusals the list holds keys with a meaning of their own: Esc, S, R and F8.
    // While the question is open they count as an answer of no and must not start what they
    // otherwise do.
    const struct {
        int key;
        bool sends;
    } antworten[] = {{'J', true},   {'j', true},  {'Y', true},  {'y', true},          {'N', false},
                     {kEsc, false}, {'S', false}, {'R', false}, {bios_key::f8, false}};
    for (const auto& a : antworten) {
        SCOPED_TRACE(a.key);
        clear_screen();
        ProgrammTaste('S');
        run_ms(1000);
        EXPECT_EQ(screen(), frage);
        // Each round presses S again, so this also shows that an earlier answer of yes is not
        // remembered for the same task.
        EXPECT_EQ(new_sentences(), std::vector<std::string>{}) << "nothing before the answer";
        EXPECT_EQ(ProgrammTaste(a.key), a.key);
        run_ms(1000);
        if (a.sends) {
            // The missing point goes out as the profile gives it, in its own place between the two
            // known ones.
            EXPECT_EQ(new_sentences(), std::vector<std::string>{gesendet});
        } else {
            EXPECT_EQ(new_sentences(), std::vector<std::string>{});
            EXPECT_EQ(screen(), frage + "Strecke nicht gesendet.\n");
            EXPECT_FALSE(bReplace) << "the answer is no hot key";
        }
    }
}

TEST_F(GepruefteStrecke, AFileNotNamedOrNotReadableIsSaidAndAsked) {
    // Without a file to look in the task cannot be checked, which is no reason to drop it: the
    // program says why and asks the same question as for a missing point.
    const struct {
        const char* profile;
        const char* said;
    } faelle[] = {
        {"[Schnittstellen]\nCOM-Port=COM1\n[Strecke]\nStreckenPunkt1=BIRRFELD\n",
         "\nKeine Wendepunkt-Datei im Profil ([Wendepunkt] Wendepunkt-Datei): die Strecke ist nicht gepr\x81"
         "ft.\n"},
        {"[Schnittstellen]\nCOM-Port=COM1\n[Wendepunkt]\nWendepunkt-Datei=FEHLT.CUP\n[Strecke]\nStreckenPunkt1="
         "BIRRFELD\n",
         "\nWendepunkt-Datei FEHLT.CUP nicht lesbar: die Strecke ist nicht gepr\x81"
         "ft.\n"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.profile);
        write_file("KXMODUL.ini", f.profile);
        clear_screen();
        ProgrammTaste('S');
        run_ms(1000);
        EXPECT_EQ(screen(), std::string(f.said) + "Strecke trotzdem senden? J = ja, jede andere Taste = nein\n");
        EXPECT_EQ(new_sentences(), std::vector<std::string>{});
        ProgrammTaste('J');
        run_ms(1000);
        // With nothing to look the point up in, the name is sent as the profile has it.
        EXPECT_EQ(new_sentences(), std::vector<std::string>{framed("$KXWPR,1,1,0,BIRRFELD,,,,,,,")});
    }
}

// The program's own layouts: the names as the upload cuts them, up to the
// first record that would stop the upload.
TEST_F(GepruefteStrecke, OwnLayoutsHoldTheNamesTheUploadSends) {
    // KURZ is too short to be a record and stops an upload there, so DANACH behind it never
    // reaches the instrument. The lookup has to stop at the same line.
    write_file("WP.KXT",
               "START,S,A,4821.24,N,01147.16,E\r\nHAHNWEIDE KIRCHHEIM,H,A,4821.24,N,01147.16,E\r\n"
               "KURZ\r\nDANACH,D,A,4821.24,N,01147.16,E\r\n");
    write_file("WP.TXT", Spalten({{0, "wende eins"}, {23, "L"}, {31, "N4821.24 E01147.16"}}) + "\r\n");
    write_file("WP437.KXT",
               "Wende S\x81"
               "d,W,L,4821.24,N,01147.16,E\r\n");
    // The note about another name appears when the name sent is not simply the beginning of the
    // one in the task. HAHNWEIDE KIRCHHEIM goes out as HAHNWEID without a word, while Hahnweide
    // differs in case and is announced. WENDE SUED finds the umlaut spelling, since UE stands for
    // it and case does not matter.
    const struct {
        const char* datei;
        const char* punkte;
        const char* shown;
        const char* sent;
    } faelle[] = {
        {"WP.KXT", "StreckenPunkt1=START\nStreckenPunkt2=HAHNWEIDE KIRCHHEIM\n", "",
         "$KXWPR,1,1,0,START,,HAHNWEID,,,,,"},
        {"WP.KXT", "StreckenPunkt1=Hahnweide\n", "\nStreckenpunkt Hahnweide wird als HAHNWEID gesendet.",
         "$KXWPR,1,1,0,HAHNWEID,,,,,,,"},
        {"WP.TXT", "StreckenPunkt1=Wende ei\n", "", "$KXWPR,1,1,0,Wende ei,,,,,,,"},
        // Code page 437, the program's own characters, in file and profile.
        {"WP437.KXT",
         "StreckenPunkt1=Wende S\x81"
         "d\n",
         "", "$KXWPR,1,1,0,Wende S\x81,,,,,,,"},
        {"WP437.KXT", "StreckenPunkt1=WENDE SUED\n", "\nStreckenpunkt WENDE SUED wird als Wende S\x81 gesendet.",
         "$KXWPR,1,1,0,Wende S\x81,,,,,,,"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.punkte);
        write_file("KXMODUL.ini", std::string("[Schnittstellen]\nCOM-Port=COM1\n[Wendepunkt]\nWendepunkt-Datei=") +
                                      f.datei + "\n[Strecke]\n" + f.punkte);
        clear_screen();
        ProgrammTaste('S');
        run_ms(1000);
        // The console echoes the sentence's printable bytes.
        EXPECT_TRUE(screen().starts_with(std::string(f.shown) + "\n$KXWPR,1,1,0,")) << screen();
        EXPECT_EQ(new_sentences(), std::vector<std::string>{framed(f.sent)});
    }
    write_file("KXMODUL.ini",
               "[Schnittstellen]\nCOM-Port=COM1\n[Wendepunkt]\nWendepunkt-Datei=WP.KXT\n[Strecke]\n"
               "StreckenPunkt1=DANACH\n");
    clear_screen();
    ProgrammTaste('S');
    EXPECT_NE(screen().find("Nicht in der Wendepunkt-Datei WP.KXT: DANACH\n"), std::string::npos)
        << "the upload stops at the short record before it: " << screen();
}

// ---------------------------------------------------------------- whole exchanges

TEST_F(UploadTest, KeyRUploadsEveryWaypointThenEndsAtTheFileEnd) {
    // The records are separated by CR LF, by LF CR and by a lone CR. Each must count as one line
    // end, with no record lost or merged.
    write_file("WP.KXT",
               "ALPHA,A,A,4821.24,N,01147.16,E\r\nBRAVO,B,A,4822.24,N,01148.16,E\n\r"
               "CHARLIE,C,L,4823.24,N,01149.16,E\rDELTA,D,S,4824.24,N,01150.16,E\r\n");
    ProgrammTaste('R');
    serve_requests();
    converse(4000, acknowledging);
    // One Replace request and four waypoints. The first waypoint goes out after the instrument has
    // answered Replace, each further one after the acknowledgement of the one before.
    ASSERT_EQ(log_.size(), 5u);
    EXPECT_EQ(log_[0], framed("$KXWPI,Replace"));
    std::vector<std::string> namen;
    for (const auto& s : uploads()) namen.push_back(name_of(s));
    EXPECT_EQ(namen, (std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE", "DELTA"}));
    for (const char* progress : {"    1: $KXWPU,ALPHA", "    2: $KXWPU,BRAVO", "    4: $KXWPU,DELTA"}) {
        EXPECT_NE(screen().find(progress), std::string::npos) << progress;
    }
    EXPECT_NE(screen().find("\n$KXWPO,Replace*"), std::string::npos);
    EXPECT_NE(screen().find(std::string(73, ' ') + "DELTA\n"), std::string::npos) << "the acknowledgement";
    // "Datei-Ende!" and its line feed are 12 characters, so nothing may be printed after the end
    // message.
    EXPECT_EQ(screen().substr(screen().size() - 12), "Datei-Ende!\n");
    EXPECT_FALSE(bBRVWendePunktUpload);
    EXPECT_EQ(machine().hardware().uart(1).mcr() & 0x02, 0) << "RTS off at the end";
}

class GesteuerterUpload : public UploadTest {
protected:
    // Five records that differ in name alone let the tests read order, loss and repetition
    // directly from the list of names sent.
    GesteuerterUpload() {
        std::string datei;
        for (const char* n : {"P1", "P2", "P3", "P4", "P5"}) datei += std::string(n) + ",X,A,4821.24,N,01147.16,E\r\n";
        write_file("WP.KXT", datei);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& s : uploads()) n.push_back(name_of(s));
        return n;
    }
};

TEST_F(GesteuerterUpload, F4PausesAndF5ContinuesWithTheNextRecord) {
    ProgrammTaste('R');
    serve_requests();
    converse_until([this] { return names().size() == 2; }, 3000, acknowledging);
    // P2 is already out and its acknowledgement delivered, but not yet read. The pause takes hold
    // at that acknowledgement, so P2 counts as done and P3 is held back.
    ProgrammTaste(bios_key::f4);
    converse(1500, acknowledging);
    EXPECT_EQ(names(), (std::vector<std::string>{"P1", "P2"}));
    EXPECT_FALSE(bBRVWendePunktUpload) << "the upload stopped at the pause";
    EXPECT_EQ(machine().hardware().uart(1).mcr() & 0x02, 0) << "RTS off during the pause";

    ProgrammTaste(bios_key::f5);
    converse(3000, acknowledging);
    // The pause ends the transfer but keeps the place in the file, so F5 goes on at P3.
    EXPECT_EQ(names(), (std::vector<std::string>{"P1", "P2", "P3", "P4", "P5"})) << "nothing lost, nothing twice";
    EXPECT_NE(screen().find("Datei-Ende!\n"), std::string::npos);
}

TEST_F(GesteuerterUpload, F8SendsOneAtATime) {
    // Alt+F8 asks for Replace like R does, but in single steps: the first waypoint follows the
    // instrument's answer, each later one needs its own F8.
    ProgrammTaste(bios_key::alt_f8);
    EXPECT_TRUE(bReplace);
    serve_requests();
    converse(1500, acknowledging);
    EXPECT_EQ(names(), std::vector<std::string>{"P1"});
    ProgrammTaste(bios_key::f8);
    converse(1000, acknowledging);
    ProgrammTaste(bios_key::f8);
    converse(1000, acknowledging);
    EXPECT_EQ(names(), (std::vector<std::string>{"P1", "P2", "P3"}));
}

TEST_F(GesteuerterUpload, EscAbortsTheRunningUpload) {
    // An instrument that takes the upload but never acknowledges a waypoint.
    auto silent = [](const std::string& s) { return s.rfind("$KXWPU,", 0) == 0 ? std::string() : acknowledging(s); };
    ProgrammTaste('R');
    serve_requests();
    converse_until([this] { return names().size() == 1; }, 3000, silent);
    ASSERT_TRUE(bBRVWendePunktUpload);
    clear_screen();
    ProgrammTaste(kEsc);
    EXPECT_EQ(screen(), "\nTransfer-Abbruch!\n");
    EXPECT_EQ(wWendepunktNummer, 0);
    // The sentence buffer is emptied too, so a later request to repeat has nothing to send.
    EXPECT_EQ(aucOutput[0], 0);
    EXPECT_FALSE(bBRVWendePunktUpload);
    converse(1500, silent);
    EXPECT_EQ(names(), std::vector<std::string>{"P1"});
    clear_screen();
    ProgrammTaste(kEsc);
    EXPECT_EQ(screen(), "") << "Esc without an upload does nothing";
}

// Esc after a waypoint went out, before or inside the instrument's
// acknowledgement: the late acknowledgement sends nothing more.
TEST_F(GesteuerterUpload, EscBetweenSentencesStopsTheUploadForGood) {
    auto silent = [](const std::string& s) { return s.rfind("$KXWPU,", 0) == 0 ? std::string() : acknowledging(s); };
    const std::string reply = framed("$KXWPA,P1");
    // The three cuts put Esc before the reply, after its first two bytes "$K", and before its last
    // byte, the LF. In the last case the program has nearly the whole acknowledgement in hand when
    // the abort comes.
    for (const std::size_t before_esc : {std::size_t{0}, std::size_t{2}, reply.size() - 1}) {
        SCOPED_TRACE(before_esc);
        auto run = [&] {
            ProgrammTaste('R');
            serve_requests();
            converse_until([this] { return names().size() == 1; }, 3000, silent);
            run_ms(100);  // the waypoint sentence is out whole
            deliver(reply.substr(0, before_esc));
            run_ms(100);
            clear_screen();
            ProgrammTaste(kEsc);
            deliver(reply.substr(before_esc));
            converse(2000, acknowledging);
            // A second Esc finds no upload to abort. The test for a single message below would
            // catch it if it did.
            ProgrammTaste(kEsc);
            // find() and rfind() agreeing on one position means the text occurs exactly once.
            const bool once = screen().find("\nTransfer-Abbruch!\n") != std::string::npos &&
                              screen().find("Transfer-Abbruch") == screen().rfind("Transfer-Abbruch");
            const bool nothing_more = names() == std::vector<std::string>{"P1"};
            if (!once || !nothing_more) {
                std::fprintf(stderr, "screen: %s\nsent %zu\n", screen().c_str(), names().size());
            }
            // EXPECT_EXIT runs the case in a child process, so the program's global state starts
            // fresh for each cut. A failed expectation in the child would not reach the parent,
            // hence the outcome travels as the exit code and the details go to stderr.
            std::exit(once && nothing_more ? 0 : 1);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    }
}

// A single step (F8) ends with its acknowledgement: nothing waits for the
// instrument then, so a later Esc aborts nothing, neither on its own nor
// while a task sentence goes out.
TEST_F(GesteuerterUpload, EscAfterAnAcknowledgedSingleStepAbortsNothing) {
    write_file("KXMODUL.ini",
               "[Schnittstellen]\nCOM-Port=COM1\n[Verzeichnisse]\nWendepunkt-Datei=WP.KXT\n"
               "[Wendepunkt]\nWendepunkt-Datei=WP.KXT\n[Strecke]\nStreckenPunkt1=P4\nStreckenPunkt2=P5\n");
    // F8 alone starts an upload in single steps without a Replace request, so it needs no call of
    // serve_requests().
    ProgrammTaste(bios_key::f8);
    converse(1000, acknowledging);
    ASSERT_EQ(names(), std::vector<std::string>{"P1"});
    clear_screen();

    ProgrammTaste('S');
    // Guards the test itself: Esc has to arrive while bytes are still waiting, otherwise the check
    // that the sentence goes out whole would prove nothing.
    ASSERT_GT(cbOutputZaehler, 0) << "the task sentence is going out";
    ProgrammTaste(kEsc);
    converse(1000, acknowledging);
    EXPECT_EQ(log_.back(), framed("$KXWPR,1,1,0,P4,,P5,,,,,")) << "sent whole";
    EXPECT_EQ(screen().find("Transfer-Abbruch"), std::string::npos) << screen();
    clear_screen();
    ProgrammTaste(kEsc);
    EXPECT_EQ(screen(), "") << "no upload waits for a reply";

    // The single steps go on with F8 as before.
    ProgrammTaste(bios_key::f8);
    converse(1000, acknowledging);
    // Neither the task, whose check also looks into the waypoint file, nor the two Esc keys moved
    // the place in the file: P2 follows P1.
    EXPECT_EQ(names(), (std::vector<std::string>{"P1", "P2"}));
}

// A byte 0xFF ends the waypoint file, also for F8 and F5 after the end.
TEST_F(UploadTest, EndMarkStaysTheEndForEveryLaterRead) {
    const std::string p = ",X,A,4821.24,N,01147.16,E";
    // In the first file the mark opens a new line, in the second it follows P2 directly, where P2
    // still counts as a complete record. P3 and P4 lie behind the mark in both and must never be
    // sent.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"mark_after_a_line_end", "P1" + p + "\r\nP2" + p + "\r\n\xFFP3" + p + "\r\nP4" + p + "\r\n"},
        {"mark_right_after_a_record", "P1" + p + "\r\nP2" + p + "\xFF\r\nP3" + p + "\r\nP4" + p + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = [&] {
            write_file("WP.KXT", c.file);
            ProgrammTaste('R');
            serve_requests();
            converse(3000, acknowledging);
            bool ok = screen().ends_with("Datei-Ende!\n");
            // Each key tries to read on after the end. If the mark were consumed by the first
            // read, the next one would run into P3, so every attempt must again print the end
            // message and nothing else.
            for (const int key : {bios_key::f8, bios_key::f5, bios_key::f8}) {
                clear_screen();
                ProgrammTaste(key);
                converse(1000, acknowledging);
                ok = ok && screen() == "Datei-Ende!\n";
            }
            std::vector<std::string> names;
            for (const auto& s : uploads()) names.push_back(name_of(s));
            ok = ok && names == std::vector<std::string>{"P1", "P2"};
            if (!ok) std::fprintf(stderr, "screen: %s\nsent %zu\n", screen().c_str(), names.size());
            std::exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(GesteuerterUpload, ErrorTwoRepeatsTheSentenceErrorOneEndsTheUpload) {
    int wpu = 0;
    ProgrammTaste('R');
    serve_requests();
    // The counter follows the sentences, not the waypoints: P1 is acknowledged, the second
    // sentence P2 gets error 2, the third is P2 again and is acknowledged, the fourth is P3 and
    // gets error 1. That gives P1, P2, P2, P3.
    converse(5000, [&wpu](const std::string& s) -> std::string {
        if (s.rfind("$KXWPU,", 0) != 0) return acknowledging(s);
        ++wpu;
        if (wpu == 2) return framed("$KXWPE,2");
        if (wpu == 4) return framed("$KXWPE,1");
        return framed("$KXWPA," + name_of(s));
    });
    EXPECT_EQ(names(), (std::vector<std::string>{"P1", "P2", "P2", "P3"}));
    EXPECT_EQ(uploads()[1], uploads()[2]) << "the same sentence again";
    EXPECT_NE(screen().find("Wegpunkt-Speicher im RT350 ist voll!\n"), std::string::npos);
    EXPECT_FALSE(bBRVWendePunktUpload);
}

}  // namespace

// ---------------------------------------------------------------- the whole file checked first

// R empties the instrument's memory: a file with a record that would stop
// the upload, or an impossible coordinate, sends nothing at all and names
// the line.
struct PruefFall {
    const char* what;
    std::string datei;   // the waypoint file's name
    std::string inhalt;  // its bytes
    std::string zeile;   // what the console shows for the bad line
};

class GanzeDatei : public UploadTest, public ::testing::WithParamInterface<PruefFall> {
protected:
    // Altitude and frequency are switched on, so these files are checked with every field the
    // upload can send.
    GanzeDatei() : UploadTest("Wendepunkt-Datei=" + GetParam().datei + "\nHoehe=Ja\nFrequenz=Ja\n") {}
};

TEST_P(GanzeDatei, BadLineSendsNothingAndIsNamed) {
    write_file(GetParam().datei, GetParam().inhalt);
    ProgrammTaste('R');
    serve_requests();
    converse(3000, acknowledging);
    // Not even the Replace request may appear. It would clear the instrument's waypoints before
    // the bad line was found, leaving the pilot with none.
    EXPECT_TRUE(log_.empty()) << "sent: " << (log_.empty() ? "" : log_[0]);
    EXPECT_NE(screen().find(GetParam().zeile), std::string::npos) << screen();
    EXPECT_NE(screen().find("Nichts gesendet"), std::string::npos) << screen();
    EXPECT_FALSE(bBRVWendePunktUpload);
}

INSTANTIATE_TEST_SUITE_P(
    Upload, GanzeDatei,
    ::testing::Values(
        PruefFall{"short_kxt_line", "WP.KXT", kAlpha + "\r\n" + kAlpha + "\r\nSHORT,S,A,48\r\n" + kAlpha + "\r\n",
                  "Zeile 3: Datensatz zu kurz"},
        PruefFall{"impossible_kxt_latitude", "WP.KXT", kAlpha + "\r\nBAD,B,A,9999.99,N,01147.16,E,447,\r\n",
                  "Zeile 2: unm\x94gliche Breite (9999.99)"},
        PruefFall{"kxt_longitude_hemisphere", "WP.KXT", kAlpha + "\r\nBAD,B,A,4821.24,N,01147.16,X,447,\r\n",
                  "Zeile 2: unm\x94gliche L\x84nge (01147.16,X)"},
        PruefFall{
            "fixed_columns_latitude_minutes", "WP.TXT",
            Spalten({{0, "START"}, {18, "STA"}, {23, "A"}, {31, "N4779.0"}, {39, "E00815.0"}, {48, "420m"}}) + "\r\n",
            "Zeile 1: unm\x94gliche Breite (4779.0)"},
        PruefFall{"cup_bad_latitude", "WP.CUP",
                  "name,code,country,lat,lon,elev,style\r\n\"Start\",STA,DE,4730.000N,00815.000E,420m,5\r\n"
                  "\"Bad\",BAD,DE,4799.000N,00815.000E,420m,1\r\n",
                  "Zeile 3: keine Breite (4799.000N)"},
        PruefFall{
            "gpx_point_at_0_0", "wp.gpx",
            "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">\n<wpt lat=\"47.5\" lon=\"8.25\"><name>A</name></wpt>\n"
            "<wpt lat=\"0\" lon=\"0\"><name>Z</name></wpt>\n</gpx>\n",
            "Zeile 4: Position 0/0"}),
    [](const testing::TestParamInfo<PruefFall>& i) { return std::string(i.param.what); });

// The instrument's waypoints from a competition's CUP file: UTF-8 names,
// feet, two long names alike. Each point goes out once, as the converted
// .KXT line gives it.
const std::string kCup =
    "name,code,country,lat,lon,elev,style,rwdir,rwlen,rwwidth,freq,desc,userdata,pics\r\n"
    "\"\xC3\x9C"
    "berlingen Flugplatz\",UEBF,DE,4747.500N,00909.600E,1500ft,2,100,800m,30m,\"123.500\",,,\r\n"
    "\"\xC3\x9C"
    "berlingen S\xC3\xBC"
    "d\",UEBS,DE,4746.500N,00909.600E,1400ft,3,,,,,\"Field\",,\r\n"
    "\"M\xC3\xBC"
    "nchen\",MUC,DE,4821.000N,01147.000E,447m,5,,,,122.47,,,\r\n"
    "-----Related Tasks-----\r\n\"T\",\"M\xC3\xBC"
    "nchen\"\r\n";

class CupUpload : public UploadTest {
protected:
    CupUpload() : UploadTest("Wendepunkt-Datei=wp.cup\nHoehe=Ja\nFrequenz=Ja\n") { write_file("wp.cup", kCup); }
    // Feet become whole metres: 1500 x 0.3048 = 457.2 gives 457, and 1400 x 0.3048 = 426.7 gives
    // 427. Umlauts are spelled out before the cut to 8 characters, so both long names become
    // UEBERLIN and the second is changed to UEBERLI2. Styles 2 and 5 give type A, style 3 gives F.
    // The task section at the end of the file adds no fourth point.
    const std::vector<std::string> expected_ = {framed("$KXWPU,UEBERLIN,UEBF,A,4747.50,N,00909.60,E,457,123.500"),
                                                framed("$KXWPU,UEBERLI2,UEBS,F,4746.50,N,00909.60,E,427,"),
                                                framed("$KXWPU,MUENCHEN,MUC,A,4821.00,N,01147.00,E,447,122.475")};
};

TEST_F(UploadTest, CleanFixedColumnFileWithACommaInItsNameGoesOut) {
    // The extension decides on the column layout. The comma inside the name must not lead the
    // check before the upload to split the line and reject it.
    write_file("KXMODUL.ini", "[Schnittstellen]\nCOM-Port=COM1\n[Wendepunkt]\nWendepunkt-Datei=WP.TXT\n");
    write_file(
        "WP.TXT",
        Spalten({{0, "ST,GALL"}, {18, "SG"}, {23, "A"}, {31, "N4725.0"}, {39, "E00923.0"}, {48, "420m"}}) + "\r\n");
    ProgrammTaste('R');
    serve_requests();
    converse(3000, acknowledging);
    ASSERT_EQ(uploads().size(), 1u) << screen();
    // The whole sentence is compared, since name_of() would stop at the comma within the name. The
    // 420m is left out because this profile does not ask for altitudes.
    EXPECT_EQ(uploads()[0], framed("$KXWPU,ST,GALL,SG  ,A,4725.0,N,00923.0,E,,"));
}

TEST_F(CupUpload, KeyRSendsTheConvertedPointsOnce) {
    ProgrammTaste('R');
    serve_requests();
    converse(4000, acknowledging);
    // The converted points pass through the same sentence building as a .KXT file, which shows in
    // 122.47 going out as 122.475.
    EXPECT_EQ(uploads(), expected_);
    EXPECT_NE(screen().find("Datei-Ende!\n"), std::string::npos);
    EXPECT_FALSE(bBRVWendePunktUpload);
}

TEST_F(CupUpload, F8SendsTheConvertedPointsOneAtATime) {
    ProgrammTaste(bios_key::f8);
    converse(1000, acknowledging);
    ProgrammTaste(bios_key::f8);
    converse(1000, acknowledging);
    // Two key presses, two sentences: the third point waits for another F8, and the converted list
    // keeps its place between the keys.
    EXPECT_EQ(uploads(), std::vector<std::string>(expected_.begin(), expected_.begin() + 2));
}
