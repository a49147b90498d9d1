// The task checked before S sends it: each point looked up in the waypoint
// file the profile names, as the upload leaves it in the instrument. A
// point the instrument does not hold is named, and the task then goes out
// only when the user confirms with J (or Y); any other key cancels it.
#pragma once

#include <string>
#include <vector>

// Looks the task of aStreckenPunkt up; asGeschrieben holds each point's
// name as the profile writes it, uncut. A point found under the name the
// upload gave it gets that name. True when every point was found; otherwise
// the missing points or the unread file are shown with the question, and
// the next key answers it (StreckenFrageBeantworten).
bool StreckePruefen(const std::vector<std::string>& asGeschrieben);

// A text of the profile or of a waypoint file in UTF-8: it is UTF-8 when
// it reads as such, else code page 437 like all the program's text.
std::string Utf8(const std::string& sText);

// A task waits for the user's answer.
bool StreckenFrageOffen();
// The answer: J or Y sends the task, any other key cancels it.
void StreckenFrageBeantworten(int iTaste);

// Back to the state at load; for tests that reuse the process.
void StreckenPruefungRuecksetzen();
