// The instrument's print-out and the printer's ready state (see printer.h).
#include "printer.h"

namespace kxemu {

namespace {

constexpr std::string_view esc = "\x1b";
constexpr std::string_view crlf = "\r\n";

// A barogram row as some instruments print it: one character per minute,
// longer than a printer line of the program's capture (254 bytes).
std::string barogram_row() {
    std::string row = "Barogramm ";
    for (int minute = 0; row.size() < 300; ++minute) row += static_cast<char>('a' + (minute * 7) % 26);
    return row;
}

}  // namespace

std::string printer_page() {
    std::string page;
    // Reset the printer, then a bold title.
    page.append(esc).append("@").append(esc).append("E").append("FLUGBERICHT").append(esc).append("F").append(crlf);
    page.append("Geraet KX-Emulator  Seriennummer 0001").append(crlf);
    page.append(crlf);  // an empty line
    page.append("Datum 05.03.98  Start 12:03  Landung 15:47").append(crlf);
    // Underlined heading: ESC "-" 1 on, ESC "-" 0 off.
    page.append(esc).append("-1").append("Wendepunkte").append(esc).append("-0").append(crlf);
    page.append(
            "1 Start   47\xf8"
            "12.34N 008\xf8"
            "34.56E")
        .append(crlf);
    page.append(
            "2 Wende   47\xf8"
            "30.00N 009\xf8"
            "01.00E")
        .append(crlf);
    page.append("Steigen 100% bei 2.5 m/s, Text %s bleibt Text").append(crlf);
    page.append(barogram_row()).append(crlf);
    page.append("Ende des Berichts").append(crlf);
    return page;
}

PrinterGate::State PrinterGate::state(Clock::time_point now) const {
    if (!last_received_) return State::waiting;
    return now - *last_received_ <= hold_ ? State::printing : State::paused;
}

std::string_view state_name(PrinterGate::State state) {
    switch (state) {
    case PrinterGate::State::waiting: return "waiting";
    case PrinterGate::State::printing: return "printing";
    case PrinterGate::State::paused: return "paused";
    }
    return "?";
}

}  // namespace kxemu
