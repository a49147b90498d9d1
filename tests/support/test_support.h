// Fixtures shared by the tests: a fresh machine on a manual clock, the
// plain text screen captured into a string, the end of the process turned
// into an exception, and a scratch directory that is the current one.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "pc/machine.h"

namespace kxtest {

// Calls body and returns the exit code it ended the process with; fails the
// test when body returns instead.
template <typename Body>
int expect_process_exit(Body&& body) {
    try {
        body();
    } catch (const pc::ProcessExit& e) {
        return e.code;
    }
    ADD_FAILURE() << "the process did not end";
    return -1;
}

class MachineTest : public ::testing::Test {
protected:
    MachineTest();
    ~MachineTest() override;

    pc::ManualClock& clock() { return *clock_; }
    pc::Machine& machine() { return *machine_; }
    // Everything written to the plain text screen so far.
    const std::string& screen() const { return screen_; }
    void clear_screen() { screen_.clear(); }
    void set_date(int year, int month, int day);
    // A file in the scratch directory, which is the current directory.
    std::filesystem::path scratch() const { return scratch_; }
    // The root of the scratch directory's drive ("/" on a POSIX host, where
    // it is drive C:) and its DOS form ("C:\").
    std::filesystem::path root() const { return scratch_.root_path(); }
    std::string dos_root() const;
    void write_file(const std::string& name, const std::string& content);
    std::string read_file(const std::string& name) const;
    // Keys pressed one after another, a little apart.
    void press_keys(std::initializer_list<std::uint16_t> key_words);

private:
    pc::ManualClock* clock_;
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<pc::MachineScope> scope_;
    std::string screen_;
    std::filesystem::path scratch_;
    std::filesystem::path previous_cwd_;
};

}  // namespace kxtest
