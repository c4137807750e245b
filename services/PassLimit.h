#pragma once
// Ends the program after a number of passes as if a space had been typed: the poll before the
// pass after the last one answers " ", whatever is waiting. A space typed earlier still ends the
// program early; the end of redirected input does not, since the count decides the end.

#include "services/Platform.h"

namespace glimmer {

class PassLimit final : public ForwardingKeys {
public:
    PassLimit(KeySource& keys, long passes) : ForwardingKeys(keys), m_pollsLeft(passes) {}

    KeyPoll pollKey() override {
        if (m_pollsLeft == 0) {
            return KeyPoll::typed(" ");
        }
        --m_pollsLeft;
        KeyPoll poll = behind().pollKey();
        return poll.inputEnded() ? KeyPoll::nothing() : poll;
    }

private:
    long m_pollsLeft;
};

}  // namespace glimmer
