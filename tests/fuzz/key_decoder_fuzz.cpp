// Fuzz target for the key decoder: arbitrary terminal input, read in
// chunks, with the Esc gap passing after some of the bytes. The first byte
// chooses after which bytes the gap passes, the second where reads end
// (bit i for the bytes at positions i, i + 8, ...). The property: where
// reads end changes nothing, so the bytes fed whole between gaps, split
// at the chosen places, and one at a time give the same keys.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "pc/host/key_decoder.h"

namespace {

using pc::host::KeyDecoder;

void append(std::vector<std::uint16_t>& to, const std::vector<std::uint16_t>& words) {
    to.insert(to.end(), words.begin(), words.end());
}

void append(std::vector<std::uint16_t>& to, const KeyDecoder::Keys& keys) {
    to.insert(to.end(), keys.begin(), keys.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned gaps = data[0];
    const unsigned splits = data[1];
    const std::span<const unsigned char> input(data + 2, size - 2);

    KeyDecoder whole, split, bytewise;
    std::vector<std::uint16_t> whole_keys, split_keys, bytewise_keys;
    std::size_t segment = 0, piece = 0;  // where the current segment / read began
    for (std::size_t i = 0; i < input.size(); ++i) {
        append(bytewise_keys, bytewise.feed(input[i]));
        KXFUZZ_CHECK(KeyDecoder::state_name(bytewise.state())[0] != '?');
        const bool gap = (gaps >> (i % 8) & 1) != 0 || i + 1 == input.size();
        if ((splits >> (i % 8) & 1) != 0 || gap) {
            append(split_keys, split.feed_chunk(input.subspan(piece, i + 1 - piece)));
            piece = i + 1;
        }
        if (!gap) continue;
        append(whole_keys, whole.feed_chunk(input.subspan(segment, i + 1 - segment)));
        segment = i + 1;
        KXFUZZ_CHECK(whole.pending() == split.pending() && whole.pending() == bytewise.pending());
        // The gap passes: whatever was pending counts as typed alone.
        append(whole_keys, whole.timeout());
        append(split_keys, split.timeout());
        append(bytewise_keys, bytewise.timeout());
        KXFUZZ_CHECK(!whole.pending() && !split.pending() && !bytewise.pending());
        KXFUZZ_CHECK(whole_keys == split_keys && whole_keys == bytewise_keys);
    }
    KXFUZZ_CHECK(whole_keys == split_keys && whole_keys == bytewise_keys);
    return 0;
}
