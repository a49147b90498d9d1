// The host's services installed into a machine on Windows: the wait on
// handles, the plain DOS screen on standard output, DOS names on Windows'
// drives.
#include "pc/host/host_services.h"

#include <memory>

#include "pc/host/stdout_text.h"
#include "pc/host/windows/file_names.h"
#include "pc/host/windows/wait.h"

namespace pc::host {

void connect_host(Machine& machine) {
    machine.set_poller(std::make_unique<WindowsPoller>());
    machine.set_text_sink(write_stdout_text);
    machine.set_file_names(std::make_unique<WindowsFileNames>());
}

}  // namespace pc::host
