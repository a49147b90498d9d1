// The receive side in flight-data mode: raw echo, memory dump, framing of
// the byte stream into records and text sentences, the capture file, the
// answers that drive the waypoint and task upload, and the decoding of
// flight-data records into the table of recent points and one text line.
#include "brv_empf.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "brv_send.h"
#include "fenster.h"
#include "filework.h"
#include "grafik.h"
#include "kxmodul.h"
#include "sio_pc.h"
#include "statuszeile.h"

char sDaten[200] = "$";
BYTE ucEmpfangsIndex = 1;
BYTE ucSatzLaenge;
bool bNMEAEmpfang;
WORD wFFZaehler;
bool bDarstellung;
bool bAnzeigeStatus;
bool bEinzelWP;
bool bSpeicherAuszug;
BRVPunktDaten BRVPunkt[10];
char szDatenOutput[200];

namespace {

// The longest unit: a text sentence is cut at 199 stored bytes so the NUL
// behind its line feed still fits into sDaten.
constexpr BYTE ucMaxSatzLaenge = 199;
// A record needs "$", type and length byte; a shorter length byte would
// complete the unit before its body.
constexpr BYTE ucMinSatzLaenge = 3;

// The capture file, written in whole units: a record, a text sentence or
// a dump line.
EinheitenDatei Empfang;

// The requested dump: the bytes of its range (0: no end by count) and the
// bytes arrived so far.
WORD wAuszugSoll;
DWORD dwAuszugIst;

void Farbe(unsigned uiFarbe) {
    if (pkxProgrammFenster != nullptr) pkxProgrammFenster->TextFarbe(uiFarbe);
}

// A failure is told once, and so is the return of writing; a capture file
// that has lost its name (removed, or its directory) is told once too.
void Melden(EinheitMeldung Meldung) { EinheitMelden(Meldung, Empfang, _("Empfangsdatei"), szEmpfangFileName, false); }

void Schreiben(std::FILE* file, const void* pDaten, std::size_t uiLaenge, bool bEnde = true) {
    if (file == nullptr) return;
    if (file != Empfang.Datei) EinheitenDateiSetzen(Empfang, file);
    Melden(EinheitSchreiben(Empfang, pDaten, uiLaenge, bEnde));
    StatusDateiGroesse(Empfang.lGanz);
}

void RohAnzeige(BYTE ucByte) {
    Farbe(1);
    switch (ucByte) {
    case 0x0A: gprintf("*\n"); break;
    case 0x0D: gputchar('#'); break;
    case 0xFF:
        if (wFFZaehler == 256) {
            gputchar('*');
            wFFZaehler = 0;
        } else {
            ++wFFZaehler;
        }
        break;
    default: gputchar(static_cast<char>(ucByte)); break;
    }
    Farbe(0xFFFE);
}

// Ends a dump line of ucAnzahl bytes (16, or fewer at the end of a dump)
// with their characters; missing hex columns are left blank, so the
// characters stay in their column. The next line starts at column 0.
void SpeicherZeileSchliessen(BYTE ucAnzahl) {
    for (BYTE i = ucAnzahl; i < 16; ++i) gprintf("   ");
    char szZeichen[17];
    for (BYTE i = 0; i < ucAnzahl; ++i) {
        const auto uc = static_cast<BYTE>(sDaten[i]);
        szZeichen[i] = uc >= 0x20 && uc <= 0x7E ? static_cast<char>(uc) : '.';
    }
    szZeichen[ucAnzahl] = '\0';
    gprintf("      %s", szZeichen);
    ucEmpfangsIndex = 0;
    gprintf("\n");
}

void SpeicherAnzeige(std::FILE* file, BYTE ucByte) {
    // The framing may have left the position anywhere up to 198: the dump
    // line then starts afresh at column 0.
    if (ucEmpfangsIndex > 15) ucEmpfangsIndex = 0;
    Schreiben(file, &ucByte, 1, false);
    gprintf("%02X ", ucByte);
    sDaten[ucEmpfangsIndex++] = static_cast<char>(ucByte);
    if (ucEmpfangsIndex < 16) return;
    SpeicherZeileSchliessen(16);
    // A dump line is the unit that reaches the disk whole, once it is shown:
    // a message about it stands on a line of its own.
    Schreiben(file, nullptr, 0, true);
}

void Verwerfen() {
    ucEmpfangsIndex = 0;
    sDaten[0] = '\0';
}

// A decimal number as the reply texts carry it, as a 16-bit signed value;
// digits beyond the range of a long saturate instead of overflowing.
std::int16_t Zahl(const char* szText) { return static_cast<std::int16_t>(std::strtol(szText, nullptr, 10)); }

bool Beginnt(const char* szText) { return std::strncmp(sDaten, szText, 7) == 0; }

void SatzBeantworten() {
    const std::size_t uiLaenge = std::strlen(sDaten);
    if (Beginnt("$KXWPA,")) {
        wTimeOutZaehler = 0;
        // Drops the checksum field: "*", two digits, CR, LF.
        if (uiLaenge >= 5) {
            char& cStern = sDaten[uiLaenge - 5];
            cStern = cStern == '*' ? '\0' : '!';
        }
        gprintf("%c%78s\n", '\r', sDaten + 7);
        // The step is answered: the upload runs on only with its next
        // waypoint. After a single step (F8) nothing waits for the
        // instrument, so Esc has nothing to abort; after the end of the
        // upload (Esc among others) a late acknowledgement sends nothing.
        const bool bWeiter = !bEinzelWP && bUploadLaeuft;
        bUploadLaeuft = false;
        if (bWeiter) NeuerWendePunkt();
    } else if (Beginnt("$KXWPO,")) {
        wTimeOutZaehler = 0;
        gprintf("\n%s\n", sDaten);
        RT350WPU();
    } else if (Beginnt("$KXWPS,")) {
        const int iAnzahl = uiLaenge >= 9 ? Zahl(sDaten + 9) : 0;
        gprintf(_("\n%d von %d Streckenpunkten wurden akzeptiert!\n"), iAnzahl, wStreckenPunktAnzahl);
        // The instrument takes the points in order: those past its count
        // are the ones it refused.
        if (iAnzahl >= 0 && iAnzahl < wStreckenPunktAnzahl) {
            gprintf(_("Nicht akzeptiert:"));
            for (int i = iAnzahl; i < wStreckenPunktAnzahl && i < 12; ++i) gprintf(" %s", aStreckenPunkt[i].szName);
            gprintf("\n");
        }
        TransferEnde();
    } else if (Beginnt("$KXWPI,")) {
        wTimeOutZaehler = 0;
        if (std::strncmp(sDaten + 7, "Info", 4) != 0) gprintf("\n%s\n", sDaten);
    } else if (Beginnt("$KXWPU,") || Beginnt("$KXWPR,") || Beginnt("$GPRMC,") || Beginnt("$GPRMB,") ||
               Beginnt("$GPR00,") || Beginnt("$GPWPL,")) {
        // The instrument's echo of what was sent, or NMEA: nothing to answer.
    } else if (Beginnt("$KXWPE,")) {
        const int iCode = Zahl(sDaten + 7);
        if (iCode == 1) {
            gprintf(_("Wegpunkt-Speicher im RT350 ist voll!\n"));
            TransferEnde();
        } else if (iCode == 2) {
            if (char* pCR = std::strchr(sDaten, '\r')) *pCR = '\0';
            gprintf(_("\nFehler in der Wegpunkt-Uebertragung! (%s)\n       "), sDaten);
            TransferWiederholung();
        } else {
            gprintf(_("unbekanter Fehler!\n"));
            TransferEnde();
        }
    } else {
        sDaten[7] = '\0';
        gprintf(_("TransferFehler: falscher Datensatz! (%s)\n"), sDaten);
        TransferWiederholung();
    }
}

// Places one byte into the unit being assembled; true when it was stored.
bool Einordnen(BYTE ucByte) {
    switch (ucEmpfangsIndex) {
    case 0:
        // A text sentence cut at its limit still runs on the line: it ends
        // at its own line feed, or at the next "$" when that line feed was
        // lost, so the units after it are read by their own type byte.
        if (ucByte == 0x0A) bNMEAEmpfang = false;
        if (ucByte != '$') return false;
        bNMEAEmpfang = false;
        sDaten[0] = '$';
        ucEmpfangsIndex = 1;
        return false;
    case 1: {
        bool bGespeichert = true;
        switch (ucByte) {
        case '$':
            bGespeichert = false;  // a doubled "$" counts once
            break;
        case 'K':
            bNMEAEmpfang = true;
            bBRVWendePunktUpload = false;
            break;
        case 'G':
        case 'R': break;
        case 'w': bBRVWendePunktUpload = false; break;
        default:
            bGespeichert = false;
            ucEmpfangsIndex = 0;
            break;
        }
        // While an upload step waits for its reply, G and R units are NMEA text.
        if (bBRVWendePunktUpload) bNMEAEmpfang = true;
        if (!bGespeichert) return false;
        break;
    }
    case 2:
        if (ucByte == '$') {
            sDaten[0] = '$';
            ucEmpfangsIndex = 1;
            return false;
        }
        if (bNMEAEmpfang) {
            ucSatzLaenge = ucMaxSatzLaenge;
        } else if (ucByte < ucMinSatzLaenge || ucByte > ucMaxSatzLaenge) {
            // A length that cannot complete a record inside the buffer.
            Verwerfen();
            return false;
        } else {
            ucSatzLaenge = ucByte;
        }
        break;
    default:
        // Only reachable from a position the memory dump left behind
        // without a unit: no room, the unit is dropped.
        if (ucEmpfangsIndex >= ucMaxSatzLaenge) {
            Verwerfen();
            return false;
        }
        break;
    }
    sDaten[ucEmpfangsIndex++] = static_cast<char>(ucByte);
    return true;
}

void Vervollstaendigen(std::FILE* file, BYTE ucByte) {
    if (bNMEAEmpfang && ucByte == 0x0A) {
        sDaten[ucEmpfangsIndex] = '\0';
        bNMEAEmpfang = false;
        ucEmpfangsIndex = 0;
        if (sDaten[1] != 'w') SatzBeantworten();
        return;
    }
    if (ucSatzLaenge == 0 || ucEmpfangsIndex < ucSatzLaenge) return;

    if (!bNMEAEmpfang) {
        const auto* pucSatz = reinterpret_cast<const BYTE*>(sDaten);
        switch (sDaten[1]) {
        case 'G':
        case 'R':
            Schreiben(file, sDaten, 48);
            if (bDatenEmpfangAnzeige) BRVDatenSatz(pucSatz, 48);
            break;
        case 'w':
            Schreiben(file, sDaten, ucSatzLaenge);
            if (bDatenEmpfangAnzeige && sDaten[4] == 0) BRVDatenSatz(pucSatz, static_cast<signed char>(ucSatzLaenge));
            break;
        default: break;
        }
    }
    // A text sentence cut at 199 bytes is dropped, whatever its type byte;
    // bNMEAEmpfang stays set until its rest has passed (position 0).
    Verwerfen();
}

// Appends to szDatenOutput, never past its end.
void Ausgabe(const char* szFormat, ...) KX_PRINTF(1, 2);
void Ausgabe(const char* szFormat, ...) {
    const std::size_t uiLaenge = std::strlen(szDatenOutput);
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szDatenOutput + uiLaenge, sizeof szDatenOutput - uiLaenge, szFormat, args);
    va_end(args);
}

// Degrees and minutes of a coordinate. A value beyond a 16-bit degree
// count (a broken record) is shown as stars in the same columns.
void KoordinateAusgeben(float fWert, char cPositiv, char cNegativ) {
    const float fBetrag = std::fabs(fWert);
    const char cSeite = fWert > 0 ? cPositiv : cNegativ;
    if (!(fBetrag < 32768.0f)) {
        Ausgabe("***\xF8**.****'%c,", cSeite);
        return;
    }
    const auto iGrad = static_cast<std::int16_t>(fBetrag);
    Ausgabe("%3d\xF8%07.4f'%c,", iGrad, (fBetrag - iGrad) * 60.0, cSeite);
}

void PunkteVerschieben() {
    for (int i = 8; i >= 0; --i) BRVPunkt[i + 1] = BRVPunkt[i];
}

}  // namespace

void BRVDatenBehandlung(std::FILE* file, int byte) {
    const auto ucByte = static_cast<BYTE>(byte);
    if (bDarstellung) RohAnzeige(ucByte);
    if (bBRVSpeicherEmpfang) {
        // A requested dump begins on a line of its own, not behind the echo
        // of its request.
        if (bSpeicherAuszug && dwAuszugIst == 0) gprintf("\n");
        SpeicherAnzeige(file, ucByte);
        if (bSpeicherAuszug && ++dwAuszugIst == wAuszugSoll) TransferEnde();
        return;
    }
    // Only a stored byte can complete a unit: a line feed while waiting
    // for "$" answers nothing (it only ends the rest of a cut sentence).
    if (Einordnen(ucByte)) Vervollstaendigen(file, ucByte);
}

void SpeicherAuszugBeginnen(WORD wBytes) {
    bBRVSpeicherEmpfang = true;
    bSpeicherAuszug = true;
    wAuszugSoll = wBytes;
    dwAuszugIst = 0;
    ucEmpfangsIndex = 0;
}

void SpeicherEmpfangBeenden() {
    if (bSpeicherAuszug) {
        if (dwAuszugIst == 0) {
            gprintf("\n");
        } else if (ucEmpfangsIndex != 0) {
            SpeicherZeileSchliessen(ucEmpfangsIndex);
        }
        gprintf(_("Speicherauszug beendet: %lu von %u Bytes empfangen.\n"), static_cast<unsigned long>(dwAuszugIst),
                static_cast<unsigned>(wAuszugSoll));
    }
    Schreiben(Empfang.Datei, nullptr, 0);
    bBRVSpeicherEmpfang = false;
    bSpeicherAuszug = false;
    // Whatever the dump left in the buffer is no unit: the next one begins
    // with its own "$".
    ucEmpfangsIndex = 0;
    sDaten[0] = '\0';
    bNMEAEmpfang = false;
}

float FPUmwandlungBRV_PC(const BYTE* pucWert) {
    // Exponent bytes 0 and 1 (zero among them) have no IEEE single of the
    // same mantissa: they stand for 0.0.
    if (pucWert[0] < 2) return 0.0f;
    const BYTE aucIEEE[4] = {
        pucWert[3],
        pucWert[2],
        static_cast<BYTE>((pucWert[1] & 0x7F) | ((pucWert[0] & 1) << 7)),
        static_cast<BYTE>(((pucWert[0] >> 1) | (pucWert[1] & 0x80)) - 1),
    };
    const std::uint32_t ulBits = static_cast<std::uint32_t>(aucIEEE[0]) | static_cast<std::uint32_t>(aucIEEE[1]) << 8 |
                                 static_cast<std::uint32_t>(aucIEEE[2]) << 16 |
                                 static_cast<std::uint32_t>(aucIEEE[3]) << 24;
    float fWert;
    std::memcpy(&fWert, &ulBits, sizeof fWert);
    return fWert;
}

std::int16_t IntegerWert(const BYTE* pucSatz, signed char* pcOffset) {
    const int iOffset = *pcOffset;
    *pcOffset = static_cast<signed char>(iOffset + 2);
    return static_cast<std::int16_t>(pucSatz[iOffset] | pucSatz[iOffset + 1] << 8);
}

float FloatIntegerWert(const BYTE* pucSatz, signed char* pcOffset) {
    return static_cast<float>(IntegerWert(pucSatz, pcOffset) / 10.0);
}

bool BRVPunktSetzen0(const BYTE* pucSatz, signed char /*cLaenge*/) {
    PunkteVerschieben();
    BRVPunktDaten& P = BRVPunkt[0];
    P.ucStatus = (pucSatz[3] & 0x08) ? 1 : 0;
    std::memcpy(P.aucZeit, pucSatz + 4, 4);
    signed char cOffset = 8;
    P.iHoehe = IntegerWert(pucSatz, &cOffset);
    P.fSteigen1 = FloatIntegerWert(pucSatz, &cOffset);
    P.fSteigen2 = FloatIntegerWert(pucSatz, &cOffset);
    P.fFahrt1 = FloatIntegerWert(pucSatz, &cOffset);
    P.iGPSWert = IntegerWert(pucSatz, &cOffset);
    P.fFahrt2 = FloatIntegerWert(pucSatz, &cOffset);
    if (pucSatz[1] != 'G') return false;

    const float fKurs = FloatIntegerWert(pucSatz, &cOffset);
    P.fKursAenderung = fKurs - P.fKurs;
    P.fKurs = fKurs;
    const float fBreite = static_cast<float>(FPUmwandlungBRV_PC(pucSatz + 22) * 90.0);
    P.fBreite = static_cast<float>(fBreite / std::acos(0.0));
    const float fLaenge = static_cast<float>(FPUmwandlungBRV_PC(pucSatz + 26) * 90.0);
    P.fLaenge = static_cast<float>(fLaenge / std::acos(0.0));
    if (pucSatz[42] & 0x02) P.ucStatus |= (pucSatz[42] & 0x10) ? 6 : 2;
    P.iKennwert = static_cast<signed char>(pucSatz[45]);
    cOffset = 46;
    P.iQFE = IntegerWert(pucSatz, &cOffset);
    return true;
}

bool BRVPunktSetzen(const BYTE* pucSatz, signed char /*cLaenge*/) {
    PunkteVerschieben();
    BRVPunktDaten& P = BRVPunkt[0];
    P.ucStatus = (pucSatz[5] & 0x08) ? 1 : 0;
    std::memcpy(P.aucZeit, pucSatz + 9, 4);
    signed char cOffset = 13;
    P.iHoehe = IntegerWert(pucSatz, &cOffset);
    P.iQFE = IntegerWert(pucSatz, &cOffset);
    P.fSteigen1 = FloatIntegerWert(pucSatz, &cOffset);
    P.fSteigen2 = FloatIntegerWert(pucSatz, &cOffset);
    P.fFahrt1 = FloatIntegerWert(pucSatz, &cOffset);
    P.iGPSWert = IntegerWert(pucSatz, &cOffset);
    P.fFahrt2 = FloatIntegerWert(pucSatz, &cOffset);
    return false;
}

void BRVDatenSatz(const BYTE* pucSatz, signed char cLaenge) {
    const bool bFix = pucSatz[1] == 'w' ? BRVPunktSetzen(pucSatz, cLaenge) : BRVPunktSetzen0(pucSatz, cLaenge);
    if (bAnzeigeStatus) return;
    BRVZeileBilden(bFix);
    gprintf("%s", szDatenOutput);
    szDatenOutput[0] = '\0';
}

void BRVZeileBilden(bool bFix) {
    const BRVPunktDaten& P = BRVPunkt[0];
    szDatenOutput[0] = '\0';
    Ausgabe(_("%02X:%02X:%02X.%1dUhr"), P.aucZeit[0], P.aucZeit[1], P.aucZeit[2], P.aucZeit[3]);
    Ausgabe("%6dm", P.iHoehe);
    Ausgabe("%5.1fm/s", P.fSteigen1);
    Ausgabe("%5.1fm/s", P.fSteigen2);
    Ausgabe("%6.1fkm/h", P.fFahrt1);
    if (bFix) Ausgabe(" GPS:%4d", P.iGPSWert);
    Ausgabe("%6.1fkm/h", P.fFahrt2);
    if (bFix) {
        Ausgabe("%6.1fkm/h", P.fFahrt1 - P.fFahrt2);
        Ausgabe("\n");
        Ausgabe(" %5.1f\xF8", P.fKurs);
        Ausgabe("(%5.1f\xF8), ", P.fKursAenderung);
        KoordinateAusgeben(P.fBreite, 'N', 'S');
        KoordinateAusgeben(P.fLaenge, 'E', 'W');
        Ausgabe(", %c:", (P.ucStatus & 1) ? 'K' : 'G');
        Ausgabe("%s", (P.ucStatus & 6) == 6 ? "L" : (P.ucStatus & 2) ? "R" : "G");
        Ausgabe("(%u)", static_cast<unsigned>(P.iKennwert & 0xFF));
        Ausgabe(_(", QFE: %5dm"), P.iQFE);
    } else {
        Ausgabe(_("  kein GPS-Emfang"));
    }
    Ausgabe("\n");
}

void EmpfangsDateiAbschliessen() { Melden(EinheitRestSchreiben(Empfang)); }

void BRVEmpfangRuecksetzen() {
    std::memset(sDaten, 0, sizeof sDaten);
    sDaten[0] = '$';
    ucEmpfangsIndex = 1;
    ucSatzLaenge = 0;
    bNMEAEmpfang = false;
    wFFZaehler = 0;
    bDarstellung = false;
    bAnzeigeStatus = false;
    bEinzelWP = false;
    bSpeicherAuszug = false;
    wAuszugSoll = 0;
    dwAuszugIst = 0;
    std::memset(BRVPunkt, 0, sizeof BRVPunkt);
    szDatenOutput[0] = '\0';
    EinheitenDateiSetzen(Empfang, nullptr);
}
