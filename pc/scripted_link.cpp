// The in-memory serial link, and the printed form of line settings.
#include "pc/scripted_link.h"

#include <ostream>

namespace pc {

std::ostream& operator<<(std::ostream& out, const LineSettings& settings) {
    // Indexed by the value of Parity, so the letters must keep the enum's order: even is 2 and
    // gives 'E', as in "9600 7E2".
    static constexpr char parity_letters[] = {'N', 'O', 'E', 'M', 'S'};
    return out << settings.baud << ' ' << settings.data_bits << parity_letters[static_cast<int>(settings.parity)]
               << settings.stop_bits;
}

void ScriptedLink::deliver(std::span<const std::uint8_t> bytes) {
    // With no receiver connected the bytes are dropped, not kept for a later one.
    if (receiver_ != nullptr) receiver_->receive(bytes);
}

void ScriptedLink::deliver_error(LineError error, std::uint8_t byte) {
    if (receiver_ != nullptr) receiver_->receive_error(error, byte);
}

void ScriptedLink::hang_up() {
    if (receiver_ != nullptr) receiver_->link_lost();
}

}  // namespace pc
