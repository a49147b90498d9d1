// kxmodul --task over small files of our own: a file of several tasks is
// listed unless --pick chooses one; more than twelve points between
// takeoff and landing are refused; the names are those the upload of the
// profile's waypoint file gives; points that file lacks are named; and
// what --write puts into [Strecke] is what S then sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_tools.h"
#include "kxtaste.h"
#include "support/brv_fixture.h"

namespace {

// Two points whose first six characters are alike: the upload names the
// second HOERN2.
const char* const kWaypoints =
    "name,code,country,lat,lon,elev,style\r\n"
    "\"Birrfeld\",BIRR,CH,4726.617N,00814.017E,1300ft,5\r\n"
    "\"Hoernli Nord\",HOEN,CH,4722.283N,00856.467E,3713ft,7\r\n"
    "\"Hoernli Sued\",HOES,CH,4721.000N,00856.000E,3000ft,7\r\n"
    "\"Schaenis\",SCHA,CH,4710.217N,00903.950E,1365ft,4\r\n";

// The profile as pilots keep it: comments, odd spacing, CR LF.
const char* const kProfile =
    "; my settings\r\n"
    "[Schnittstellen]\r\nCOM-Port=COM1\r\n"
    "[Wendepunkt]\r\n"
    "Wendepunkt-Datei = WP.CUP   ; the club's list\r\n"
    "MaxLaengeName1=6\r\n"
    "\r\n"
    "[Strecke]\r\n"
    "; last week's task\r\n"
    "StreckenPunkt1   =  OLD1\r\n"
    "StreckenPunkt2=OLD2,with a note\r\n"
    "[Daten-Ausgabe]\r\nIGC-Pilot = A. Pilot\r\n";

class TaskTool : public kxtest::BrvTest {
protected:
    TaskTool() {
        write_file("KXMODUL.ini", kProfile);
        write_file("WP.CUP", kWaypoints);
        bBRVDaten = true;
    }

    struct Result {
        int status;
        std::string out, err;
    };

    static Result run(std::vector<std::string> words) {
        words.insert(words.begin(), {"kxmodul", "--task"});
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = run_tool(static_cast<int>(words.size()), argv.data());
        std::string out = testing::internal::GetCapturedStdout();
        return {status, out, testing::internal::GetCapturedStderr()};
    }

    // A CUP file of the waypoints above with these task lines.
    void tasks(const std::string& lines) {
        write_file("T.CUP", std::string(kWaypoints) + "-----Related Tasks-----\r\n" + lines);
    }
};

TEST_F(TaskTool, SeveralTasksAreListedUntilPickChoosesOne) {
    tasks(
        "\"Short\",\"\",\"Birrfeld\",\"Hoernli Sued\",\"Birrfeld\",\"\"\r\n"
        "\"Long\",\"Birrfeld\",\"Birrfeld\",\"Schaenis\",\"Hoernli Nord\",\"Birrfeld\",\"Birrfeld\"\r\n");
    const Result listed = run({"T.CUP", "--profile", "KXMODUL.ini"});
    EXPECT_EQ(listed.status, 2);
    EXPECT_EQ(listed.out,
              "T.CUP holds 2 tasks:\n"
              "  1  \"Short\": 3 points: Birrfeld, Hoernli Sued, Birrfeld\n"
              "  2  \"Long\": 6 points: Birrfeld, Birrfeld, Schaenis, Hoernli Nord, Birrfeld, Birrfeld\n");
    EXPECT_NE(listed.err.find("--pick"), std::string::npos) << listed.err;

    const Result by_number = run({"T.CUP", "--pick", "2", "--profile", "KXMODUL.ini"});
    const Result by_name = run({"T.CUP", "--pick", "long", "--profile", "KXMODUL.ini"});
    EXPECT_EQ(by_number.status, 0) << by_number.err;
    EXPECT_EQ(by_number.out, by_name.out);
    EXPECT_NE(by_number.out.find("Task \"Long\", 4 points for the instrument (left out, the instrument's task does "
                                 "not hold them: takeoff Birrfeld, landing Birrfeld)"),
              std::string::npos)
        << by_number.out;
    EXPECT_EQ(run({"T.CUP", "--pick", "3", "--profile", "KXMODUL.ini"}).status, 2);
}

// Twelve points between takeoff and landing fit the instrument, thirteen
// do not, whatever stands around them.
TEST_F(TaskTool, MoreThanTwelvePointsAreRefusedWithTheReason) {
    struct Case {
        unsigned turns;
        bool takeoff_and_landing;
        int status;
    };
    for (const Case& c : std::vector<Case>{{10, true, 0}, {11, false, 1}, {11, true, 1}, {10, false, 0}}) {
        std::string line = c.takeoff_and_landing ? "\"T\",\"Birrfeld\",\"Birrfeld\"" : "\"T\",\"\",\"Birrfeld\"";
        for (unsigned i = 0; i < c.turns; ++i) line += i % 2 == 0 ? ",\"Schaenis\"" : ",\"Hoernli Nord\"";
        line += c.takeoff_and_landing ? ",\"Birrfeld\",\"Birrfeld\"\r\n" : ",\"Birrfeld\",\"\"\r\n";
        tasks(line);
        const Result result = run({"T.CUP", "--profile", "KXMODUL.ini"});
        SCOPED_TRACE(line);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        if (c.status == 1) {
            EXPECT_EQ(
                result.err,
                "kxmodul: \"T\": 13 points without takeoff and landing; the instrument's task holds at most 12\n");
        } else {
            EXPECT_NE(result.out.find("12 points for the instrument"), std::string::npos) << result.out;
        }
    }
}

// The upload renames the second "Hoernli ..." to HOERN2 (its first six
// characters are taken): the task must carry that name, not the HOERNL the
// point alone would get, or the instrument finds no such point. Without a
// profile there is only the point's own name to shorten.
TEST_F(TaskTool, NamesAreTheUploadedOnes) {
    tasks("\"Short\",\"\",\"Birrfeld\",\"Hoernli Sued\",\"Schaenis\",\"\"\r\n");
    const Result result = run({"T.CUP", "--profile", "KXMODUL.ini"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("  1  start   BIRRFE  <- \"Birrfeld\"\n"
                              "  2  turn    HOERN2  <- \"Hoernli Sued\"\n"
                              "  3  finish  SCHAEN  <- \"Schaenis\"\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Every point is in the waypoint file WP.CUP."), std::string::npos) << result.out;

    std::filesystem::remove(scratch() / "KXMODUL.ini");
    const Result alone = run({"T.CUP"});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_NE(alone.out.find("  2  turn    HOERNLI   <- \"Hoernli Sued\"\n"), std::string::npos) << alone.out;
    EXPECT_NE(alone.out.find("No profile"), std::string::npos) << alone.out;
}

TEST_F(TaskTool, PointsMissingFromTheWaypointFileAreNamed) {
    write_file("WP.CUP",
               "name,code,country,lat,lon,elev,style\r\n"
               "\"Birrfeld\",BIRR,CH,4726.617N,00814.017E,1300ft,5\r\n");
    tasks("\"Short\",\"\",\"Birrfeld\",\"Hoernli Sued\",\"Schaenis\",\"Birrfeld\",\"\"\r\n");
    const Result result = run({"T.CUP", "--profile", "KXMODUL.ini"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Not in the waypoint file WP.CUP (the instrument can only use points it holds): "
                              "Hoernli Sued, Schaenis\n"),
              std::string::npos)
        << result.out;
}

TEST_F(TaskTool, ZonesAndLegsAreShown) {
    tasks(
        "\"Short\",\"\",\"Birrfeld\",\"Schaenis\",\"Birrfeld\",\"\"\r\n"
        "ObsZone=0,Style=2,R1=1000m,A1=180,Line=1\r\nObsZone=1,Style=1,R1=500m,A1=180\r\n");
    const Result result = run({"T.CUP", "--profile", "KXMODUL.ini"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("  1  start   BIRRFE  <- \"Birrfeld\", line 2.0 km (not carried)\n"
                              "  2  turn    SCHAEN  <- \"Schaenis\", cylinder 500 m (not carried)\n"
                              "  3  finish  BIRRFE  <- \"Birrfeld\"\n"
                              "Zones are not carried: the instrument keeps the task's names only.\n"),
              std::string::npos)
        << result.out;
    // Two legs alike there and back; WGS84 gives the longer legs here.
    EXPECT_NE(result.out.find("Legs          FAI sphere        WGS84\n  1-2   "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Total   "), std::string::npos) << result.out;
}

// The [Strecke] --write puts into the profile is what the program reads:
// S sends these names.
TEST_F(TaskTool, WrittenTaskIsWhatSSends) {
    tasks("\"Short\",\"\",\"Birrfeld\",\"Hoernli Sued\",\"Schaenis\",\"\"\r\n");
    const Result result = run({"T.CUP", "--profile", "KXMODUL.ini", "--write"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("KXMODUL.ini: [Strecke] OLD1, OLD2 -> BIRRFE, HOERN2, SCHAEN\n"), std::string::npos)
        << result.out;
    const std::string profile = read_file("KXMODUL.ini");
    EXPECT_NE(profile.find("[Daten-Ausgabe]\r\nIGC-Pilot = A. Pilot\r\n"), std::string::npos) << profile;

    ProgrammTaste('S');
    run_ms(1500);
    EXPECT_EQ(written(), framed("$KXWPR,1,1,0,BIRRFE,,HOERN2,,SCHAEN,,,"));
}

// A point of the task that could not be read would be missing from the
// instrument's task without a word: nothing is written then.
TEST_F(TaskTool, TaskWithAnUnreadablePointIsNotWritten) {
    tasks(
        "\"Good\",\"\",\"Birrfeld\",\"Schaenis\",\"\"\r\n"
        "\"Gap\",\"\",\"Birrfeld\",\"Nowhere\",\"Schaenis\",\"\"\r\n");
    const Result gap = run({"T.CUP", "--pick", "Gap", "--profile", "KXMODUL.ini", "--write"});
    EXPECT_EQ(gap.status, 1);
    EXPECT_NE(gap.out.find("T.CUP: line 8: no such waypoint in the file (Nowhere)\n"), std::string::npos) << gap.out;
    EXPECT_EQ(gap.err, "kxmodul: \"Gap\": a point could not be read (above); the profile is left as it was\n");
    EXPECT_EQ(read_file("KXMODUL.ini"), kProfile);
    // The other task of the file is not held back by it.
    EXPECT_EQ(run({"T.CUP", "--pick", "Good", "--profile", "KXMODUL.ini", "--write"}).status, 0);
}

TEST_F(TaskTool, WriteNeedsAProfile) {
    tasks("\"Short\",\"\",\"Birrfeld\",\"Schaenis\",\"\"\r\n");
    std::filesystem::remove(scratch() / "KXMODUL.ini");
    EXPECT_EQ(run({"T.CUP", "--write"}).status, 2);
    EXPECT_EQ(run({"T.CUP", "--profile", "NONE.INI"}).status, 1);
}

}  // namespace
