// Sentence output and transfer control: framing with "*", checksum and
// CR LF into the 256-byte output buffer, one byte per transmit-done event,
// the echo of sent bytes, the end of a transfer and the resending; and the
// waypoint upload, task and memory dump request built on it.
#include "brv_send.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "DOSUtil.h"
#include "fenster.h"
#include "filework.h"
#include "initial.h"
#include "grafik.h"
#include "kxmodul.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "sio_pc.h"
#include "taste.h"

BYTE aucOutput[256];
BYTE cbOutputZaehler;
BYTE cbOutputZeiger;
bool bBRVWendePunktUpload;
WORD wWendepunktNummer;
bool bBRVDatenFile;

namespace {

void Farbe(unsigned uiFarbe) {
    if (pkxProgrammFenster != nullptr) pkxProgrammFenster->TextFarbe(uiFarbe);
}

// Waits until no byte has arrived for 5 ticks. The machine keeps running
// meanwhile (ticks, received bytes), and Alt+X or Alt+F4 still end the
// program; every other key stays queued, so no hot key can start a second
// sentence while this one is framed. The wait has no limit, as the line
// protocol asks: a sentence never goes out into a stream.
void RuhigeLeitungAbwarten() {
    while (wReadTime < 5) {
        EndeTasteBehandeln();
        pc::machine().halt();
    }
}

}  // namespace

void CreateBRVSatz(const char* szText) {
    // The text is at most 250 characters: with "*", two digits, CR, LF and
    // the NUL it fills the buffer exactly. Longer text is cut there.
    std::size_t uiLaenge = std::strlen(szText);
    if (uiLaenge > 250) uiLaenge = 250;
    std::memcpy(aucOutput, szText, uiLaenge);
    aucOutput[uiLaenge] = '\0';
    if (bP40) return;

    RuhigeLeitungAbwarten();
    SetSIOBit(static_cast<WORD>(com + 4), 1);

    BYTE ucPruefsumme = 0;
    for (std::size_t i = 1; i < uiLaenge; ++i) ucPruefsumme ^= aucOutput[i];
    std::snprintf(reinterpret_cast<char*>(aucOutput) + uiLaenge, sizeof aucOutput - uiLaenge, "*%02X%c%c",
                  ucPruefsumme, 13, 10);

    if (bBRVWendePunktUpload && wWendepunktNummer != 0) gprintf("%5d: ", wWendepunktNummer);

    cbOutputZaehler = static_cast<BYTE>(std::strlen(reinterpret_cast<char*>(aucOutput)));
    cbOutputZeiger = 0;
    StandardOutput();
}

void StandardOutput() {
    if (cbOutputZaehler == 0) return;
    const BYTE ucByte = aucOutput[cbOutputZeiger++];

    Farbe(4);
    if (bP40) {
        if (bTestAnzeige) gprintf("0");
    } else if (bSimulation && bBRVDatenFile) {
        if (ucByte == '$') Farbe(0xFFFE);
        gprintf(" %02X", ucByte);
    } else if (ucByte >= 0x20 && ucByte <= 0x7E) {
        gputchar(static_cast<char>(ucByte));
    }
    Farbe(0xFFFE);

    pc::outportb(com, ucByte);
    --cbOutputZaehler;
    wTimeOutZaehler = wTimeOutZeit;
}

void TransferEnde() {
    aucOutput[0] = 0;
    cbOutputZaehler = 0;
    cbOutputZeiger = 0;
    bBRVWendePunktUpload = false;
    bBRVSpeicherEmpfang = false;
    wTimeOutZaehler = 0;
    ResetSIOBit(static_cast<WORD>(com + 4), 1);
    bSimulation = false;
}

void TransferWiederholung() {
    // A byte-coded record may fill the buffer without a NUL: at most 255.
    cbOutputZaehler = static_cast<BYTE>(strnlen(reinterpret_cast<char*>(aucOutput), 255));
    cbOutputZeiger = 0;
    StandardOutput();
}

// ---------------------------------------------------------------------------
// Waypoint file and upload: the waypoint file read one record at a time and
// sent as "$KXWPU," sentences, the requests "$KXWPI," and "$KXSDL,", and the
// task from the profile as up to three "$KXWPR," sentences.

bool bUnterbrechung;
DWORD dwDateiZeigerPosition;
std::FILE* pWPFile;
WORD wNamensLaenge[9] = {8, 4, 1, 6, 1, 7, 1, 5, 7};
bool bFrequenz;
bool bHoehe;
StreckenPunktDaten aStreckenPunkt[12];
WORD wStreckenPunktAnzahl;
WORD wStreckenPunkt;

namespace {

// The sentence buffer of one waypoint.
constexpr std::size_t uiSatzGroesse = 144;
// A record is cut to 255 characters.
constexpr std::size_t uiSatzMaximum = 255;

bool Leerzeichen(char c) { return c == 7 || c == 9 || c == ' '; }

const char* WendePunktDatei() { return aszVerzeichnisArray[5] != nullptr ? aszVerzeichnisArray[5] : ""; }

// A file missing in the middle of an upload ends the program in order.
[[noreturn]] void ProgrammBeenden() {
    if (pkxProgrammFenster != nullptr) delete pkxProgrammFenster;
    ProgrammEnde();
}

void RTSAn() { SetSIOBit(static_cast<WORD>(com + 4), 1); }

bool KommaLayout(const char* szName) {
    const std::size_t uiLaenge = std::strlen(szName);
    if (uiLaenge < 4) return false;
    const char* pszEndung = szName + uiLaenge - 4;
    for (int i = 0; i < 4; ++i) {
        if (std::toupper(static_cast<unsigned char>(pszEndung[i])) != ".KXT"[i]) return false;
    }
    return true;
}

// The sentence being built; refuses to grow past its buffer.
class Satz {
public:
    Satz() { std::snprintf(m_sz, sizeof m_sz, "$KXWPU,"); }
    void Anhaengen(const char* pszText, std::size_t uiLaenge) {
        const std::size_t uiHat = std::strlen(m_sz);
        if (uiHat + uiLaenge >= sizeof m_sz) {
            m_bZuLang = true;
            return;
        }
        std::memcpy(m_sz + uiHat, pszText, uiLaenge);
        m_sz[uiHat + uiLaenge] = '\0';
    }
    void Anhaengen(const char* pszText) { Anhaengen(pszText, std::strlen(pszText)); }
    void Frequenz() {
        if (std::strlen(m_sz) + 3 >= sizeof m_sz) {
            m_bZuLang = true;
            return;
        }
        fktFrequenzErweiterung(m_sz);
    }
    void BlankEntfernen() {
        std::size_t uiLaenge = std::strlen(m_sz);
        while (uiLaenge > 0 && m_sz[uiLaenge - 1] == ' ') m_sz[--uiLaenge] = '\0';
    }
    const char* Text() const { return m_sz; }
    bool ZuLang() const { return m_bZuLang; }

private:
    char m_sz[uiSatzGroesse];
    bool m_bZuLang = false;
};

// Reads one record from the position on: characters that cannot begin a
// record are skipped, the record runs to its line end (CR, LF, CR LF or
// LF CR) and is cut at 255 characters. Returns its length; bEnde tells
// that the end of the file (or a byte 0xFF) came inside it or before it.
std::size_t DatensatzLesen(std::FILE* Datei, char (&szDatensatz)[uiSatzMaximum + 1], bool& bEnde) {
    std::memset(szDatensatz, 0, sizeof szDatensatz);
    bEnde = false;
    int c;
    for (unsigned uiGelesen = 1;; ++uiGelesen) {
        c = std::fgetc(Datei);
        if (c == EOF || c == 0xFF) {
            bEnde = true;
            return 0;
        }
        if (std::isalnum(c) && c < 0x80) break;
        if (uiGelesen == 256 && c != ' ') break;
    }
    std::size_t uiLaenge = 0;
    while (c != '\r' && c != '\n') {
        if (uiLaenge < uiSatzMaximum) szDatensatz[uiLaenge++] = static_cast<char>(c);
        const long lVorher = std::ftell(Datei);
        c = std::fgetc(Datei);
        if (c == EOF || c == 0xFF) {
            // The 0xFF stays where it is: it marks the end for the next read too.
            if (c == 0xFF) std::fseek(Datei, lVorher, SEEK_SET);
            bEnde = true;
            return uiLaenge;
        }
    }
    const int cPaar = c == '\r' ? '\n' : '\r';
    const long lVorher = std::ftell(Datei);
    if (std::fgetc(Datei) != cPaar) std::fseek(Datei, lVorher, SEEK_SET);
    return uiLaenge;
}

void KommaSatz(char* pszDatensatz, Satz& satz) {
    char* p = pszDatensatz;
    for (unsigned i = 0; i < 9; ++i) {
        if (i == 3) LengthCorrection(p, 3, 6);
        if (i == 5) LengthCorrection(p, 5, 7);
        char* pKomma = std::strchr(p, ',');
        if (pKomma == nullptr && i < 6) {
            satz.Anhaengen(",");
            continue;
        }
        const bool bLetztes = pKomma == nullptr;
        char* pEnde = bLetztes ? p + std::strlen(p) : pKomma;
        if (static_cast<std::size_t>(pEnde - p) > wNamensLaenge[i]) pEnde = p + wNamensLaenge[i];
        char* pAnfang = p;
        ZeigerDecrement(&pAnfang, &pEnde);
        const auto uiFeld = static_cast<std::size_t>(pEnde - pAnfang);
        if (i == 7) {
            if (bHoehe) satz.Anhaengen(pAnfang, uiFeld);
            satz.Anhaengen(",");
        } else if (i == 8) {
            if (bFrequenz) {
                satz.Anhaengen(pAnfang, uiFeld);
                satz.Frequenz();
            }
        } else {
            satz.Anhaengen(pAnfang, uiFeld);
            satz.Anhaengen(",");
        }
        if (bLetztes) {
            for (unsigned j = i + 1; j <= 7; ++j) satz.Anhaengen(",");
            return;
        }
        p = pKomma + 1;
        ZeigerIncrement(&p, 20);
    }
}

// Columns von to bis of the record, stopping at its end.
void Spalten(Satz& satz, const char* pszDatensatz, std::size_t uiLaenge, std::size_t uiVon, std::size_t uiBis) {
    if (uiVon >= uiLaenge) return;
    if (uiBis >= uiLaenge) uiBis = uiLaenge - 1;
    if (uiBis >= uiVon) satz.Anhaengen(pszDatensatz + uiVon, uiBis - uiVon + 1);
}

void SpaltenSatz(char* pszDatensatz, std::size_t uiLaenge, Satz& satz) {
    // Columns past the record's end read as its end: the buffer is zeroed.
    const char cTyp = static_cast<char>(std::toupper(static_cast<unsigned char>(pszDatensatz[23])));
    const bool bTyp = cTyp != '\0' && std::strchr("*AFLS", cTyp) != nullptr;
    const char cBuchstabe = cTyp == '*' ? 'F' : cTyp;
    if (bTyp) pszDatensatz[23] = cBuchstabe;

    // Name 1 without trailing blanks, its first letter upper-case.
    const std::size_t uiName1 = std::min<std::size_t>(wNamensLaenge[0], uiLaenge);
    char* pAnfang = pszDatensatz;
    char* pEnde = pszDatensatz + uiName1;
    ZeigerDecrement(&pAnfang, &pEnde);
    if (pEnde > pAnfang) {
        char szErstes[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(*pAnfang))), '\0'};
        satz.Anhaengen(szErstes, 1);
        satz.Anhaengen(pAnfang + 1, static_cast<std::size_t>(pEnde - pAnfang - 1));
    }
    satz.Anhaengen(",");

    // Name 2, or the further name text; the record counts as ending at column 22.
    if (wNamensLaenge[1] != 0 && pszDatensatz[18] != ' ') {
        char szName2[6];
        for (int i = 0; i < 5; ++i) szName2[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(pszDatensatz[18 + i])));
        szName2[5] = '\0';
        satz.Anhaengen(szName2, std::min<std::size_t>(wNamensLaenge[1], std::strlen(szName2)));
    } else {
        const std::size_t uiVon = bTyp ? 18 : wNamensLaenge[0];
        if (uiVon <= 21) {
            char* pText = pszDatensatz + uiVon;
            char* pTextEnde = pszDatensatz + 22;
            if (char* pNul = static_cast<char*>(std::memchr(pText, '\0', static_cast<std::size_t>(pTextEnde - pText)))) {
                pTextEnde = pNul;
            }
            while (pText < pTextEnde && (Leerzeichen(*pText) || *pText == '\n')) ++pText;
            ZeigerDecrement(&pText, &pTextEnde);
            satz.Anhaengen(pText, static_cast<std::size_t>(pTextEnde - pText));
        }
    }
    if (bTyp) {
        const char szTyp[4] = {',', cBuchstabe, ',', '\0'};
        satz.Anhaengen(szTyp);
    } else {
        satz.Anhaengen(",,");
    }

    Spalten(satz, pszDatensatz, uiLaenge, 32, 37);
    satz.Anhaengen(",");
    Spalten(satz, pszDatensatz, uiLaenge, 31, 31);
    satz.Anhaengen(",");
    Spalten(satz, pszDatensatz, uiLaenge, 40, 46);
    satz.Anhaengen(",");
    Spalten(satz, pszDatensatz, uiLaenge, 39, 39);
    satz.Anhaengen(",");

    // The altitude: the word ending in the last "m" from column 47 on; with
    // no blank before it the word begins at column 47.
    if (uiLaenge > 47) {
        const char* pText = pszDatensatz + 47;
        const char* pM = nullptr;
        for (const char* q = pText; q < pszDatensatz + uiLaenge && *q != '\0'; ++q) {
            if (*q == 'm') pM = q;
        }
        if (pM != nullptr) {
            const char* pWort = pM;
            while (pWort > pText && pWort[-1] != ' ') --pWort;
            if (bHoehe) satz.Anhaengen(pWort, static_cast<std::size_t>(pM - pWort));
            satz.BlankEntfernen();
        }
    }
    satz.Anhaengen(",");

    if (bFrequenz && pszDatensatz[24] == '1') {
        Spalten(satz, pszDatensatz, uiLaenge, 24, 29);
        satz.BlankEntfernen();
        satz.Frequenz();
    }
}

void UploadBeenden() {
    wWendepunktNummer = 0;
    TransferEnde();
}

}  // namespace

void WendePunktInitialisierung() {
    std::free(aszVerzeichnisArray[5]);
    aszVerzeichnisArray[5] = nullptr;
    GetProfileString("Wendepunkt", "Wendepunkt-Datei", "ABC", &aszVerzeichnisArray[5]);
    wNamensLaenge[0] = GetProfileInt("Wendepunkt", "MaxLaengeName1", 8);
    wNamensLaenge[1] = GetProfileInt("Wendepunkt", "MaxLaengeName2", 4);
    const WORD awRest[7] = {1, 6, 1, 7, 1, 5, 7};
    for (int i = 0; i < 7; ++i) wNamensLaenge[2 + i] = awRest[i];
    bFrequenz = GetProfileBit("Wendepunkt", "Frequenz", 0);
    bHoehe = GetProfileBit("Wendepunkt", "Hoehe", 0);
    gprintf("%s\n", WendePunktDatei());
    gprintf("Name1<=%dZeichen, Name2<=%dZeichen, Hoehe: %s, Frequenz: %s\n", wNamensLaenge[0], wNamensLaenge[1],
            bHoehe ? "ja" : "nein", bFrequenz ? "ja" : "nein");
}

void NeuerWendePunkt() {
    if (bUnterbrechung) {
        bBRVWendePunktUpload = false;
        ResetSIOBit(static_cast<WORD>(com + 4), 1);
        return;
    }
    bBRVWendePunktUpload = true;
    if (dwDateiZeigerPosition == 0) WendePunktInitialisierung();

    if (DateiExist("%s", WendePunktDatei()) == nullptr) {
        Stop("Fehler beim  finden: %s!", WendePunktDatei());
        ProgrammBeenden();
    }
    if (dwDateiZeigerPosition + 24 >= dosDateiInfo.ff_fsize) {
        gprintf("Datei-Ende!\n");
        UploadBeenden();
        return;
    }

    pWPFile = FileOpen(WendePunktDatei(), "rb");
    if (pWPFile == nullptr) {
        Stop("Fehler beim Datei-ffnen im Verzeichnis");
        ProgrammBeenden();
    }
    char szDatensatz[uiSatzMaximum + 1];
    bool bEnde = false;
    std::size_t uiLaenge = 0;
    if (std::fseek(pWPFile, static_cast<long>(dwDateiZeigerPosition), SEEK_SET) == 0) {
        uiLaenge = DatensatzLesen(pWPFile, szDatensatz, bEnde);
        dwDateiZeigerPosition = static_cast<DWORD>(std::ftell(pWPFile));
    } else {
        std::memset(szDatensatz, 0, sizeof szDatensatz);
        bEnde = true;
    }
    FileClose(pWPFile);
    pWPFile = nullptr;

    const bool bGueltig = uiLaenge >= 26 && std::memchr(szDatensatz, '\0', 24) == nullptr;
    if (!bGueltig) {
        gprintf(bEnde ? "Datei-Ende!\n" : "Datensatz-Struktur-Fehler!\n");
        UploadBeenden();
        return;
    }

    Satz satz;
    if (KommaLayout(WendePunktDatei())) {
        KommaSatz(szDatensatz, satz);
    } else {
        SpaltenSatz(szDatensatz, uiLaenge, satz);
    }
    if (satz.ZuLang()) {
        gprintf("Datensatz zu lang f\x81r den Satzpuffer!\n");
        UploadBeenden();
        return;
    }
    // A last record without a line end goes out like any other; the next
    // call finds the end of the file and ends the upload.
    ++wWendepunktNummer;
    CreateBRVSatz(satz.Text());
}

void RT350WPU() {
    wWendepunktNummer = 0;
    if (bBRVWendePunktUpload) {
        gprintf("bBRVWendePunktUpload\t= wahr\n");
        return;
    }
    bBRVWendePunktUpload = true;
    dwDateiZeigerPosition = 0;
    bUnterbrechung = false;
    NeuerWendePunkt();
}

void RT350WPI(const char* szModus) {
    if (bBRVWendePunktUpload) return;
    RTSAn();
    dos::delay(100);
    VerzeichnisSetzen("Wendepunkt-Datei", "ABC", &aszVerzeichnisArray[5]);
    wWendepunktNummer = 0;
    char szSatz[64];
    std::snprintf(szSatz, sizeof szSatz, "$KXWPI,%s", szModus);
    CreateBRVSatz(szSatz);
}

void RT350SDL(unsigned uiErste, unsigned uiZweite) {
    if (bBRVSpeicherEmpfang) return;
    bBRVSpeicherEmpfang = true;
    char szSatz[32];
    std::snprintf(szSatz, sizeof szSatz, "$KXSDL,0%04XH,0%04XH", uiErste & 0xFFFF, uiZweite & 0xFFFF);
    RTSAn();
    dos::delay(100);
    CreateBRVSatz(szSatz);
}

void RT350Strecke() {
    wStreckenPunktAnzahl = 0;
    wNamensLaenge[0] = GetProfileInt("Wendepunkt", "MaxLaengeName1", 8);
    wNamensLaenge[1] = GetProfileInt("Wendepunkt", "MaxLaengeName2", 4);
    if (wNamensLaenge[0] >= 20) wNamensLaenge[0] = 12;
    if (wNamensLaenge[1] >= 20) wNamensLaenge[1] = 16;
    const std::size_t uiMax = wNamensLaenge[0];

    for (unsigned n = 1; wStreckenPunktAnzahl < 12; ++n) {
        char szSchluessel[32];
        std::snprintf(szSchluessel, sizeof szSchluessel, "%s%u", "StreckenPunkt", n);
        char* pszWert = nullptr;
        GetProfileString("Strecke", szSchluessel, "", &pszWert);
        if (pszWert[0] == '\0') {
            std::free(pszWert);
            break;
        }
        StreckenPunktDaten& Punkt = aStreckenPunkt[wStreckenPunktAnzahl];
        const char* pKomma = std::strchr(pszWert, ',');
        const std::size_t uiName = std::min(pKomma != nullptr ? static_cast<std::size_t>(pKomma - pszWert) : std::strlen(pszWert), uiMax);
        std::memcpy(Punkt.szName, pszWert, uiName);
        Punkt.szName[uiName] = '\0';
        Punkt.szZusatz[0] = '\0';
        if (pKomma != nullptr) {
            const std::size_t uiZusatz = std::min(std::strlen(pKomma + 1), uiMax);
            std::memcpy(Punkt.szZusatz, pKomma + 1, uiZusatz);
            Punkt.szZusatz[uiZusatz] = '\0';
        }
        std::free(pszWert);
        ++wStreckenPunktAnzahl;
    }
    // Entries of an earlier, longer task are cleared whole, so no stale
    // further text goes out with the empty names.
    for (unsigned i = wStreckenPunktAnzahl; i < 12; ++i) {
        aStreckenPunkt[i].szName[0] = '\0';
        aStreckenPunkt[i].szZusatz[0] = '\0';
    }
    wStreckenPunkt = 0;
    RTSAn();
    dos::delay(100);
    RT350WPR();
}

void RT350WPR() {
    if (wStreckenPunkt >= 3 || aStreckenPunkt[4 * wStreckenPunkt].szName[0] == '\0') return;
    gprintf("\n");
    char szSatz[200];
    std::snprintf(szSatz, sizeof szSatz, "$KXWPR,1,%d,%d", wStreckenPunkt + 1, wStreckenPunktAnzahl / 4);
    for (unsigned i = 4u * wStreckenPunkt; i < 4u * wStreckenPunkt + 4; ++i) {
        const std::size_t uiLaenge = std::strlen(szSatz);
        std::snprintf(szSatz + uiLaenge, sizeof szSatz - uiLaenge, ",%s,%s", aStreckenPunkt[i].szName,
                      aStreckenPunkt[i].szZusatz);
    }
    CreateBRVSatz(szSatz);
    ++wStreckenPunkt;
}

void RT350Fortsetzung() {
    RTSAn();
    dos::delay(100);
    bUnterbrechung = false;
    if (bSimulation) {
        // The flight simulation continues here with its next sentence.
    } else {
        NeuerWendePunkt();
    }
}

void fktFrequenzErweiterung(char* szSatz) {
    char* pPunkt = std::strrchr(szSatz, '.');
    if (pPunkt == nullptr) return;
    const std::size_t uiRest = std::strlen(pPunkt);
    if (uiRest == 1) {
        std::strcat(szSatz, "000");
    } else if (uiRest == 2) {
        std::strcat(szSatz, "00");
    } else if (uiRest == 3) {
        std::strcat(szSatz, pPunkt[2] == '2' || pPunkt[2] == 0 ? "5" : "0");
    }
}

void LengthCorrection(const char* pszFeld, unsigned uiIndex, unsigned uiLaenge) {
    if (uiIndex >= 9 || wNamensLaenge[uiIndex] != uiLaenge || uiLaenge < 2) return;
    const char* pPunkt = std::strchr(pszFeld, '.');
    if (pPunkt != nullptr && pPunkt - pszFeld == static_cast<std::ptrdiff_t>(uiLaenge - 2)) {
        wNamensLaenge[uiIndex] = static_cast<WORD>(uiLaenge + 2);
    }
}

void ZeigerIncrement(char** ppsz, unsigned char ucAnzahl) {
    for (unsigned i = 0; i < ucAnzahl && (Leerzeichen(**ppsz) || **ppsz == '\n'); ++i) ++*ppsz;
}

void ZeigerDecrement(char** ppszAnfang, char** ppszEnde) {
    while (*ppszEnde > *ppszAnfang && Leerzeichen((*ppszEnde)[-1])) --*ppszEnde;
}

void WendePunktRuecksetzen() {
    bUnterbrechung = false;
    dwDateiZeigerPosition = 0;
    pWPFile = nullptr;
    const WORD awStandard[9] = {8, 4, 1, 6, 1, 7, 1, 5, 7};
    std::memcpy(wNamensLaenge, awStandard, sizeof wNamensLaenge);
    bFrequenz = bHoehe = false;
    std::memset(aStreckenPunkt, 0, sizeof aStreckenPunkt);
    wStreckenPunktAnzahl = 0;
    wStreckenPunkt = 0;
    wWendepunktNummer = 0;
    bBRVWendePunktUpload = false;
}
