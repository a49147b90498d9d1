// The emulator's own record of what it put on the line (--sent FILE): every
// byte the pseudo-terminal accepted, in order, nothing else, so a test can
// compare what the program stored with exactly what was sent to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kxemu {

class SentRecord {
public:
    // Without a successful open the record writes nothing.
    bool open(const std::string& path, std::string& error);

    void byte_sent(std::uint8_t byte);
    void flush();

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace kxemu
