// The in-memory serial link of the tests.
#include "support/scripted_link.h"

namespace kxtest {

void ScriptedLink::deliver(std::span<const std::uint8_t> bytes) {
    if (receiver_ != nullptr) receiver_->receive(bytes);
}

void ScriptedLink::deliver_error(LineError error, std::uint8_t byte) {
    if (receiver_ != nullptr) receiver_->receive_error(error, byte);
}

void ScriptedLink::hang_up() {
    if (receiver_ != nullptr) receiver_->link_lost();
}

}  // namespace kxtest
