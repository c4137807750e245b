#include "platform/console/EndingSignalWatch.h"

#include <algorithm>

namespace glimmer {

namespace {

// Short enough that an end asked for is seen at once, long enough that a pause costs nothing.
constexpr std::chrono::milliseconds kPauseSlice{50};

}  // namespace

void checkEndRequested(const ProgramSignals& signals) {
    if (const int signal = signals.endingSignal(); signal != 0) {
        throw EndRequested(signal);
    }
}

KeyPoll EndWatchedKeys::pollKey() {
    checkEndRequested(m_signals);
    KeyPoll key = m_keys.pollKey();
    // The request may have come while the poll waited (for a pipe): no pass runs after it.
    checkEndRequested(m_signals);
    return key;
}

std::optional<KeyResult> EndWatchedKeys::waitKey() {
    checkEndRequested(m_signals);
    m_signals.finishBeforeEnding(false);
    std::optional<KeyResult> key = m_keys.waitKey();
    m_signals.finishBeforeEnding(true);
    return key;
}

void EndWatchedDisplay::pause(std::chrono::milliseconds length) {
    checkEndRequested(m_signals);
    std::chrono::milliseconds left = length;
    do {
        const std::chrono::milliseconds slice = std::min(left, kPauseSlice);
        m_shown.pause(slice);
        left -= slice;
        checkEndRequested(m_signals);
    } while (left > std::chrono::milliseconds::zero());
}

}  // namespace glimmer
