// Chooses the instrument's reaction to a unit from the program: one handler per
// sentence or record type, looked up in a table {kind, name, handler}.
#pragma once

#include "sentence_parser.h"

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kxemu {

class Instrument;

// What a handler may do in the instrument's place.
class Station {
public:
    virtual ~Station() = default;
    // Queues bytes to go out to the program, paced like every other output.
    virtual void reply(std::string_view label, std::string bytes) = 0;
    // Writes a line into the event log.
    virtual void note(std::string_view text) = 0;
    // Like reply, but the bytes wait `delay` first; withdraw(label) drops
    // such a reply while it has not started.
    virtual void reply_later(std::string_view label, std::string bytes, std::chrono::milliseconds /*delay*/) {
        reply(label, std::move(bytes));
    }
    virtual void withdraw(std::string_view /*label*/) {}
    // The instrument's memory for the upload handlers; none by default.
    virtual Instrument* instrument() { return nullptr; }
};

using Handler = void (*)(Station& station, const Unit& unit);

struct Route {
    UnitKind kind;
    std::string_view name;  // exact address field ("KXWPU") or record type ("R")
    Handler handler;
};

// The instrument's table; the first matching row decides.
std::span<const Route> instrument_routes();

// The reaction to a unit no row names: none, as an instrument ignores what it
// does not know.
void no_reply(Station& station, const Unit& unit);

// Logs a unit as "unit <kind> <name> checksum=<state> "<bytes escaped>"".
void log_unit(Station& station, const Unit& unit);

class Dispatcher {
public:
    Dispatcher(std::span<const Route> routes, Handler fallback) : routes_(routes), fallback_(fallback) {}
    void dispatch(Station& station, const Unit& unit) const;

private:
    std::span<const Route> routes_;
    Handler fallback_;
};

// Printable ASCII as itself, backslash and quote escaped, everything else as \r, \n or \xNN.
std::string escape_bytes(std::string_view bytes);

}  // namespace kxemu
