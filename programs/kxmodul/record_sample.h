// A flight's records thinned for --plot, so that a flight of any length is
// drawn in bounded memory: every record while they fit the bound, then
// every second, fourth, eighth ... record, and the last one always.
#pragma once

#include <cstddef>
#include <vector>

#include "stored_flight.h"

class RecordSample {
public:
    explicit RecordSample(std::size_t bound) : bound_(bound < 2 ? 2 : bound) {}
    void add(const StoredRecord& r);
    // The records kept, in file order, the last one of the flight among them.
    std::vector<StoredRecord> take();
    // Every record given, whether kept or not.
    std::size_t records() const { return seen_; }

private:
    std::size_t bound_;
    std::size_t step_ = 1;  // every step_-th record is kept
    std::size_t seen_ = 0;
    std::vector<StoredRecord> kept_;
    StoredRecord last_;
};
