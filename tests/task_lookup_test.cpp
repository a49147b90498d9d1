// Task points looked up among the names the instrument holds after an
// upload: as the task cuts them, by a converted file's own name (also one
// the upload renamed), and by the upload's shortening rule; texts in code
// page 437 as well as UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/task_lookup.h"

namespace {

using formats::HeldName;

struct LookupCase {
    const char* what;
    std::string bytes;  // as the profile holds it
    std::string utf8;   // empty: the bytes are UTF-8
    std::size_t task_length, upload_length;
    std::optional<std::string> sent;
};

TEST(TaskLookup, FindsWhatTheUploadLeftInTheInstrument) {
    // Names as an upload of a converted CUP file and of .KXT files (one in
    // code page 437) leave them.
    const std::vector<HeldName> held = {
        {"UEBERLIN", "UEBERLIN", "Überlingen Flugplatz"},
        {"UEBERLI2", "UEBERLI2", "Überlingen Süd"},
        {"HAHNWEID", "HAHNWEID", "Hahnweide Kirchheim/Teck"},
        {"Start", "Start", ""},
        {"A-VERY-LONG-TURNPOINT-NAM", "A-VERY-LONG-TURNPOINT-NAM", ""},
        {"Wende S\x81"
         "d",
         "Wende Süd", ""},
    };
    const LookupCase cases[] = {
        {"the held name itself", "UEBERLIN", "", 8, 8, "UEBERLIN"},
        {"a renamed point by its held name", "UEBERLI2", "", 8, 8, "UEBERLI2"},
        {"a renamed point by its own name", "Überlingen Süd", "", 8, 8, "UEBERLI2"},
        {"the same in code page 437",
         "\x9A"
         "berlingen S\x81"
         "d",
         "Überlingen Süd", 8, 8, "UEBERLI2"},
        {"the first of two by its own name", "Überlingen Flugplatz", "", 8, 8, "UEBERLIN"},
        {"own name in other letters and blanks", "UEBERLINGEN  SUED", "", 8, 8, "UEBERLI2"},
        {"a long name shortened by the upload's rule", "Hahnweide", "", 8, 8, "HAHNWEID"},
        {"the held name in small letters", "hahnweid", "", 8, 8, "HAHNWEID"},
        {"a name 1 of the file in other letter case", "START", "", 8, 8, "Start"},
        {"the task's twelve of a longer upload name", "A-VERY-LONG-TURNPOINT-NAME", "", 12, 25, "A-VERY-LONG-"},
        {"code page 437 in both, cut alike",
         "Wende S\x81"
         "d",
         "Wende Süd", 8, 8, "Wende S\x81"},
        {"code page 437 held, written spelled out", "WENDE SUED", "", 8, 8, "Wende S\x81"},
        {"a point the file lacks", "NIRGENDS", "", 8, 8, std::nullopt},
        {"a prefix that is no held name", "UEBER", "", 8, 8, std::nullopt},
        {"only signs", "***", "", 8, 8, std::nullopt},
    };
    for (const LookupCase& c : cases) {
        const formats::WrittenName written{c.bytes, c.utf8.empty() ? c.bytes : c.utf8};
        EXPECT_EQ(formats::find_task_point(held, written, c.task_length, c.upload_length), c.sent) << c.what;
    }
}

TEST(TaskLookup, NothingHeldFindsNothing) {
    EXPECT_EQ(formats::find_task_point({}, {"START", "START"}, 8, 8), std::nullopt);
}

}  // namespace
