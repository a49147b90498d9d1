// The graphics text console (kxDOSGrafik): a full-screen window with a
// character grid, line wrap and clear-and-restart at the bottom, in the
// profile's colours. Destroying the program window ends the program.
#include "grafik.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "DOSUtil.h"
#include "initial.h"
#include "kxmodul/kxmodul.h"
#include "pc/bgi.h"
#include "pc/machine.h"

namespace bgi = pc::bgi;

// Draws console text on a graphics screen, character by character, at a cursor kept in pixels. The
// first object starts the graphics, becomes pkxProgrammFenster and so receives what gprintf
// prints; later ones copy its size and are chained behind it. Print passes its text to PutChar,
// which wraps at the right edge and has VRollen clear the screen when a line no longer fits. Paint
// does the clearing, with the polygon and colours that PolySetzen and FarbEinstellung must have
// set before. Deleting the first object deletes the others, closes the graphics and calls
// ProgrammEnde.
kxDOSGrafik* kxDOSGrafik::pFirstGrafik = nullptr;
kxDOSGrafik* kxDOSGrafik::pLastGrafik = nullptr;
WORD wFarbZahl = 0;
kxDOSGrafik* pkxProgrammFenster = nullptr;

const char* const aszFarbTafel[16] = {
    "BLACK",    "BLUE",      "GREEN",      "CYAN",      "RED",      "MAGENTA",      "BROWN",  "LIGHTGRAY",
    "DARKGRAY", "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN", "LIGHTRED", "LIGHTMAGENTA", "YELLOW", "WHITE",
};

namespace {

// Start-up text before the window exists goes to the plain screen.
void TextBildschirm(const char* szFormat, ...) KX_PRINTF(1, 2);
void TextBildschirm(const char* szFormat, ...) {
    char szPuffer[200];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szPuffer, sizeof szPuffer, szFormat, args);
    va_end(args);
    pc::machine().write_text(szPuffer);
}

bool NameGleich(const char* szA, const char* szB) {
    for (; *szA != '\0' && *szB != '\0'; ++szA, ++szB) {
        // toupper takes only unsigned char values or EOF, so a negative char has to be converted
        // first.
        if (std::toupper(static_cast<unsigned char>(*szA)) != std::toupper(static_cast<unsigned char>(*szB))) {
            return false;
        }
    }
    // Equal only when both texts end together: "LIGHT" does not match "LIGHTRED".
    return *szA == *szB;
}

// The characters the console's font shows; every other code is drawn as ".".
bool Darstellbar(unsigned char ucZeichen) {
    if (ucZeichen >= 0x21 && ucZeichen <= 0x7E) return true;
    switch (ucZeichen) {
    case 0x81:
    case 0x84:
    case 0x8E:
    case 0x94:
    case 0x99:
    case 0x9A:
    case 0xB3:
    case 0xC4:
    case 0xE1:
    case 0xF8: return true;
    default: return false;
    }
}

}  // namespace

// Virtual calls made in here reach this class's own versions, even when a derived object is being
// built.
kxDOSGrafik::kxDOSGrafik()
    : pNextGrafik(nullptr),
      wOben(0),
      wUnten(0),
      wLinks(0),
      wRechts(0),
      aiPolygon{},
      wTextFarbe(15),
      wBildschirmFarbe(0),
      bRahmen(false),
      wZeilenHoehe(12),
      wSpaltenBreite(8),
      wRandLinks(3),
      wRandOben(3),
      wCursorY(3),
      wCursorX(3),
      pPrevGrafik(nullptr) {
    if (pFirstGrafik != nullptr) {
        // A later object shares the screen of the first and joins the chain.
        wRechts = pFirstGrafik->wRechts;
        wUnten = pFirstGrafik->wUnten;
        pPrevGrafik = pLastGrafik;
        pLastGrafik->pNextGrafik = this;
        pLastGrafik = this;
        FarbEinstellung();
        // Paints as well, so creating a later object clears the shared screen.
        StandardSetzen();
        return;
    }

    PrintDir();
    TextBildschirm(_("BGI-Init\n"));
    wFarbZahl = 0;
    char* pszTreiber = nullptr;
    VerzeichnisSetzen("Graphik-Verzeichnis", "BGI", &pszTreiber);
    TextBildschirm(_("BGI-Verzeichnis: %s\n"), pszTreiber);

    int iTreiber = bgi::DETECT;
    int iModus = 0;
    bgi::initgraph(&iTreiber, &iModus, pszTreiber);
    // initgraph reports a failure as a negative number in the driver variable. The window pointer
    // is not set yet, so Stop still writes to the plain screen.
    if (iTreiber <= 0) {
        TextBildschirm(_("\n\nGraphikfehler: %d (%s)\n"), iTreiber, pszTreiber);
        Stop(
            _("Dr\x81"
              "cken Sie eine beliebige Taste!"));
        std::free(pszTreiber);
        pc::machine().note_failure(pc::exit_status::fatal_error);
        ProgrammEnde();
    }
    std::free(pszTreiber);
    // Must be known before FarbEinstellung, which asks SchwarzWeissMode whether there are at least
    // 4 colours.
    wFarbZahl = static_cast<WORD>(bgi::getpalettesize());

    // From here on gprintf draws in this window instead of writing to the plain screen.
    pkxProgrammFenster = this;
    wLinks = 0;
    wOben = 0;
    wRechts = static_cast<WORD>(bgi::getmaxx());
    wUnten = static_cast<WORD>(bgi::getmaxy());
    bRahmen = false;
    bgi::settextstyle(bgi::DEFAULT_FONT, bgi::HORIZ_DIR, 0);
    bgi::settextjustify(bgi::LEFT_TEXT, bgi::TOP_TEXT);

    pFirstGrafik = pLastGrafik = this;
    pNextGrafik = nullptr;

    FarbEinstellung();
    if (Breite() != 0) StandardSetzen();
}

// A later object only unlinks itself. The first one deletes the rest through pLastGrafik, which
// each of their destructors moves back by one, so later objects must come from new.
kxDOSGrafik::~kxDOSGrafik() noexcept(false) {
    if (this != pFirstGrafik) {
        if (pPrevGrafik != nullptr) pPrevGrafik->pNextGrafik = pNextGrafik;
        if (pNextGrafik != nullptr) pNextGrafik->pPrevGrafik = pPrevGrafik;
        if (pLastGrafik == this) pLastGrafik = pPrevGrafik;
        return;
    }
    // Later objects first, newest first.
    while (pLastGrafik != nullptr && pLastGrafik != this) delete pLastGrafik;
    pFirstGrafik = pLastGrafik = nullptr;
    bgi::closegraph();
    // Cleared before ProgrammEnde, so that anything printed from then on goes to the plain screen
    // and not to a closed window.
    pkxProgrammFenster = nullptr;
    ProgrammEnde();
}

void kxDOSGrafik::Print(const char* szFormat, ...) {
    char szPuffer[200];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szPuffer, sizeof szPuffer, szFormat, args);
    va_end(args);
    for (const char* p = szPuffer; *p != '\0'; ++p) PutChar(*p);
}

void kxDOSGrafik::TextFarbe(unsigned uiFarbe) {
    // -2 as the PC's 16-bit unsigned: back to the window's text colour.
    if (static_cast<WORD>(uiFarbe) == 0xFFFE) uiFarbe = wTextFarbe;
    // Changes only the drawing colour, not wTextFarbe. It outlasts a clear by VRollen, but a
    // direct Paint goes back to wTextFarbe.
    bgi::setcolor(static_cast<int>(uiFarbe));
}

void kxDOSGrafik::FarbEinstellung() {
    if (SchwarzWeissMode()) {
        wTextFarbe = 15;
        wBildschirmFarbe = 0;
    } else {
        // Only the fields change here; the screen shows the new colours after the next Paint.
        // Without profile entries that is white (15) on green (2).
        wTextFarbe = static_cast<WORD>(IniFarbe("TextFarbe", 15));
        wBildschirmFarbe = static_cast<WORD>(IniFarbe("BildschirmFarbe", 2));
    }
}

bool kxDOSGrafik::SchwarzWeissMode() { return wFarbZahl < 4; }

void kxDOSGrafik::Zeile(unsigned uiZeile) { wCursorY = static_cast<WORD>(wRandOben + uiZeile * wZeilenHoehe); }

void kxDOSGrafik::Spalte(unsigned uiSpalte) { wCursorX = static_cast<WORD>(wRandLinks + uiSpalte * wSpaltenBreite); }

// The corners are relative to the viewport, whose origin is the window's top left, so they start
// at 0 whatever wLinks and wOben are. The fifth point repeats the first to close the outline.
void kxDOSGrafik::PolySetzen() {
    const auto w = static_cast<std::int16_t>(Breite());
    const auto h = static_cast<std::int16_t>(Hoehe());
    aiPolygon[0] = {w, h};
    aiPolygon[1] = {0, h};
    aiPolygon[2] = {0, 0};
    aiPolygon[3] = {w, 0};
    aiPolygon[4] = {w, h};
}

unsigned kxDOSGrafik::IniFarbe(const char* szSchluessel, unsigned uiDefault) {
    char* pszWert = nullptr;
    GetProfileString("Bildschirm-Einstellung", szSchluessel, nullptr, &pszWert);
    if (pszWert == nullptr || pszWert[0] == '\0') {
        std::free(pszWert);
        return uiDefault;
    }
    // An unknown name runs past the table and gives 16.
    unsigned uiFarbe = 0;
    while (uiFarbe < 16 && !NameGleich(pszWert, aszFarbTafel[uiFarbe])) ++uiFarbe;
    std::free(pszWert);
    return uiFarbe;
}

void kxDOSGrafik::PutChar(char c) {
    const auto ucZeichen = static_cast<unsigned char>(c);
    switch (ucZeichen) {
    case 0x0A: NeueZeile(); return;
    case 0x0D: Spalte(0); return;
    // A space only moves the cursor: it neither erases what is there nor wraps. Past the edge, the
    // next drawn character wraps.
    case 0x20: wCursorX = static_cast<WORD>(wCursorX + wSpaltenBreite); return;
    default: break;
    }
    const char szZeichen[2] = {Darstellbar(ucZeichen) ? c : '.', '\0'};
    // With a width of 639, the character at 627 is the last that fits (635), the 79th of the line;
    // the next would need 643 and wraps. The height is tested afterwards, because the wrap may
    // have moved the cursor below the last line.
    if (Breite() < static_cast<unsigned>(wCursorX + wSpaltenBreite)) NeueZeile();
    if (Hoehe() < static_cast<unsigned>(wCursorY + wZeilenHoehe)) VRollen();
    bgi::outtextxy(wCursorX, wCursorY, szZeichen);
    wCursorX = static_cast<WORD>(wCursorX + wSpaltenBreite);
}

// Last coordinate less the first, so one less than the number of pixels: 0 to 639 gives 639.
unsigned kxDOSGrafik::Breite() { return static_cast<unsigned>(wRechts - wLinks); }

unsigned kxDOSGrafik::Hoehe() { return static_cast<unsigned>(wUnten - wOben); }

void kxDOSGrafik::NeueZeile() {
    // No check for the bottom here: a full screen stays readable until the next visible character
    // is drawn.
    wCursorY = static_cast<WORD>(wCursorY + wZeilenHoehe);
    Spalte(0);
}

void kxDOSGrafik::StandardSetzen() {
    wRandOben = 3;
    wCursorY = 3;
    wZeilenHoehe = 12;
    wRandLinks = 3;
    wCursorX = 3;
    wSpaltenBreite = 8;
    // The polygon has to be set before Paint, which fills it.
    PolySetzen();
    Paint();
}

// The last argument turns clipping on, so nothing is drawn outside the window.
void kxDOSGrafik::SetViewPort() { bgi::setviewport(wLinks, wOben, wRechts, wUnten, 1); }

void kxDOSGrafik::VRollen() {
    // Paint leaves the window's text colour set; a colour chosen through TextFarbe would otherwise
    // be lost in the middle of a text.
    const int iFarbe = bgi::getcolor();
    Paint();
    bgi::setcolor(iFarbe);
}

void kxDOSGrafik::Paint() {
    SetViewPort();
    // fillpoly draws the outline in the current colour, so that is the background colour too, or a
    // frame would remain.
    bgi::setcolor(wBildschirmFarbe);
    bgi::setfillstyle(bgi::SOLID_FILL, wBildschirmFarbe);
    std::int16_t aiPunkte[10];
    for (int i = 0; i < 5; ++i) {
        aiPunkte[2 * i] = aiPolygon[i].x;
        aiPunkte[2 * i + 1] = aiPolygon[i].y;
    }
    bgi::fillpoly(5, aiPunkte);
    bgi::setcolor(wTextFarbe);
    // Only the line goes back to the top. The column stays, so a character that set off the clear
    // is still drawn in its own column.
    Zeile(0);
}
