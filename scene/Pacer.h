#pragma once
// The run's one owner of time. Every wait of the program goes through here: the counting pauses
// of the twinkle, the key polls, the report's prompt, the page's still picture.
//
// A pause, in this order: every display puts everything drawn on the glass; the observers are
// told the state now stands for the pause's length (so a recording sees each pause whole, however
// the waiting below is woken); then, until the deadline, the display that shows the picture waits
// for its own events, the other displays answer theirs without waiting, and every display presents
// again (a resize or an expose redraws, a slow terminal takes more of its refresh). Before every
// wait and after it the end watch may end the run at once. Nothing here sleeps in slices: a wait
// lasts until the deadline unless an event cuts it short. A viewer gone (a closed window) ends
// the pause early: the next key poll then ends the run.
//
// The pacer also holds the run's displays for the run: it attaches them to the screen and hands
// them all back.

#include <chrono>
#include <functional>
#include <vector>

#include "screen/Screen.h"
#include "services/Platform.h"

namespace glimmer {

// The steady clock's present moment; a test gives a clock of its own.
using SteadyNow = std::function<Deadline()>;

class Pacer final : public Pacing {
public:
    // `shows` is the display whose events wake the waits; `endWatch`, when given, may end the run
    // before and after every wait.
    explicit Pacer(
        Display& shows, EndWatch* endWatch = nullptr,
        SteadyNow now = [] { return std::chrono::steady_clock::now(); });

    // One more display fed by the same run, answered after every wait of the first.
    void alsoShow(Display& display) { m_alsoShowing.push_back(&display); }
    // Told of every state that stood, from the next pause on.
    void observe(PauseObserver& observer) { m_observers.push_back(&observer); }

    // Every display shows this screen from now on; the observers see it stand.
    void attach(Screen& screen);
    // Every display handed back, the first one first; a display that fails does not keep the
    // others from it, and the first failure passes on afterwards.
    void handBack();

    void present() override;
    void pause(std::chrono::milliseconds length) override;
    // One wait of at most `most`, woken early by the displays' events, then a present; no state
    // stands for the observers. For a loop that looks at something of its own between waits.
    void waitAtMost(std::chrono::milliseconds most);

private:
    Viewer waitOnce(Deadline deadline);
    void checkEnd();

    Display& m_shows;
    EndWatch* m_endWatch;
    SteadyNow m_now;
    Screen* m_screen = nullptr;
    std::vector<Display*> m_alsoShowing;
    std::vector<PauseObserver*> m_observers;
};

}  // namespace glimmer
