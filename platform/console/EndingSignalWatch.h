#pragma once
// Where a request to end, noted by ProgramSignals while the run finishes first, reaches the run:
// the key source at every poll, and the pacer before and after every wait. The signal wakes the
// wait it comes in (the displays wait on the signals' wake-up too), so the run ends at once however
// long a pause is. Both throw EndRequested, which passes through the scene like the program's own
// end; the program writes what it must and ends by the signal.

#include <exception>
#include <optional>

#include "platform/console/ProgramSignals.h"
#include "services/Platform.h"

namespace glimmer {

class EndRequested final : public std::exception {
public:
    explicit EndRequested(int signal) noexcept : m_signal(signal) {}
    [[nodiscard]] int signal() const noexcept { return m_signal; }
    [[nodiscard]] const char* what() const noexcept override { return "the program was asked to end"; }

private:
    int m_signal;
};

// Throws EndRequested when a request to end has been noted.
void checkEndRequested(const ProgramSignals& signals);

class EndWatchedKeys final : public ForwardingKeys {
public:
    EndWatchedKeys(KeySource& keys, ProgramSignals& signals) : ForwardingKeys(keys), m_signals(signals) {}

    KeyPoll pollKey() override;
    // Waiting for a key finishes nothing: meanwhile a request to end ends at once.
    std::optional<KeyResult> waitKey() override;

private:
    ProgramSignals& m_signals;
};

// The pacer's end watch: throws EndRequested once a request to end has been noted.
class SignalEndWatch final : public EndWatch {
public:
    explicit SignalEndWatch(const ProgramSignals& signals) : m_signals(signals) {}

    void checkEnd() override { checkEndRequested(m_signals); }

private:
    const ProgramSignals& m_signals;
};

}  // namespace glimmer
