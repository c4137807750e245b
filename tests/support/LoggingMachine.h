#pragma once
// Machine parts for the services tests: each part appends what it is asked to one shared log, so a
// test can check the order of display, output and key calls.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/FixedClock.h"
#include "services/Platform.h"

namespace glimmer::test {

using EventLog = std::vector<std::string>;

class LoggingDisplay final : public Display {
public:
    explicit LoggingDisplay(EventLog& log) : m_log(log) {}

    bool canShowMode9() override { return hasMode9; }
    void screenChanged() override {}
    void present() override { m_log.emplace_back("present"); }
    Viewer waitUntil(Deadline /*deadline*/) override {
        ++waits;
        return Viewer::Here;
    }
    void showReport(std::string_view reportText) override {
        m_log.push_back("showReport " + std::string(reportText));
    }
    void handBack() override { m_log.emplace_back("handBack"); }

    bool hasMode9 = true;
    int waits = 0;

private:
    EventLog& m_log;
};

// The run's pacing as the services and the scene see it: presents through the display, and logs
// each pause instead of waiting it (the real pacer has tests of its own).
class LoggingPacing final : public Pacing {
public:
    LoggingPacing(EventLog& log, Display& display) : m_log(log), m_display(display) {}

    void present() override { m_display.present(); }
    void pause(std::chrono::milliseconds length) override {
        m_log.push_back("pause " + std::to_string(length.count()));
        ++pauses;
        if (onPause) {
            onPause();
        }
    }

    int pauses = 0;
    // Runs at every pause, while the picture stands: a test looks at the screen there.
    std::function<void()> onPause;

private:
    EventLog& m_log;
    Display& m_display;
};

// Keys typed so far wait in `typed`; `typedLater` holds the keys that arrive only while waitKey
// waits. `ended` makes every call report the end of the input once `typed` is used up.
class ScriptedKeys final : public KeySource {
public:
    explicit ScriptedKeys(EventLog& log) : m_log(log) {}

    KeyPoll pollKey() override {
        m_log.emplace_back("pollKey");
        if (!typed.empty()) {
            return KeyPoll::typed(take(typed));
        }
        return ended ? KeyPoll::ended() : KeyPoll::nothing();
    }
    void discardTyped() override {
        m_log.emplace_back("discardTyped");
        typed.clear();
    }
    std::optional<KeyResult> waitKey() override {
        auto& source = typed.empty() ? typedLater : typed;
        if (source.empty()) {
            m_log.emplace_back("waitKey ended");
            return std::nullopt;
        }
        auto key = take(source);
        m_log.push_back("waitKey " + key);
        return key;
    }

    std::deque<KeyResult> typed;
    std::deque<KeyResult> typedLater;
    bool ended = false;

private:
    static KeyResult take(std::deque<KeyResult>& keys) {
        auto key = keys.front();
        keys.pop_front();
        return key;
    }
    EventLog& m_log;
};

class LoggingOutput final : public TextOutput {
public:
    explicit LoggingOutput(EventLog& log) : m_log(log) {}
    void write(std::string_view bytes) override {
        written += bytes;
        m_log.push_back("write " + std::string(bytes));
    }

    std::string written;

private:
    EventLog& m_log;
};

// A whole machine of fakes; the console flags decide whether the error report prompts.
struct LoggingMachine {
    EventLog log;
    LoggingDisplay display{log};
    ScriptedKeys keys{log};
    FixedClock clock;
    LoggingOutput output{log};
    LoggingPacing pacing{log, display};
    Machine machine{display, keys, clock, output, false, false, std::chrono::milliseconds{250}, {}};

    explicit LoggingMachine(bool inputIsConsole = false, bool outputIsConsole = false, LocalTime time = {})
        : clock(time) {
        machine.inputIsConsole = inputIsConsole;
        machine.outputIsConsole = outputIsConsole;
    }
};

}  // namespace glimmer::test
