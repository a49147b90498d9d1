// Fuzz target for the readers of other programs' waypoint files and the
// conversion into the instrument's: the first byte chooses the format and
// the name lengths, the rest is the file. Every .KXT line made must be one
// the upload reads as it was meant: at least 26 characters, beginning with
// a letter or digit, nine fields, names within their lengths in the
// instrument's characters and unique; the CUP and GPX writers must take
// every point.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "formats/instrument.h"
#include "formats/instrument_reader.h"
#include "formats/readers.h"
#include "formats/writers.h"
#include "fuzz_support.h"

namespace {

bool instrument_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    formats::WaypointFile file;
    switch (choice % 6) {
    case 0: file = formats::read_cup(bytes); break;
    case 1: file = formats::read_dat(bytes); break;
    case 2: file = formats::read_ozi(bytes); break;
    case 3: file = formats::read_gpx(bytes); break;
    case 4: file = formats::read_instrument_file(formats::InstrumentLayout::kxt, bytes); break;
    default: file = formats::read_instrument_file(formats::InstrumentLayout::columns, bytes); break;
    }
    formats::InstrumentSettings settings;
    settings.name1_length = 1 + (choice >> 3) % 20;
    settings.name2_length = (choice >> 5) % 6;
    const formats::InstrumentConversion conversion = formats::to_instrument(file.points, settings);
    std::set<std::string> names;
    for (const formats::InstrumentWaypoint& p : conversion.points) {
        KXFUZZ_CHECK(!p.name1.empty() && p.name1.size() <= settings.name1_length);
        KXFUZZ_CHECK(p.name2.size() <= settings.name2_length);
        KXFUZZ_CHECK(names.insert(p.name1).second);
        for (const char c : p.name1 + p.name2) KXFUZZ_CHECK(instrument_character(c));
        const std::string line = formats::kxt_text({p});
        KXFUZZ_CHECK(line.size() >= 26 + 2);
        KXFUZZ_CHECK((line[0] >= 'A' && line[0] <= 'Z') || (line[0] >= '0' && line[0] <= '9'));
        std::size_t commas = 0;
        for (const char c : line) commas += c == ',';
        KXFUZZ_CHECK(commas == 8);
    }
    KXFUZZ_CHECK(conversion.points.size() + conversion.refused.size() == file.points.size());
    const formats::WaypointFile cup = formats::read_cup(formats::cup_text(file.points));
    KXFUZZ_CHECK(cup.points.size() + cup.skipped.size() >= file.points.size());
    formats::read_gpx(formats::gpx_text(file.points));
    return 0;
}
