// Fuzz target for IGC files: arbitrary bytes read as a flight, written as
// NMEA sentences and made into the tools' records and summary. Every fix
// lies on the globe with a time of day, every sentence is "$", printable
// text, "*", its checksum and CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "flight_file.h"
#include "formats/igc.h"
#include "formats/nmea.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const formats::IgcFlight flight = formats::read_igc(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const formats::IgcFix& fix : flight.fixes) {
        if (!(fix.latitude >= -90 && fix.latitude <= 90 && fix.longitude >= -180 && fix.longitude <= 180) ||
            fix.seconds_of_day < 0 || fix.seconds_of_day >= 86400) {
            std::abort();
        }
    }
    if (flight.skipped != flight.skipped_lines.size()) std::abort();
    const std::string nmea = formats::nmea_for_fixes(flight.fixes);
    for (std::size_t at = 0; at < nmea.size();) {
        const std::size_t end = nmea.find("\r\n", at);
        if (end == std::string::npos || nmea[at] != '$' || end - at < 4 || nmea[end - 3] != '*') std::abort();
        unsigned sum = 0;
        for (std::size_t i = at + 1; i < end - 3; ++i) {
            if (nmea[i] < 0x20 || nmea[i] > 0x7e) std::abort();
            sum ^= static_cast<unsigned char>(nmea[i]);
        }
        if (std::strtoul(nmea.substr(end - 2, 2).c_str(), nullptr, 16) != sum) std::abort();
        at = end + 2;
    }
    const std::vector<StoredRecord> records = igc_records(flight);
    if (records.size() != flight.fixes.size()) std::abort();
    (void)flight_summary(records, flight.date);
    return 0;
}
