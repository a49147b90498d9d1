// The graphics text console: one full-screen window with a character grid,
// line wrap and clear-and-restart at the bottom. Destroying the program
// window ends the program.
#pragma once

#include "datentyp.h"

class kxDOSGrafik {
public:
    kxDOSGrafik();
    // Ends the program; may throw where a test replaced the end of the
    // process, so it is not noexcept.
    virtual ~kxDOSGrafik() noexcept(false);
    virtual void Print(const char* szFormat, ...) KX_PRINTF(2, 3);
    virtual void TextFarbe(unsigned uiFarbe);
    virtual void FarbEinstellung();
    virtual bool SchwarzWeissMode();
    virtual void Zeile(unsigned uiZeile);
    virtual void Spalte(unsigned uiSpalte);
    virtual void PolySetzen();
    virtual unsigned IniFarbe(const char* szSchluessel, unsigned uiDefault);
    virtual void PutChar(char c);
    virtual unsigned Breite();
    virtual unsigned Hoehe();
    virtual void NeueZeile();
    virtual void StandardSetzen();
    virtual void SetViewPort();
    virtual void VRollen();
    void Paint();

    kxDOSGrafik* pNextGrafik;
    WORD wOben;
    WORD wUnten;
    WORD wLinks;
    WORD wRechts;
    struct {
        std::int16_t x;
        std::int16_t y;
    } aiPolygon[5];
    WORD wTextFarbe;
    WORD wBildschirmFarbe;
    bool bRahmen;
    WORD wZeilenHoehe;
    WORD wSpaltenBreite;
    WORD wRandLinks;
    WORD wRandOben;
    WORD wCursorY;
    WORD wCursorX;
    kxDOSGrafik* pPrevGrafik;

    static kxDOSGrafik* pFirstGrafik;
    static kxDOSGrafik* pLastGrafik;
};

extern WORD wFarbZahl;
extern const char* const aszFarbTafel[16];
extern kxDOSGrafik* pkxProgrammFenster;
