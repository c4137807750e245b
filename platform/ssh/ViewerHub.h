#pragma once
// One scene for every viewer of the service: the hub is the run's one display, and behind it each
// viewer's own terminal display on a pseudo-terminal of the service's.
//
// Data flow: a connection's thread opens the viewer's terminal display (its probe may take two
// seconds, which no other viewer waits for) and hands it over with join(), from any thread. The
// scene's thread takes it in at its next wake: present() puts what the scene drew on every viewer,
// each given the screen's changed rectangle as the pacer gives it to each of its displays;
// waitUntil() waits on every viewer's terminal at once, on the joins and on the program's signals,
// then lets each viewer read what came; pollKey(), after each pass of the scene, ends the view of
// each viewer who typed Space (handed back as locally) and drops each whose connection went. The
// hub's own keys never end the run: a request to end from outside does, through the pacer's end
// watch, and handBack() then gives every viewer back. A viewer leaves by its pseudo-terminal
// closing: its connection reads the end there and closes the channel.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/console/ProgramSignals.h"
#include "platform/terminal/TerminalDisplay.h"
#include "services/Platform.h"

namespace glimmer {

// How a viewer's view ended, as its connection's log line tells it.
enum class ViewEnd : std::uint8_t { Open, Space, ServiceEnded, Dropped, Failed };

// What a connection and the hub share of one viewer: written by the hub, read by the connection
// once the pseudo-terminal has closed.
struct ViewerRecord {
    std::atomic<ViewEnd> end{ViewEnd::Open};
};

// One viewer's terminal: the display on the slave side of its pseudo-terminal, with the signals of
// its own that no signal touches. Closing the slave (when this goes) ends the connection.
class ViewerTerminal {
public:
    // Takes the slave descriptor, which it closes. Throws TerminalUnavailable as the display does.
    ViewerTerminal(int slave, TerminalChoice mode, const TerminalEnvironment& environment,
                   std::shared_ptr<ViewerRecord> record);
    ViewerTerminal(const ViewerTerminal&) = delete;
    ViewerTerminal& operator=(const ViewerTerminal&) = delete;
    ~ViewerTerminal();

    [[nodiscard]] TerminalDisplay& display() { return *m_display; }
    [[nodiscard]] int fd() const noexcept { return m_slave.fd; }
    // Hands the terminal back, noting why the view ended; safe to call more than once.
    void end(ViewEnd why) noexcept;
    // The terminal has gone without a hand-back: the connection ended first.
    void drop() noexcept;

private:
    struct Slave {
        int fd;
        ~Slave();
    };
    Slave m_slave;
    std::shared_ptr<ViewerRecord> m_record;
    ProgramSignals m_signals{SignalHandlers::NotInstalled};
    std::unique_ptr<TerminalDisplay> m_display;
};

class ViewerHub final : public Display, public KeySource {
public:
    // `signals` are the program's: a request to end wakes the hub's waits.
    explicit ViewerHub(ProgramSignals& signals);
    ViewerHub(const ViewerHub&) = delete;
    ViewerHub& operator=(const ViewerHub&) = delete;
    ~ViewerHub() override;

    // From any thread. Nullptr when taken; the viewer back when the hub has been handed back and
    // takes no one any more (the caller then ends it itself).
    std::unique_ptr<ViewerTerminal> join(std::unique_ptr<ViewerTerminal> viewer);
    // From any thread: the scene's thread wakes and presents (a viewer's window changed size).
    void nudge();
    // The viewers the scene feeds, the ones not yet taken in included.
    [[nodiscard]] std::size_t viewers();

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
    void takeJoining();
    void endViewer(std::size_t index, ViewEnd why);
    void dropViewer(std::size_t index);

    ProgramSignals& m_signals;
    int m_wake = -1;  // an eventfd: a viewer joined
    std::mutex m_mutex;
    std::vector<std::unique_ptr<ViewerTerminal>> m_joining;  // under m_mutex
    bool m_closed = false;                                   // under m_mutex
    std::atomic<std::size_t> m_count{0};
    std::vector<std::unique_ptr<ViewerTerminal>> m_viewers;  // the scene's thread alone
};

}  // namespace glimmer
