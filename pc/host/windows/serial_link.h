// What the Windows serial link adds to pc/host/serial_link.h: how a name
// the user gives becomes the device CreateFileW opens (pure, for tests),
// and Windows' words for an error.
#pragma once

#include <string>
#include <string_view>

namespace pc::host {

// "COMn" in any letter case with any number becomes "\\.\COMn" (the only
// form that reaches COM10 and above); anything else, "\\.\COM12" as well,
// stays as given.
std::string com_device_path(std::string_view given);

// The system's text for a Windows error code, in English where the system
// has it, with the number: "Access is denied (error 5)".
std::string windows_error_text(unsigned long error);

}  // namespace pc::host
