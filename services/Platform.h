#pragma once
// What the program needs of the machine it runs on, as small interfaces that platform/ implements:
// a display that shows the screen, a source of keys, the local clock and standard output.
//
// Data flow: the scene draws into the Screen, which tells the Display "changed" once per finished
// operation; the display pulls the changed rectangle when it refreshes. Time has one owner, the
// run's Pacer (scene/Pacer.h): before the program waits (a pause, a key poll, the end) it has every
// display put everything drawn on the glass, tells the observers which state stood for how long,
// and then lets the displays wait for their events until the pause's deadline. A display never
// runs a clock of its own. Keys flow the other way: every key source keeps what the user types in
// one KeyBuffer (the PC's fifteen keys), and pollKey takes one at a time. At the end the display is
// handed back exactly as it was found.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "screen/Screen.h"

namespace glimmer {

struct LocalTime {
    int hours = 0;       // 0..23
    int minutes = 0;     // 0..59
    int seconds = 0;     // 0..59
    int hundredths = 0;  // 0..99
};

class Clock {
public:
    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual ~Clock() = default;

    virtual LocalTime localTime() = 0;
};

// A key result: empty when no key waits, one byte for a key with a character, or the byte 0 and
// the PC/AT scan code for a key without one (F1 is "\0\x3B").
using KeyResult = std::string;

// What one poll of a key source found: a key, no key waiting, or the end of the input for good
// (redirected input exhausted, the terminal hung up, the window closed).
class KeyPoll {
public:
    enum class State : std::uint8_t { NoKey, Key, InputEnded };

    static KeyPoll nothing() { return KeyPoll(State::NoKey, {}); }
    static KeyPoll typed(KeyResult key) { return KeyPoll(State::Key, std::move(key)); }
    static KeyPoll ended() { return KeyPoll(State::InputEnded, {}); }

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool inputEnded() const { return m_state == State::InputEnded; }
    // The key; empty unless state() is Key.
    [[nodiscard]] const KeyResult& key() const { return m_key; }
    KeyResult takeKey() { return std::move(m_key); }

    friend bool operator==(const KeyPoll&, const KeyPoll&) = default;

private:
    KeyPoll(State state, KeyResult key) : m_state(state), m_key(std::move(key)) {}

    State m_state;
    KeyResult m_key;
};

class KeySource {
public:
    KeySource() = default;
    KeySource(const KeySource&) = delete;
    KeySource& operator=(const KeySource&) = delete;
    virtual ~KeySource() = default;

    // Never waits. The oldest waiting key, nothing when none waits, or the end of the input.
    virtual KeyPoll pollKey() = 0;
    // Throws away every key typed so far.
    virtual void discardTyped() = 0;
    // Waits for the next key; nullopt when the input ends (or the window closes) meanwhile.
    virtual std::optional<KeyResult> waitKey() = 0;
};

// A moment on the machine's steady clock: when a wait must be over.
using Deadline = std::chrono::steady_clock::time_point;

// Whether the viewer is still there after a wait: a closed window is gone, and no wait of its
// display will ever be woken by it again.
enum class Viewer : std::uint8_t { Here, Gone };

// A key source in front of another: passes every call on, so that a source standing in front
// overrides only what it changes, and a call added to KeySource reaches the source behind.
class ForwardingKeys : public KeySource {
public:
    explicit ForwardingKeys(KeySource& keys) : m_keys(keys) {}

    KeyPoll pollKey() override { return m_keys.pollKey(); }
    void discardTyped() override { m_keys.discardTyped(); }
    std::optional<KeyResult> waitKey() override { return m_keys.waitKey(); }

protected:
    [[nodiscard]] KeySource& behind() const { return m_keys; }

private:
    KeySource& m_keys;
};

class Display : public ScreenDisplay {
public:
    // The screen this display shows, set once before the mode is entered; the display pulls its
    // changed rectangle (takeDirty) and palette from it when it refreshes. Every display of one
    // run shows the same screen (the pacer attaches them all).
    virtual void attach(Screen& screen) { m_screen = &screen; }
    // True for a display that is the console of its own run (a window, a page): the run-time error
    // report is drawn in it, and its keyboard answers the report's prompt.
    [[nodiscard]] virtual bool standsForConsole() const { return false; }

    // Puts everything drawn so far on the display (and more of a refresh held back for a slow
    // viewer). Cheap when nothing changed: the pacer calls it after every wait.
    virtual void present() = 0;
    // Waits at most until `deadline` for the display's own events and answers them: an expose or
    // a resize is noted for the next present, typed keys queue for the next poll, a terminal that
    // fell behind is watched for room to write. Returns early when such an event came, when a
    // signal woke the program, or once the viewer has gone (Viewer::Gone: the pause ends there);
    // at once when the deadline has passed (a page still gives the browser its turn). Never waits
    // again for what it already took, so a key left waiting for the next poll never makes it spin.
    // Also waits after handBack and showReport: the report's key prompt uses it.
    virtual Viewer waitUntil(Deadline deadline) = 0;
    // The run-time error report is about to go to standard output: a display that covers the
    // console hands it back first; a display of its own may show the text over the picture.
    virtual void showReport(std::string_view /*reportText*/) {}
    // Returns the display to the state it had at start. Safe to call more than once.
    virtual void handBack() = 0;

protected:
    [[nodiscard]] Screen* attachedScreen() const { return m_screen; }

private:
    Screen* m_screen = nullptr;
};

class TextOutput {
public:
    TextOutput() = default;
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;
    virtual ~TextOutput() = default;

    virtual void write(std::string_view bytes) = 0;
};

// Told of every state that stood before the viewer: at each pause, the screen as it stands and
// how long it stood. The recording is one.
class PauseObserver {
public:
    PauseObserver() = default;
    PauseObserver(const PauseObserver&) = delete;
    PauseObserver& operator=(const PauseObserver&) = delete;
    virtual ~PauseObserver() = default;

    virtual void stood(const Screen& screen, std::chrono::milliseconds length) = 0;
};

// Asked before every wait and after it: ends the run at once (by throwing an exception of the
// platform's own) when the run was asked from outside to end.
class EndWatch {
public:
    EndWatch() = default;
    EndWatch(const EndWatch&) = delete;
    EndWatch& operator=(const EndWatch&) = delete;
    virtual ~EndWatch() = default;

    virtual void checkEnd() = 0;
};

// The run's one owner of time (scene/Pacer.h), as the services see it.
class Pacing {
public:
    Pacing() = default;
    Pacing(const Pacing&) = delete;
    Pacing& operator=(const Pacing&) = delete;
    virtual ~Pacing() = default;

    // Every display puts everything drawn on the glass.
    virtual void present() = 0;
    // Presents, tells the observers the state stands for `length`, then lets that real length go
    // by while the displays answer their events.
    virtual void pause(std::chrono::milliseconds length) = 0;
};

// Turns the code address carried by a RuntimeError into the place the report prints.
using PlaceOf = std::function<std::uint32_t(std::uintptr_t)>;

// Everything a run uses of the machine, found once at start-up.
struct Machine {
    Display& display;  // shows the picture; its events wake the pauses
    KeySource& keys;
    Clock& clock;
    TextOutput& standardOutput;
    bool inputIsConsole = false;   // standard input is a terminal, not redirected
    bool outputIsConsole = false;  // standard output is a terminal, not redirected
    std::chrono::milliseconds pauseLength{250};
    PlaceOf placeOf{};  // the report's place; none: 0
};

}  // namespace glimmer
