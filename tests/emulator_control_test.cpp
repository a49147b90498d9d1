// The instrument emulator's control commands and command line.
#include "control.h"
#include "options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using kxemu::Command;
using kxemu::CommandKind;

// One row of the table test. The line goes to the parser and the expected command is compared
// field by field. The first member becomes the test's name suffix, so it must be unique in the
// table and made of letters, digits and underscores, as googletest demands.
struct CommandCase {
    const char* what;
    const char* line;
    Command expected;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CommandCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const CommandCase& command_case, std::ostream* out) { *out << command_case.line; }

class EmulatorControlLine : public testing::TestWithParam<CommandCase> {};

// A line that cannot be obeyed still yields a command, of kind invalid, with the message for the
// user in its argument. So each row here must have a value, also the faulty ones.
TEST_P(EmulatorControlLine, ParsesToTheCommand) {
    const auto command = kxemu::parse_command(GetParam().line);
    // ASSERT rather than EXPECT: the lines below dereference the optional.
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->kind, GetParam().expected.kind) << GetParam().line;
    EXPECT_EQ(command->argument, GetParam().expected.argument);
    EXPECT_EQ(command->count, GetParam().expected.count);
}

// The size is tried at both sides of its limits: 16777216 passes, 0 and 16777217 do not, and 12x
// shows that trailing characters spoil a number. The send row shows that the argument runs to the
// end of the line with its blank kept, while the carriage return is cut off.
INSTANTIATE_TEST_SUITE_P(
    Commands, EmulatorControlLine,
    testing::Values(
        CommandCase{"send_rest_of_line", "send /tmp/a b.bin\r", {CommandKind::send, "/tmp/a b.bin", 0}},
        CommandCase{"pattern", "  pattern 2000", {CommandKind::pattern, "", 2000}},
        CommandCase{"pattern_largest", "pattern 16777216", {CommandKind::pattern, "", 16777216}},
        CommandCase{"stop", "stop", {CommandKind::stop, "", 0}},
        CommandCase{"quit", "quit", {CommandKind::quit, "", 0}},
        CommandCase{"mark", "mark phase two", {CommandKind::mark, "phase two", 0}},
        CommandCase{"send_without_file", "send", {CommandKind::invalid, "send needs a file name", 0}},
        CommandCase{"pattern_zero", "pattern 0", {CommandKind::invalid, "pattern needs a size from 1 to 16777216", 0}},
        CommandCase{"pattern_too_large",
                    "pattern 16777217",
                    {CommandKind::invalid, "pattern needs a size from 1 to 16777216", 0}},
        CommandCase{"pattern_not_a_number",
                    "pattern 12x",
                    {CommandKind::invalid, "pattern needs a size from 1 to 16777216", 0}},
        CommandCase{"quit_with_argument", "quit now", {CommandKind::invalid, "quit takes no argument", 0}},
        CommandCase{"unknown", "sned x", {CommandKind::invalid, "unknown command: sned", 0}}),
    [](const testing::TestParamInfo<CommandCase>& param_info) { return std::string(param_info.param.what); });

// No value means there is nothing to do, which differs from an invalid command. A comment line
// stays without effect even when a correct command follows the #.
TEST(EmulatorControlLine, EmptyAndCommentLinesAreNoCommand) {
    EXPECT_FALSE(kxemu::parse_command("").has_value());
    EXPECT_FALSE(kxemu::parse_command(" \t\r").has_value());
    EXPECT_FALSE(kxemu::parse_command("# pattern 5").has_value());
}

// The reader keeps an unfinished line between calls. "patt" gives nothing, "ern 5\nqu" completes
// "pattern 5" and leaves "qu" waiting, and the next chunk turns that into "quit".
TEST(EmulatorControlReader, AssemblesLinesAcrossChunksAndRefusesOverlongOnes) {
    kxemu::ControlReader reader;
    EXPECT_TRUE(reader.feed("patt").empty());
    auto commands = reader.feed("ern 5\nqu");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].count, 5u);

    // A line one character over the limit is reported once, as an invalid command in its place in
    // the order. The reader then finds the next line start again, so the stop behind it still
    // counts.
    commands = reader.feed("it\n" + std::string(kxemu::ControlReader::max_line + 1, 'x') + "\nstop\n");
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].kind, CommandKind::quit);
    EXPECT_EQ(commands[1], (Command{CommandKind::invalid, "line too long", 0}));
    EXPECT_EQ(commands[2].kind, CommandKind::stop);
}

// Lets the tests write the arguments as a brace list. The program name is not among them.
bool parse(std::vector<std::string_view> args, kxemu::Options& options, std::string& error) {
    return kxemu::parse_options(args, options, error);
}

// Values are given both as the next argument and after an equals sign. A repeat of 0 is accepted,
// unlike a pattern of 0.
TEST(EmulatorOptions, ReadsEveryOptionInBothForms) {
    kxemu::Options options;
    std::string error;
    ASSERT_TRUE(parse({"--log", "l.txt", "--sent=s.bin", "--control=ctl", "--pattern", "2000", "--delay=250",
                       "--repeat", "0", "--gap", "100", "--baud", "9600"},
                      options, error))
        << error;
    EXPECT_EQ(options.log_path, "l.txt");
    EXPECT_EQ(options.sent_path, "s.bin");
    EXPECT_EQ(options.control_path, "ctl");
    EXPECT_EQ(options.pattern, 2000u);
    EXPECT_EQ(options.delay_ms, 250u);
    EXPECT_EQ(options.repeat, 0u);
    EXPECT_EQ(options.gap_ms, 100u);
    EXPECT_EQ(options.baud, 9600u);
}

TEST(EmulatorOptions, ReplayTakesASessionAndASpeed) {
    kxemu::Options options;
    std::string error;
    ASSERT_TRUE(parse({"--replay=s.session", "--speed", "2.5"}, options, error)) << error;
    EXPECT_EQ(options.replay_path, "s.session");
    // An exact comparison is fine because 2.5 has an exact binary form.
    EXPECT_EQ(options.speed, 2.5);
}

TEST(EmulatorOptions, TaskHeldOnlyIsASwitch) {
    kxemu::Options options;
    std::string error;
    ASSERT_TRUE(parse({}, options, error));
    EXPECT_FALSE(options.instrument.task_held_only);
    // Parses into the same options again, so the switch is seen to change from false to true.
    ASSERT_TRUE(parse({"--task-held-only"}, options, error)) << error;
    EXPECT_TRUE(options.instrument.task_held_only);
    EXPECT_FALSE(parse({"--task-held-only=1"}, options, error)) << "takes no value";
}

TEST(EmulatorOptions, DefaultsAre4800BaudAndOneRound) {
    kxemu::Options options;
    std::string error;
    ASSERT_TRUE(parse({}, options, error));
    EXPECT_EQ(options.baud, 4800u);
    EXPECT_EQ(options.repeat, 1u);
    // A pattern size of 0 is refused on the command line, so 0 here can only mean that none was
    // asked for.
    EXPECT_EQ(options.pattern, 0u);
}

TEST(EmulatorOptions, RefusesWhatItCannotUse) {
    // Each row is one complete command line with one reason to fail, such as two sources at once,
    // a missing value, an unknown name, or a speed without a replay. Keep it to one reason per
    // row, or a row could pass for the wrong one.
    const std::vector<std::vector<std::string_view>> bad = {
        {"--send", "f", "--pattern", "10"},
        {"--pattern", "0"},
        {"--delay", "-1"},
        {"--baud", "10"},
        {"--log"},
        {"--verbose"},
        {"--speed", "4"},
        {"--replay", "s.session", "--speed", "0"},
        {"--replay", "s.session", "--speed", "2x"},
        {"--replay", "s.session", "--printer"},
    };
    for (const auto& args : bad) {
        // Fresh objects for each row: an error text left from the row before would satisfy the
        // check below.
        kxemu::Options options;
        std::string error;
        EXPECT_FALSE(parse(args, options, error)) << args.front();
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
