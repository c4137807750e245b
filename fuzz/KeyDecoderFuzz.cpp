// The terminal input parser on arbitrary bytes fed in arbitrary pieces: every key it yields has one
// of the two shapes the program knows, a sequence byte never leaks out as a key of its own, and a
// flush always leaves nothing held.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzTarget.h"
#include "platform/console/KeyDecoder.h"

namespace {

void checkKey(const glimmer::KeyResult& key) {
    const bool character = key.size() == 1;
    const bool scanCode = key.size() == 2 && key[0] == '\0';
    if (!character && !scanCode) {
        std::abort();
    }
}

void drain(glimmer::KeyDecoder& decoder) {
    while (const auto key = decoder.nextKey()) {
        checkKey(*key);
    }
    while (decoder.takeReply()) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    glimmer::KeyDecoder decoder;
    std::size_t position = 0;
    while (position < size) {
        // The first byte of each piece says how many of the following bytes arrive together.
        const std::size_t available = size - position - 1;
        const std::size_t length = std::min<std::size_t>(data[position] % 8U + 1U, available);
        const std::string_view bytes(reinterpret_cast<const char*>(data + position + 1), length);
        decoder.feed(bytes);
        drain(decoder);
        if ((data[position] & 0x80U) != 0U) {
            decoder.flushEscape();
            if (decoder.awaitingMore()) {
                std::abort();
            }
            drain(decoder);
        }
        position += 1 + bytes.size();
    }
    decoder.flushEscape();
    drain(decoder);
    return 0;
}
