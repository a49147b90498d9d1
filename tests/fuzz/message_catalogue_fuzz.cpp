// Fuzz target for the message catalogue reader: arbitrary bytes as the
// English catalogue. A catalogue read keeps only messages whose translation
// takes its German text's arguments, in no more bytes than the file has;
// one refused says why. The directive check on its own, with the input cut
// in two at its first NUL, is symmetric and true only for two formats.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "fuzz_support.h"
#include "pc/format_directives.h"
#include "pc/host/message_catalogue.h"
#include "pc/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const kxfuzz::InScratch in_scratch;
    kxfuzz::write_file("kxmodul.mo", input);

    pc::MessageTable table;
    std::size_t dropped = 0;
    std::string error;
    if (pc::host::read_message_file("kxmodul.mo", table, dropped, error)) {
        std::size_t bytes = 0;
        for (const auto& [german, translation] : table) {
            KXFUZZ_CHECK(!german.empty() && !translation.empty());
            KXFUZZ_CHECK(german.find('\0') == std::string::npos && translation.find('\0') == std::string::npos);
            KXFUZZ_CHECK(pc::same_printf_directives(german, translation));
            bytes += german.size() + translation.size();
        }
        KXFUZZ_CHECK(bytes <= size);
        // Each message has an entry of 8 bytes in the table of ids.
        KXFUZZ_CHECK(table.size() + dropped <= size / 8);
    } else {
        KXFUZZ_CHECK(!error.empty() && table.empty());
    }

    const std::size_t nul = input.find('\0');
    const std::string_view a = input.substr(0, nul);
    const std::string_view b = nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);
    const bool same = pc::same_printf_directives(a, b);
    KXFUZZ_CHECK(same == pc::same_printf_directives(b, a));
    if (same) KXFUZZ_CHECK(pc::same_printf_directives(a, a) && pc::same_printf_directives(b, b));
    return 0;
}
