// Writing the record of the bytes sent (see sent_record.h).
#include "sent_record.h"

#include <cerrno>
#include <cstring>

namespace kxemu {

bool SentRecord::open(const std::string& path, std::string& error) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void SentRecord::byte_sent(std::uint8_t byte) {
    if (file_) std::fputc(byte, file_.get());
}

void SentRecord::flush() {
    if (file_) std::fflush(file_.get());
}

}  // namespace kxemu
