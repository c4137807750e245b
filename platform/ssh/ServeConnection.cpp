#include "platform/ssh/ServeConnection.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/terminal/TerminalProtocols.h"

namespace glimmer {

namespace {

// How long one of libssh's blocking reads or writes waits for the client, and how long a closing
// channel waits for the client's own close before the session is let go.
constexpr long kHandshakeSeconds = 10;
constexpr auto kClosingWait = std::chrono::seconds(1);
constexpr int kPollMs = 100;
// A viewer's connection wakes for its client, its pseudo-terminal and the service's end; besides
// those only this often, for its deadlines and to see whether its client still takes bytes.
constexpr int kRoundMs = 1000;
constexpr int kMostPixels = 16384;
constexpr int kRefusedExitStatus = 1;

constexpr const char* kNoPty = "the picture needs a terminal: connect with a plain ssh (or ssh -t)";
constexpr const char* kNoCommands = "no commands here, only the picture: connect with a plain ssh";
constexpr const char* kHandshakeLate = "no handshake within 10 s";
constexpr const char* kShellLate = "no shell asked for within 10 s";
constexpr const char* kTimeUp = "glimmer: the session's time is up: a view lasts an hour at most";
// A viewer whose client takes no byte for this long, while bytes wait for it, is dropped: its
// picture can only fall further behind, and its connection holds a thread and buffers.
constexpr auto kMostStall = std::chrono::seconds(15);
constexpr const char* kStalled = "the client read nothing for 15 s";
constexpr const char* kNoForwarding = "nothing is forwarded here, only the picture: connect without -A or -X";
constexpr const char* kNoPorts =
    "no ports are forwarded here, only the picture: connect without -L, -R or -D";

ServeConnection& of(void* self) {
    return *static_cast<ServeConnection*>(self);
}

int bounded(int value, int most) {
    return std::clamp(value, 0, most);
}

void closeOnExec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

ServiceStopping::ServiceStopping() : m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_wake < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make the service's end");
    }
}

ServiceStopping::~ServiceStopping() {
    ::close(m_wake);
}

bool ServiceStopping::stop() noexcept {
    if (m_stopping.exchange(true)) {
        return true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(m_wake, &one, sizeof one);
    return false;
}

ServeConnection::ServeConnection(ssh_session session, std::string peer, ViewerHub& hub, TerminalChoice mode,
                                 const ServiceStopping& stopping)
    : m_session(session),
      m_peer(std::move(peer)),
      m_hub(hub),
      m_mode(mode),
      m_stopping(stopping),
      m_started(std::chrono::steady_clock::now()) {}

ServeConnection::~ServeConnection() {
    closeMaster();
    if (m_probe.joinable()) {
        m_probe.join();
    }
    if (m_event != nullptr) {
        ssh_event_free(m_event);
    }
    ssh_disconnect(m_session);
    ssh_free(m_session);
}

void ServeConnection::run() {
    if (handshake()) {
        serve();
    }
    closeMaster();
    if (m_probe.joinable()) {
        m_probe.join();
    }
    log();
}

bool ServeConnection::handshake() {
    m_serverCallbacks.userdata = this;
    m_serverCallbacks.auth_none_function = &ServeConnection::authNone;
    m_serverCallbacks.channel_open_request_session_function = &ServeConnection::openSession;
    ssh_callbacks_init(&m_serverCallbacks);
    ssh_set_server_callbacks(m_session, &m_serverCallbacks);
    ssh_set_message_callback(m_session, &ServeConnection::message, this);
    ssh_set_auth_methods(m_session, SSH_AUTH_METHOD_NONE);
    long timeout = kHandshakeSeconds;
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeout);
    if (!keyExchange()) {
        return false;
    }
    m_event = ssh_event_new();
    return m_event != nullptr && ssh_event_add_session(m_event, m_session) == SSH_OK &&
           ssh_event_add_fd(m_event, m_stopping.wakeFd(), POLLIN, &ServeConnection::stopReadable, this) ==
               SSH_OK;
}

// libssh's timeout counts from each read, so a client that sends a byte at a time would hold the
// exchange for ever: it runs without blocking here, and the whole of it keeps the deadline.
bool ServeConnection::keyExchange() {
    ssh_set_blocking(m_session, 0);
    int exchanged = ssh_handle_key_exchange(m_session);
    while (exchanged == SSH_AGAIN && !m_stopping.stopping() &&
           !m_deadlines.overdue(std::chrono::steady_clock::now())) {
        pollfd socket{ssh_get_fd(m_session), POLLIN, 0};
        ::poll(&socket, 1, kPollMs);
        exchanged = ssh_handle_key_exchange(m_session);
    }
    ssh_set_blocking(m_session, 1);
    if (exchanged == SSH_OK) {
        return true;
    }
    if (exchanged != SSH_AGAIN) {
        m_ended = std::string("no handshake: ") + ssh_get_error(m_session);
    } else {
        m_ended = m_stopping.stopping() ? "the service ended" : kHandshakeLate;
    }
    return false;
}

// Until the view ends or the client goes: each round answers what came and then does what the
// answers asked for, once their replies are on their way.
void ServeConnection::serve() {
    while (m_stage != Stage::Closing) {
        if (ssh_event_dopoll(m_event, kRoundMs) == SSH_ERROR || m_clientGone) {
            m_ended = m_ended.empty() ? "the client went" : m_ended;
            return;
        }
        act();
        if (!keepDeadlines()) {
            return;
        }
        if (m_stopHeard) {
            // The end stays readable: watched on, it would turn every wait after into none.
            ssh_event_remove_fd(m_event, m_stopping.wakeFd());
            m_stopHeard = false;
        }
        if (m_stopping.stopping() && m_stage == Stage::Asking) {
            m_ended = "the service ended";
            return;
        }
    }
    const auto until = std::chrono::steady_clock::now() + kClosingWait;
    while (!m_clientGone && std::chrono::steady_clock::now() < until &&
           ssh_event_dopoll(m_event, kPollMs) != SSH_ERROR) {
    }
}

bool ServeConnection::keepDeadlines() {
    const auto now = std::chrono::steady_clock::now();
    if (m_stage == Stage::Viewing && !clientKeepsUp(now)) {
        m_ended = kStalled;
        return false;
    }
    const std::optional<Overdue> late = m_deadlines.overdue(now);
    if (!late) {
        return true;
    }
    switch (*late) {
        case Overdue::Handshake:
            m_ended = kHandshakeLate;
            return false;
        case Overdue::Shell:
            if (m_stage != Stage::Asking) {
                return true;
            }
            m_ended = kShellLate;
            return false;
        case Overdue::Viewing:
            // Ended by the scene's thread as the service ends a view, handed back as any other.
            if (!m_record->timeUp.exchange(true)) {
                m_hub.nudge();
            }
            return true;
    }
    return true;
}

// Bytes wait for the client when its socket holds some not yet acknowledged, or its channel's
// window has no room left; it takes them when its end acknowledges more.
bool ServeConnection::clientKeepsUp(std::chrono::steady_clock::time_point now) {
    const int socket = ssh_get_fd(m_session);
    int queued = 0;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::ioctl(socket, SIOCOUTQ, &queued) != 0 ||
        ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return true;
    }
    const bool waiting = queued > 0 || (m_channel != nullptr && ssh_channel_window_size(m_channel) == 0);
    if (!waiting || info.tcpi_bytes_acked != m_acked) {
        m_acked = info.tcpi_bytes_acked;
        m_tookBytesAt = now;
    }
    return now - m_tookBytesAt < kMostStall;
}

void ServeConnection::act() {
    if (m_portsAsked) {
        disconnect(kNoPorts);
        return;
    }
    if (!m_refusal.empty()) {
        refuse(std::exchange(m_refusal, {}));
    } else if (m_shellAsked && m_stage == Stage::Asking) {
        startViewer();
        if (m_stage == Stage::Viewing) {
            m_deadlines.viewing(std::chrono::steady_clock::now());
        }
    }
    if (m_stage == Stage::Viewing && m_masterEnded) {
        // The slave side closes as the probe's thread ends, also when the probe failed: what it
        // found is told once it has ended.
        if (m_probe.joinable()) {
            m_probe.join();
        }
        const std::scoped_lock lock(m_probed);
        if (m_record->end.load() == ViewEnd::Failed) {
            close(kRefusedExitStatus, "glimmer: " + m_whyNot);
        } else if (m_record->end.load() == ViewEnd::TimeUp) {
            close(0, kTimeUp);
        } else {
            close(0, "");
        }
    }
}

void ServeConnection::startViewer() {
    if (!m_forwardingAsked.empty()) {
        refuse(m_forwardingAsked);
        return;
    }
    winsize window{
        static_cast<unsigned short>(m_window->rows), static_cast<unsigned short>(m_window->columns),
        static_cast<unsigned short>(m_window->widthPx), static_cast<unsigned short>(m_window->heightPx)};
    int slave = -1;
    if (::openpty(&m_master, &slave, nullptr, nullptr, &window) != 0) {
        close(kRefusedExitStatus, "glimmer: no pseudo-terminal for the picture on the service's machine");
        return;
    }
    closeOnExec(m_master);
    closeOnExec(slave);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_record = std::make_shared<ViewerRecord>();
    ssh_event_add_fd(m_event, m_master, POLLIN, &ServeConnection::masterReadable, this);
    m_stage = Stage::Viewing;
    m_probe = std::thread(&ServeConnection::probe, this, slave, m_window->term,
                          std::to_string(m_window->columns) + "x" + std::to_string(m_window->rows));
}

// On the viewer's own thread: the probe waits for the client's terminal, which no one else does,
// and so does the hand-back once the scene lets the viewer go.
void ServeConnection::probe(int slave, std::string term, const std::string& size) {
    std::shared_ptr<ViewerTerminal> viewer;
    try {
        if (term == "dumb") {
            ::close(slave);
            throw TerminalUnavailable("the terminal cannot show pictures (TERM=dumb)");
        }
        viewer = std::make_shared<ViewerTerminal>(slave, m_mode, TerminalEnvironment{std::move(term), ""},
                                                  m_record);
        const TerminalDisplay& display = viewer->display();
        {
            const std::scoped_lock lock(m_probed);
            m_shownAs = std::string(protocolOf(display.rendering()).name) + " " + size;
        }
    } catch (const std::exception& error) {
        const std::scoped_lock lock(m_probed);
        m_whyNot = error.what();
        m_record->end.store(ViewEnd::Failed);
        return;
    }
    if (m_hub.join(viewer)) {
        viewer->leave();
    } else {
        viewer->end(ViewEnd::ServiceEnded);
    }
}

void ServeConnection::refuse(const std::string& line) {
    close(kRefusedExitStatus, "glimmer: " + line);
    m_ended = "refused: " + line;
}

// A client may ask to forward ports with no session at all (ssh -N), so no channel to tell it on:
// the reason for the disconnection says it, which the client shows at its usual log level.
void ServeConnection::disconnect(const std::string& line) {
    ssh_session_set_disconnect_message(m_session, ("glimmer: " + line).c_str());
    ssh_disconnect(m_session);
    // Nothing is said on the channel after the disconnection.
    m_channel = nullptr;
    m_stage = Stage::Closing;
    m_ended = "refused: " + line;
}

void ServeConnection::close(int exitStatus, const std::string& line) {
    if (m_channel != nullptr) {
        if (!line.empty()) {
            const std::string shown = line + "\r\n";
            ssh_channel_write_stderr(m_channel, shown.data(), static_cast<uint32_t>(shown.size()));
        }
        ssh_channel_request_send_exit_status(m_channel, exitStatus);
        ssh_channel_send_eof(m_channel);
        ssh_channel_close(m_channel);
    }
    m_stage = Stage::Closing;
}

void ServeConnection::readMaster() {
    std::array<char, 16384> bytes{};
    for (;;) {
        const ssize_t got = ::read(m_master, bytes.data(), bytes.size());
        if (got > 0) {
            // libssh waits for room in the client's window for as long as the session's timeout,
            // then writes what fits: bytes left over mean the client took nothing for that long.
            if (m_channel == nullptr ||
                ssh_channel_write(m_channel, bytes.data(), static_cast<uint32_t>(got)) != got) {
                m_clientGone = true;
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // EIO: the slave side has closed, and everything it wrote has gone out.
        ssh_event_remove_fd(m_event, m_master);
        m_masterEnded = true;
        return;
    }
}

// Keys and the terminal's answers are small; what the pseudo-terminal cannot take now is dropped
// rather than let the service wait on one client.
void ServeConnection::writeMaster(const char* bytes, std::size_t length) {
    while (length > 0 && m_master >= 0 && !m_masterEnded) {
        const ssize_t wrote = ::write(m_master, bytes, length);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        bytes += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
}

void ServeConnection::closeMaster() {
    if (m_master < 0) {
        return;
    }
    if (!m_masterEnded && m_event != nullptr) {
        ssh_event_remove_fd(m_event, m_master);
    }
    ::close(m_master);
    m_master = -1;
}

void ServeConnection::setWindow(int columns, int rows, int widthPx, int heightPx) {
    if (!m_window) {
        return;
    }
    m_window->columns = bounded(columns, kMostServedCells);
    m_window->rows = bounded(rows, kMostServedCells);
    m_window->widthPx = bounded(widthPx, kMostPixels);
    m_window->heightPx = bounded(heightPx, kMostPixels);
    if (m_master >= 0 && !m_masterEnded) {
        const winsize window{
            static_cast<unsigned short>(m_window->rows), static_cast<unsigned short>(m_window->columns),
            static_cast<unsigned short>(m_window->widthPx), static_cast<unsigned short>(m_window->heightPx)};
        ::ioctl(m_master, TIOCSWINSZ, &window);
        m_record->resized.store(true);
        m_hub.nudge();
    }
}

std::string ServeConnection::howItEnded() const {
    if (!m_ended.empty() || !m_record) {
        return m_ended.empty() ? "closed before a shell" : m_ended;
    }
    switch (m_record->end.load()) {
        case ViewEnd::Space:
            return "ended by Space";
        case ViewEnd::ServiceEnded:
            return "the service ended";
        case ViewEnd::TimeUp:
            return "the session's time is up";
        case ViewEnd::Unanswered:
            return "the terminal answered nothing for " + std::to_string(kMostUnanswered.count() / 1000) +
                   " s";
        case ViewEnd::Failed:
            return "the terminal could not be used: " + m_whyNot;
        case ViewEnd::Dropped:
        case ViewEnd::Open:
            break;
    }
    return "the client went";
}

// One line per connection: who, how it was shown, for how long, how it ended.
void ServeConnection::log() const {
    const std::chrono::duration<double> lasted = std::chrono::steady_clock::now() - m_started;
    std::string shownAs;
    {
        const std::scoped_lock lock(m_probed);
        shownAs = m_shownAs.empty() ? "no picture" : m_shownAs;
    }
    std::ostringstream line;
    line.precision(1);
    line << "glimmer: " << m_peer << ", " << shownAs << ", " << std::fixed << lasted.count() << " s, "
         << howItEnded() << '\n';
    std::cerr << line.str() << std::flush;
}

int ServeConnection::authNone(ssh_session /*session*/, const char* /*user*/, void* self) {
    of(self).m_deadlines.authenticated(std::chrono::steady_clock::now());
    return SSH_AUTH_SUCCESS;
}

ssh_channel ServeConnection::openSession(ssh_session session, void* self) {
    ServeConnection& connection = of(self);
    if (connection.m_channel != nullptr) {
        return nullptr;
    }
    connection.m_channel = ssh_channel_new(session);
    if (connection.m_channel == nullptr) {
        return nullptr;
    }
    ssh_channel_callbacks_struct& callbacks = connection.m_channelCallbacks;
    callbacks.userdata = self;
    callbacks.channel_pty_request_function = &ServeConnection::ptyRequest;
    callbacks.channel_pty_window_change_function = &ServeConnection::windowChange;
    callbacks.channel_shell_request_function = &ServeConnection::shellRequest;
    callbacks.channel_exec_request_function = &ServeConnection::execRequest;
    callbacks.channel_subsystem_request_function = &ServeConnection::subsystemRequest;
    callbacks.channel_env_request_function = &ServeConnection::envRequest;
    callbacks.channel_auth_agent_req_function = &ServeConnection::agentRequest;
    callbacks.channel_x11_req_function = &ServeConnection::x11Request;
    callbacks.channel_data_function = &ServeConnection::data;
    callbacks.channel_close_function = &ServeConnection::closed;
    ssh_callbacks_init(&callbacks);
    ssh_set_channel_callbacks(connection.m_channel, &callbacks);
    return connection.m_channel;
}

int ServeConnection::ptyRequest(ssh_session /*session*/, ssh_channel /*channel*/, const char* term,
                                int columns, int rows, int widthPx, int heightPx, void* self) {
    ServeConnection& connection = of(self);
    if (connection.m_stage != Stage::Asking) {
        return SSH_ERROR;
    }
    connection.m_window = WindowAsked{term != nullptr ? term : "", 0, 0, 0, 0};
    connection.setWindow(columns, rows, widthPx, heightPx);
    return SSH_OK;
}

int ServeConnection::windowChange(ssh_session /*session*/, ssh_channel /*channel*/, int columns, int rows,
                                  int widthPx, int heightPx, void* self) {
    of(self).setWindow(columns, rows, widthPx, heightPx);
    return SSH_OK;
}

int ServeConnection::shellRequest(ssh_session /*session*/, ssh_channel /*channel*/, void* self) {
    ServeConnection& connection = of(self);
    if (connection.m_stage != Stage::Asking || connection.m_shellAsked) {
        return SSH_ERROR;
    }
    connection.m_shellAsked = true;
    if (!connection.m_window) {
        connection.m_refusal = kNoPty;
    }
    return SSH_OK;
}

int ServeConnection::execRequest(ssh_session /*session*/, ssh_channel /*channel*/, const char* /*command*/,
                                 void* self) {
    of(self).m_refusal = kNoCommands;
    return SSH_OK;
}

int ServeConnection::subsystemRequest(ssh_session /*session*/, ssh_channel /*channel*/, const char* subsystem,
                                      void* self) {
    of(self).m_refusal = "no " + std::string(subsystem != nullptr ? subsystem : "subsystem") +
                         " here, only the picture: connect with a plain ssh";
    return SSH_OK;
}

int ServeConnection::envRequest(ssh_session /*session*/, ssh_channel /*channel*/, const char* /*name*/,
                                const char* /*value*/, void* /*self*/) {
    return SSH_OK;
}

void ServeConnection::agentRequest(ssh_session /*session*/, ssh_channel /*channel*/, void* self) {
    of(self).m_forwardingAsked = kNoForwarding;
}

void ServeConnection::x11Request(ssh_session /*session*/, ssh_channel /*channel*/, int /*singleConnection*/,
                                 const char* /*protocol*/, const char* /*cookie*/, uint32_t /*screen*/,
                                 void* self) {
    of(self).m_forwardingAsked = kNoForwarding;
}

// What no callback of the session's took, which libssh's own reply refuses; but forwarding of
// ports before a view is answered by the disconnection alone, so that nothing written before it
// keeps it waiting for the socket.
int ServeConnection::message(ssh_session /*session*/, ssh_message message, void* self) {
    ServeConnection& connection = of(self);
    const int type = ssh_message_type(message);
    const int subtype = ssh_message_subtype(message);
    if (connection.m_stage == Stage::Asking &&
        ((type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_DIRECT_TCPIP) ||
         (type == SSH_REQUEST_GLOBAL && subtype == SSH_GLOBAL_REQUEST_TCPIP_FORWARD))) {
        connection.m_portsAsked = true;
        return 0;
    }
    return 1;
}

int ServeConnection::data(ssh_session /*session*/, ssh_channel /*channel*/, void* bytes, uint32_t length,
                          int /*isStderr*/, void* self) {
    of(self).writeMaster(static_cast<const char*>(bytes), length);
    return static_cast<int>(length);
}

void ServeConnection::closed(ssh_session /*session*/, ssh_channel /*channel*/, void* self) {
    of(self).m_clientGone = true;
}

int ServeConnection::stopReadable(socket_t /*fd*/, int /*revents*/, void* self) {
    of(self).m_stopHeard = true;
    return 0;
}

int ServeConnection::masterReadable(socket_t /*fd*/, int /*revents*/, void* self) {
    of(self).readMaster();
    return 0;
}

}  // namespace glimmer
