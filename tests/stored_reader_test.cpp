// Stored flight-data files read a chunk at a time: the records found are
// those the program's own search finds reading the file through a stream,
// whatever the chunk and wherever a record or line meets a chunk's edge;
// the CSV rows are printf's; a long flight is thinned evenly for --plot.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "brv_send.h"
#include "pc/chunked_file.h"
#include "record_csv.h"
#include "record_sample.h"
#include "stored_flight.h"
#include "support/test_support.h"

namespace {

using kxtest::MachineTest;
using StoredReaderTest = MachineTest;

// A G record of 48 bytes, its bytes after the header numbered from n.
std::string g_record(int n) {
    std::string r = "$G";
    r += static_cast<char>(48);
    for (int i = 3; i < 48; ++i) r += static_cast<char>((n * 7 + i) & 0x7F);
    return r;
}

// Records, short w units, junk and stray "$" in a seeded mix.
std::string mixed_file(unsigned seed, std::size_t units) {
    std::mt19937 random(seed);
    std::string bytes;
    for (std::size_t k = 0; k < units; ++k) {
        switch (random() % 6) {
        case 0: bytes += "$w\x0a" + std::string(7, 'w'); break;
        case 1: bytes += std::string(random() % 30, 'j'); break;
        case 2: bytes += "$$G"; break;
        case 3: bytes += g_record(static_cast<int>(k)).substr(0, 20 + random() % 28); break;  // cut short
        default: bytes += g_record(static_cast<int>(k)); break;
        }
    }
    return bytes;
}

// The records the program's search and reading step find in the file.
std::vector<std::string> searched(const std::string& path) {
    std::vector<std::string> records;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return records;
    std::FILE* kept = pWPFile;
    pWPFile = file;
    for (DWORD position = 0; SatzSuchen(file, position); position += kStoredRecordBytes) {
        char record[kStoredRecordBytes];
        TextLesen1(record);
        records.emplace_back(record, sizeof record);
    }
    pWPFile = kept;
    std::fclose(file);
    return records;
}

std::vector<std::string> chunked(const std::string& path, std::size_t chunk) {
    std::vector<std::string> records;
    StoredFlightReader reader(chunk);
    std::string error;
    if (!reader.open(path, error)) return {"cannot open: " + error};
    char record[kStoredRecordBytes];
    while (reader.next(record)) records.emplace_back(record, sizeof record);
    if (!reader.error().empty()) records.push_back("error: " + reader.error());
    return records;
}

// Records across every kind of chunk edge: chunks from the search's
// window (202 bytes) up, files of junk, short units and records cut short.
TEST_F(StoredReaderTest, ChunksFindTheRecordsTheSearchFinds) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        write_file("m.dat", mixed_file(seed, 60 + seed * 5));
        const std::vector<std::string> expected = searched("m.dat");
        ASSERT_GT(expected.size(), 10u) << "seed " << seed;
        for (const std::size_t chunk : {1u, 202u, 203u, 240u, 250u, 301u, 1000u, 65536u}) {
            EXPECT_EQ(chunked("m.dat", chunk), expected) << "seed " << seed << ", chunk " << chunk;
        }
    }
}

// A record that a chunk's edge splits is read whole; a last record cut
// short (25 to 47 bytes, the file's end behind it) is left out, as the
// search leaves it out.
TEST_F(StoredReaderTest, SplitAndCutRecords) {
    std::string three = g_record(1) + g_record(2) + g_record(3);
    three[4] = '\xC0';  // the reading step's repair is made
    three[5] = '\x65';
    struct Case {
        std::string bytes;
        std::size_t records;
    };
    const std::vector<Case> cases = {
        {three, 3},
        {three + g_record(4).substr(0, 25), 3},
        {three + g_record(4).substr(0, 47), 3},
        {"junk" + three + "$G", 3},
        {g_record(5).substr(0, 47), 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        write_file("c.dat", c.bytes);
        const std::vector<std::string> expected = searched("c.dat");
        EXPECT_EQ(expected.size(), c.records);
        // Edges inside the first record, in the second, and none at all.
        for (const std::size_t chunk : {202u, 230u, 260u, 65536u}) {
            EXPECT_EQ(chunked("c.dat", chunk), expected) << c.bytes.size() << " bytes, chunk " << chunk;
        }
    }
    write_file("c.dat", three);
    ASSERT_EQ(chunked("c.dat", 202).size(), 3u);
    EXPECT_EQ(chunked("c.dat", 202)[0].substr(4, 2), "\x10\x25");
}

TEST_F(StoredReaderTest, OnlyRegularFilesAreOpened) {
    StoredFlightReader reader;
    std::string error;
    EXPECT_FALSE(reader.open("fehlt.dat", error));
    EXPECT_EQ(error, "fehlt.dat: No such file or directory");
    std::filesystem::create_directory(scratch() / "ordner.dat");
    EXPECT_FALSE(reader.open("ordner.dat", error));
    EXPECT_EQ(error, "ordner.dat: Is a directory");
}

// Lines across chunk edges, a CR LF split by one, a line longer than a
// chunk (given by its first chunk, its rest passed over), a last line
// without its line feed.
TEST_F(StoredReaderTest, LinesAcrossChunkEdges) {
    const std::string longer(25, 'L');
    write_file("l.igc", "A1\r\nB12345678\r\n" + longer + "\r\nH\n\nlast");
    for (const std::size_t chunk : {10u, 11u, 12u, 15u, 16u, 1000u}) {
        pc::ChunkedFile file(chunk);
        int error = 0;
        ASSERT_TRUE(file.open("l.igc", error));
        std::vector<std::string> lines;
        for (std::string_view line; file.next_line(line);) lines.emplace_back(line);
        const std::string first_of_longer = chunk < longer.size() + 2 ? longer.substr(0, chunk) : longer;
        EXPECT_EQ(lines, (std::vector<std::string>{"A1", "B12345678", first_of_longer, "H", "", "last"}))
            << "chunk " << chunk;
    }
}

// The rows are those of the format they replace, rounding and signs too.
TEST(RecordCsv, RowsArePrintfs) {
    const double values[] = {0.0,  -0.0,  0.05,       0.15, 0.25,          2.675,  -2.675,   47.5000005,
                             1e-7, -1e-7, 123456.789, 1e20, -8.2500004999, 359.95, 0.9999995};
    int k = 0;
    for (const double v : values) {
        StoredRecord r;
        r.hours = k % 24, r.minutes = k * 7 % 60, r.seconds = k * 13 % 60, r.tenths = k * 37 % 256;
        r.latitude = v, r.longitude = -v, r.altitude = -k * 123, r.qfe_altitude = k * 4567;
        r.climb1 = v, r.climb2 = -v, r.speed1 = v * 3, r.speed2 = v / 3, r.track = v + 0.05;
        r.fix = k % 2, r.time_valid = k % 3, r.circling = k % 5, r.turn = k % 7, r.turn_left = true;
        char expected[1024];
        std::snprintf(expected, sizeof expected,
                      "%02d:%02d:%02d.%d,%.6f,%.6f,%d,%d,%.1f,%.1f,%.1f,%.1f,%.1f,%d,%d,%d,%d,%d\n", r.hours, r.minutes,
                      r.seconds, r.tenths, r.latitude, r.longitude, r.altitude, r.qfe_altitude, r.climb1, r.climb2,
                      r.speed1, r.speed2, r.track, r.fix ? 1 : 0, r.time_valid ? 1 : 0, r.circling ? 1 : 0,
                      r.turn ? 1 : 0, r.turn_left ? 1 : 0);
        char row[kCsvRowLimit];
        EXPECT_EQ(std::string(row, csv_row(r, row)), expected);
        ++k;
    }
}

// Up to the bound every record is kept; past it the kept ones are evenly
// spaced, never more than the bound and the last, which is always kept.
TEST(RecordSample, ThinsEvenlyAndKeepsTheLast) {
    struct Case {
        std::size_t records, bound;
        std::vector<int> kept;
    };
    const std::vector<Case> cases = {
        {5, 8, {0, 1, 2, 3, 4}},     {8, 8, {0, 1, 2, 3, 4, 5, 6, 7}}, {9, 8, {0, 2, 4, 6, 8}},
        {10, 8, {0, 2, 4, 6, 8, 9}}, {20, 4, {0, 8, 16, 19}},
    };
    for (const Case& c : cases) {
        RecordSample sample(c.bound);
        for (std::size_t i = 0; i < c.records; ++i) {
            StoredRecord r;
            r.altitude = static_cast<int>(i);
            sample.add(r);
        }
        EXPECT_EQ(sample.records(), c.records);
        std::vector<int> kept;
        for (const StoredRecord& r : sample.take()) kept.push_back(r.altitude);
        EXPECT_EQ(kept, c.kept) << c.records << " records, bound " << c.bound;
    }
}

}  // namespace
