/*
 * Turns input on a descriptor into an SDL event, using a second thread that sleeps in poll. The
 * constructor starts that thread only once it has both an event type and a stop pipe. The
 * destructor writes to the pipe, joins the thread and only then closes the ends it was polling.
 */
#include "WakeRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace glimmer {

WakeRelay::WakeRelay(int wakeFd) : m_wakeFd(wakeFd) {
    if (m_wakeFd < 0) {
        return;
    }
    m_eventType = SDL_RegisterEvents(1);
    std::array<int, 2> ends{};
    if (m_eventType == static_cast<Uint32>(-1) || pipe2(ends.data(), O_CLOEXEC) != 0) {
        return;
    }
    m_stopRead = ends[0];
    m_stopWrite = ends[1];
    m_thread = std::thread([this] { relay(); });
}

WakeRelay::~WakeRelay() {
    if (m_thread.joinable()) {
        const char stop = 's';
        [[maybe_unused]] const ssize_t written = ::write(m_stopWrite, &stop, 1);
        m_thread.join();
    }
    if (m_stopRead >= 0) {
        ::close(m_stopRead);
        ::close(m_stopWrite);
    }
}

void WakeRelay::relay() {
    for (;;) {
        std::array<pollfd, 2> watched{{{m_wakeFd, POLLIN, 0}, {m_stopRead, POLLIN, 0}}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Tested first, so a stop wins when both descriptors are ready.
        if (watched[1].revents != 0) {
            return;
        }
        if ((watched[0].revents & POLLIN) == 0) {
            return;  // the wake-up is gone: nothing more will come
        }
        std::array<char, 64> drained{};
        // Poll reports unread bytes again at once, so the descriptor is emptied before the push.
        while (::read(m_wakeFd, drained.data(), drained.size()) > 0) {
        }
        SDL_Event event{};
        event.type = m_eventType;
        SDL_PushEvent(&event);
    }
}

}  // namespace glimmer
