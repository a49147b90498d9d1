// The host's services installed into a machine.
#include "pc/host/host_services.h"

#include <memory>

#include "pc/host/dos_names.h"
#include "pc/host/poll_wait.h"
#include "pc/host/stdout_text.h"

namespace pc::host {

void connect_host(Machine& machine) {
    machine.set_poller(std::make_unique<EpollPoller>());
    machine.set_text_sink(write_stdout_text);
    machine.set_file_names(std::make_unique<HostFileNames>());
}

}  // namespace pc::host
