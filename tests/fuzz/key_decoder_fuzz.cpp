// Fuzz target for the key decoder: arbitrary terminal input, with the Esc
// gap passing after some of the bytes. The first byte chooses after which
// bytes the gap passes (bit i for the bytes at positions i, i + 8, ...).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pc/host/key_decoder.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_keys(const pc::host::KeyDecoder::Keys& keys) { check(keys.count <= keys.words.size()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned gaps = data[0];
    pc::host::KeyDecoder decoder;
    for (std::size_t i = 1; i < size; ++i) {
        check_keys(decoder.feed(data[i]));
        check(pc::host::KeyDecoder::state_name(decoder.state())[0] != '?');
        if (decoder.pending() && (gaps >> (i % 8) & 1) != 0) {
            check_keys(decoder.timeout());
            check(!decoder.pending());
        }
    }
    // Whatever was left counts as typed alone once the gap has passed.
    check_keys(decoder.timeout());
    check(!decoder.pending());
    return 0;
}
