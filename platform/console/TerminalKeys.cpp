/*
 * Polls the terminal's descriptor without blocking, feeds what came to the decoder and stamps the
 * arrival, so that a pending Escape can be settled against a deadline. The calls that hand out or
 * discard input read first, directly or through pollKey, and then ask the decoder. Blocking is
 * left to waitFor, which reads nothing itself: its callers loop and look again. Once m_hungUp is
 * set it stays set, and the loops end on it.
 */
#include "platform/console/TerminalKeys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

namespace glimmer {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Bounds one call's reading, so that a flood of input cannot keep a poll from returning.
constexpr int kMaxReadsPerCall = 16;
// poll() reports the last three unasked. Counting them as input sends the caller on to read(),
// which then finds the hang-up; otherwise waitFor would take them for a wake-up.
constexpr short kInputEvents = POLLIN | POLLHUP | POLLERR | POLLNVAL;

// poll()'s timeout for a deadline: rounded up, so a wait never ends just before it.
int millisecondsUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // A deadline already past gives 0, a mere look; a negative timeout would make poll() wait
    // without end.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

}  // namespace

KeyPoll TerminalKeys::pollKey() {
    readAvailable();
    awaitEscapeTail();
    // After a hang-up no tail can follow, so a begun sequence is released now and taken as a key
    // before the end is reported.
    if (!m_decoder.keyWaiting() && m_hungUp) {
        m_decoder.flushEscape();
    }
    if (std::optional<KeyResult> key = m_decoder.nextKey()) {
        return KeyPoll::typed(std::move(*key));
    }
    return m_hungUp ? KeyPoll::ended() : KeyPoll::nothing();
}

void TerminalKeys::discardTyped() {
    readAvailable();
    // Flushing first lets discardKeys drop what the unfinished sequence turns into as well.
    m_decoder.flushEscape();
    m_decoder.discardKeys();
}

std::optional<KeyResult> TerminalKeys::waitKey() {
    for (;;) {
        KeyPoll poll = pollKey();
        if (poll.inputEnded()) {
            return std::nullopt;
        }
        if (poll.state() == KeyPoll::State::Key) {
            return poll.takeKey();
        }
        waitFor(SteadyClock::time_point::max(), false);
    }
}

std::optional<std::string> TerminalKeys::takeReply() {
    readAvailable();
    return m_decoder.takeReply();
}

void TerminalKeys::expectAnswers(bool answering) {
    // Bytes that came before the switch must be decoded under the old mode, or keys typed earlier
    // would pass for answers.
    readAvailable();
    m_decoder.expectAnswers(answering);
}

bool TerminalKeys::waitReadable(std::chrono::milliseconds timeout) {
    const Instant deadline = SteadyClock::now() + timeout;
    for (;;) {
        readAvailable();
        settleEscape();
        if (holdsInput()) {
            return true;
        }
        // The wait stops at the earlier deadline: with 500 ms to go and an Escape that came 10 ms
        // ago, it ends after 20 ms and the next round settles the Escape.
        const bool escapeFirst = m_decoder.awaitingMore() && escapeDeadline() < deadline;
        if (!escapeFirst && SteadyClock::now() >= deadline) {
            return false;
        }
        if (waitFor(escapeFirst ? escapeDeadline() : deadline, true) == Ready::Woken) {
            return false;
        }
    }
}

TerminalKeys::Ready TerminalKeys::waitFor(Instant deadline, bool wakeable) const {
    std::array<pollfd, 2> watched{{{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}}};
    const nfds_t count = wakeable && m_wakeFd >= 0 ? 2 : 1;
    const int timeoutMs = deadline == Instant::max() ? -1 : millisecondsUntil(deadline);
    if (::poll(watched.data(), count, timeoutMs) <= 0) {
        return Ready::TimedOut;  // an interrupted wait counts as over; every caller looks again
    }
    // Input is looked at first, so when both are ready the wake descriptor stays readable for a
    // later wait.
    if ((watched[0].revents & kInputEvents) != 0) {
        return Ready::Input;
    }
    return Ready::Woken;
}

void TerminalKeys::readAvailable() {
    for (int round = 0; round < kMaxReadsPerCall && !m_hungUp; ++round) {
        pollfd readable{m_fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, 0);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        std::array<char, 256> bytes{};
        const ssize_t got = ::read(m_fd, bytes.data(), bytes.size());
        if (got > 0) {
            m_decoder.feed(std::string_view(bytes.data(), static_cast<std::size_t>(got)));
            m_lastByteAt = SteadyClock::now();
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // Readable yet nothing to read, or EIO: the terminal has hung up for good.
            m_hungUp = true;
        }
    }
}

void TerminalKeys::awaitEscapeTail() {
    while (!m_decoder.keyWaiting() && m_decoder.awaitingMore() && !m_hungUp) {
        if (SteadyClock::now() >= escapeDeadline()) {
            settleEscape();
            return;
        }
        if (waitFor(escapeDeadline(), false) == Ready::Input) {
            readAvailable();
        }
    }
}

void TerminalKeys::settleEscape() {
    if (m_decoder.awaitingMore() && SteadyClock::now() >= escapeDeadline()) {
        m_decoder.flushEscape();
    }
}

bool TerminalKeys::holdsInput() const noexcept {
    return m_decoder.keyWaiting() || m_decoder.replyWaiting() || m_hungUp;
}

}  // namespace glimmer
