// The COM ports of Windows behind the UART model: COMn is \\.\COMn (or the
// device KXMODUL_COMn or the command line names), opened exclusively for
// overlapped I/O, with the line settings and DTR/RTS the UART is programmed
// with. One read and one write at a time are in flight; both signal one
// manual-reset event, the handle the machine waits on.
#include "pc/host/windows/serial_link.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "pc/host/printable.h"
#include "pc/host/serial_link.h"
#include "pc/host/serial_ports.h"

namespace pc::host {

std::string com_device_path(std::string_view given) {
    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    if (given.size() < 4 || upper(given[0]) != 'C' || upper(given[1]) != 'O' || upper(given[2]) != 'M') {
        return std::string(given);
    }
    std::string_view digits = given.substr(3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::string(given);
    }
    // "COM05" is COM5: Windows knows the port by its number.
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return "\\\\.\\COM" + std::string(digits);
}

namespace {

// A pending read completes with what has arrived as soon as anything has,
// or empty after this long, and is then issued again.
constexpr DWORD read_timeout_ms = 10'000;

// How long closing waits for the driver to end a cancelled read or write.
constexpr int close_wait_rounds = 50;
constexpr DWORD close_wait_round_ms = 20;

constexpr std::array<unsigned, 17> standard_speeds = {50,   75,   110,  134,   150,   300,   600,    1200,  1800,
                                                      2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

unsigned nearest_standard_speed(unsigned baud) {
    unsigned best = standard_speeds[0];
    const auto d = [baud](unsigned b) { return b > baud ? b - baud : baud - b; };
    for (unsigned s : standard_speeds)
        if (d(s) < d(best)) best = s;
    return best;
}

std::wstring to_wide(const std::string& text) {
    if (text.empty()) return {};
    // UTF-8 where it is valid, else the ANSI code page the command line came in.
    UINT page = CP_UTF8;
    int n = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) {
        page = CP_ACP;
        n = ::MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    }
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// Why a read or write failed, the way the user sees the device go.
std::string gone_reason(DWORD error) { return error == ERROR_BROKEN_PIPE ? "hung up" : windows_error_text(error); }

std::string com_name(int com_number) { return "COM" + std::to_string(com_number); }

// A message about the device: on the console, and on standard error too
// when standard output is no console (where a script or a log reads it);
// the device's name in it made printable.
void report_device(Machine& machine, const std::string& line) {
    const std::string shown = printable(line);
    machine.report(shown);
    if (::_isatty(::_fileno(stdout)) == 0) std::fprintf(stderr, "%s\n", shown.c_str());
}

// The port's state: binary, no flow control, no replacement of damaged or
// null bytes, the line settings the UART has (if it has any yet) and DTR
// and RTS as the UART has them (SetCommState sets them as the DCB says).
DCB port_state(const DCB& original, const LineSettings* line, bool dtr, bool rts) {
    DCB dcb = original;
    dcb.DCBlength = sizeof dcb;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;  // damaged bytes come as received (see ComLink::finish_read)
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (line == nullptr) return dcb;
    const unsigned bits = std::clamp(line->data_bits, 5u, 8u);
    dcb.ByteSize = static_cast<BYTE>(bits);
    // Two stop bits with five data bits are one and a half on the wire.
    dcb.StopBits = line->stop_bits < 2 ? ONESTOPBIT : bits == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    switch (line->parity) {
    case Parity::none: dcb.Parity = NOPARITY; break;
    case Parity::odd: dcb.Parity = ODDPARITY; break;
    case Parity::even: dcb.Parity = EVENPARITY; break;
    case Parity::mark: dcb.Parity = MARKPARITY; break;
    case Parity::space: dcb.Parity = SPACEPARITY; break;
    }
    dcb.fParity = line->parity == Parity::none ? FALSE : TRUE;
    dcb.BaudRate = line->baud;
    return dcb;
}

// What the driver may still write into or read from after a cancel: kept
// apart from the link so a driver that never ends an operation costs a
// leak, not memory reused under it.
struct Io {
    HANDLE event = nullptr;  // manual reset, shared by both operations
    OVERLAPPED read{};
    OVERLAPPED write{};
    bool reading = false;
    bool writing = false;
    std::array<std::uint8_t, 512> in{};
    std::vector<std::uint8_t> out;
};

class ComLink final : public SerialLink, public HostSource {
public:
    ComLink(Machine& machine, int com_number, std::string path, HANDLE handle, HANDLE event, const DCB& original,
            const COMMTIMEOUTS& original_timeouts)
        : machine_(machine),
          com_number_(com_number),
          path_(std::move(path)),
          handle_(handle),
          original_(original),
          original_timeouts_(original_timeouts),
          io_(std::make_unique<Io>()) {
        io_->event = event;
        io_->read.hEvent = io_->event;
        io_->write.hEvent = io_->event;
        machine_.add_host_source(this);
    }

    ~ComLink() override { close_device(); }

    WaitHandle wait_handle() const override {
        return handle_ == INVALID_HANDLE_VALUE ? no_wait_handle : reinterpret_cast<WaitHandle>(io_->event);
    }

    // Input while a read is in flight or the model has room for one; output
    // while a write is in flight.
    HostEvents wanted() const override {
        if (handle_ == INVALID_HANDLE_VALUE) return {};
        const bool room = receive_room() > 0;
        // The model made room since the last read ended: the event wakes the
        // wait at once so that on_ready issues the next read.
        if (!io_->reading && room) ::SetEvent(io_->event);
        return {.readable = io_->reading || room, .writable = io_->writing};
    }

    // The event is reset first, then both operations are looked at: one
    // that ends after its look signals the event again.
    void on_ready(HostEvents) override {
        if (handle_ == INVALID_HANDLE_VALUE) return;
        ::ResetEvent(io_->event);
        if (io_->writing) finish_write();
        if (handle_ != INVALID_HANDLE_VALUE && io_->reading) finish_read();
        if (handle_ != INVALID_HANDLE_VALUE && !io_->reading) start_read();
    }

    void write_byte(std::uint8_t byte) override {
        if (handle_ == INVALID_HANDLE_VALUE) return;
        if (io_->writing) {
            pending_.push_back(byte);
            return;
        }
        io_->out.assign(1, byte);
        issue_write();
    }

    // Bytes waiting behind the write in flight hold the UART's transmitter,
    // so at most the byte in its holding register follows them: nothing is
    // dropped and nothing piles up, and the device sets the pace.
    bool output_full() const override { return !pending_.empty(); }

    void set_line(const LineSettings& settings) override {
        if (handle_ == INVALID_HANDLE_VALUE || settings.baud == 0) return;
        line_ = settings;
        have_line_ = true;
        apply_state();
    }

    // Through the DCB too, since SetCommState sets DTR and RTS as the DCB
    // says; EscapeCommFunction changes them at once.
    void set_modem_lines(bool dtr, bool rts) override {
        dtr_ = dtr;
        rts_ = rts;
        if (handle_ == INVALID_HANDLE_VALUE || !modem_lines_) return;
        if (!::EscapeCommFunction(handle_, dtr ? SETDTR : CLRDTR) ||
            !::EscapeCommFunction(handle_, rts ? SETRTS : CLRRTS)) {
            // A port without modem lines (a pseudo-terminal under Wine says
            // ERROR_NOT_SUPPORTED) is left alone from now on.
            modem_lines_ = false;
        }
    }

private:
    // Nothing is read before the UART is connected: it waits in the driver.
    std::size_t receive_room() const {
        return receiver_ == nullptr ? 0 : std::min(io_->in.size(), receiver_->receive_room());
    }

    void report(const std::string& line) { report_device(machine_, "kxmodul: " + line); }

    void apply_state() {
        DCB dcb = port_state(original_, have_line_ ? &line_ : nullptr, dtr_, rts_);
        if (::SetCommState(handle_, &dcb) || !have_line_) return;
        // The driver takes only the standard speeds (most do): the nearest.
        const unsigned nearest = nearest_standard_speed(line_.baud);
        if (nearest == line_.baud) return;
        dcb.BaudRate = nearest;
        if (::SetCommState(handle_, &dcb) && !reported_speed_) {
            reported_speed_ = true;
            report(com_name(com_number_) + " device " + path_ + ": " + std::to_string(line_.baud) +
                   " baud is no standard speed, using the nearest");
        }
    }

    // The errors the driver noted since the last look, and how many bytes
    // wait in its buffer (0 when it cannot tell).
    DWORD look_at_driver() {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(handle_, &errors, &status)) return 0;
        line_errors_ |= errors;
        return status.cbInQue;
    }

    // ReadFile and WriteFile reset the event as they begin: a signal the
    // other operation gave just before is given again.
    void keep_signal() {
        if ((io_->reading && HasOverlappedIoCompleted(&io_->read)) ||
            (io_->writing && HasOverlappedIoCompleted(&io_->write)))
            ::SetEvent(io_->event);
    }

    // One read at a time, never for more than the model takes soon (a burst
    // waits in the driver). It asks for the bytes already waiting, else for
    // one: with ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD,
    // Windows ends it as soon as any byte is there, and Wine (8), which ends
    // a read only when its buffer is full, ends this one as soon too.
    void start_read() {
        const std::size_t room = receive_room();
        if (room == 0) return;
        const DWORD waiting = look_at_driver();
        const DWORD want = waiting > 0 ? static_cast<DWORD>(std::min<std::size_t>(waiting, room)) : 1;
        io_->read.Internal = 0;
        io_->read.InternalHigh = 0;
        io_->read.Offset = 0;
        io_->read.OffsetHigh = 0;
        if (::ReadFile(handle_, io_->in.data(), want, nullptr, &io_->read) || ::GetLastError() == ERROR_IO_PENDING) {
            // Ended at once or later: either way the event says so.
            io_->reading = true;
            keep_signal();
            return;
        }
        gone(gone_reason(::GetLastError()));
    }

    void finish_read() {
        DWORD n = 0;
        if (!::GetOverlappedResult(handle_, &io_->read, &n, FALSE)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_IO_INCOMPLETE) return;
            io_->reading = false;
            gone(gone_reason(error));
            return;
        }
        io_->reading = false;
        if (n == 0) return;  // the read's time ran out with nothing
        // Windows tells parity, framing and break errors only through
        // ClearCommError, without the byte they came with: they go with the
        // last byte of the read that ended before the look (the bytes read
        // one at a time at the usual line rates, so mostly that byte).
        look_at_driver();
        const std::span<const std::uint8_t> bytes(io_->in.data(), n);
        const DWORD damaged = line_errors_ & (CE_BREAK | CE_FRAME | CE_RXPARITY);
        line_errors_ = 0;
        if (receiver_ == nullptr) return;
        if (damaged == 0) {
            receiver_->receive(bytes);
            return;
        }
        if (n > 1) receiver_->receive(bytes.first(n - 1));
        receiver_->receive_error((damaged & CE_BREAK) != 0 ? LineError::break_condition : LineError::parity,
                                 bytes.back());
    }

    // Hands io_->out to Windows; false when the device is gone.
    bool issue_write() {
        io_->write.Internal = 0;
        io_->write.InternalHigh = 0;
        io_->write.Offset = 0;
        io_->write.OffsetHigh = 0;
        if (!::WriteFile(handle_, io_->out.data(), static_cast<DWORD>(io_->out.size()), nullptr, &io_->write) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            gone(gone_reason(::GetLastError()));
            return false;
        }
        // Ended at once or later: either way the event says so.
        io_->writing = true;
        keep_signal();
        return true;
    }

    void finish_write() {
        DWORD n = 0;
        if (!::GetOverlappedResult(handle_, &io_->write, &n, FALSE)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_IO_INCOMPLETE) return;
            io_->writing = false;
            gone(gone_reason(error));
            return;
        }
        io_->writing = false;
        // Without write timeouts a write ends whole; were it ever short, the
        // rest goes first.
        io_->out.erase(io_->out.begin(), io_->out.begin() + std::min<std::size_t>(n, io_->out.size()));
        const bool was_full = output_full();
        io_->out.insert(io_->out.end(), pending_.begin(), pending_.end());
        pending_.clear();
        if (io_->out.empty() || !issue_write()) return;
        if (was_full && receiver_ != nullptr) receiver_->output_ready();
    }

    void gone(const std::string& reason) {
        report(com_name(com_number_) + " device " + path_ + " is gone (" + reason +
               "); the serial line is dead from now on");
        machine_.note_failure(exit_status::serial);
        close_device();
        if (receiver_ != nullptr) receiver_->link_lost();
    }

    void close_device() {
        if (handle_ == INVALID_HANDLE_VALUE) return;
        machine_.remove_host_source(this);
        ::CancelIoEx(handle_, nullptr);
        // Reset, look, then wait: an operation ending after its look sets
        // the event again.
        for (int round = 0; round < close_wait_rounds && (io_->reading || io_->writing); ++round) {
            ::ResetEvent(io_->event);
            if (io_->reading && HasOverlappedIoCompleted(&io_->read)) io_->reading = false;
            if (io_->writing && HasOverlappedIoCompleted(&io_->write)) io_->writing = false;
            if (io_->reading || io_->writing) ::WaitForSingleObject(io_->event, close_wait_round_ms);
        }
        ::SetCommTimeouts(handle_, &original_timeouts_);
        ::SetCommState(handle_, &original_);
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        pending_.clear();
        if (io_->reading || io_->writing) {
            // The driver may still use it: left to the end of the process.
            static_cast<void>(io_.release());
        } else {
            ::CloseHandle(io_->event);
        }
        // A fresh Io without an event keeps wanted() simple after the close.
        io_ = std::make_unique<Io>();
    }

    Machine& machine_;
    int com_number_;
    std::string path_;
    HANDLE handle_;
    DCB original_;
    COMMTIMEOUTS original_timeouts_;
    std::unique_ptr<Io> io_;
    std::deque<std::uint8_t> pending_;  // output not yet handed to Windows
    LineSettings line_{};
    bool have_line_ = false;
    bool dtr_ = true;  // as the port comes after opening
    bool rts_ = true;
    bool modem_lines_ = true;
    bool reported_speed_ = false;
    DWORD line_errors_ = 0;
};

std::string& device_override() {
    static std::string path;
    return path;
}

// What to say when the port is not there: the ports that are.
std::string ports_hint() { return no_hardware_hint(scan_serial_ports()); }

}  // namespace

void set_serial_device_override(std::string path) { device_override() = std::move(path); }

std::string serial_device_path(int com_number) {
    if (!device_override().empty()) return com_device_path(device_override());
    const std::string variable = "KXMODUL_COM" + std::to_string(com_number);
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0')
        return com_device_path(value);
    return "\\\\.\\COM" + std::to_string(com_number);
}

std::unique_ptr<SerialLink> open_serial_link(Machine& machine, int com_number) {
    const std::string path = serial_device_path(com_number);
    const std::string name = com_name(com_number);
    const auto fail = [&](const std::string& reason) {
        report_device(machine,
                      "kxmodul: cannot open " + name + " device " + path + ": " + reason + "; the serial line is dead");
        machine.note_failure(exit_status::serial);
        return nullptr;
    };

    // No sharing: a COM port has one user at a time.
    const std::wstring wide = to_wide(path);
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) return fail("in use by another program");
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return fail("no such port; " + ports_hint());
        return fail(windows_error_text(e));
    }
    const auto refuse = [&](const std::string& reason) {
        ::CloseHandle(handle);
        return fail(reason);
    };
    DCB original{};
    original.DCBlength = sizeof original;
    COMMTIMEOUTS original_timeouts{};
    if (!::GetCommState(handle, &original) || !::GetCommTimeouts(handle, &original_timeouts))
        return refuse("not a serial device");
    // A pending read ends as soon as a byte has arrived (or empty after the
    // constant); writes have no time limit.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = read_timeout_ms;
    if (!::SetCommTimeouts(handle, &timeouts)) return refuse(windows_error_text(::GetLastError()));
    DCB raw = port_state(original, nullptr, true, true);
    if (!::SetCommState(handle, &raw)) return refuse(windows_error_text(::GetLastError()));
    ::SetupComm(handle, 4096, 4096);  // a wish the driver may ignore
    // One manual-reset event for the read and the write: the handle the
    // machine waits on.
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return refuse(windows_error_text(::GetLastError()));
    return std::make_unique<ComLink>(machine, com_number, path, handle, event, original, original_timeouts);
}

SerialOpener host_serial_opener(Machine& machine) {
    return [&machine](int com_number) {
        machine.status_line().set_port(com_number, serial_device_path(com_number));
        return open_serial_link(machine, com_number);
    };
}

}  // namespace pc::host
