#pragma once
// Where a request to end, noted by ProgramSignals while the run finishes first, reaches the run:
// the key source at every poll and the display during every pause. The pause of the display that
// shows the picture is waited in short slices, so the run ends within one slice of the request
// (and of the pass under way) however long a pause is. Both then throw EndRequested, which passes
// through the scene like the program's own end; the program writes what it must and ends by the
// signal.
//
// The display watch stands behind a recording display, so that the recording still sees each
// pause whole.

#include <chrono>
#include <exception>
#include <optional>
#include <string_view>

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

class EndWatchedKeys final : public KeySource {
public:
    EndWatchedKeys(KeySource& keys, ProgramSignals& signals) : m_keys(keys), m_signals(signals) {}

    KeyPoll pollKey() override;
    void discardTyped() override { m_keys.discardTyped(); }
    // Waiting for a key finishes nothing: meanwhile a request to end ends at once.
    std::optional<KeyResult> waitKey() override;

private:
    KeySource& m_keys;
    ProgramSignals& m_signals;
};

class EndWatchedDisplay final : public Display {
public:
    EndWatchedDisplay(Display& shown, ProgramSignals& signals) : m_shown(shown), m_signals(signals) {}

    void attach(Screen& screen) override {
        Display::attach(screen);
        m_shown.attach(screen);
    }
    [[nodiscard]] bool standsForConsole() const override { return m_shown.standsForConsole(); }
    bool canShowMode9() override { return m_shown.canShowMode9(); }
    void screenChanged() override { m_shown.screenChanged(); }
    void bell() override { m_shown.bell(); }
    void present() override { m_shown.present(); }
    void pause(std::chrono::milliseconds length) override;
    void showReport(std::string_view reportText) override { m_shown.showReport(reportText); }
    void handBack() override { m_shown.handBack(); }

private:
    Display& m_shown;
    ProgramSignals& m_signals;
};

}  // namespace glimmer
