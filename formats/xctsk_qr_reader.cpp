// XCTrack's QR text: "XCTSK:" followed by the version 2 JSON, or "XCTSKZ:"
// followed by that JSON zlib-compressed and base64-encoded. The inflated
// text is bounded: a QR code holds a few kilobytes, no task needs more.
#include <zlib.h>

#include <array>
#include <string>

#include "formats/task.h"
#include "formats/text.h"

namespace formats {

namespace {

constexpr std::size_t kMaxInflated = 1 << 20;

// Standard or URL-safe base64; blanks and line ends between the
// characters are left out, the padding may be missing. False for any
// other character or a dangling sixth bit group.
bool base64_decode(std::string_view text, std::string& out) {
    std::uint32_t bits = 0;
    int count = 0;
    bool padding = false;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+' || c == '-')
            value = 62;
        else if (c == '/' || c == '_')
            value = 63;
        else if (c == '=')
            padding = true;
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        else
            return false;
        if (value < 0) continue;
        if (padding) return false;  // data after the padding
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return count < 6;
}

// zlib (or gzip) data inflated, at most kMaxInflated bytes.
bool inflate_bounded(const std::string& data, std::string& out, std::string& error) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {
        error = "zlib";
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::array<char, 16384> chunk{};
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_OK || status == Z_STREAM_END) {
            out.append(chunk.data(), chunk.size() - stream.avail_out);
            if (out.size() > kMaxInflated) {
                status = Z_MEM_ERROR;
                error = "inflated beyond 1 MiB";
            }
        } else if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            error = "compressed data cut short";
        } else if (error.empty()) {
            error = stream.msg != nullptr ? stream.msg : "not zlib data";
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END && error.empty()) error = "not zlib data";
    return status == Z_STREAM_END;
}

}  // namespace

TaskFile read_xctsk_qr(std::string_view bytes) {
    const std::string_view text = trim(bytes);
    if (text.starts_with("XCTSKZ:")) {
        std::string compressed, json, error;
        if (!base64_decode(text.substr(7), compressed)) return {{}, {{1, Problem::bad_task, "not base64"}}};
        if (!inflate_bounded(compressed, json, error)) return {{}, {{1, Problem::bad_task, error}}};
        return read_xctsk(json);
    }
    if (text.starts_with("XCTSK:")) return read_xctsk(text.substr(6));
    return {{}, {{1, Problem::bad_task, "neither XCTSK: nor XCTSKZ:"}}};
}

}  // namespace formats
