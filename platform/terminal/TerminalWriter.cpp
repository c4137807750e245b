/*
 * Writes byte sequences to a non-blocking descriptor and remembers how far it got. send replaces
 * the pieces in flight and calls flush at once; flush resumes at m_piece and m_sent, and finish
 * alternates flush with a wait for room. TerminalWriter and the free function writeWithin both
 * rest on writeSome, which sorts the outcome of write into done, later and failed. After a failure
 * the writer stays broken and drops whatever it is given.
 */
#include "platform/terminal/TerminalWriter.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

namespace glimmer {

namespace {

using Clock = std::chrono::steady_clock;

enum class Written { All, Later, Never };

// Advances `sent` past each partial write, so after Later the caller passes the same `sent` again
// and goes on at the first unsent byte.
Written writeSome(int fd, std::string_view bytes, std::size_t& sent) {
    while (sent < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Written::Later;
        } else {
            return Written::Never;
        }
    }
    return Written::All;
}

// Waits for room in fd until `deadline`; false when none came.
bool awaitRoom(int fd, Clock::time_point deadline) {
    // Rounded up, so 0.3 ms left still waits 1 ms; cut down to 0 it would count as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return false;
    }
    pollfd writable{fd, POLLOUT, 0};
    return ::poll(&writable, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) > 0;
}

}  // namespace

void TerminalWriter::send(std::string& bytes) {
    send({std::make_shared<const std::string>(std::exchange(bytes, {}))});
}

void TerminalWriter::send(std::vector<SharedBytes> pieces) {
    m_pieces = std::move(pieces);
    m_piece = 0;
    m_sent = 0;
    flush();
}

bool TerminalWriter::flush() {
    if (m_broken) {
        abandon();
        return true;
    }
    // m_sent returns to 0 only when a piece is done. With pieces of 10 and 20 bytes and 15 taken,
    // Later leaves m_piece 1 and m_sent 5 for the next call.
    for (; m_piece < m_pieces.size(); ++m_piece, m_sent = 0) {
        switch (writeSome(m_fd, *m_pieces[m_piece], m_sent)) {
            case Written::All:
                continue;
            case Written::Later:
                return false;
            case Written::Never:
                // Leaves only the switch; the break after it ends the loop with m_piece still on
                // the refused piece, which is how the test below tells failure from completion.
                break;
        }
        break;
    }
    if (m_piece == m_pieces.size()) {
        abandon();
        return true;
    }
    m_broken = true;
    abandon();
    return true;
}

bool TerminalWriter::finish(std::chrono::milliseconds stall) {
    while (!flush()) {
        if (!awaitRoom(m_fd, Clock::now() + stall)) {
            return false;
        }
    }
    return true;
}

void TerminalWriter::abandon() noexcept {
    m_pieces.clear();
    m_piece = 0;
    m_sent = 0;
}

bool writeWithin(int fd, std::string_view bytes, std::chrono::milliseconds stall) {
    std::size_t sent = 0;
    for (;;) {
        switch (writeSome(fd, bytes, sent)) {
            case Written::All:
                return true;
            case Written::Never:
                return false;
            case Written::Later:
                break;
        }
        // Each wait for room is a fresh one: only a terminal that takes nothing for `stall` is
        // given up.
        if (!awaitRoom(fd, Clock::now() + stall)) {
            return false;
        }
    }
}

}  // namespace glimmer
