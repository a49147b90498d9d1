// The IGC simulation file read through the formats library: the one seam
// between the replay and the IGC reader and NMEA writer.
#include "igc_simulation.h"

#include <cerrno>
#include <cstdio>

#include "formats/igc.h"
#include "formats/nmea.h"
#include "pc/dos.h"
#include "stored_flight.h"

const char* pszStartZeitOption = nullptr;

bool IgcEndung(const char* szName) { return formats::has_igc_ending(szName); }

bool UhrzeitLesen(const char* szText, long& lSekunden) {
    // Exactly HH:MM:SS: two digits each, colons between.
    for (int i = 0; i < 8; ++i) {
        const bool bDoppelpunkt = i == 2 || i == 5;
        if (bDoppelpunkt ? szText[i] != ':' : (szText[i] < '0' || szText[i] > '9')) return false;
    }
    if (szText[8] != '\0') return false;
    const auto Zahl = [&](int i) { return (szText[i] - '0') * 10 + (szText[i + 1] - '0'); };
    if (Zahl(0) > 23 || Zahl(3) > 59 || Zahl(6) > 59) return false;
    lSekunden = Zahl(0) * 3600L + Zahl(3) * 60L + Zahl(6);
    return true;
}

bool IgcSimulationLesen(const char* szDatei, long lStartSekunden, IgcSimulation& simulation) {
    std::FILE* Datei = pc::dos::fopen(szDatei, "rb");
    if (Datei == nullptr) return false;
    std::string sText;
    char acBlock[4096];
    // As large as a stored file the tools read: some days of fixes a second.
    for (std::size_t n; sText.size() < kStoredFileLimit && (n = std::fread(acBlock, 1, sizeof acBlock, Datei)) > 0;)
        sText.append(acBlock, n);
    const bool bFehler = std::ferror(Datei) != 0;
    const int iFehler = errno;
    pc::dos::fclose(Datei);
    if (bFehler) {
        errno = iFehler;
        return false;
    }
    formats::IgcFlight flight = formats::read_igc(sText);
    simulation.uiFixpunkte = flight.fixes.size();
    simulation.uiFehlerhaft = flight.skipped;
    simulation.uiErsterFix = 0;
    if (lStartSekunden >= 0 && !flight.fixes.empty()) {
        const std::int64_t iErster = flight.fixes.front().utc_seconds();
        const long lAbstand = (lStartSekunden - flight.fixes.front().seconds_of_day + 86400) % 86400;
        while (simulation.uiErsterFix < flight.fixes.size() &&
               flight.fixes[simulation.uiErsterFix].utc_seconds() - iErster < lAbstand) {
            ++simulation.uiErsterFix;
        }
    }
    // A fix before the start gives the first one sent its speed and course,
    // as when the replay passes it from the beginning; its own sentences
    // (the first two lines) are not sent.
    const std::size_t uiVon = simulation.uiErsterFix > 0 ? simulation.uiErsterFix - 1 : 0;
    std::string sNmea = formats::nmea_for_fixes({flight.fixes.begin() + static_cast<long>(uiVon), flight.fixes.end()});
    if (uiVon < simulation.uiErsterFix) sNmea.erase(0, sNmea.find('\n', sNmea.find('\n') + 1) + 1);
    simulation.sNmea = std::move(sNmea);
    return true;
}
