// The printed form of line settings ("4800 8N1").
#include "pc/serial_link.h"

#include <ostream>

namespace pc {

std::ostream& operator<<(std::ostream& out, const LineSettings& settings) {
    static constexpr char parity_letters[] = {'N', 'O', 'E', 'M', 'S'};
    return out << settings.baud << ' ' << settings.data_bits << parity_letters[static_cast<int>(settings.parity)]
               << settings.stop_bits;
}

}  // namespace pc
