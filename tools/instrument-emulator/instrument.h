// The instrument's side of the waypoint and task upload and of the memory
// dump: its waypoint memory, its task, its stored flight, and the answers it
// gives. Handlers for the dispatch table reach it through Station.
#pragma once

#include "dispatch.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kxemu {

struct InstrumentSettings {
    std::size_t waypoint_capacity = 0;  // waypoints the memory holds; 0: no limit
    unsigned error_every = 0;           // every n-th "$KXWPU," is refused with error 2; 0: none
    std::size_t stored_records = 16;    // 48-byte records in the flight memory
    bool task_held_only = false;        // a task point the memory lacks ends the task taken
};

class Instrument {
public:
    explicit Instrument(const InstrumentSettings& settings = {});

    // "$KXWPI,Replace" / "Update" / "Info1".
    void request(Station& station, const Unit& unit);
    // "$KXWPU,": one waypoint.
    void waypoint(Station& station, const Unit& unit);
    // "$KXWPR,": one part of the task.
    void task_part(Station& station, const Unit& unit);
    // "$KXSDL,": memory dump of the flight memory.
    void dump(Station& station, const Unit& unit);

    // What it keeps: the accepted waypoint sentences (without checksum and
    // line end) and the points of the task as "name,further text".
    const std::vector<std::string>& waypoints() const { return waypoints_; }
    const std::vector<std::string>& task() const { return task_; }
    const std::string& flight_memory() const { return flight_memory_; }

    // How long the instrument waits after a full task part for the next one
    // before it answers; the program sends the parts back to back.
    static constexpr unsigned task_quiet_ms = 1000;

private:
    // A waypoint of this name is in the memory.
    bool holds(const std::string& name) const;

    InstrumentSettings settings_;
    std::vector<std::string> waypoints_;
    std::vector<std::string> task_;
    std::string flight_memory_;
    unsigned waypoint_sentences_ = 0;
    bool task_cut_ = false;  // a point of this task was not held: the rest is not taken
};

// A text sentence as the instrument frames it: "*", checksum, CR, LF.
std::string framed_sentence(std::string_view text);

// The fields of a text sentence after its address, without checksum and line end.
std::vector<std::string> sentence_fields(const Unit& unit);

// Handlers for the dispatch table.
void on_waypoint_request(Station& station, const Unit& unit);
void on_waypoint(Station& station, const Unit& unit);
void on_task_part(Station& station, const Unit& unit);
void on_dump_request(Station& station, const Unit& unit);

}  // namespace kxemu
