// The host's services installed into a machine on Windows.
#include "pc/host/host_services.h"

#include <memory>

#include "pc/host/windows/wait.h"

namespace pc::host {

void connect_host(Machine& machine) { machine.set_poller(std::make_unique<WindowsPoller>()); }

}  // namespace pc::host
