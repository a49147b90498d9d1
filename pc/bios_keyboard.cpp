// The BIOS keyboard buffer.
#include "pc/bios_keyboard.h"

#include <algorithm>

namespace pc {

bool BiosKeyboard::push(std::uint16_t key_word) {
    // Refusing before the append keeps the queue within its 15 keys and leaves those already
    // waiting untouched.
    if (keys_.size() >= buffer_size) return false;
    keys_.push_back(key_word);
    return true;
}

std::uint16_t BiosKeyboard::pop() {
    if (keys_.empty()) return 0;
    const std::uint16_t key = keys_.front();
    keys_.pop_front();
    return key;
}

std::uint16_t BiosKeyboard::take_if(const std::function<bool(std::uint16_t)>& wanted) {
    const auto it = std::find_if(keys_.begin(), keys_.end(), wanted);
    // 0 is also the answer for no match, so a stored word of 0 could not be told apart.
    if (it == keys_.end()) return 0;
    const std::uint16_t key = *it;
    keys_.erase(it);
    return key;
}

}  // namespace pc
