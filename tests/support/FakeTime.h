#pragma once
// A steady clock that moves only when a wait moves it: a display's sleeper that jumps to the
// deadline, and the pacer's clock reading it, so a test runs long pauses in no time.

#include <chrono>
#include <functional>

#include "services/Platform.h"

namespace glimmer::test {

class FakeTime {
public:
    [[nodiscard]] Deadline now() const { return m_now; }
    // A sleeper for a headless display.
    [[nodiscard]] std::function<void(Deadline)> sleeper() {
        return [this](Deadline deadline) {
            if (deadline > m_now) {
                m_now = deadline;
            }
        };
    }
    // The clock for a Pacer.
    [[nodiscard]] std::function<Deadline()> clock() const {
        return [this] { return m_now; };
    }

private:
    Deadline m_now{std::chrono::seconds(1000)};
};

}  // namespace glimmer::test
