#pragma once
// One client of the service, from the handshake to its log line, on a thread of its own.
//
// The session accepts the "none" authentication for any user name and one session channel. A
// shell asked for with a pseudo-terminal gets the picture: the connection makes a pseudo-terminal
// pair, sets it to the client's size, and while a thread of the viewer's probes the client's
// terminal on the slave side and hands the display to the hub (ViewerHub), it copies bytes between
// the master side and the channel and passes each change of the client's window on to the master.
// A command, a subsystem, a shell without a pseudo-terminal and forwarding are refused with one
// line on the client's standard error and exit status 1; forwarding of ports asked before the view
// (perhaps with no session at all, ssh -N) ends the connection with that line as its reason, and
// during the view is refused by libssh alone. The view ends when the slave side closes (the hub
// ended it: exit status 0) or the client goes (the master is closed, and the hub drops the viewer).
// Environment requests are taken and ignored; window sizes are bounded.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ssh/ConnectionDeadlines.h"
#include "platform/ssh/ViewerHub.h"
#include "platform/terminal/TerminalChoice.h"

namespace glimmer {

// The largest window a client may ask for, in cells; beyond it the size is cut to it.
inline constexpr int kMostServedCells = 1000;

// The service's end as every connection hears of it: a flag, and a descriptor that becomes
// readable then, so that a connection's wait needs no short rounds to notice.
class ServiceStopping {
public:
    // Throws std::system_error when the descriptor cannot be made.
    ServiceStopping();
    ServiceStopping(const ServiceStopping&) = delete;
    ServiceStopping& operator=(const ServiceStopping&) = delete;
    ~ServiceStopping();

    // Whether the service was stopping already.
    bool stop() noexcept;
    [[nodiscard]] bool stopping() const noexcept { return m_stopping.load(); }
    [[nodiscard]] int wakeFd() const noexcept { return m_wake; }

private:
    std::atomic<bool> m_stopping{false};
    int m_wake;
};

class ServeConnection {
public:
    // Takes the accepted session. `peer` names the client in the log line.
    ServeConnection(ssh_session session, std::string peer, ViewerHub& hub, TerminalChoice mode,
                    const ServiceStopping& stopping);
    ServeConnection(const ServeConnection&) = delete;
    ServeConnection& operator=(const ServeConnection&) = delete;
    ~ServeConnection();

    // The whole life of the connection, ending with its line on standard error.
    void run();

private:
    struct WindowAsked {
        std::string term;
        int columns = 0;
        int rows = 0;
        int widthPx = 0;
        int heightPx = 0;
    };
    enum class Stage { Asking, Viewing, Closing };

    bool handshake();
    [[nodiscard]] bool keyExchange();
    void serve();
    // False when the connection is to end now: a deadline before the view passed.
    [[nodiscard]] bool keepDeadlines();
    // False when bytes have waited for the client, and it has taken none, for too long.
    [[nodiscard]] bool clientKeepsUp(std::chrono::steady_clock::time_point now);
    void act();
    void startViewer();
    void probe(int slave, std::string term, const std::string& size);
    void refuse(const std::string& line);
    void disconnect(const std::string& line);
    void close(int exitStatus, const std::string& line);
    void readMaster();
    void writeMaster(const char* bytes, std::size_t length);
    void closeMaster();
    void setWindow(int columns, int rows, int widthPx, int heightPx);
    [[nodiscard]] std::string howItEnded() const;
    void log() const;

    // libssh's callbacks, each given this connection as its userdata.
    static int authNone(ssh_session session, const char* user, void* self);
    static ssh_channel openSession(ssh_session session, void* self);
    static int ptyRequest(ssh_session session, ssh_channel channel, const char* term, int columns, int rows,
                          int widthPx, int heightPx, void* self);
    static int windowChange(ssh_session session, ssh_channel channel, int columns, int rows, int widthPx,
                            int heightPx, void* self);
    static int shellRequest(ssh_session session, ssh_channel channel, void* self);
    static int execRequest(ssh_session session, ssh_channel channel, const char* command, void* self);
    static int subsystemRequest(ssh_session session, ssh_channel channel, const char* subsystem, void* self);
    static int envRequest(ssh_session session, ssh_channel channel, const char* name, const char* value,
                          void* self);
    static void agentRequest(ssh_session session, ssh_channel channel, void* self);
    static void x11Request(ssh_session session, ssh_channel channel, int singleConnection,
                           const char* protocol, const char* cookie, uint32_t screen, void* self);
    static int message(ssh_session session, ssh_message message, void* self);
    static int data(ssh_session session, ssh_channel channel, void* bytes, uint32_t length, int isStderr,
                    void* self);
    static void closed(ssh_session session, ssh_channel channel, void* self);
    static int masterReadable(socket_t fd, int revents, void* self);
    static int stopReadable(socket_t fd, int revents, void* self);

    ssh_session m_session;
    std::string m_peer;
    ViewerHub& m_hub;
    TerminalChoice m_mode;
    const ServiceStopping& m_stopping;
    bool m_stopHeard = false;  // the service's end woke a wait: its descriptor is watched no more
    std::chrono::steady_clock::time_point m_started;
    ConnectionDeadlines m_deadlines{std::chrono::steady_clock::now()};
    std::uint64_t m_acked = 0;  // bytes the client's end had acknowledged when last looked at
    std::chrono::steady_clock::time_point m_tookBytesAt = m_deadlines.next();
    ssh_event m_event = nullptr;
    ssh_channel m_channel = nullptr;
    ssh_server_callbacks_struct m_serverCallbacks{};
    ssh_channel_callbacks_struct m_channelCallbacks{};

    Stage m_stage = Stage::Asking;
    std::optional<WindowAsked> m_window;
    std::string m_forwardingAsked;  // a forwarding the shell is then refused for
    bool m_portsAsked = false;      // a forwarding of ports, which ends the connection before a view
    bool m_shellAsked = false;
    std::string m_refusal;  // a request refused, to be answered once its reply went out
    std::string m_ended;    // how the connection ended, when not by its viewer
    bool m_clientGone = false;
    int m_master = -1;
    bool m_masterEnded = false;
    std::shared_ptr<ViewerRecord> m_record;
    std::thread m_probe;
    mutable std::mutex m_probed;  // guards the two below, written by the probe's thread
    std::string m_shownAs;        // the way of drawing chosen and the size
    std::string m_whyNot;         // why the viewer's terminal could not be used
};

}  // namespace glimmer
