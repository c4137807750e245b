/*
 * Checks that the key buffer is a first-in, first-out queue of fifteen keys that refuses a put
 * when full.
 */
#include "services/KeyBuffer.h"

#include <string>

#include <gtest/gtest.h>

namespace glimmer {
namespace {

TEST(KeyBuffer, KeepsFifteenKeysInTypingOrderAndDropsTheSixteenth) {
    KeyBuffer buffer;
    for (char key = 'a'; key < 'a' + 15; ++key) {
        EXPECT_TRUE(buffer.put(std::string(1, key)));
    }
    EXPECT_FALSE(buffer.put(" "));
    for (char key = 'a'; key < 'a' + 15; ++key) {
        EXPECT_EQ(buffer.take(), std::string(1, key));
    }
    EXPECT_EQ(buffer.take(), std::nullopt);
}

TEST(KeyBuffer, AKeyTakenMakesRoomForOneMore) {
    KeyBuffer buffer;
    for (int key = 0; key < 15; ++key) {
        buffer.put("x");
    }
    EXPECT_EQ(buffer.take(), "x");
    // The explicit length keeps both bytes; without it the string would stop at the leading zero
    // byte and be empty.
    const std::string f1("\0\x3B", 2);
    EXPECT_TRUE(buffer.put(f1));
    EXPECT_FALSE(buffer.put("y"));
    // Fourteen older keys must come out before f1.
    for (int key = 0; key < 14; ++key) {
        EXPECT_EQ(buffer.take(), "x");
    }
    EXPECT_EQ(buffer.take(), f1);
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace glimmer
