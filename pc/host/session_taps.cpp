// Opening the session recorder and the key replay for a run.
#include "pc/host/session_taps.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace pc::host {

namespace {

std::string read_whole(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ok = static_cast<bool>(in) || in.eof();
    return text.str();
}

}  // namespace

SessionTaps open_session_taps(Machine& machine, const RunOptions& options,
                              const std::function<void()>& restore_keyboard) {
    SessionTaps taps;
    if (!options.record_path.empty()) {
        std::string error;
        taps.recorder =
            SessionRecorder::create(machine, options.record_path, options.command_words, options.port, error);
        if (!taps.recorder) {
            restore_keyboard();
            std::fprintf(stderr, "kxmodul: cannot write session file %s: %s\n", options.record_path.c_str(),
                         error.c_str());
            std::exit(exit_status::usage);
        }
        taps.observers.push_back(taps.recorder.get());
        machine.set_exit_handler([r = taps.recorder.get()](int code) { r->end(code); });
    }
    if (!options.replay_keys_path.empty()) {
        bool ok = false;
        const std::string text = read_whole(options.replay_keys_path, ok);
        std::vector<KeyReplay::Key> recorded;
        std::string error;
        if (!ok || !KeyReplay::keys_of(text, recorded, error)) {
            restore_keyboard();
            std::fprintf(stderr, "kxmodul: cannot replay the keys of %s: %s\n", options.replay_keys_path.c_str(),
                         ok ? error.c_str() : "cannot read it");
            std::exit(exit_status::usage);
        }
        taps.replay = std::make_unique<KeyReplay>(machine, std::move(recorded), options.replay_speed);
        taps.observers.push_back(taps.replay.get());
    }
    return taps;
}

}  // namespace pc::host
