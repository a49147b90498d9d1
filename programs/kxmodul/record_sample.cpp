// Thinning by halves: when the kept records pass the bound, every second
// one goes, so those kept stay evenly spaced in the file.
#include "record_sample.h"

void RecordSample::add(const StoredRecord& r) {
    if (seen_++ % step_ == 0) {
        kept_.push_back(r);
        if (kept_.size() > bound_) {
            std::size_t to = 0;
            for (std::size_t from = 0; from < kept_.size(); from += 2) kept_[to++] = std::move(kept_[from]);
            kept_.resize(to);
            step_ *= 2;
        }
    }
    last_ = r;
}

std::vector<StoredRecord> RecordSample::take() {
    // The last record ends the track: kept unless it is already.
    if (seen_ > 0 && (seen_ - 1) % step_ != 0) kept_.push_back(std::move(last_));
    return std::move(kept_);
}
