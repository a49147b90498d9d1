// The session taps of a run, the same on every host: the recorder of
// --record and the key replay of --replay-keys, with the line observers
// they make up for the serial opener.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "pc/host/key_replay.h"
#include "pc/host/line_observer.h"
#include "pc/host/run.h"
#include "pc/host/session_recorder.h"
#include "pc/machine.h"

namespace pc::host {

struct SessionTaps {
    std::unique_ptr<SessionRecorder> recorder;
    std::unique_ptr<KeyReplay> replay;
    std::vector<LineObserver*> observers;
};

// Opens what the options ask for; the recorder also takes the exit status.
// A session file that cannot be written or read ends the process at once
// with a message on standard error (status 2, as a wrong command line),
// after restore_keyboard has given the keyboard back.
SessionTaps open_session_taps(Machine& machine, const RunOptions& options,
                              const std::function<void()>& restore_keyboard);

}  // namespace pc::host
