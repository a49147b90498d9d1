// A tap on the serial line between the UART model and the host device:
// observers see every byte received and sent, the line settings, the modem
// lines and the device's fate, in order. The session recorder and the
// program's key replay listen here; the device code knows nothing of them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pc/serial_link.h"

namespace pc::host {

class LineObserver {
public:
    virtual ~LineObserver() = default;
    virtual void opened(int /*com_number*/, const std::string& /*device*/) {}
    virtual void not_opened(int /*com_number*/, const std::string& /*device*/) {}
    virtual void received(std::span<const std::uint8_t> /*bytes*/) {}
    virtual void received_error(LineError /*error*/, std::uint8_t /*byte*/) {}
    virtual void sent(std::uint8_t /*byte*/) {}
    virtual void line_set(const LineSettings& /*settings*/) {}
    virtual void modem_set(bool /*dtr*/, bool /*rts*/) {}
    virtual void lost() {}
};

// An opener whose links report to the observers (none: `inner` itself).
// `device_of` names the host device of COMn for the reports.
SerialOpener observed_opener(SerialOpener inner, std::vector<LineObserver*> observers,
                             std::string (*device_of)(int com_number));

}  // namespace pc::host
