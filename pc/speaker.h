// The PC speaker: tone requests are recorded so tests can see them; the
// host makes no sound unless the terminal bell was asked for.
#pragma once

#include <functional>
#include <vector>

#include "pc/clock.h"

namespace pc {

class Speaker {
public:
    struct Tone {
        Micros start_us;
        Micros stop_us;  // -1 while sounding
        unsigned frequency_hz;
    };

    void sound(Micros now_us, unsigned frequency_hz);
    void nosound(Micros now_us);
    const std::vector<Tone>& tones() const { return tones_; }
    // Called at every tone start when the terminal bell is wanted.
    void set_bell(std::function<void()> bell) { bell_ = std::move(bell); }

private:
    std::vector<Tone> tones_;
    std::function<void()> bell_;
};

}  // namespace pc
