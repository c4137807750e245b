#include "PageStill.h"

#include <chrono>

#include "Page.h"

namespace glimmer {

namespace {
// The longest the browser runs between two looks at the start control, which ends no wait.
constexpr std::chrono::milliseconds kLookStep{50};
}  // namespace

KeyPoll PageStill::pollKey() {
    if (m_started) {
        return behind().pollKey();
    }
    m_started = true;
    m_pacer.present();
    page::holdStill();
    while (page::holdingStill()) {
        KeyPoll poll = behind().pollKey();
        if (poll.inputEnded() || poll.key() == " ") {
            return poll;
        }
        m_pacer.waitAtMost(kLookStep);
    }
    page::showState(page::State::Running);
    return behind().pollKey();
}

}  // namespace glimmer
