#pragma once
// Shows a KeyPoll in a failed expectation: the key's bytes in hex, or what the poll found instead.

#include <cstdio>
#include <ostream>

#include "services/Platform.h"

namespace glimmer {

inline void PrintTo(const KeyPoll& poll, std::ostream* out) {
    switch (poll.state()) {
        case KeyPoll::State::NoKey:
            *out << "no key";
            return;
        case KeyPoll::State::InputEnded:
            *out << "input ended";
            return;
        case KeyPoll::State::Key:
            break;
    }
    *out << "key";
    for (const char byte : poll.key()) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(byte));
        *out << hex;
    }
}

}  // namespace glimmer
