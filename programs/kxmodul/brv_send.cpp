// Sentence output and transfer control: framing with "*", checksum and
// CR LF into the 256-byte output buffer, one byte per transmit-done event,
// the echo of sent bytes, the end of a transfer and the resending; and the
// waypoint upload, task and memory dump request built on it; the flight
// simulation; the stored flight data shown page by page and converted to IGC.
#include "brv_send.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DOSUtil.h"
#include "brv_empf.h"
#include "fenster.h"
#include "filework.h"
#include "formats/instrument_reader.h"
#include "fremde_wendepunkte.h"
#include "initial.h"
#include "grafik.h"
#include "igc_simulation.h"
#include "kxmodul.h"
#include "pc/bios_keys.h"
#include "pc/cp437.h"
#include "pc/hardware_calls.h"
#include "pc/machine.h"
#include "sio_pc.h"
#include "statuszeile.h"
#include "strecken_pruefung.h"
#include "stored_flight.h"
#include "taste.h"
#include "textfile.h"

BYTE aucOutput[256];
BYTE cbOutputZaehler;
BYTE cbOutputZeiger;
bool bBRVWendePunktUpload;
bool bUploadLaeuft;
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
    std::snprintf(reinterpret_cast<char*>(aucOutput) + uiLaenge, sizeof aucOutput - uiLaenge, "*%02X%c%c", ucPruefsumme,
                  13, 10);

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
    bUploadLaeuft = false;
    if (bBRVSpeicherEmpfang) SpeicherEmpfangBeenden();
    wTimeOutZaehler = 0;
    ResetSIOBit(static_cast<WORD>(com + 4), 1);
    bSimulation = false;
    StatusFortschrittEnde();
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

// A file missing in the middle of an upload ends the program in order, with
// the exit status of a fatal error.
[[noreturn]] void ProgrammBeenden() {
    pc::machine().note_failure(pc::exit_status::fatal_error);
    if (pkxProgrammFenster != nullptr) delete pkxProgrammFenster;
    ProgrammEnde();
}

void RTSAn() { SetSIOBit(static_cast<WORD>(com + 4), 1); }

bool KommaLayout(const char* szName) { return formats::layout_of_name(szName) == formats::InstrumentLayout::kxt; }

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
// that the end of the file (or a byte 0xFF) came inside it or before it;
// plAnfang, when given, receives the offset of its first character.
std::size_t DatensatzLesen(std::FILE* Datei, char (&szDatensatz)[uiSatzMaximum + 1], bool& bEnde,
                           long* plAnfang = nullptr) {
    std::memset(szDatensatz, 0, sizeof szDatensatz);
    bEnde = false;
    int c;
    for (unsigned uiGelesen = 1;; ++uiGelesen) {
        const long lVorher = std::ftell(Datei);
        c = std::fgetc(Datei);
        if (c == EOF || c == 0xFF) {
            // The 0xFF stays where it is, here too: the position stored
            // after this read is the mark, so F8 or F5 find the end again.
            if (c == 0xFF) std::fseek(Datei, lVorher, SEEK_SET);
            bEnde = true;
            return 0;
        }
        if (plAnfang != nullptr) *plAnfang = lVorher;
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

// Name 1 of a fixed-column record: its first MaxLaengeName1 columns without
// trailing blanks, the first letter upper-case.
std::string SpaltenName1(char* pszDatensatz, std::size_t uiLaenge) {
    const std::size_t uiName1 = std::min<std::size_t>(wNamensLaenge[0], uiLaenge);
    char* pAnfang = pszDatensatz;
    char* pEnde = pszDatensatz + uiName1;
    ZeigerDecrement(&pAnfang, &pEnde);
    std::string Name1(pAnfang, pEnde);
    if (!Name1.empty()) Name1[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Name1[0])));
    return Name1;
}

void SpaltenSatz(char* pszDatensatz, std::size_t uiLaenge, Satz& satz) {
    // Columns past the record's end read as its end: the buffer is zeroed.
    const char cTyp = static_cast<char>(std::toupper(static_cast<unsigned char>(pszDatensatz[23])));
    const bool bTyp = cTyp != '\0' && std::strchr("*AFLS", cTyp) != nullptr;
    const char cBuchstabe = cTyp == '*' ? 'F' : cTyp;
    if (bTyp) pszDatensatz[23] = cBuchstabe;

    const std::string Name1 = SpaltenName1(pszDatensatz, uiLaenge);
    satz.Anhaengen(Name1.c_str(), Name1.size());
    satz.Anhaengen(",");

    // Name 2, or the further name text; the record counts as ending at column 22.
    if (wNamensLaenge[1] != 0 && pszDatensatz[18] != ' ') {
        char szName2[6];
        for (int i = 0; i < 5; ++i)
            szName2[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(pszDatensatz[18 + i])));
        szName2[5] = '\0';
        satz.Anhaengen(szName2, std::min<std::size_t>(wNamensLaenge[1], std::strlen(szName2)));
    } else {
        const std::size_t uiVon = bTyp ? 18 : wNamensLaenge[0];
        if (uiVon <= 21) {
            char* pText = pszDatensatz + uiVon;
            char* pTextEnde = pszDatensatz + 22;
            if (char* pNul =
                    static_cast<char*>(std::memchr(pText, '\0', static_cast<std::size_t>(pTextEnde - pText)))) {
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

// The .KXT text of another program's waypoint file, made when an upload
// starts at its beginning and read like a .KXT file; sFremdName names the
// file it was made from.
std::string sFremdText;
std::string sFremdName;

// The line (from 1) of an offset: CR, LF, CR LF and LF CR each end one.
unsigned ZeileVon(const std::string& Text, long lOffset) {
    unsigned uiZeile = 1;
    for (long i = 0; i < lOffset && static_cast<std::size_t>(i) < Text.size(); ++i) {
        const char c = Text[static_cast<std::size_t>(i)];
        if (c != '\r' && c != '\n') continue;
        ++uiZeile;
        const char cPaar = c == '\r' ? '\n' : '\r';
        if (i + 1 < lOffset && Text[static_cast<std::size_t>(i) + 1] == cPaar) ++i;
    }
    return uiZeile;
}

// DDMM.mm (latitude, up to 90 degrees) or DDDMM.mm (longitude, up to 180).
bool GradGueltig(const std::string& sZahl, int iMaxGrad) {
    if (sZahl.empty() || sZahl.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(sZahl.begin(), sZahl.end(), '.') > 1 || sZahl == ".")
        return false;
    const double dWert = std::strtod(sZahl.c_str(), nullptr);
    const int iGrad = static_cast<int>(dWert / 100);
    const double dMinuten = dWert - iGrad * 100.0;
    return dMinuten < 60 && (iGrad < iMaxGrad || (iGrad == iMaxGrad && dMinuten == 0));
}

// The coordinates of a built sentence: latitude and hemisphere, longitude
// and hemisphere. Counted from the end, where altitude and frequency
// follow them: a fixed-column name may hold a comma itself.
void KoordinatenPruefen(const char* szSatz, unsigned uiZeile, unsigned& uiFehler) {
    std::vector<std::string> Felder(1);
    for (const char* p = szSatz + 7; *p != '\0'; ++p) {
        if (*p == ',') {
            Felder.emplace_back();
        } else {
            Felder.back() += *p;
        }
    }
    if (Felder.size() < 9) Felder.insert(Felder.begin(), 9 - Felder.size(), "");
    const std::size_t n = Felder.size();
    const std::string &Breite = Felder[n - 6], &NS = Felder[n - 5], &Laenge = Felder[n - 4], &EW = Felder[n - 3];
    const bool bBreite = GradGueltig(Breite, 90), bNS = NS == "N" || NS == "S";
    const bool bLaenge = GradGueltig(Laenge, 180), bEW = EW == "E" || EW == "W";
    if (!bBreite || !bNS) {
        WendepunktZeileMelden(uiFehler, uiZeile, _("unm\x94gliche Breite"), bBreite ? Breite + "," + NS : Breite);
    } else if (!bLaenge || !bEW) {
        WendepunktZeileMelden(uiFehler, uiZeile, _("unm\x94gliche L\x84nge"), bLaenge ? Laenge + "," + EW : Laenge);
    }
}

// Every record of the text as the upload reads it from the beginning, with
// the offset of its first character and whether the end came with it;
// Datensatz returns false to stop.
template <class Behandlung>
void DatensaetzeLesen(std::string& Text, Behandlung Datensatz) {
    if (Text.size() < 25) return;
    std::string Fehler;
    std::FILE* Datei = open_in_memory(Text, "", Fehler);
    if (Datei == nullptr) return;
    for (DWORD dwPosition = 0; dwPosition + 24 < Text.size();) {
        char szDatensatz[uiSatzMaximum + 1];
        bool bEnde = false;
        long lAnfang = 0;
        std::fseek(Datei, static_cast<long>(dwPosition), SEEK_SET);
        const std::size_t uiLaenge = DatensatzLesen(Datei, szDatensatz, bEnde, &lAnfang);
        dwPosition = static_cast<DWORD>(std::ftell(Datei));
        if (!Datensatz(szDatensatz, uiLaenge, lAnfang, bEnde) || bEnde) break;
    }
    std::fclose(Datei);
}

bool DatensatzGueltig(const char* szDatensatz, std::size_t uiLaenge) {
    return uiLaenge >= 26 && std::memchr(szDatensatz, '\0', 24) == nullptr;
}

// Every record of the text as the upload reads it from the beginning: one
// that would stop the upload, or carries an impossible coordinate, is
// shown with its line and counted.
void DatensaetzePruefen(std::string& Text, bool bKomma, unsigned& uiFehler) {
    DatensaetzeLesen(Text, [&](char* szDatensatz, std::size_t uiLaenge, long lAnfang, bool bEnde) {
        const unsigned uiZeile = ZeileVon(Text, lAnfang);
        if (!DatensatzGueltig(szDatensatz, uiLaenge)) {
            // Nothing more than the end: the upload ends there as usual.
            if (bEnde && uiLaenge == 0) return false;
            WendepunktZeileMelden(uiFehler, uiZeile,
                                  uiLaenge < 26 ? _("Datensatz zu kurz") : _("Datensatz mit NUL-Byte"), "");
            return true;
        }
        Satz satz;
        if (bKomma) {
            KommaSatz(szDatensatz, satz);
        } else {
            SpaltenSatz(szDatensatz, uiLaenge, satz);
        }
        if (satz.ZuLang()) {
            WendepunktZeileMelden(uiFehler, uiZeile, _("Datensatz zu lang f\x81r den Satzpuffer"), "");
        } else {
            KoordinatenPruefen(satz.Text(), uiZeile, uiFehler);
        }
        return true;
    });
}

// A waypoint record's layout as the profile sets it: the lengths of the
// two names and of the fixed fields, whether altitude and frequency go out.
void WendepunktFelderLesen() {
    wNamensLaenge[0] = GetProfileInt("Wendepunkt", "MaxLaengeName1", 8);
    wNamensLaenge[1] = GetProfileInt("Wendepunkt", "MaxLaengeName2", 4);
    const WORD awRest[7] = {1, 6, 1, 7, 1, 5, 7};
    for (int i = 0; i < 7; ++i) wNamensLaenge[2 + i] = awRest[i];
    bFrequenz = GetProfileBit("Wendepunkt", "Frequenz", 0);
    bHoehe = GetProfileBit("Wendepunkt", "Hoehe", 0);
}

// The upload's lengths and switches, read from the profile as the upload
// reads them for the time of a look at the waypoint file, and restored
// afterwards.
class WendepunktDateiBlick {
public:
    WendepunktDateiBlick() {
        std::memcpy(m_awVorher, wNamensLaenge, sizeof m_awVorher);
        WendepunktFelderLesen();
    }
    ~WendepunktDateiBlick() {
        std::memcpy(wNamensLaenge, m_awVorher, sizeof m_awVorher);
        bFrequenz = m_bFrequenz;
        bHoehe = m_bHoehe;
    }
    WendepunktDateiBlick(const WendepunktDateiBlick&) = delete;
    WendepunktDateiBlick& operator=(const WendepunktDateiBlick&) = delete;

private:
    WORD m_awVorher[9];
    bool m_bFrequenz = bFrequenz, m_bHoehe = bHoehe;
};

// The bytes of one of the program's own waypoint files.
bool EigeneDateiLesen(const char* szDatei, std::string& Text) {
    std::FILE* Datei = FileOpen(szDatei, "rb");
    if (Datei == nullptr) return false;
    char acStueck[4096];
    for (std::size_t n; (n = std::fread(acStueck, 1, sizeof acStueck, Datei)) > 0;) Text.append(acStueck, n);
    const bool bGelesen = std::ferror(Datei) == 0;
    FileClose(Datei);
    return bGelesen;
}

// The whole waypoint file of the upload checked before the instrument is
// asked to take it (Replace empties its memory first): nothing may go out
// when a record would stop the upload half-way. A missing or unreadable
// file is left to the upload, which reports it as ever.
bool WendePunktDateiPruefen() {
    char* pszDatei = nullptr;
    GetProfileString("Wendepunkt", "Wendepunkt-Datei", "ABC", &pszDatei);
    const std::string sDatei = pszDatei != nullptr ? pszDatei : "";
    std::free(pszDatei);
    if (DateiExist("%s", sDatei.c_str()) == nullptr) return true;

    unsigned uiFehler = 0;
    {
        const WendepunktDateiBlick Blick;
        std::string Text;
        const bool bFremd = FremdeWendepunktDatei(sDatei.c_str());
        const bool bGelesen =
            bFremd ? FremdeDateiUmwandeln(sDatei.c_str(), Text, uiFehler) : EigeneDateiLesen(sDatei.c_str(), Text);
        if (bGelesen && uiFehler == 0) DatensaetzePruefen(Text, bFremd || KommaLayout(sDatei.c_str()), uiFehler);
    }
    if (uiFehler == 0) return true;
    WendepunktPruefungMelden(uiFehler, sDatei.c_str());
    return false;
}

}  // namespace

bool WendepunktNamenLesen(const char* szDatei, std::vector<formats::HeldName>& Namen) {
    if (DateiExist("%s", szDatei) == nullptr) return false;
    const WendepunktDateiBlick Blick;
    if (FremdeWendepunktDatei(szDatei)) return FremdeDateiNamen(szDatei, Namen);
    std::string Text;
    if (!EigeneDateiLesen(szDatei, Text)) return false;
    const bool bKomma = KommaLayout(szDatei);
    // Up to the first record that would stop the upload.
    DatensaetzeLesen(Text, [&](char* szDatensatz, std::size_t uiLaenge, long, bool) {
        if (!DatensatzGueltig(szDatensatz, uiLaenge)) return false;
        Satz satz;
        if (bKomma) {
            KommaSatz(szDatensatz, satz);
        } else {
            SpaltenSatz(szDatensatz, uiLaenge, satz);
        }
        if (satz.ZuLang()) return false;
        // A .KXT name holds no comma; a fixed-column one may.
        const std::string_view sSatz = satz.Text();
        const std::string Name1 =
            bKomma ? std::string(sSatz.substr(7, sSatz.find(',', 7) - 7)) : SpaltenName1(szDatensatz, uiLaenge);
        Namen.push_back({Name1, Utf8(Name1), ""});
        return true;
    });
    return true;
}

void WendePunktInitialisierung() {
    std::free(aszVerzeichnisArray[5]);
    aszVerzeichnisArray[5] = nullptr;
    GetProfileString("Wendepunkt", "Wendepunkt-Datei", "ABC", &aszVerzeichnisArray[5]);
    WendepunktFelderLesen();
    gprintf("%s\n", WendePunktDatei());
    gprintf(_("Name1<=%dZeichen, Name2<=%dZeichen, Hoehe: %s, Frequenz: %s\n"), wNamensLaenge[0], wNamensLaenge[1],
            bHoehe ? _("ja") : _("nein"), bFrequenz ? _("ja") : _("nein"));
}

void NeuerWendePunkt() {
    if (bUnterbrechung) {
        bBRVWendePunktUpload = false;
        ResetSIOBit(static_cast<WORD>(com + 4), 1);
        return;
    }
    bBRVWendePunktUpload = true;
    bUploadLaeuft = true;
    if (dwDateiZeigerPosition == 0) WendePunktInitialisierung();

    if (DateiExist("%s", WendePunktDatei()) == nullptr) {
        Stop(_("Fehler beim  finden: %s!\n%s"), WendePunktDatei(), dos::strerror(errno));
        ProgrammBeenden();
    }
    // Another program's file: its .KXT text, made when the upload starts,
    // is what the records are read from. A skipped line or refused point
    // sends nothing.
    const bool bFremd = FremdeWendepunktDatei(WendePunktDatei());
    if (bFremd && (dwDateiZeigerPosition == 0 || sFremdName != WendePunktDatei())) {
        unsigned uiFehler = 0;
        sFremdName = WendePunktDatei();
        if (!FremdeDateiUmwandeln(WendePunktDatei(), sFremdText, uiFehler)) {
            Stop(_("Fehler beim Datei-ffnen im Verzeichnis"));
            ProgrammBeenden();
        }
        if (uiFehler > 0) {
            sFremdText.clear();
            WendepunktPruefungMelden(uiFehler, WendePunktDatei());
            UploadBeenden();
            return;
        }
    }
    const DWORD dwGroesse = bFremd ? static_cast<DWORD>(sFremdText.size()) : dosDateiInfo.ff_fsize;
    if (dwDateiZeigerPosition + 24 >= dwGroesse) {
        gprintf(_("Datei-Ende!\n"));
        UploadBeenden();
        return;
    }

    std::string Fehler;
    pWPFile = bFremd ? open_in_memory(sFremdText, WendePunktDatei(), Fehler) : FileOpen(WendePunktDatei(), "rb");
    if (pWPFile == nullptr) {
        Stop(_("Fehler beim Datei-ffnen im Verzeichnis"));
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
    if (bFremd) {
        std::fclose(pWPFile);
    } else {
        FileClose(pWPFile);
    }
    pWPFile = nullptr;

    if (!DatensatzGueltig(szDatensatz, uiLaenge)) {
        gprintf(bEnde ? _("Datei-Ende!\n") : _("Datensatz-Struktur-Fehler!\n"));
        UploadBeenden();
        return;
    }

    Satz satz;
    if (bFremd || KommaLayout(WendePunktDatei())) {
        KommaSatz(szDatensatz, satz);
    } else {
        SpaltenSatz(szDatensatz, uiLaenge, satz);
    }
    if (satz.ZuLang()) {
        gprintf(_("Datensatz zu lang f\x81r den Satzpuffer!\n"));
        UploadBeenden();
        return;
    }
    // A last record without a line end goes out like any other; the next
    // call finds the end of the file and ends the upload.
    ++wWendepunktNummer;
    StatusFortschritt(N_("Wendepunkt"), wWendepunktNummer);
    CreateBRVSatz(satz.Text());
}

void RT350WPU() {
    wWendepunktNummer = 0;
    if (bBRVWendePunktUpload) {
        gprintf(_("bBRVWendePunktUpload\t= wahr\n"));
        return;
    }
    bBRVWendePunktUpload = true;
    dwDateiZeigerPosition = 0;
    bUnterbrechung = false;
    NeuerWendePunkt();
}

void RT350WPI(const char* szModus) {
    if (bBRVWendePunktUpload) return;
    if (!WendePunktDateiPruefen()) return;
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
    // The instrument sends the bytes from the first address up to the
    // second: the dump is complete when that many have arrived.
    const unsigned uiVon = uiErste & 0xFFFF;
    const unsigned uiBis = uiZweite & 0xFFFF;
    SpeicherAuszugBeginnen(static_cast<WORD>(uiBis > uiVon ? uiBis - uiVon : 0));
    char szSatz[32];
    std::snprintf(szSatz, sizeof szSatz, "$KXSDL,0%04XH,0%04XH", uiVon, uiBis);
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
    std::vector<std::string> asGeschrieben;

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
        const std::size_t uiGanz =
            pKomma != nullptr ? static_cast<std::size_t>(pKomma - pszWert) : std::strlen(pszWert);
        asGeschrieben.emplace_back(pszWert, uiGanz);
        const std::size_t uiName = std::min(uiGanz, uiMax);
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
    // A point the instrument does not hold goes out only when the user
    // says so: the answer to the question sends the task.
    if (StreckePruefen(asGeschrieben)) StreckeSenden();
}

void StreckeSenden() {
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
        // The next sentence is prepared, not started: it goes out with the
        // next transmit-done event. A sentence still going out is never
        // overwritten: the next one follows it the usual way, also after
        // the null record, once the pause is over.
        if (cbOutputZaehler == 0) SimulatorSatz();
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
        std::strcat(szSatz, pPunkt[2] == '2' || pPunkt[2] == '7' ? "5" : "0");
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
    StreckenPruefungRuecksetzen();
    wWendepunktNummer = 0;
    bBRVWendePunktUpload = false;
    bUploadLaeuft = false;
    StatusFortschrittEnde();
}

// ---------------------------------------------------------------------------
// Flight simulation: the recorded flight (slot 6) read one line per step and
// sent as NMEA sentences, the position sentences paced by timer ticks, route
// and waypoint numbers replaced by the names of the profile; or a stored
// flight-data file stepped through as short records.

bool bSimulationsEnde0;
WORD wStartPunkt;
WORD wSendePunkt;
WORD wRMCAbstand;
char aszSatzTyp[20][4];
char aszSimulatorPunkt[12][30];

namespace {

// An IGC simulation file: its sentences, which the replay reads in its place.
bool bIgcDatei = false;
IgcSimulation IgcNmea;

// The simulation file for reading: the IGC file's sentences in memory, or
// the file itself. Null when it cannot be opened (FileOpen has said so).
std::FILE* SimulatorOeffnen(const char* szDatei) {
    if (!bIgcDatei) return FileOpen(szDatei, "rb");
    std::string sFehler;
    std::FILE* Datei = open_in_memory(IgcNmea.sNmea, szDatei, sFehler);
    if (Datei == nullptr) gprintf("%s\n", sFehler.c_str());
    return Datei;
}

// Reads an IGC simulation file into its sentences, from the start time of
// --start or the profile's Start-Zeit. False, said why, when there is
// nothing to replay.
bool IgcSimulationStarten(const char* szDatei) {
    long lStart = -1;
    char* pszStart = nullptr;
    GetProfileString("Daten-Ausgabe", "Start-Zeit", "", &pszStart);
    const std::string sStart = pszStartZeitOption != nullptr ? pszStartZeitOption : pszStart;
    std::free(pszStart);
    if (!sStart.empty() && !UhrzeitLesen(sStart.c_str(), lStart)) {
        gprintf(_("Start-Zeit '%s' ist keine Uhrzeit (HH:MM:SS)!\n"), sStart.c_str());
        lStart = -1;
    }
    errno = 0;
    if (!IgcSimulationLesen(szDatei, lStart, IgcNmea)) {
        // As FileOpen says it of the other simulation files.
        const int iFehler = errno;
        gprintf(_("Datei '%s' konnte nicht geffnet werden!\n"), szDatei);
        GrundAusgeben(iFehler);
        getkb();
        return false;
    }
    gprintf(_("IGC-Datei: %lu Fixpunkte, %lu fehlerhafte Zeilen \x81"
              "bersprungen\n"),
            static_cast<unsigned long>(IgcNmea.uiFixpunkte), static_cast<unsigned long>(IgcNmea.uiFehlerhaft));
    if (IgcNmea.uiFixpunkte == 0) {
        gprintf(_("Keine Fixpunkte in %s!\n"), szDatei);
        return false;
    }
    if (IgcNmea.uiErsterFix >= IgcNmea.uiFixpunkte) {
        gprintf(_("Start-Zeit %s liegt hinter dem letzten Fixpunkt!\n"), sStart.c_str());
        return false;
    }
    if (lStart >= 0)
        gprintf(_("Start-Zeit %s: ab Fixpunkt %lu\n"), sStart.c_str(),
                static_cast<unsigned long>(IgcNmea.uiErsterFix + 1));
    return true;
}

constexpr std::size_t uiStoredSatz = 48;
// Longest line kept from the simulation file: with its line feed it fills
// the byte count of the output buffer (255), and the NUL still fits.
constexpr std::size_t uiZeileMaximum = 254;
// Longest rebuilt sentence before "*", checksum, CR and LF (as CreateBRVSatz).
constexpr std::size_t uiNeuMaximum = 250;

const char* SimulatorDatei() { return aszVerzeichnisArray[6] != nullptr ? aszVerzeichnisArray[6] : ""; }

// Looks a file up for its size (dosDateiInfo). A missing file is reported,
// with the reason on a line of its own when the lookup gave one, and ends
// the program after a key.
void DateiSuchenOderEnde(const char* szDatei) {
    errno = 0;
    if (DateiExist("%s", szDatei) != nullptr) return;
    const int iFehler = errno;
    if (iFehler != 0) {
        Stop(_("Fehler beim  finden: %s!\n%s"), szDatei, dos::strerror(iFehler));
    } else {
        Stop(_("Fehler beim  finden: %s!"), szDatei);
    }
    ProgrammBeenden();
}

// The extension from the last "." begins with ".DAT", letter case ignored.
bool DatEndung(const char* szName) {
    const char* pszPunkt = std::strrchr(szName, '.');
    if (pszPunkt == nullptr) return false;
    for (int i = 0; i < 4; ++i) {
        if (std::toupper(static_cast<unsigned char>(pszPunkt[i])) != ".DAT"[i]) return false;
    }
    return true;
}

// Position sentences of any talker (GN, GL, GA ... from today's receivers)
// go out as an instrument of the GPS-only era expects them: with the talker
// GP and the checksum made anew; they are then paced and filtered as such.
void TalkerAngleichen(char* szZeile) {
    const auto Gross = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (szZeile[0] != '$' || !Gross(szZeile[1]) || !Gross(szZeile[2])) return;
    if (std::strncmp(szZeile + 3, "RMC,", 4) != 0 && std::strncmp(szZeile + 3, "GGA,", 4) != 0) return;
    if (szZeile[1] == 'G' && szZeile[2] == 'P') return;
    szZeile[1] = 'G';
    szZeile[2] = 'P';
    char* pszStern = std::strchr(szZeile, '*');
    if (pszStern == nullptr || !std::isxdigit(static_cast<unsigned char>(pszStern[1])) ||
        !std::isxdigit(static_cast<unsigned char>(pszStern[2]))) {
        return;
    }
    BYTE ucSumme = 0;
    for (const char* p = szZeile + 1; p < pszStern; ++p) ucSumme ^= static_cast<BYTE>(*p);
    static const char acHex[] = "0123456789ABCDEF";
    pszStern[1] = acHex[ucSumme >> 4];
    pszStern[2] = acHex[ucSumme & 0x0F];
}

// Reads one line of the simulation file into szZeile (at least 257 bytes)
// with ZeileLesen. A line longer than 254 characters is cut there; the
// rest of it up to its line feed is skipped, so it never becomes a line
// of its own.
void SimulatorZeileLesen(char* szZeile, std::FILE* Datei) {
    const long lAnfang = std::ftell(Datei);
    const unsigned uiGelesen = ZeileLesen(szZeile, Datei, 256);
    // A line ended by a carriage return alone (as some receivers record)
    // ends there: the file goes on behind it, instead of being read as one
    // long line.
    if (char* pszCR = std::strchr(szZeile, '\r'); pszCR != nullptr && pszCR[1] != '\0') {
        pszCR[1] = '\0';
        std::fseek(Datei, lAnfang + (pszCR + 1 - szZeile), SEEK_SET);
    } else if (uiGelesen == 256) {
        std::fseek(Datei, lAnfang + 255, SEEK_SET);
        int c = std::fgetc(Datei);
        while (c != '\n' && c != EOF && c != 0xFF) c = std::fgetc(Datei);
    }
    if (std::strlen(szZeile) > uiZeileMaximum) szZeile[uiZeileMaximum] = '\0';
    TalkerAngleichen(szZeile);
}

// Step 8 of the start: the position of the line after the (Start-Punkt - 1)-th
// position sentence, or the end of the file when it ends first. False when
// the file cannot be opened: then nothing starts.
bool StartPositionSuchen() {
    std::FILE* Datei = SimulatorOeffnen(SimulatorDatei());
    if (Datei == nullptr) return false;
    DWORD dwPosition = 0;
    char szZeile[260];
    for (unsigned uiDurchgang = 0; uiDurchgang < wStartPunkt; ++uiDurchgang) {
        dwPosition = static_cast<DWORD>(std::ftell(Datei));
        bool bGefunden = false;
        while (!bGefunden) {
            if (std::feof(Datei)) break;
            SimulatorZeileLesen(szZeile, Datei);
            bGefunden = std::strncmp(szZeile, "$GPRMC", 6) == 0;
        }
        if (!bGefunden) {
            dwPosition = static_cast<DWORD>(std::ftell(Datei));
            break;
        }
    }
    dwDateiZeigerPosition = dwPosition;
    FileClose(Datei);
    return true;
}

// Whether field n of a sentence of this type holds a waypoint number.
bool ErsetzbaresFeld(const char* pszTyp, unsigned uiFeld) {
    if (std::strcmp(pszTyp, "RMB") == 0) return uiFeld == 4 || uiFeld == 5;
    if (std::strcmp(pszTyp, "WPL") == 0) return uiFeld == 5;
    return uiFeld >= 1;  // R00: every waypoint of the route
}

// The number the leading digits of a field give; 0 without digits.
unsigned FeldNummer(const char* pszFeld, std::size_t uiLaenge) {
    unsigned uiNummer = 0;
    for (std::size_t i = 0; i < uiLaenge && pszFeld[i] >= '0' && pszFeld[i] <= '9'; ++i) {
        if (uiNummer < 1000) uiNummer = uiNummer * 10 + static_cast<unsigned>(pszFeld[i] - '0');
    }
    return uiNummer;
}

// Rebuilds the route or waypoint sentence in aucOutput with the names of
// the profile in place of the waypoint numbers 1 to 4 and a new checksum;
// returns its byte count. A field ends at a comma, "*" or the line end;
// the old checksum and line end are dropped. Text past 250 characters is
// cut, so the framed sentence always fits the buffer.
unsigned SatzNeuBilden(const char* pszTyp) {
    char szNeu[uiNeuMaximum + 1];
    std::size_t uiNeu = 0;
    auto Anhaengen = [&](const char* pszText, std::size_t uiLaenge) {
        if (uiLaenge > uiNeuMaximum - uiNeu) uiLaenge = uiNeuMaximum - uiNeu;
        std::memcpy(szNeu + uiNeu, pszText, uiLaenge);
        uiNeu += uiLaenge;
    };
    const char* p = reinterpret_cast<const char*>(aucOutput);
    for (unsigned uiFeld = 0; uiFeld < 20 && *p != '\0' && *p != '*' && *p != '\r' && *p != '\n'; ++uiFeld) {
        const std::size_t uiLaenge = std::strcspn(p, ",*\r\n");
        const unsigned uiNummer = FeldNummer(p, uiLaenge);
        if (uiLaenge > 0 && ErsetzbaresFeld(pszTyp, uiFeld) && uiNummer >= 1 && uiNummer <= 4) {
            const char* pszName = aszSimulatorPunkt[uiNummer - 1];
            Anhaengen(pszName, std::strlen(pszName));
        } else {
            Anhaengen(p, uiLaenge);
        }
        p += uiLaenge;
        if (*p == ',') {
            Anhaengen(",", 1);
            ++p;
        }
    }
    std::memcpy(aucOutput, szNeu, uiNeu);
    BYTE ucPruefsumme = 0;
    for (std::size_t i = 1; i < uiNeu; ++i) ucPruefsumme ^= static_cast<BYTE>(szNeu[i]);
    std::snprintf(reinterpret_cast<char*>(aucOutput) + uiNeu, sizeof aucOutput - uiNeu, "*%02X%c%c", ucPruefsumme, 13,
                  10);
    return static_cast<unsigned>(uiNeu + 5);
}

}  // namespace

void SimulatorAktivierung(unsigned uiArt) {
    if (bSimulation) {
        bSimulationsEnde0 = false;
        TransferEnde();
        dwDateiZeigerPosition = 0;
        return;
    }
    bSimulationsEnde0 = false;
    char** ppszDatei = nullptr;
    if (uiArt == 0) {
        VerzeichnisSetzen("BRVDatenSpeicher", nullptr, &aszVerzeichnisArray[7]);
        // The IGC file of the conversion is named along with the stored file.
        VerzeichnisSetzen("IGC-Datei", nullptr, &aszVerzeichnisArray[9]);
        ppszDatei = &aszVerzeichnisArray[7];
    } else if (uiArt == 1) {
        VerzeichnisSetzen("FlugSimulator-Datei", nullptr, &aszVerzeichnisArray[6]);
        ppszDatei = &aszVerzeichnisArray[6];
    }
    if (ppszDatei == nullptr || *ppszDatei == nullptr || (*ppszDatei)[0] == '\0') {
        gprintf(_("Keine Simulator-Datei!"));
        return;
    }
    const char* pszDatei = *ppszDatei;

    bSimulation = true;
    // A simulation stopped while a sentence waited or was being sent never
    // saw it completed: the new one fetches its first sentence at once.
    bSimulationsEnde = true;
    gprintf(_("FlugSimulation: %s\n"), pszDatei);
    bBRVDatenFile = DatEndung(pszDatei);
    bIgcDatei = uiArt == 1 && IgcEndung(pszDatei);
    if (bIgcDatei && !IgcSimulationStarten(pszDatei)) {
        bSimulation = false;
        bIgcDatei = false;
        return;
    }

    // SimulatorPunkt1 to SimulatorPunkt12: the table holds 12 names, each
    // cut to 29 characters; keys after the twelfth are not read.
    std::memset(aszSimulatorPunkt, 0, sizeof aszSimulatorPunkt);
    for (unsigned n = 1; n <= 12; ++n) {
        char szSchluessel[32];
        std::snprintf(szSchluessel, sizeof szSchluessel, "SimulatorPunkt%u", n);
        char* pszWert = nullptr;
        GetProfileString("Daten-Ausgabe", szSchluessel, "", &pszWert);
        std::snprintf(aszSimulatorPunkt[n - 1], sizeof aszSimulatorPunkt[n - 1], "%s", pszWert);
        std::free(pszWert);
        if (aszSimulatorPunkt[n - 1][0] == '\0') break;
        gprintf("%s, '%s'\n", szSchluessel, aszSimulatorPunkt[n - 1]);
    }

    // The types to send: at most 20, each cut to 3 characters; further
    // types are not read.
    std::memset(aszSatzTyp, 0, sizeof aszSatzTyp);
    char* pszAusgabe = nullptr;
    GetProfileString("Daten-Ausgabe", "Simulator-Ausgabe", "RMC,RMB", &pszAusgabe);
    const char* p = pszAusgabe;
    for (unsigned i = 0; i < 20; ++i) {
        const std::size_t uiLaenge = std::strcspn(p, ",");
        std::snprintf(aszSatzTyp[i], sizeof aszSatzTyp[i], "%.*s", static_cast<int>(std::min<std::size_t>(uiLaenge, 3)),
                      p);
        gprintf(_("Satz: %s\n"), aszSatzTyp[i]);
        if (p[uiLaenge] != ',') break;
        p += uiLaenge + 1;
    }
    std::free(pszAusgabe);

    wStartPunkt = GetProfileInt("Daten-Ausgabe", "Start-Punkt", 0);
    if (bBRVDatenFile) {
        dwDateiZeigerPosition = static_cast<DWORD>(uiStoredSatz * wStartPunkt);
    } else if (!StartPositionSuchen()) {
        // The simulation file cannot be read: FileOpen has said so, and
        // nothing starts.
        bSimulation = false;
        dwDateiZeigerPosition = 0;
        return;
    }
    wSendePunkt = wStartPunkt;
    wRMCAbstand = GetProfileInt("Daten-Ausgabe", "RMC-Abstand", 1);
}

namespace {

// The head of the null record; its other 45 bytes are zero.
constexpr char acNullKopf[3] = {'$', 'R', '0'};

}  // namespace

bool NullSatz() {
    return std::memcmp(aucOutput, acNullKopf, sizeof acNullKopf) == 0 &&
           std::all_of(aucOutput + sizeof acNullKopf, aucOutput + uiStoredSatz, [](BYTE uc) { return uc == 0; });
}

int SimulatorSatz() {
    int iErgebnis = 0;
    if (bSimulationsEnde0) {
        gprintf(_("\nEnde der Simulation (durch Taste)!\n"));
        SimulatorAktivierung(1);
        return 0;
    }
    if (bUnterbrechung) {
        if (bBRVWendePunktUpload) {
            gprintf(_("\nNull-Ausgabe!\n"));
            std::memset(aucOutput, 0, uiStoredSatz);
            std::memcpy(aucOutput, acNullKopf, sizeof acNullKopf);
            cbOutputZaehler = static_cast<BYTE>(uiStoredSatz);
            cbOutputZeiger = 0;
            bBRVWendePunktUpload = false;
        }
        return 0;
    }
    bBRVWendePunktUpload = true;

    DateiSuchenOderEnde(SimulatorDatei());
    const DWORD dwGroesse = bIgcDatei ? static_cast<DWORD>(IgcNmea.sNmea.size()) : dosDateiInfo.ff_fsize;
    if (dwDateiZeigerPosition + 24 >= dwGroesse) return 0;

    // Read only: the file is never written.
    if (bIgcDatei) {
        std::string sFehler;
        pWPFile = open_in_memory(IgcNmea.sNmea, SimulatorDatei(), sFehler);
    } else {
        pWPFile = dos::fopen(SimulatorDatei(), "rb");
    }
    if (pWPFile == nullptr) {
        Stop(_("Fehler beim Datei-ffnen im Verzeichnis\n%s"), dos::strerror(errno));
        ProgrammBeenden();
    }
    std::fseek(pWPFile, static_cast<long>(dwDateiZeigerPosition), SEEK_SET);

    // Bytes of the previous sentence are never taken for this one's type.
    std::memset(aucOutput, 0, sizeof aucOutput);
    unsigned uiAnzahl = 0;
    if (bBRVDatenFile) {
        // The next complete record; junk and cut records are passed over,
        // and with none left the replay is at the end of the file.
        if (SatzSuchen(pWPFile, dwDateiZeigerPosition)) {
            char acSatz[uiStoredSatz];
            TextLesen1(acSatz);
            uiAnzahl = static_cast<unsigned>(RwSatzUmwandlung(acSatz));
            BRVDatenSatz(aucOutput, static_cast<signed char>(uiStoredSatz));
        } else {
            std::fseek(pWPFile, 0, SEEK_END);
        }
    } else {
        char szZeile[260];
        SimulatorZeileLesen(szZeile, pWPFile);
        const std::size_t uiLaenge = std::strlen(szZeile);
        std::memcpy(aucOutput, szZeile, uiLaenge);
        aucOutput[uiLaenge] = '\n';
        uiAnzahl = static_cast<unsigned>(uiLaenge + 1);
        if (std::strncmp(szZeile, "$GPRMC", 6) == 0) {
            if (wSendePunkt != wStartPunkt) iErgebnis = wRMCAbstand * 18;
            gprintf(_("\nSende-Punkt: %d"), wSendePunkt);
            StatusFortschritt(N_("Sende-Punkt"), wSendePunkt);
            ++wSendePunkt;
        }
    }
    dwDateiZeigerPosition = static_cast<DWORD>(std::ftell(pWPFile));
    FileClose(pWPFile);
    pWPFile = nullptr;

    const char* pszTyp = nullptr;
    for (unsigned i = 0; i < 20 && aszSatzTyp[i][0] != '\0'; ++i) {
        if (std::strncmp(aszSatzTyp[i], reinterpret_cast<const char*>(aucOutput) + 3, 3) == 0) {
            pszTyp = aszSatzTyp[i];
            break;
        }
    }
    if (pszTyp == nullptr) {
        aucOutput[0] = 0;
    } else {
        gprintf("\n");
        if (std::strcmp(pszTyp, "RMB") == 0 || std::strcmp(pszTyp, "R00") == 0 || std::strcmp(pszTyp, "WPL") == 0) {
            uiAnzahl = SatzNeuBilden(pszTyp);
        }
        RTSAn();
        cbOutputZaehler = static_cast<BYTE>(uiAnzahl);
        cbOutputZeiger = 0;
    }

    if (!bUnterbrechung && dwDateiZeigerPosition + 24 >= dwGroesse) {
        gprintf(_("\nEnde der Simulation!\n"));
        SimulatorAktivierung(1);
    }
    return iErgebnis;
}

namespace {

// A unit as the receive side stores it: "$", the type byte G, R or w and a
// length byte it takes (3 to 199). G and R units fill 48 bytes whatever
// their length byte says, w units their length.
constexpr std::size_t uiKopf = 3;
constexpr BYTE ucKuerzeste = 3;
constexpr BYTE ucLaengste = 199;
static_assert(uiSuchFenster == ucLaengste + uiKopf);
// Fewer bytes than these from a unit's start to the end of the file hold no
// record: a last record cut short is left out, so its missing bytes never
// become a fix's altitude or turn mark.
constexpr std::size_t uiKleinsterSatz = uiStoredSatz;

bool EinheitKopf(const BYTE* p, std::size_t uiDa) {
    return uiDa >= uiKopf && p[0] == '$' && (p[1] == 'G' || p[1] == 'R' || p[1] == 'w') && p[2] >= ucKuerzeste &&
           p[2] <= ucLaengste;
}

std::size_t EinheitLaenge(const BYTE* p) { return p[1] == 'w' ? p[2] : uiStoredSatz; }

}  // namespace

long SatzImFenster(const BYTE* aucFenster, std::size_t uiDa) {
    if (uiDa < uiKleinsterSatz) return -1;
    if (aucFenster[0] != '$') {
        // No unit starts before the next "$".
        const void* pDollar = std::memchr(aucFenster, '$', uiDa);
        return pDollar != nullptr ? static_cast<long>(static_cast<const BYTE*>(pDollar) - aucFenster)
                                  : static_cast<long>(uiDa);
    }
    if (EinheitKopf(aucFenster, uiDa)) {
        const std::size_t uiLaenge = EinheitLaenge(aucFenster);
        // The end of the file (the window is longer than any unit) or
        // the next unit right behind it: the unit is whole, whatever its
        // length byte says.
        const bool bFolgt =
            uiDa == uiLaenge || (uiDa > uiLaenge && EinheitKopf(aucFenster + uiLaenge, uiDa - uiLaenge));
        // Junk behind it: a unit whose length byte fits its kind is taken
        // unless another unit starts inside it (then it was cut short,
        // and that one is the real one).
        bool bKopfInnen = false;
        for (std::size_t k = 1; k < std::min(uiLaenge, uiDa) && !bKopfInnen; ++k) {
            bKopfInnen = EinheitKopf(aucFenster + k, uiDa - k);
        }
        const bool bEigeneLaenge = aucFenster[1] == 'w' || aucFenster[2] == uiStoredSatz;
        if (bFolgt || (bEigeneLaenge && !bKopfInnen)) {
            // A short record is passed whole.
            return aucFenster[1] != 'w' ? 0 : static_cast<long>(uiLaenge);
        }
    }
    return 1;
}

bool SatzSuchen(std::FILE* Datei, DWORD& dwPosition) {
    // The longest unit and the header of the unit behind it.
    BYTE aucFenster[uiSuchFenster];
    for (;;) {
        if (std::fseek(Datei, static_cast<long>(dwPosition), SEEK_SET) != 0) return false;
        const long lWeiter = SatzImFenster(aucFenster, std::fread(aucFenster, 1, sizeof aucFenster, Datei));
        if (lWeiter < 0) return false;
        if (lWeiter == 0) {
            std::fseek(Datei, static_cast<long>(dwPosition), SEEK_SET);
            return true;
        }
        dwPosition += static_cast<DWORD>(lWeiter);
    }
}

void SatzAufbereiten(BYTE* pucSatz) {
    if (pucSatz[4] == 0xC0) {
        if (pucSatz[5] >= 0x5A) {
            pucSatz[5] = static_cast<BYTE>(pucSatz[5] - 0x40);
            pucSatz[4] = 0x10;
        } else {
            pucSatz[4] = 0x11;
        }
    }
}

int TextLesen1(char* pcSatz) {
    // Bytes past the end of the file read as 0xFF.
    const std::size_t uiGelesen = std::fread(pcSatz, 1, uiStoredSatz, pWPFile);
    std::memset(pcSatz + uiGelesen, 0xFF, uiStoredSatz - uiGelesen);
    SatzAufbereiten(reinterpret_cast<BYTE*>(pcSatz));
    return static_cast<int>(uiStoredSatz);
}

void BRVDatenFile(char* pcSatz) {
    TextLesen1(pcSatz);
    dwDateiZeigerPosition = static_cast<DWORD>(std::ftell(pWPFile));
    FileClose(pWPFile);
    pWPFile = nullptr;
}

int RwSatzUmwandlung(const char* pcSatz) {
    const auto* S = reinterpret_cast<const BYTE*>(pcSatz);
    if (S[1] == 'w') {
        // As many bytes as the record says, but never more than were read.
        const std::size_t uiAnzahl = std::min<std::size_t>(S[2], uiStoredSatz);
        std::memcpy(aucOutput, S, uiAnzahl);
        return static_cast<int>(uiAnzahl);
    }
    const BYTE ucLaenge = S[1] == 'R' ? 25 : 35;
    BYTE* A = aucOutput;
    A[0] = '$';
    A[1] = 'w';
    A[2] = ucLaenge;
    A[3] = 0;
    A[4] = 0;
    A[5] = S[3];
    std::memcpy(A + 6, S + 42, 3);
    std::memcpy(A + 9, S + 4, 6);
    std::memcpy(A + 15, S + 46, 2);
    std::memcpy(A + 17, S + 10, 6);
    std::memcpy(A + 23, S + 18, 2);
    if (ucLaenge == 35) std::memcpy(A + 25, S + 20, 10);
    return ucLaenge;
}

void SimulatorRuecksetzen() {
    bSimulationsEnde0 = false;
    bBRVDatenFile = false;
    wStartPunkt = wSendePunkt = 0;
    wRMCAbstand = 0;
    std::memset(aszSatzTyp, 0, sizeof aszSatzTyp);
    std::memset(aszSimulatorPunkt, 0, sizeof aszSimulatorPunkt);
}

// ---------------------------------------------------------------------------
// Stored flight data: the stored flight-data file (slot 7) shown page by
// page with the cursor keys, and converted into an IGC file (slot 9).

namespace {

const char* SpeicherDatei() { return aszVerzeichnisArray[7] != nullptr ? aszVerzeichnisArray[7] : ""; }
const char* IGCDatei() { return aszVerzeichnisArray[9] != nullptr ? aszVerzeichnisArray[9] : ""; }

// Opens the stored file; a file that cannot be opened ends the program.
std::FILE* SpeicherDateiOeffnen0() {
    std::FILE* Datei = dos::fopen(SpeicherDatei(), "rb");
    if (Datei == nullptr) {
        Stop(_("Fehler beim Datei-ffnen im Verzeichnis\n%s"), dos::strerror(errno));
        ProgrammBeenden();
    }
    return Datei;
}

// Opens the stored file at the next complete record from the position on,
// for BRVDatenFile. False (the file closed again) when there is none: the
// loops over the file end there, whatever its size does meanwhile.
bool SpeicherDateiOeffnen() {
    pWPFile = SpeicherDateiOeffnen0();
    if (SatzSuchen(pWPFile, dwDateiZeigerPosition)) return true;
    FileClose(pWPFile);
    pWPFile = nullptr;
    return false;
}

// Where each complete record of the stored file starts: the display pages
// by records, so one extra or missing byte does not shift the pages.
std::vector<DWORD> SatzAnfaenge() {
    std::vector<DWORD> adwSaetze;
    std::FILE* Datei = SpeicherDateiOeffnen0();
    for (DWORD dwPosition = 0; SatzSuchen(Datei, dwPosition); dwPosition += uiStoredSatz) {
        adwSaetze.push_back(dwPosition);
    }
    FileClose(Datei);
    return adwSaetze;
}

// The size of the stored file from its directory entry; a missing file
// ends the program.
DWORD SpeicherDateiSuchen() {
    DateiSuchenOderEnde(SpeicherDatei());
    return dosDateiInfo.ff_fsize;
}

// Whether the profile names the stored file (read by the activation step);
// if not, the key to set is named.
bool SpeicherDateiBenannt() {
    if (SpeicherDatei()[0] != '\0') return true;
    gprintf(
        _("\nIm Profil ist keine Datei der gespeicherten Flugdaten angegeben ([Verzeichnisse] "
          "BRVDatenSpeicher)!\n"));
    return false;
}

// Likewise for the IGC file of the conversion.
bool IGCDateiBenannt() {
    if (IGCDatei()[0] != '\0') return true;
    gprintf(_("Im Profil ist keine IGC-Datei angegeben ([Verzeichnisse] IGC-Datei)!\n"));
    return false;
}

// Whole degrees and minutes times 1000 of a coordinate, as the B record
// writes them. Minutes that would print as 60000 carry into the degrees.
// A coordinate beyond the field's range (or not a number) counts as 0.
void IGCKoordinate(char* szZiel, std::size_t uiGroesse, float fWert, double dGrenze, int iGradStellen, char cPositiv,
                   char cNegativ) {
    double dBetrag = std::fabs(static_cast<double>(fWert));
    if (!(dBetrag <= dGrenze)) {
        dBetrag = 0.0;
        fWert = 0.0f;
    }
    unsigned uiGrad = static_cast<unsigned>(dBetrag);
    // Rounded as "%05.0f" rounds: to the nearest, exact halves to even.
    auto uiMinuten = static_cast<unsigned>(std::nearbyint((dBetrag - uiGrad) * 60000.0));
    if (uiMinuten >= 60000) {
        ++uiGrad;
        uiMinuten = 0;
    }
    std::snprintf(szZiel, uiGroesse, "%0*u%05u%c", iGradStellen, uiGrad, uiMinuten, fWert > 0 ? cPositiv : cNegativ);
}

bool GleichOhneFall(const char* szA, const char* szB) {
    for (; *szA != '\0' && *szB != '\0'; ++szA, ++szB) {
        if (std::toupper(static_cast<unsigned char>(*szA)) != std::toupper(static_cast<unsigned char>(*szB)))
            return false;
    }
    return *szA == *szB;
}

bool ZweiZiffern(const char* p, int& iWert) {
    if (!std::isdigit(static_cast<unsigned char>(p[0])) || !std::isdigit(static_cast<unsigned char>(p[1])))
        return false;
    iWert = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

// The date line after the A record, from the profile key "IGC-Datum":
// a date DDMMYY as written (a day of the calendar, YY from 80 on in the
// 1900s), or "Datei" for the date of the stored file (from its capture-file
// name when that is a day, else its modification date, which is told).
// Empty when the key is absent or empty; then the file holds A and B
// records only.
void IGCDatumZeile(char (&szZeile)[16], std::uint16_t uiDateiDatum) {
    szZeile[0] = '\0';
    char* pszWert = nullptr;
    GetProfileString("Daten-Ausgabe", "IGC-Datum", "", &pszWert);
    int iTag = 0, iMonat = 0, iJahr = 0;
    if (pszWert[0] == '\0') {
        // no date line
    } else if (GleichOhneFall(pszWert, "Datei")) {
        if (!DatumAusName(SpeicherDatei(), iTag, iMonat, iJahr) || !KalenderTag(iTag, iMonat, iJahr)) {
            iTag = uiDateiDatum & 0x1F;
            iMonat = (uiDateiDatum >> 5) & 0x0F;
            iJahr = 1980 + (uiDateiDatum >> 9);
            // A copy carries the day it was copied: the date is a guess.
            gprintf(_("Datum aus der \x8Enderungszeit der Datei; IGC-Datum = TTMMJJ angeben!\n"));
        }
        std::snprintf(szZeile, sizeof szZeile, "HFDTE%02d%02d%02d\n", iTag, iMonat, iJahr % 100);
    } else if (std::strlen(pszWert) == 6 && ZweiZiffern(pszWert, iTag) && ZweiZiffern(pszWert + 2, iMonat) &&
               ZweiZiffern(pszWert + 4, iJahr) &&
               KalenderTag(iTag, iMonat, iJahr >= 80 ? 1900 + iJahr : 2000 + iJahr)) {
        std::snprintf(szZeile, sizeof szZeile, "HFDTE%s\n", pszWert);
    } else {
        gprintf(_("IGC-Datum '%s' ung\x81ltig (TTMMJJ oder Datei)!\n"), pszWert);
    }
    std::free(pszWert);
}

}  // namespace

// Whether the time of a decoded record can be a fix's: BCD digits, at most
// 23:59:59 (as the B record prints the bytes).
bool ZeitGueltig(const BYTE* aucZeit) {
    const BYTE aucGrenze[3] = {0x23, 0x59, 0x59};
    const BYTE aucMaske[3] = {0x3F, 0x7F, 0x7F};
    for (int i = 0; i < 3; ++i) {
        const BYTE uc = static_cast<BYTE>(aucZeit[i] & aucMaske[i]);
        if ((uc & 0x0F) > 9 || uc > aucGrenze[i]) return false;
    }
    return true;
}

// The date of a capture-file name: day, month, year - 1900, one letter or
// digit, ".DAT" ("0503124A.DAT" is 5 March 2024). False for other names.
bool DatumAusName(const char* szDatei, int& iTag, int& iMonat, int& iJahr) {
    const char* pszName = szDatei;
    for (const char* p = szDatei; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':') pszName = p + 1;
    }
    const std::size_t uiLaenge = std::strlen(pszName);
    if (uiLaenge != 11 && uiLaenge != 12) return false;
    if (!DatEndung(pszName) || pszName[uiLaenge - 4] != '.' || uiLaenge - 4 != std::strcspn(pszName, ".")) return false;
    const char cBuchstabe = pszName[uiLaenge - 5];
    if (!std::isalnum(static_cast<unsigned char>(cBuchstabe))) return false;
    int iJahrRest = 0;
    if (!ZweiZiffern(pszName, iTag) || !ZweiZiffern(pszName + 2, iMonat) || !ZweiZiffern(pszName + 4, iJahrRest)) {
        return false;
    }
    iJahr = 1900 + iJahrRest;
    if (uiLaenge == 12) {
        if (!std::isdigit(static_cast<unsigned char>(pszName[6]))) return false;
        iJahr = 1900 + iJahrRest * 10 + (pszName[6] - '0');
    }
    return true;
}

bool KalenderTag(int iTag, int iMonat, int iJahr) {
    static const int aiTage[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (iMonat < 1 || iMonat > 12 || iTag < 1) return false;
    const bool bSchaltjahr = (iJahr % 4 == 0 && iJahr % 100 != 0) || iJahr % 400 == 0;
    return iTag <= aiTage[iMonat - 1] + (iMonat == 2 && bSchaltjahr ? 1 : 0);
}

void IGCKopfZeilen(std::FILE* Datei, const char* szIniName) {
    static const struct {
        const char* szSchluessel;
        const char* szZeile;
    } Kopf[] = {{"IGC-Pilot", "HFPLTPILOT:"},
                {"IGC-Flugzeugtyp", "HFGTYGLIDERTYPE:"},
                {"IGC-Kennzeichen", "HFGIDGLIDERID:"},
                {"IGC-Wettbewerbskennung", "HFCIDCOMPETITIONID:"}};
    for (const auto& K : Kopf) {
        // Read whole (a type such as LS8/18) and written as ASCII, as IGC
        // lines are, whether the profile is in UTF-8 or code page 437.
        char* pszWert = nullptr;
        GetPrivateProfileGanz("Daten-Ausgabe", K.szSchluessel, "", &pszWert, szIniName);
        std::string sWert = pc::to_ascii(pszWert);
        std::free(pszWert);
        sWert.erase(0, sWert.find_first_not_of(' '));
        sWert.erase(sWert.find_last_not_of(' ') + 1);
        if (!sWert.empty()) std::fprintf(Datei, "%s%s\n", K.szZeile, sWert.c_str());
    }
}

void BRVDatenDarstellung() {
    gprintf(_("BRVDatenDarstellung\n"));
    // A running replay is stopped first (that is what the call does while
    // one runs); the display then names its file anew.
    if (bSimulation) SimulatorAktivierung(0);
    SimulatorAktivierung(0);
    if (!SpeicherDateiBenannt()) return;
    SpeicherDateiSuchen();
    bSimulation = !bBRVDatenFile;
    if (!bBRVDatenFile) return;

    // The page position counts records: 16, 14 and 30 records back are the
    // 768, 672 and 1440 bytes of a file of records from offset 0.
    const std::vector<DWORD> adwSaetze = SatzAnfaenge();
    std::size_t uiSatz = static_cast<std::size_t>(
        std::lower_bound(adwSaetze.begin(), adwSaetze.end(), dwDateiZeigerPosition) - adwSaetze.begin());
    // A start past the last record stays that many records past it: the
    // keys move back from there, and nothing is shown until they reach
    // the file.
    const DWORD dwEnde = adwSaetze.empty() ? 0 : adwSaetze.back() + static_cast<DWORD>(uiStoredSatz);
    if (dwDateiZeigerPosition > dwEnde) uiSatz += (dwDateiZeigerPosition - dwEnde) / uiStoredSatz;
    int iTaste = 0;
    do {
        switch (iTaste) {
        case pc::bios_key::up:  // one record earlier
            uiSatz = uiSatz > 16 ? uiSatz - 16 : 0;
            break;
        case pc::bios_key::down:  // one record later
            uiSatz = uiSatz > 14 ? uiSatz - 14 : 0;
            break;
        case pc::bios_key::page_down:  // the previous page
            uiSatz = uiSatz > 30 ? uiSatz - 30 : 0;
            break;
        default:  // the next page
            break;
        }
        for (unsigned n = 0; n < 15 && uiSatz < adwSaetze.size(); ++n) {
            dwDateiZeigerPosition = adwSaetze[uiSatz++];
            if (!SpeicherDateiOeffnen()) break;
            char acSatz[uiStoredSatz];
            BRVDatenFile(acSatz);
            BRVDatenSatz(reinterpret_cast<const BYTE*>(acSatz), static_cast<signed char>(uiStoredSatz));
        }
        iTaste = getkb();
        // No key will come any more (the key input has ended): as Esc.
        if (iTaste == 0) iTaste = 27;
    } while (iTaste != 27);
}

void IGCUmwandlung() {
    // A running replay is stopped first; then the files are named anew, as
    // for the page display.
    if (bSimulation) SimulatorAktivierung(0);
    SimulatorAktivierung(0);
    const bool bSpeicherDatei = SpeicherDateiBenannt();
    if (!IGCDateiBenannt() || !bSpeicherDatei) {
        bSimulation = false;
        return;
    }
    SpeicherDateiSuchen();
    const std::uint16_t uiDateiDatum = dosDateiInfo.ff_fdate;
    bSimulation = !bBRVDatenFile;

    bool bFehler = false;
    int iFehler = 0;
    unsigned long ulOhneZeit = 0;
    if (bBRVDatenFile) {
        // Written over the file it reads, the conversion would destroy the
        // stored flight.
        if (dos::same_file(SpeicherDatei(), IGCDatei())) {
            gprintf(_("IGC-Datei '%s' ist die Datei der gespeicherten Flugdaten, nicht geschrieben!\n"), IGCDatei());
            return;
        }
        char szDatum[16];
        IGCDatumZeile(szDatum, uiDateiDatum);
        // A new version beside the old file: an existing IGC file is
        // replaced only by a complete one.
        std::FILE* Datei = dos::open_replacement(IGCDatei(), "wt");
        bFehler = Datei == nullptr || std::fprintf(Datei, "AZKQ%05u\n", 1u) < 0 ||
                  (szDatum[0] != '\0' && std::fputs(szDatum, Datei) < 0);
        if (!bFehler) IGCKopfZeilen(Datei, szProgrammIniName);

        // However long the file, Alt+X, Alt+F4 and the end signals end the
        // program at once; the new version is then dropped and the old IGC
        // file stays.
        while (!bFehler) {
            if (pc::machine().bios_key_check() != 0) EndeTasteBehandeln();
            if (!SpeicherDateiOeffnen()) break;
            char acSatz[uiStoredSatz];
            BRVDatenFile(acSatz);
            const auto* pucSatz = reinterpret_cast<const BYTE*>(acSatz);
            const bool bFix = acSatz[1] == 'w' ? BRVPunktSetzen(pucSatz, static_cast<signed char>(uiStoredSatz))
                                               : BRVPunktSetzen0(pucSatz, static_cast<signed char>(uiStoredSatz));
            // A time that cannot be a fix's (a text sentence stored as a
            // record) would make the whole file unreadable: left out.
            if (bFix && !ZeitGueltig(BRVPunkt[0].aucZeit)) {
                ++ulOhneZeit;
            } else if (bFix && !IGCFixB(Datei)) {
                bFehler = true;
            }
        }
        if (bFehler) {
            iFehler = errno;
            if (Datei != nullptr) dos::discard_replacement(Datei);
        } else if (dos::commit_replacement(Datei) != 0) {
            bFehler = true;
            iFehler = errno;
        }
    }
    if (bFehler) {
        gprintf(_("IGC-Datei '%s' konnte nicht geschrieben werden!\n"), IGCDatei());
        GrundAusgeben(iFehler);
    } else {
        if (ulOhneZeit > 0) gprintf(_("%lu Datens\x84tze ohne g\x81ltige Uhrzeit ausgelassen!\n"), ulOhneZeit);
        gprintf(_("Ende Konvertierung: %s"), IGCDatei());
    }
}

bool IGCFixB(std::FILE* Datei) {
    char szZeile[uiIGCZeile];
    IGCFixBZeile(szZeile);
    return std::fputs(szZeile, Datei) >= 0;
}

std::size_t IGCFixBZeile(char* szZeile) {
    const BRVPunktDaten& P = BRVPunkt[0];
    char szBreite[32];
    char szLaenge[32];
    IGCKoordinate(szBreite, sizeof szBreite, P.fBreite, 90.0, 2, 'N', 'S');
    IGCKoordinate(szLaenge, sizeof szLaenge, P.fLaenge, 180.0, 3, 'E', 'W');
    const bool bGueltig = P.fBreite != 0 && P.fLaenge != 0 && std::isfinite(P.fBreite) && std::isfinite(P.fLaenge) &&
                          std::fabs(P.fBreite) <= 90.0f && std::fabs(P.fLaenge) <= 180.0f;
    // Altitudes kept to the five columns of their fields.
    const auto Hoehe = [](int iWert) { return std::clamp(iWert, -9999, 99999); };
    const int iLaenge =
        std::snprintf(szZeile, uiIGCZeile, "B%02X%02X%02X%s%s%c%05d%05d%s\n", P.aucZeit[0] & 0x3F, P.aucZeit[1] & 0x7F,
                      P.aucZeit[2] & 0x7F, szBreite, szLaenge, bGueltig ? 'A' : 'V', Hoehe(P.iHoehe), Hoehe(P.iQFE),
                      (P.ucStatus & 0x02) ? "!" : "");
    return iLaenge < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(iLaenge), uiIGCZeile - 1);
}
