// The BIOS keyboard buffer: its 15 places, the order of keys, and taking
// one chosen key out of the middle.
#include "pc/bios_keyboard.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using pc::BiosKeyboard;

TEST(BiosKeyboard, HoldsFifteenKeysInOrderAndLosesTheSixteenth) {
    BiosKeyboard keyboard;
    for (std::uint16_t key = 1; key <= BiosKeyboard::buffer_size; ++key) EXPECT_TRUE(keyboard.push(key));
    // A full buffer answers false and leaves its contents alone: the loop below still gets 1 to 15
    // in order, so 99 neither replaced a key nor took a place.
    EXPECT_FALSE(keyboard.push(99)) << "full";
    for (std::uint16_t key = 1; key <= BiosKeyboard::buffer_size; ++key) {
        EXPECT_EQ(keyboard.peek(), key);
        EXPECT_EQ(keyboard.pop(), key);
    }
    EXPECT_TRUE(keyboard.empty());
    // Zero is the answer for an empty buffer, from peek and pop alike, which is why the test's
    // keys start at 1.
    EXPECT_EQ(keyboard.peek(), 0);
    EXPECT_EQ(keyboard.pop(), 0);
}

TEST(BiosKeyboard, TakeIfRemovesTheFirstWantedKeyAndKeepsTheOthersInOrder) {
    BiosKeyboard keyboard;
    for (const std::uint16_t key : {10, 21, 30, 41}) keyboard.push(key);
    const auto odd = [](std::uint16_t key) { return key % 2 == 1; };
    // Both 21 and 41 are odd; the one pushed earlier wins.
    EXPECT_EQ(keyboard.take_if(odd), 21);
    EXPECT_EQ(keyboard.take_if([](std::uint16_t key) { return key == 7; }), 0) << "none wanted";
    EXPECT_EQ(keyboard.pop(), 10);
    EXPECT_EQ(keyboard.pop(), 30);
    EXPECT_EQ(keyboard.pop(), 41);
}

}  // namespace
