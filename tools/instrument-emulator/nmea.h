// The instrument's GPS input: NMEA sentences from the program's flight
// simulation, each checked and written to the event log.
#pragma once

#include "dispatch.h"

#include <string>

namespace kxemu {

// The log line for one received NMEA sentence:
//   nmea GPRMC checksum=good fix 120000 4730.000,N 00815.000,E
//   nmea GPRMB checksum=good route 001 -> 002
//   nmea GPRMB checksum=bad refused
// A sentence whose checksum is bad or missing is refused, as a receiver
// drops it; its content is not read.
std::string nmea_note(const Unit& unit);

// Handler for the dispatch table: logs the sentence; the instrument does not
// answer its GPS input.
void on_nmea(Station& station, const Unit& unit);

}  // namespace kxemu
