// Opening the session recorder and the key replay for a run.
#include "pc/host/session_taps.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/host/session_file.h"
#include "pc/host/printable.h"

namespace pc::host {

// Sets up the recorder first and the key replay second, each only when its path is not empty, so a
// run may have both, one or neither. The returned struct owns both objects, while its observer
// list and the machine's exit handler hold plain pointers to them. Moving the struct keeps those
// pointers valid, but it must outlive their last use.
SessionTaps open_session_taps(Machine& machine, const RunOptions& options,
                              const std::function<void()>& restore_keyboard) {
    SessionTaps taps;
    if (!options.record_path.empty()) {
        std::string error;
        taps.recorder = SessionRecorder::create(machine, options.record_path, options.record_next_free,
                                                options.command_words, options.port, error);
        if (!taps.recorder) {
            // std::exit does not unwind this stack, so no destructor in a caller would give the
            // keyboard back.
            restore_keyboard();
            std::fprintf(stderr, "kxmodul: cannot write session file %s: %s\n", printable(options.record_path).c_str(),
                         error.c_str());
            std::exit(exit_status::usage);
        }
        taps.observers.push_back(taps.recorder.get());
        machine.set_exit_handler([r = taps.recorder.get()](int code) { r->end(code); });
    }
    if (!options.replay_keys_path.empty()) {
        const std::string shown = printable(options.replay_keys_path);
        std::string text, error;
        session::Session recorded;
        // Parsing runs only after a successful read, so error holds the reason of whichever step
        // failed.
        if (!session::read_file(options.replay_keys_path, text, error) || !session::parse(text, recorded, error)) {
            restore_keyboard();
            // The reason may quote the file's words: printable too.
            std::fprintf(stderr, "kxmodul: cannot replay the keys of %s: %s\n", shown.c_str(),
                         printable(error).c_str());
            std::exit(exit_status::usage);
        }
        // A cut last line is no failure: parse has already left it out of the events.
        if (recorded.cut_line != 0) {
            std::fprintf(stderr, "kxmodul: %s: line %zu is cut short; the keys before it are replayed\n", shown.c_str(),
                         recorded.cut_line);
        }
        taps.replay = std::make_unique<KeyReplay>(machine, KeyReplay::keys_of(recorded), options.replay_speed);
        taps.observers.push_back(taps.replay.get());
    }
    return taps;
}

}  // namespace pc::host
