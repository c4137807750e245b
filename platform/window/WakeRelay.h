#pragma once
// A signal that comes while the window waits in SDL must end that wait: SDL waits on its own
// descriptors and takes no others. The relay watches the program's signal wake-up on a thread of
// its own and, each time it wakes, drains it and pushes one event of its own kind into SDL's queue
// (SDL_PushEvent may be called from any thread), which ends the wait; the pacer then sees what
// the signal asked for. The thread touches nothing else of the program.

#include <SDL.h>

#include <thread>

namespace glimmer {

class WakeRelay {
public:
    // Watches wakeFd (non-blocking, drained here); nothing is watched for -1 or when SDL has no
    // event kind left to give.
    explicit WakeRelay(int wakeFd);
    WakeRelay(const WakeRelay&) = delete;
    WakeRelay& operator=(const WakeRelay&) = delete;
    // Stops the thread; before SDL's events are shut down.
    ~WakeRelay();

private:
    void relay();

    int m_wakeFd;
    int m_stopRead = -1;
    int m_stopWrite = -1;
    Uint32 m_eventType = 0;
    std::thread m_thread;
};

}  // namespace glimmer
