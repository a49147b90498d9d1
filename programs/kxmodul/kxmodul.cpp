// Program state and start-up: the command line into mode flags, the
// profile settings, the dated capture-file name, and the orderly end.
#include "kxmodul.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "DOSUtil.h"
#include "brv_empf.h"
#include "brv_send.h"
#include "cli_tools.h"
#include "fenster.h"
#include "filework.h"
#include "grafik.h"
#include "initial.h"
#include "p40druck.h"
#include "pc/hardware_calls.h"
#include "pc/machine.h"
#include "sio_pc.h"
#include "statuszeile.h"
#include "taste.h"

bool bBRV;
bool bTarvex;
bool bMeridan;
BYTE ucGeraeteTyp;
bool bP40;
bool bBRVDaten;
bool bBRVSpeicherEmpfang;
bool bFlugDaten;
bool bSimulation;
bool bTestAnzeige;
bool bIDE;
char sWerkNr[20];
WORD wTimeOutZeit;
char szStartVerzeichnis[80];
char szEmpfangFileName[80];
std::FILE* FileZeiger;

bool bReplace;
bool bUpdate;
bool bInfo;
bool bSimulationsEnde = true;
bool bDatenEmpfangAnzeige;

namespace {

// Profile key IGC-Nach-Empfang of a TextSpeicher run: the kept capture
// becomes an IGC file at the end.
bool bIGCNachEmpfang = false;

// A run takes this many received bytes and one more, then ends.
constexpr DWORD dwLaufGrenze = 0x100000;

// The run ended at its limit, not by a key: ProgrammEnde says so once the
// console has closed, on the plain screen, where it stays after the end.
bool bLaufGrenzeErreicht;

// Where a development start ("IDE" as third word) changes to: the
// directory in KXMODUL_IDE_DIR; without it the directory stays.
const char* EntwicklungsVerzeichnis() { return dos::getenv("KXMODUL_IDE_DIR"); }

bool WortGleich(const char* szArgument, const char* szWort) {
    return szArgument != nullptr && dos::stricmp(szArgument, szWort) == 0;
}

// The letters a capture file of one day may end in: A to Z, then 0 to 9.
// Past the last one there is no free name; an existing entry of any kind
// (also a link that leads nowhere, a FIFO or a device) is never written.
char NaechsterBuchstabe(char cBuchstabe) {
    if (cBuchstabe >= 'A' && cBuchstabe < 'Z') return static_cast<char>(cBuchstabe + 1);
    if (cBuchstabe == 'Z') return '0';
    if (cBuchstabe >= '0' && cBuchstabe < '9') return static_cast<char>(cBuchstabe + 1);
    return '\0';
}

}  // namespace

void EmpfangFileNameSetzen() {
    dos::date Datum;
    dos::getdate(&Datum);

    // The base name of the day and the extension: 12 characters from 2000 on.
    char szBasis[48];
    std::snprintf(szBasis, sizeof szBasis, "%02d%02d%02dA%s", Datum.da_day, Datum.da_mon, Datum.da_year - 1900,
                  bP40 ? ".EPS" : ".DAT");

    char szName[80] = "";
    // TEMP set but empty names no folder (not the root): as if unset.
    const char* pszTemp = dos::getenv("TEMP");
    if (pszTemp != nullptr && pszTemp[0] != '\0') {
        const std::size_t uiTemp = std::strlen(pszTemp);
        const bool bMitStrich = uiTemp > 0 && pszTemp[uiTemp - 1] == '\\';
        if (uiTemp + (bMitStrich ? 0 : 1) + std::strlen(szBasis) <= sizeof szName - 1) {
            std::snprintf(szName, sizeof szName, "%s%s", pszTemp, bMitStrich ? "" : "\\");
        } else {
            gprintf(_("TEMP-Verzeichnis zu lang, Empfangsdatei im aktuellen Verzeichnis!\n"));
        }
    }
    strtext(szName, "%s", szBasis);

    char* pszPunkt = std::strrchr(szName, '.');
    char* pszBuchstabe = pszPunkt - 1;
    while (NameBelegt(szName)) {
        *pszBuchstabe = NaechsterBuchstabe(*pszBuchstabe);
        if (*pszBuchstabe == '\0') {
            gprintf(_("Keine freie Empfangsdatei f\x81r heute!\n"));
            szName[0] = '\0';
            break;
        }
    }
    std::snprintf(szEmpfangFileName, sizeof szEmpfangFileName, "%s", szName);
}

void ProgrammEnde() {
    if (com != 0) {
        // UART interrupts off, DTR, RTS and OUT2 down before anything else.
        pc::outportb(static_cast<WORD>(com + 1), 0);
        pc::outportb(static_cast<WORD>(com + 4), 0);
    }
    if (bLaufGrenzeErreicht) {
        gprintf(_("\nLauf beendet: 1 MiB empfangen (%lu Bytes), die Grenze eines Laufs.\n"),
                static_cast<unsigned long>(dwLaufGrenze));
    }
    EmpfangsDateiAbschliessen();
    dos::fcloseall();
    FileZeiger = nullptr;

    if (DateiExist("%s", szEmpfangFileName) == nullptr) {
        gprintf(_("\nDatei '%s' nicht gefunden!\n%s"), szEmpfangFileName, dos::strerror(errno));
        dos::delay(3000);
    } else if (!(bFlugDaten && dosDateiInfo.ff_fsize > 0)) {
        Loeschen("%s", szEmpfangFileName);
    } else if (bIGCNachEmpfang) {
        // The kept capture becomes an IGC file beside it, as --igc writes it.
        std::string sName, sFehler;
        if (kept_capture_to_igc(dos::host_path(szEmpfangFileName), sName, sFehler)) {
            gprintf(_("\nIGC-Datei geschrieben: %s\n"), sName.substr(sName.find_last_of('/') + 1).c_str());
        } else {
            gprintf(_("\nKeine IGC-Datei: %s\n"), sFehler.c_str());
        }
        dos::delay(1000);
    }

    SIOInterruptRuecksetzen();
    TimerInterruptRuecksetzen();
    VerzeichnisseRuecksetzen();

    if (szStartVerzeichnis[0] != '\0') {
        dos::setdisk(std::toupper(static_cast<unsigned char>(szStartVerzeichnis[0])) - 'A');
        dos::chdir(szStartVerzeichnis + 2);
    }
    dos::exit(0);
}

int KxMain(int argc, char* argv[]) {
    auto Argument = [argc, argv](int iPosition) -> const char* {
        return iPosition >= 0 && iPosition < argc ? argv[iPosition] : nullptr;
    };

    bIDE = WortGleich(Argument(3), "IDE");
    bTestAnzeige = WortGleich(Argument(argc - 1), "TestAnzeige");
    if (bIDE) {
        bIDE = false;
        if (const char* pszVerzeichnis = EntwicklungsVerzeichnis()) dos::chdir(pszVerzeichnis);
    }

    // A start directory too long for the buffer is not restored at the end.
    if (dos::getcwd(szStartVerzeichnis, sizeof szStartVerzeichnis) == nullptr) szStartVerzeichnis[0] = '\0';

    const char* szProgramm = Argument(0) != nullptr ? Argument(0) : "";
    const char* pszName = std::strrchr(szProgramm, '\\');
    pszName = pszName != nullptr ? pszName + 1 : szProgramm;

    if (dos::stricmp(pszName, "kxBRV.EXE") != 0) {
        bBRV = WortGleich(Argument(1), "BRV") || WortGleich(Argument(1), "RT350");
        bTarvex = WortGleich(Argument(1), "Tarvex") || WortGleich(Argument(1), "RT370");
        bMeridan = WortGleich(Argument(1), "Meridan");
        ucGeraeteTyp = bBRV ? 1 : bTarvex ? 2 : bMeridan ? 3 : 0;
        Initialisierung(szProgramm);
        wTimeOutZeit = GetProfileInt("TestVariable", "TimeOutZeit", 18);
        bSimulation = false;
        bP40 = WortGleich(Argument(2), "P40Simul");
        if (bBRV) {
            bBRVDaten = WortGleich(Argument(2), "BRVDaten");
            bBRVSpeicherEmpfang = bFlugDaten = WortGleich(Argument(3), "TextSpeicher");
        }
    } else {
        ucGeraeteTyp = 1;
        bBRVDaten = bBRV = true;
        bFlugDaten = bMeridan = bTarvex = false;
        Initialisierung(szProgramm);
    }

    // Read at the start like every other key: the end of the run, also one
    // that an error forces, reads no profile.
    bIGCNachEmpfang = bFlugDaten && GetProfileInt("Daten-Ausgabe", "IGC-Nach-Empfang", 0) != 0;

    StatusModus();

    if (bMeridan) {
        // At most 19 characters: a longer serial number is cut.
        std::snprintf(sWerkNr, sizeof sWerkNr, "W%s", Argument(2) != nullptr ? Argument(2) : "");
    }

    // The console lives until the end; destroying it ends the program.
    new kxDOSGrafik;
    // Reports of the host (a serial device that cannot be opened or went
    // away) are console lines like every other message.
    pc::machine().set_report_sink(
        [](std::string_view sZeile) { gprintf("%.*s\n", static_cast<int>(sZeile.size()), sZeile.data()); });

    EmpfangFileNameSetzen();
    DatenEmpfang();
}

void InitDrucker() { SIOInitialisierung(); }

void putscr(BYTE ucByte) {
    if (ucByte == 0x00) {
        gputchar('\n');
    } else if (ucByte < 0x20) {
        gputchar('\\');
        gputchar(static_cast<char>(ucByte + 0x30));
    } else if (ucByte < 0x80) {
        gputchar(static_cast<char>(ucByte));
    } else {
        gputchar('\\');
        gputchar(static_cast<char>(ucByte & 0x7F));
    }
}

void fktTransmitInterrupt() {
    bTransmitInterrupt = false;
    if (cbOutputZaehler > 0) {
        StandardOutput();
        return;
    }
    const char* szSatz = reinterpret_cast<const char*>(aucOutput);
    if (std::strncmp(szSatz, "$KXSDL,", 7) == 0 || std::strncmp(szSatz, "$KXWPU,", 7) == 0 ||
        std::strncmp(szSatz, "$KXWPI,", 7) == 0) {
        return;  // the instrument's answer is awaited
    }
    if (std::strncmp(szSatz + 1, "KXWPR,", 6) == 0) {
        RT350WPR();
    } else if (std::strncmp(szSatz, "$GP", 3) == 0 || std::strncmp(szSatz, "$PG", 3) == 0 ||
               std::strncmp(szSatz, "$PK", 3) == 0) {
        bSimulationsEnde = true;
    } else if (bSimulation && !bUnterbrechung && NullSatz()) {
        // F5 came while the pause's null record was going out, too early to
        // prepare anything over it: now that the record is out, the replay
        // goes on with its next sentence.
        bSimulationsEnde = true;
    }
}

namespace {

// The run ends the way Alt+X ends it: the window goes, then the program.
[[noreturn]] void LaufEnde() {
    bLaufGrenzeErreicht = true;
    if (pkxProgrammFenster != nullptr) delete pkxProgrammFenster;
    ProgrammEnde();
}

}  // namespace

void KeepAliveNachEmpfang(WORD* pwZaehler) {
    if (bTarvex && bTransmitInterrupt && !bReadInterrupt && *pwZaehler > 100) pc::outportb(com, 0x00);
    *pwZaehler = 10;
}

void KeepAliveOhneEmpfang(WORD* pwZaehler) {
    if (bTransmitInterrupt && !bReadInterrupt) {
        if (*pwZaehler > 100) {
            pc::outportb(com, 0x00);
            *pwZaehler = 0;
        } else {
            ++*pwZaehler;
        }
    }
    if (!bTransmitInterrupt) *pwZaehler = 0;
}

namespace {

// Whether the loop counts single ticks now: a time-out or the simulation
// pacing runs, a request waits for a quiet line, the print stream or the
// test display's tick sound runs.
bool TakteZaehlen(WORD wTaktZaehler) {
    return wTimeOutZaehler != 0 || wTaktZaehler != 0 || bSimulation || bReplace || bUpdate || bInfo || bP40 ||
           bTestAnzeige;
}

}  // namespace

void DatenEmpfang() {
    InitDrucker();
    gprintf(_("Wartet auf Schnittstelle COM%d auf ankommende Daten (4800,n,8,1,x)\n"), ucComPort);
    gprintf(_("und speichert sie in Datei '%s'!\n"), szEmpfangFileName);
    if (ucGeraeteTyp != 2) {
        gprintf("\n");
        gprintf(_("INI-Datei : '%s'\n"), szProgrammIniName);
        gprintf("\n");
    }
    if (bMeridan) gprintf(_("Werk-Nummer: %s\n"), sWerkNr);
    gprintf(_("Programm-Ende: Bet\x84tigung der Tasten <Alt>+<X>\n"));
    // Created new: an entry that appeared under the name since it was chosen
    // is not written through (FileOpen says why).
    FileZeiger = FileOpen(szEmpfangFileName, "wbx");
    if (FileZeiger != nullptr && !bP40) StatusDatei(szEmpfangFileName, 0);

    DWORD dwByteZaehler = 0;
    WORD wKeepAlive = 5;
    WORD wTaktZaehler = 0;
    WORD wTaktWert = 0;
    bool bAbgelaufen = false;

    for (;;) {
        // Whether this pass acted on anything; a pass that did not lets the
        // machine wait for the next event instead of spinning.
        bool bArbeit = false;

        if (bReadInterrupt) {
            bArbeit = true;
            const int iByte = SIORead();
            if (wTimeOutZaehler != 0 && !bSimulation) wTimeOutZaehler = wTimeOutZeit;
            // Every byte counts, the first of the run too: the port set-up
            // hands on only bytes the instrument really sent.
            if (bP40) {
                DruckerByteEmpfang(static_cast<char>(iByte));
            } else if (bBRVDaten) {
                BRVDatenBehandlung(FileZeiger, iByte);
            } else {
                putscr(static_cast<BYTE>(iByte));
            }
            // Bytes a full ring had no room for are told once the loop has
            // drained it: one message each time the ring ran full and was
            // emptied again, with the whole count, after the kept bytes.
            // The plain test first: taking the count is a disable section,
            // whose end is a service point, and the ring drains after nearly
            // every byte at line rate.
            if (!bReadInterrupt && dwVerloreneBytes != 0) {
                gprintf(_("Empfangspuffer voll: %lu Bytes verloren!\n"),
                        static_cast<unsigned long>(EmpfangsVerlustAbholen()));
            }
            if (++dwByteZaehler > dwLaufGrenze) LaufEnde();
            KeepAliveNachEmpfang(&wKeepAlive);
        } else if (bP40) {
            KeepAliveOhneEmpfang(&wKeepAlive);
        }

        if (bTimerInterrupt) {
            bArbeit = true;
            bTimerInterrupt = false;
            if (wTaktZaehler > 0) {
                --wTaktZaehler;
            } else if (wTimeOutZaehler > 0) {
                if (--wTimeOutZaehler == 0) bAbgelaufen = true;
            }
        }

        if (bAbgelaufen) {
            bArbeit = true;
            bAbgelaufen = false;
            if (bSimulation) {
                if (cbOutputZaehler > 0) {
                    bTransmitInterrupt = true;
                    gprintf(_("\nTransmit-Fehler!!\n"));
                }
            } else if (bSpeicherAuszug) {
                // The dump of M ends once the line has fallen quiet; its end
                // line tells how many bytes came.
                TransferEnde();
            } else {
                gprintf(_("TimeOut!!"));
            }
        }

        // Simulation pacing: the next sentence is fetched once the previous
        // one has been sent, and started at once or after its ticks.
        if (bSimulation) {
            if (bSimulationsEnde) {
                const DWORD dwVorher = dwDateiZeigerPosition;
                wTaktWert = static_cast<WORD>(SimulatorSatz());
                // A step that read a line or record is work; one that found
                // the file exhausted is not.
                if (dwDateiZeigerPosition != dwVorher) bArbeit = true;
                if (aucOutput[0] != 0) {
                    bArbeit = true;
                    bSimulationsEnde = false;
                    if (wTaktWert == 0) {
                        StandardOutput();
                    } else {
                        wTaktZaehler = wTaktWert;
                    }
                }
            }
            if (wTaktWert != 0) {
                // The countdown runs on while the started sentence is sent:
                // Q stops at once only while no byte of it has gone out, so
                // a sentence once begun goes out whole and the stop follows
                // when it is complete.
                const bool bSatzUnterwegs = cbOutputZaehler > 0 && cbOutputZeiger > 0;
                if (wTaktZaehler == 0) {
                    bArbeit = true;
                    StandardOutput();
                    wTaktZaehler = wTaktWert;
                } else if (bSimulationsEnde0 && !bSatzUnterwegs) {
                    bArbeit = true;
                    SimulatorAktivierung(1);
                    wTaktZaehler = 0;
                    wTaktWert = 0;
                }
            }
        }

        if (GetKey() != 0) bArbeit = true;

        if (bTransmitInterrupt) {
            bArbeit = true;
            fktTransmitInterrupt();
        } else if ((bReplace || bUpdate || bInfo) && wReadTime > 3) {
            bArbeit = true;
            if (bReplace) {
                RT350WPI("Replace");
                bReplace = false;
            }
            if (bUpdate) {
                RT350WPI("Update");
                bUpdate = false;
            }
            if (bInfo) {
                RT350WPI("Info1");
                bInfo = false;
            }
        }

        if (!bArbeit && !bReadInterrupt && !bTimerInterrupt && !bTransmitInterrupt) {
            if (TakteZaehlen(wTaktZaehler)) {
                pc::machine().halt();
            } else {
                // Nothing counts ticks now: the loop sleeps until a byte, a
                // key or a signal (on a quiet line it never wakes for the
                // timer), and the ticks of the sleep are all delivered then,
                // in order. They found nothing to count, as each would have
                // in a pass of its own; a counter loaded by what woke the
                // loop starts after them.
                pc::machine().halt(pc::Machine::any_lateness);
                bTimerInterrupt = false;
            }
        }
    }
}
