// Records the speaker's tones.
#include "pc/speaker.h"

namespace pc {

void Speaker::sound(Micros now_us, unsigned frequency_hz) {
    nosound(now_us);
    // Keep the record bounded on a long run: a tick sounds every 2 s.
    if (tones_.size() >= 4096) tones_.erase(tones_.begin(), tones_.begin() + 2048);
    tones_.push_back({now_us, -1, frequency_hz});
    if (bell_) bell_();
}

void Speaker::nosound(Micros now_us) {
    if (!tones_.empty() && tones_.back().stop_us < 0) tones_.back().stop_us = now_us;
}

}  // namespace pc
