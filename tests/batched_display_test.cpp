// When the batched display brings its picture to the screen: a change after
// a quiet spell at once, a stream of changes at most once a refresh
// interval (a status line in the title once a title interval) at a wait the
// stream brings, and a change left over when the stream stops by its
// deadline, which ends the machine's wait.
#include <algorithm>
#include <memory>
#include <vector>

#include "pc/graphics.h"
#include "pc/host/batched_display.h"
#include "support/test_support.h"

namespace {

using pc::Micros;
using pc::host::BatchedDisplay;

constexpr Micros interval = BatchedDisplay::refresh_interval_us;
constexpr Micros grace = BatchedDisplay::refresh_grace_us;
constexpr Micros byte_time = 2'290;  // a character at 4800 baud with two stop bits

// What reached the screen when, in machine time.
struct Shown {
    std::vector<Micros> refreshes;
    std::vector<Micros> status_rows;
    std::vector<Micros> titles;
};

// A screen of 25 rows (the status line in the title) or of 41 (on the row
// below the console).
class RecordingDisplay final : public BatchedDisplay {
public:
    RecordingDisplay(pc::Machine& machine, Shown& shown, int rows)
        : BatchedDisplay(machine), shown_(shown), rows_(rows) {}
    std::optional<pc::ScreenMode> open() override {
        open_ = true;
        const int console_rows = screen_started(rows_);
        return pc::ScreenMode{640, console_rows * pc::cell_height_px, 16};
    }
    void close(const pc::CellGrid&) override { end_screen(); }

private:
    bool screen_open() const override { return open_; }
    int screen_rows() const override { return rows_; }
    void end_screen() override {
        screen_ending();
        open_ = false;
    }
    void paint_cell(const pc::CellGrid&, int, int) override {}
    void show_status_row(const std::string&) override { shown_.status_rows.push_back(machine_.now_us()); }
    void draw() override { shown_.refreshes.push_back(machine_.now_us()); }
    void show_status_title(const std::string&) override { shown_.titles.push_back(machine_.now_us()); }

    Shown& shown_;
    int rows_;
    bool open_ = false;
};

class BatchedDisplayTest : public kxtest::MachineTest {
protected:
    explicit BatchedDisplayTest(int rows = 25) {
        machine().set_graphics(
            std::make_unique<pc::Graphics>(std::make_unique<RecordingDisplay>(machine(), shown_, rows)));
        machine().graphics().open();
        clock().set_us(start_us);
        byte_shown();  // the opened screen shown, its title too
        shown_ = {};
    }
    // One received byte echoed: a cell drawn, then the program waits again
    // (the flush every wait makes first, without the wait itself).
    void byte_shown() {
        machine().graphics().out_text_xy(0, 0, "x");
        machine().graphics().flush();
    }

    static constexpr Micros start_us = 1'000'000;
    Shown shown_;
    std::vector<Micros>& refreshes_ = shown_.refreshes;
};

class StatusRowTest : public BatchedDisplayTest {
protected:
    StatusRowTest() : BatchedDisplayTest(41) {}
};

TEST_F(BatchedDisplayTest, AByteAfterAQuietLineIsShownAtOnceAndLeavesNoWakeUp) {
    clock().advance_us(5 * interval);
    byte_shown();
    EXPECT_EQ(refreshes_, std::vector<Micros>{start_us + 5 * interval});
    EXPECT_FALSE(machine().has_events()) << "a refresh already made is not made again later";
}

TEST_F(BatchedDisplayTest, BytesStreamingWithinOneIntervalGiveOneRefreshAtItsEnd) {
    clock().advance_us(5 * interval);
    const Micros first = clock().now_us();
    byte_shown();
    for (int i = 0; i < 7; ++i) {
        clock().advance_us(byte_time);
        byte_shown();
    }
    EXPECT_EQ(refreshes_, std::vector<Micros>{first});
    machine().halt();  // nothing more arrives: the wait ends at the deadline
    EXPECT_EQ(refreshes_, (std::vector<Micros>{first, first + interval + grace}));
    EXPECT_FALSE(machine().has_events());
}

TEST_F(BatchedDisplayTest, AStreamIsRefreshedAtMostOnceAnIntervalAtTheWaitsOfItsBytes) {
    clock().advance_us(5 * interval);
    const Micros first = clock().now_us();
    // One second of bytes at line rate; the waits between them are the
    // machine's own, so a due refresh could end one.
    const Micros end = first + 1'000'000;
    std::vector<Micros> arrivals;
    while (clock().now_us() < end) {
        arrivals.push_back(clock().now_us());
        machine().graphics().out_text_xy(0, 0, "x");
        const Micros next = clock().now_us() + byte_time;
        const pc::Machine::EventId byte = machine().schedule_at(next, [] {});
        while (clock().now_us() < next) machine().halt();
        machine().cancel(byte);
    }
    ASSERT_GE(refreshes_.size(), 2u);
    EXPECT_LE(refreshes_.size(), 61u);
    EXPECT_GE(refreshes_.size(), 50u) << "a stream still shows about 60 pictures a second";
    Micros closest = end;
    for (std::size_t i = 1; i < refreshes_.size(); ++i) closest = std::min(closest, refreshes_[i] - refreshes_[i - 1]);
    EXPECT_GE(closest, interval);
    // Every refresh came at a wait a byte brought: none woke the machine.
    for (const Micros at : refreshes_) EXPECT_TRUE(std::ranges::binary_search(arrivals, at)) << at;
}

TEST_F(BatchedDisplayTest, AChangeSoonAfterARefreshIsShownByItsDeadlineWhenNothingMoreComes) {
    // The opened screen was refreshed at start_us.
    clock().advance_us(1'000);
    byte_shown();
    EXPECT_TRUE(refreshes_.empty());
    machine().halt();
    EXPECT_EQ(refreshes_, std::vector<Micros>{start_us + interval + grace});
    machine().halt();
    EXPECT_EQ(refreshes_.size(), 1u) << "nothing left to refresh";
}

TEST_F(StatusRowTest, AStatusChangeOnTheRowFollowsTheCellsSchedule) {
    clock().advance_us(5 * interval);
    const Micros first = clock().now_us();
    machine().status_line().set_mode("A");
    machine().graphics().flush();
    clock().advance_us(1'000);
    machine().status_line().set_mode("B");
    machine().graphics().flush();
    EXPECT_EQ(shown_.status_rows, std::vector<Micros>{first});
    machine().halt();
    EXPECT_EQ(shown_.status_rows, (std::vector<Micros>{first, first + interval + grace}));
    EXPECT_EQ(shown_.refreshes, shown_.status_rows);
    EXPECT_TRUE(shown_.titles.empty());
}

TEST_F(BatchedDisplayTest, AStatusLineInTheTitleChangesAtMostFourTimesASecond) {
    constexpr Micros title_interval = BatchedDisplay::title_interval_us;
    clock().advance_us(title_interval);
    const Micros first = clock().now_us();
    // A byte stored every 2.29 ms for a second: the cells and the status's
    // byte count change with each.
    const Micros end = first + 1'000'000;
    long stored = 0;
    while (clock().now_us() < end) {
        machine().graphics().out_text_xy(0, 0, "x");
        machine().status_line().set_file_size(++stored);
        const Micros next = clock().now_us() + byte_time;
        const pc::Machine::EventId byte = machine().schedule_at(next, [] {});
        while (clock().now_us() < next) machine().halt();
        machine().cancel(byte);
    }
    ASSERT_EQ(shown_.titles.size(), 4u);
    EXPECT_EQ(shown_.titles.front(), first);
    for (std::size_t i = 1; i < shown_.titles.size(); ++i) {
        const Micros gap = shown_.titles[i] - shown_.titles[i - 1];
        EXPECT_GE(gap, title_interval);
        EXPECT_LT(gap, title_interval + byte_time) << "shown at the first wait after it was due";
    }
    EXPECT_GE(shown_.refreshes.size(), 50u) << "the cells keep their own pace";
    // The stream stops: the last count shows by its deadline.
    const Micros last = shown_.titles.back();
    clock().advance_us(1'000);
    machine().status_line().set_file_size(++stored);
    machine().halt();
    EXPECT_EQ(shown_.titles.back(), last + title_interval + grace);
    EXPECT_TRUE(shown_.status_rows.empty());
}

}  // namespace
