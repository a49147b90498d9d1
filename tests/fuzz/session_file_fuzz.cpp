// Fuzz target for the session file's reader: an arbitrary file. The
// properties: a file that is read holds events in time order within the
// range of times, each of which the writer writes back to a line that
// reads as the same event; every text field written escaped is printable
// ASCII on one line and reads back as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "pc/host/key_replay.h"
#include "pc/host/session_file.h"

namespace {

namespace session = pc::host::session;

std::string written(const session::Event& e) {
    switch (e.kind) {
    case session::Kind::rx:
    case session::Kind::tx: return session::format_bytes(e.time_us, e.kind, e.bytes);
    case session::Kind::error: return session::format_error(e.time_us, e.text, e.bytes.front());
    case session::Kind::key: return session::format_key(e.time_us, e.key);
    case session::Kind::end: return session::format_end(e.time_us, e.code);
    default: return session::format_text(e.time_us, e.kind, e.text);
    }
}

bool same(const session::Event& a, const session::Event& b) {
    return a.time_us == b.time_us && a.kind == b.kind && a.bytes == b.bytes && a.key == b.key && a.code == b.code &&
           a.text == b.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string field = session::escaped(input);
    for (const char c : field) KXFUZZ_CHECK(c >= 0x20 && c < 0x7F);
    KXFUZZ_CHECK(session::unescaped(field) == input);

    session::Session s;
    std::string error;
    if (!session::parse(input, s, error)) {
        KXFUZZ_CHECK(!error.empty());
        return 0;
    }
    KXFUZZ_CHECK(s.line_numbers.size() == s.events.size());
    std::size_t keys = 0;
    for (std::size_t i = 0; i < s.events.size(); ++i) {
        const session::Event& e = s.events[i];
        KXFUZZ_CHECK(e.time_us >= 0 && e.time_us <= session::max_time_us);
        KXFUZZ_CHECK(i == 0 || e.time_us >= s.events[i - 1].time_us);
        KXFUZZ_CHECK(s.cut_line == 0 || s.line_numbers[i] < s.cut_line);
        const std::string line = written(e);
        KXFUZZ_CHECK(!line.empty() && line.find('\n') == line.size() - 1);
        std::string why;
        const auto again = session::parse_line(line, why);
        KXFUZZ_CHECK(again && same(*again, e));
        if (e.kind == session::Kind::key) ++keys;
    }
    KXFUZZ_CHECK(pc::host::KeyReplay::keys_of(s).size() == keys);
    return 0;
}
