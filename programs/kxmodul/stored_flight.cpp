// Reads a stored flight-data file through the program's own record search,
// reading step and decoders.
#include "stored_flight.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "brv_empf.h"
#include "brv_send.h"
#include "pc/dos.h"
#include "pc/host/text_table.h"
#include "pc/whole_file.h"

namespace {

// Two decimal digits, one per half byte: 0x59 gives 5 * 10 + 9 = 59. The digits are not checked,
// so 0x5F would give 65.
int bcd(BYTE value) { return (value >> 4) * 10 + (value & 0x0F); }

}  // namespace

bool read_whole_file(const std::string& path, std::string& bytes, std::string& error) {
    int reason = 0;
    if (pc::read_regular_file(path, kStoredFileLimit, bytes, reason)) return true;
    error = pc::host::printable(path) + ": " +
            (reason == EFBIG ? "larger than " + std::to_string(kStoredFileLimit >> 20) +
                                   " MiB, more than a stored flight-data file holds"
                             : pc::dos::strerror(reason));
    return false;
}

// The caller closes the stream. Where fmemopen is used it reads straight from bytes, which must
// then outlive the stream and not be resized.
std::FILE* open_in_memory(std::string& bytes, const std::string& path, std::string& error) {
    // The record search seeks back and forth: in memory that costs no
    // system call.
#ifdef _WIN32
    // No memory streams in Windows' C runtime: a temporary file, rewound.
    std::FILE* file = std::tmpfile();
    // The seek does more than rewind: C requires a repositioning between writing to a stream and
    // reading from it.
    if (file != nullptr &&
        (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fseek(file, 0, SEEK_SET) != 0)) {
        std::fclose(file);
        file = nullptr;
    }
#else
    std::FILE* file = ::fmemopen(bytes.data(), bytes.size(), "rb");
#endif
    if (file == nullptr) {
        error = pc::host::printable(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    // A short buffer: each seek refills it.
    std::setvbuf(file, nullptr, _IOFBF, 64);
    return file;
}

// The buffer must hold at least one full search window, or next() could never offer the search all
// the bytes it looks at.
StoredFlightReader::StoredFlightReader(std::size_t chunk) : file_(chunk < uiSuchFenster ? uiSuchFenster : chunk) {}

bool StoredFlightReader::open(const std::string& path, std::string& error) {
    path_ = path;
    error_.clear();
    int reason = 0;
    if (file_.open(path, reason)) return true;
    error = pc::host::printable(path) + ": " + pc::dos::strerror(reason);
    return false;
}

// False means either the end of the records or a read error; only error() tells them apart, so
// callers ask it after the loop.
bool StoredFlightReader::next(char (&record)[kStoredRecordBytes]) {
    for (;;) {
        const std::size_t available = file_.fill(uiSuchFenster);
        if (file_.error() != 0) {
            error_ = pc::host::printable(path_) + ": " + pc::dos::strerror(file_.error());
            return false;
        }
        // The step is negative when no record is left, 0 when one starts at the front of the
        // window, and otherwise the number of bytes to skip before searching again.
        const long step = SatzImFenster(reinterpret_cast<const BYTE*>(file_.data()),
                                        available < uiSuchFenster ? available : uiSuchFenster);
        if (step < 0) return false;
        if (step == 0) {
            // The search found the record whole (never fewer bytes than one).
            std::memcpy(record, file_.data(), sizeof record);
            SatzAufbereiten(reinterpret_cast<BYTE*>(record));
            file_.skip(sizeof record);
            return true;
        }
        file_.skip(static_cast<std::size_t>(step));
    }
}

// Decoding goes through the shared BRVPunkt[0] and, with line set, szDatenOutput, so two calls
// must not run at the same time.
StoredRecord decode_record(const char (&raw)[kStoredRecordBytes], bool line) {
    const auto* bytes = reinterpret_cast<const BYTE*>(raw);
    StoredRecord r;
    r.type = raw[1];
    r.fix = BRVPunktSetzen0(bytes, static_cast<signed char>(sizeof raw));
    const BRVPunktDaten& p = BRVPunkt[0];
    r.time_valid = ZeitGueltig(p.aucZeit);
    // The masks drop the upper bits, which are not part of the digits: an hour byte of 0x93
    // becomes 0x13, thus 13. The tenths are taken as a plain number, not as two digits.
    r.hours = bcd(p.aucZeit[0] & 0x3F);
    r.minutes = bcd(p.aucZeit[1] & 0x7F);
    r.seconds = bcd(p.aucZeit[2] & 0x7F);
    r.tenths = p.aucZeit[3];
    r.latitude = p.fBreite;
    r.longitude = p.fLaenge;
    r.altitude = p.iHoehe;
    r.qfe_altitude = p.iQFE;
    r.climb1 = p.fSteigen1;
    r.climb2 = p.fSteigen2;
    r.speed1 = p.fFahrt1;
    r.speed2 = p.fFahrt2;
    r.track = p.fKurs;
    // The flags are independent bits: a status of 6 sets turn and turn_left but not circling.
    r.circling = (p.ucStatus & 1) != 0;
    r.turn = (p.ucStatus & 2) != 0;
    r.turn_left = (p.ucStatus & 4) != 0;
    if (line) {
        BRVZeileBilden(r.fix);
        // The line is copied out before the shared buffer is emptied, so no text stays behind in
        // it.
        r.line = szDatenOutput;
        szDatenOutput[0] = '\0';
    }
    return r;
}

// Records are appended, and those decoded before a read error stay in the list although the result
// is false. The shared points are zeroed before the first record, so nothing from an earlier
// decoding carries over.
bool read_stored_flight(const std::string& path, std::vector<StoredRecord>& records, std::string& error) {
    StoredFlightReader reader;
    if (!reader.open(path, error)) return false;
    std::memset(BRVPunkt, 0, sizeof BRVPunkt);
    char raw[kStoredRecordBytes];
    while (reader.next(raw)) records.push_back(decode_record(raw, true));
    error = reader.error();
    return error.empty();
}
