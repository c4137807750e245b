#pragma once
// One scene for every viewer of the service: the hub is the run's one display, and behind it each
// viewer's own terminal display on a pseudo-terminal of the service's.
//
// Data flow: a connection's viewer thread opens the viewer's terminal display (its probe may take
// two seconds, which no other viewer waits for) and hands it over with join(), from any thread.
// The scene's thread takes it in at its next wake. present() sorts the viewers by the kind and
// size of picture their terminals take (a resize moves a viewer to another), lets each such
// picture (SharedPicture) paint what changed once, as the pacer gives a display the screen's
// changed rectangle, and then sends each viewer whose terminal took what it was sent before what
// it has not seen, as references to those shared bytes. waitUntil() waits on every viewer's
// terminal at once (for input, and for room where a refresh is partly written), on the joins and
// on the program's signals, then lets each viewer read what came; pollKey(), after each pass of the
// scene, lets go each viewer who typed Space and each whose connection went. A viewer let go is
// handed back on its own thread (ViewerTerminal::leave), so a terminal that is slow to take its
// hand-back holds up no one. The hub's own keys never end the run: a request to end from outside
// does, through the pacer's end watch, and handBack() then lets every viewer go. A viewer leaves
// by its pseudo-terminal closing: its connection reads the end there and closes the channel.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/console/ProgramSignals.h"
#include "platform/ssh/SharedPicture.h"
#include "platform/terminal/TerminalDisplay.h"
#include "services/Platform.h"

namespace glimmer {

// How a viewer's view ended, as its connection's log line tells it.
enum class ViewEnd : std::uint8_t { Open, Space, ServiceEnded, TimeUp, Dropped, Unanswered, Failed };

// A viewer whose terminal has not told for this long that a refresh arrived has stopped reading:
// it is let go, its connection closed, as a terminal that takes nothing of its hand-back is.
inline constexpr std::chrono::milliseconds kMostUnanswered = RefreshArrival::kLastAnswerWait;

// What a connection and the hub share of one viewer: written by the hub, read by the connection
// once the pseudo-terminal has closed.
struct ViewerRecord {
    std::atomic<ViewEnd> end{ViewEnd::Open};
    // Written by the connection: the view has lasted as long as a view may, and the hub ends it.
    std::atomic<bool> timeUp{false};
    // The connection set the pseudo-terminal to the client's new size; the hub tells the display.
    std::atomic<bool> resized{false};
};

// One viewer's terminal: the display on the slave side of its pseudo-terminal, with the signals of
// its own that no signal touches. Its own thread (the connection's viewer thread) probes it, hands
// it to the hub and, once the hub lets it go, hands the terminal back: however long a slow
// terminal takes over that, no other viewer waits. Closing the slave (when this goes) ends the
// connection.
class ViewerTerminal {
public:
    // Takes the slave descriptor, which it closes. Throws TerminalUnavailable as the display does.
    ViewerTerminal(int slave, TerminalChoice mode, const TerminalEnvironment& environment,
                   std::shared_ptr<ViewerRecord> record);
    ViewerTerminal(const ViewerTerminal&) = delete;
    ViewerTerminal& operator=(const ViewerTerminal&) = delete;
    ~ViewerTerminal();

    // The scene's thread alone, from joining until it lets go.
    [[nodiscard]] TerminalDisplay& display() { return *m_display; }
    [[nodiscard]] int fd() const noexcept { return m_slave.fd; }
    [[nodiscard]] bool timeIsUp() const noexcept { return m_record->timeUp.load(); }
    // The scene's thread: tells the display of a change of size the connection made.
    void takeResize();
    // The scene lets the viewer go, and why: the display is the viewer's thread's again.
    void letGo(ViewEnd why);
    // On the viewer's own thread: waits until the hub lets go, then hands the terminal back, or
    // lets it go unhanded where the connection ended first.
    void leave();
    // Hands the terminal back, noting why the view ended; safe to call more than once.
    void end(ViewEnd why) noexcept;

private:
    struct Slave {
        int fd;
        ~Slave();
    };
    // The terminal is let go without a hand-back: the connection ended first, or the terminal
    // stopped reading.
    void drop(ViewEnd why = ViewEnd::Dropped) noexcept;

    Slave m_slave;
    std::shared_ptr<ViewerRecord> m_record;
    ProgramSignals m_signals{SignalHandlers::NotInstalled};
    std::unique_ptr<TerminalDisplay> m_display;
    std::mutex m_mutex;
    std::condition_variable m_letGo;
    std::optional<ViewEnd> m_why;  // under m_mutex
};

class ViewerHub final : public Display, public KeySource {
public:
    // `signals` are the program's: a request to end wakes the hub's waits.
    explicit ViewerHub(ProgramSignals& signals);
    ViewerHub(const ViewerHub&) = delete;
    ViewerHub& operator=(const ViewerHub&) = delete;
    ~ViewerHub() override;

    // From any thread. False when the hub has been handed back and takes no one any more (the
    // caller then ends the viewer itself); else the hub lets the viewer go in time (letGo).
    bool join(const std::shared_ptr<ViewerTerminal>& viewer);
    // From any thread: the scene's thread wakes and presents (a viewer's window changed size).
    void nudge();

    void attach(Screen& screen) override;
    bool canShowMode9() override { return true; }
    void screenChanged() override {}
    void present() override;
    Viewer waitUntil(Deadline deadline) override;
    // Every viewer handed back, its view ended by the service; no one joins afterwards.
    void handBack() override;

    // Never a key: Space ends the view of the viewer who typed it, not the run.
    KeyPoll pollKey() override;
    void discardTyped() override;
    std::optional<KeyResult> waitKey() override { return std::nullopt; }

private:
    struct Watching {
        std::shared_ptr<ViewerTerminal> terminal;
        SharedPicture* picture = nullptr;
    };

    void takeJoining();
    // Each viewer follows the picture of its kind and size; pictures no one follows go.
    void group();
    void letGoUnanswered();
    void letGo(std::size_t index, ViewEnd why);

    ProgramSignals& m_signals;
    int m_wake = -1;  // an eventfd: a viewer joined
    std::mutex m_mutex;
    std::vector<std::shared_ptr<ViewerTerminal>> m_joining;  // under m_mutex
    bool m_closed = false;                                   // under m_mutex
    // The scene's thread alone.
    std::vector<Watching> m_viewers;
    std::vector<std::unique_ptr<SharedPicture>> m_pictures;
};

}  // namespace glimmer
