#include "platform/console/RedirectedInputKeys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace glimmer {

RedirectedInputKeys::Read RedirectedInputKeys::readByte(char& byte) {
    if (m_ended) {
        return Read::Ended;
    }
    const ssize_t got = ::read(m_fd, &byte, 1);
    if (got == 1) {
        return Read::Byte;
    }
    // Interrupted only by a request to end: this poll finds no key and the next one ends.
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return Read::Nothing;
    }
    // The end of the input, or an input that cannot be read at all: no key will ever come.
    m_ended = true;
    return Read::Ended;
}

KeyPoll RedirectedInputKeys::pollKey() {
    char byte = 0;
    switch (readByte(byte)) {
        case Read::Byte:
            return KeyPoll::typed(KeyResult(1, byte));
        case Read::Nothing:
            return KeyPoll::nothing();
        case Read::Ended:
            break;
    }
    return KeyPoll::ended();
}

std::optional<KeyResult> RedirectedInputKeys::waitKey() {
    for (;;) {
        char byte = 0;
        switch (readByte(byte)) {
            case Read::Byte:
                return KeyResult(1, byte);
            case Read::Ended:
                return std::nullopt;
            case Read::Nothing:
                break;
        }
        pollfd readable{m_fd, POLLIN, 0};
        ::poll(&readable, 1, -1);
    }
}

}  // namespace glimmer
