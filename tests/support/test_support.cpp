// Test fixtures: fresh machine, captured screen, scratch directory.
#include "support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "pc/host/host_services.h"

namespace kxtest {

namespace {

// Scratch folders of this process whose fixture has not ended. A death
// test's child ends the process with std::exit, past the fixture's
// destructor; where it runs the fixture anew (Windows) its folder is its
// own and goes at the exit. A forked child shares its parent's folders,
// which it leaves alone.
struct Scratch {
    std::filesystem::path folder;
    long process;
};
std::vector<Scratch>& open_scratches() {
    static std::vector<Scratch> scratches;
    return scratches;
}

void remove_scratches_at_exit() {
    std::error_code ec;
    for (const Scratch& scratch : open_scratches()) {
        if (scratch.process != static_cast<long>(::getpid())) continue;
        // Not the current directory, which Windows would not remove.
        std::filesystem::current_path(scratch.folder.parent_path(), ec);
        std::filesystem::remove_all(scratch.folder, ec);
    }
}

}  // namespace

MachineTest::MachineTest() {
    auto clock = std::make_unique<pc::ManualClock>(pc::local_date(2024, 3, 5));
    clock_ = clock.get();
    machine_ = std::make_unique<pc::Machine>(std::move(clock));
    scope_ = std::make_unique<pc::MachineScope>(*machine_);
    pc::host::connect_host(*machine_);
    machine_->set_text_sink([this](std::string_view text) { screen_.append(text); });
    machine_->set_exit_handler([](int code) { throw pc::ProcessExit{code}; });

    previous_cwd_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "kxtest-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    scratch_ = tmpl;
    // The list first, so it outlives the exit handler that reads it.
    auto& scratches = open_scratches();
    static const bool registered = std::atexit(remove_scratches_at_exit) == 0;
    (void)registered;
    scratches.push_back({scratch_, static_cast<long>(::getpid())});
    std::filesystem::current_path(scratch_);
    ::unsetenv("TEMP");
}

MachineTest::~MachineTest() {
    std::filesystem::current_path(previous_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
    auto& scratches = open_scratches();
    std::erase_if(scratches, [this](const Scratch& scratch) { return scratch.folder == scratch_; });
}

std::string MachineTest::dos_root() const {
#ifdef _WIN32
    return scratch_.root_name().string() + "\\";
#else
    return "C:\\";
#endif
}

void MachineTest::set_date(int year, int month, int day) { clock_->set_wall(pc::local_date(year, month, day)); }

void MachineTest::write_file(const std::string& name, const std::string& content) {
    const auto path = scratch_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string MachineTest::read_file(const std::string& name) const {
    std::ifstream in(scratch_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void MachineTest::press_keys(std::initializer_list<std::uint16_t> key_words) {
    pc::Micros at = 10'000;
    for (const auto key : key_words) {
        machine_->schedule_in(at, [this, key] { machine_->push_key(key); });
        at += 10'000;
    }
}

}  // namespace kxtest
