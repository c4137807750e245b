#include "platform/console/EndingSignalWatch.h"

namespace glimmer {

void checkEndRequested(const ProgramSignals& signals) {
    if (const int signal = signals.endingSignal(); signal != 0) {
        throw EndRequested(signal);
    }
}

KeyPoll EndWatchedKeys::pollKey() {
    checkEndRequested(m_signals);
    KeyPoll key = behind().pollKey();
    // The request may have come while the poll waited (for a pipe): no pass runs after it.
    checkEndRequested(m_signals);
    return key;
}

std::optional<KeyResult> EndWatchedKeys::waitKey() {
    checkEndRequested(m_signals);
    m_signals.finishBeforeEnding(false);
    std::optional<KeyResult> key = behind().waitKey();
    m_signals.finishBeforeEnding(true);
    return key;
}

}  // namespace glimmer
