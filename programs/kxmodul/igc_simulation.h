// An IGC flight as simulation file: its fixes become the sentences a GPS
// receiver sends (RMC and GGA), which the replay then reads line by line in
// place of the file, as it reads a recorded NMEA file.
#pragma once

#include <cstddef>
#include <string>

// The time of day to start an IGC replay at (HH:MM:SS), from --start; null
// when not given, then the profile's Start-Zeit counts.
extern const char* pszStartZeitOption;

// True when the name ends in ".IGC", letter case ignored.
bool IgcEndung(const char* szName);

// True when the text is a time of day HH:MM:SS; seconds gets its seconds.
bool UhrzeitLesen(const char* szText, long& lSekunden);

struct IgcSimulation {
    std::string sNmea;             // the sentences, lines ending in CR LF
    std::size_t uiFixpunkte = 0;   // fixes in the file
    std::size_t uiFehlerhaft = 0;  // malformed lines left out
    std::size_t uiErsterFix = 0;   // the fix the replay starts with (0 = the first)
};

// Reads the IGC file (a DOS name) and makes its sentences, starting with the
// first fix at or after the start time (seconds of the day, counted on from
// the flight's first fix, so a time after midnight UTC finds its fix; -1:
// from the first fix). False with errno set when the file cannot be read.
bool IgcSimulationLesen(const char* szDatei, long lStartSekunden, IgcSimulation& simulation);
