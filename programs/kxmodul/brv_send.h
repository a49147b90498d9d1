// Everything sent to the instrument: the output buffer and its byte-at-a-
// time sender, sentence framing and transfer control.
#pragma once

#include "datentyp.h"

extern BYTE aucOutput[256];
extern BYTE cbOutputZaehler;
extern BYTE cbOutputZeiger;

// Upload and simulation state read by the sender.
extern bool bBRVWendePunktUpload;
extern WORD wWendepunktNummer;
extern bool bBRVDatenFile;

void CreateBRVSatz(const char* szText);
void StandardOutput();
void TransferEnde();
void TransferWiederholung();
