#include "platform/ssh/SshService.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>

#include "platform/ssh/HostKey.h"
#include "platform/ssh/ServeConnection.h"

namespace glimmer {

namespace {

constexpr int kBacklog = 64;
constexpr int kAcceptPollMs = 200;
constexpr int kMallocArenas = 2;
// Descriptors one connection holds, with room to spare (its socket, the pseudo-terminal's two sides
// and its display's wake-up pipe are five), and those the service keeps for itself.
constexpr rlim_t kDescriptorsPerConnection = 8;
constexpr rlim_t kDescriptorsKept = 64;

// A balancer has this long to send the whole of its header: it sends it as it connects.
constexpr auto kHeaderWait = std::chrono::seconds(3);

ClientAddress addressOf(const sockaddr_in& address) {
    std::array<char, INET_ADDRSTRLEN> text{};
    inet_ntop(AF_INET, &address.sin_addr, text.data(), text.size());
    return {text.data(), ntohs(address.sin_port)};
}

// A balancer's connection that never became a client's has the line a connection has.
void logUnproxied(const ClientAddress& balancer, std::chrono::steady_clock::time_point accepted,
                  const std::string& howItEnded) {
    const std::chrono::duration<double> lasted = std::chrono::steady_clock::now() - accepted;
    std::ostringstream line;
    line.precision(1);
    line << "glimmer: " << shownAddress(balancer) << ", no picture, " << std::fixed << lasted.count()
         << " s, " << howItEnded << '\n';
    std::cerr << line.str() << std::flush;
}

// While it lives, the calling thread takes none of the signals the program answers, and neither
// does any thread made meanwhile: those are answered on the scene's thread alone, where a request
// to end wakes the wait and a stop hands the terminal back.
class SignalsHeldBack {
public:
    SignalsHeldBack() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH}) {
            sigaddset(&held, signal);
        }
        pthread_sigmask(SIG_BLOCK, &held, &m_before);
    }
    SignalsHeldBack(const SignalsHeldBack&) = delete;
    SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;
    ~SignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }

private:
    sigset_t m_before{};
};

// Each viewer holds three descriptors (its connection and both sides of its pseudo-terminal): the
// usual soft limit of 1024 would refuse the crowd long before the machine runs short.
void takeEveryDescriptorAllowed() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The connections at once are as many as the descriptors allow, up to the figure a service of one
// machine needs.
AddressLimitFigures limitFigures() {
    takeEveryDescriptorAllowed();
    AddressLimitFigures figures;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        const rlim_t room =
            files.rlim_cur > kDescriptorsKept * 2 ? files.rlim_cur - kDescriptorsKept : kDescriptorsKept;
        figures.mostInAll = std::min<std::size_t>(figures.mostInAll, room / kDescriptorsPerConnection);
    }
    return figures;
}

}  // namespace

SshService::SshService(const ServeRequest& request, ProgramSignals& signals)
    : m_hub(signals), m_limits(limitFigures()), m_mode(request.terminal), m_proxyFrom(request.proxyFrom) {
    std::string fingerprint;
    // Two threads for each viewer, which allocate little: an arena for each of them (glibc's
    // default, eight for each core) keeps memory the viewers freed apart from the next ones.
    mallopt(M_ARENA_MAX, kMallocArenas);
    m_bind = ssh_bind_new();
    if (m_bind == nullptr) {
        throw ServiceUnavailable("libssh could not start a service");
    }
    try {
        HostKey key(request.hostKeyPath);
        fingerprint = key.fingerprint();
        if (ssh_bind_options_set(m_bind, SSH_BIND_OPTIONS_IMPORT_KEY, key.release()) != SSH_OK) {
            throw ServiceUnavailable("libssh refused the host key " + request.hostKeyPath);
        }
        listen(request.listen);
    } catch (const HostKeyRefused& refused) {
        ssh_bind_free(m_bind);
        throw ServiceUnavailable(refused.what());
    } catch (...) {
        ssh_bind_free(m_bind);
        throw;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_listening, reinterpret_cast<sockaddr*>(&bound), &length);
    std::cerr << "glimmer: serving on " << shownAddress(addressOf(bound)) << ", host key " << fingerprint
              << '\n'
              << std::flush;
    // The connections' and the probes' threads are made by the acceptor's, and keep its mask.
    const SignalsHeldBack held;
    m_acceptor = std::thread(&SshService::acceptClients, this);
}

SshService::~SshService() {
    handBack();
}

void SshService::listen(const ListenAddress& address) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(address.port));
    inet_pton(AF_INET, address.address.c_str(), &where.sin_addr);
    m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    if (m_listening < 0 || ::setsockopt(m_listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(m_listening, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(m_listening, kBacklog) != 0) {
        const std::string why = std::strerror(errno);
        if (m_listening >= 0) {
            ::close(m_listening);
        }
        throw ServiceUnavailable("cannot listen on " + address.address + ":" + std::to_string(address.port) +
                                 ": " + why);
    }
}

void SshService::handBack() {
    m_hub.handBack();
    if (m_stopping.stop()) {
        return;
    }
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    for (Running& running : m_connections) {
        running.thread.join();
    }
    m_connections.clear();
    ::close(m_listening);
    ssh_bind_free(m_bind);
}

void SshService::acceptClients() {
    std::vector<pollfd> watched;
    while (!m_stopping.stopping()) {
        watched.assign(1, pollfd{m_listening, POLLIN, 0});
        for (const AwaitingHeader& awaiting : m_awaiting) {
            watched.push_back({awaiting.client, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), kAcceptPollMs) > 0) {
            auto awaiting = m_awaiting.begin();
            for (std::size_t index = 1; index < watched.size(); ++index) {
                const bool done = watched[index].revents != 0 && readHeader(*awaiting);
                awaiting = done ? m_awaiting.erase(awaiting) : std::next(awaiting);
            }
            if ((watched[0].revents & POLLIN) != 0) {
                accept();
            }
        }
        dropOverdueHeaders();
        reapFinished();
    }
    for (const AwaitingHeader& awaiting : m_awaiting) {
        ::close(awaiting.client);
    }
    m_awaiting.clear();
}

void SshService::accept() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int client = ::accept4(m_listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (client < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // The client waits in the queue until a connection ends, and the acceptor does not
            // spin on it meanwhile.
            ::poll(nullptr, 0, kAcceptPollMs);
        }
        return;
    }
    // A refresh and the question after it go at once: waiting to fill a segment would hold each
    // picture until the client's delayed acknowledgement, some 40 ms.
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const ClientAddress from = addressOf(peer);
    if (std::find(m_proxyFrom.begin(), m_proxyFrom.end(), from.host) != m_proxyFrom.end()) {
        m_awaiting.push_back({client, from, std::chrono::steady_clock::now(), {}});
        return;
    }
    admit(client, from);
}

// Every connection comes here as the client it is served, logged and counted as.
void SshService::admit(int client, const ClientAddress& from) {
    const std::string name = shownAddress(from);
    // The client's address: the peer's, or the one its balancer's header names.
    AddressLimits::Verdict verdict = m_limits.admit(from.host);
    if (!verdict.admission) {
        refuse(client, name, verdict.refusal);
        return;
    }
    ssh_session session = ssh_new();
    if (session == nullptr || ssh_bind_accept_fd(m_bind, session, client) != SSH_OK) {
        std::cerr << "glimmer: " << name
                  << ", no session: " << (session != nullptr ? ssh_get_error(m_bind) : "out of memory")
                  << '\n'
                  << std::flush;
        if (session != nullptr) {
            ssh_free(session);
        }
        ::close(client);
        return;
    }
    Running& running = m_connections.emplace_back();
    running.thread =
        std::thread([this, session, name, &running, admission = std::move(verdict.admission)]() mutable {
            {
                ServeConnection connection(session, name, m_hub, m_mode, m_stopping);
                connection.run();
            }
            admission.reset();
            running.done.store(true);
        });
}

// Refused before any handshake work: closed at once, with the one line every connection has.
void SshService::refuse(int client, const std::string& name, const char* why) {
    ::close(client);
    std::cerr << "glimmer: " << name << ", no picture, 0.0 s, refused: " << why << '\n' << std::flush;
}

// Reads what the balancer has sent of its header, never beyond the length the header declares:
// what follows is the client's. True once the connection has left the wait, served as the
// client the header names or closed.
bool SshService::readHeader(AwaitingHeader& awaiting) {
    ProxyHeaderRead read = readProxyHeader(awaiting.bytes);
    while (read.status == ProxyHeaderStatus::NeedMore) {
        const std::size_t had = awaiting.bytes.size();
        awaiting.bytes.resize(read.length);
        const ssize_t got =
            ::recv(awaiting.client, awaiting.bytes.data() + had, read.length - had, MSG_DONTWAIT);
        awaiting.bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return false;
        }
        if (got == 0 && had == 0) {
            // Connected and closed, nothing said: a balancer's plain TCP health check.
            ::close(awaiting.client);
            return true;
        }
        if (got <= 0) {
            read.status = ProxyHeaderStatus::NotAHeader;
            read.whyNot = "the balancer went before its PROXY header ended";
            break;
        }
        read = readProxyHeader(awaiting.bytes);
    }
    if (read.status == ProxyHeaderStatus::NotAHeader) {
        logUnproxied(awaiting.balancer, awaiting.accepted, "refused: " + read.whyNot);
        ::close(awaiting.client);
    } else if (read.command == ProxyCommand::Local) {
        ::close(awaiting.client);
    } else {
        admit(awaiting.client, read.namesClient ? read.client : awaiting.balancer);
    }
    return true;
}

void SshService::dropOverdueHeaders() {
    const auto now = std::chrono::steady_clock::now();
    for (auto awaiting = m_awaiting.begin(); awaiting != m_awaiting.end();) {
        if (now - awaiting->accepted < kHeaderWait) {
            ++awaiting;
            continue;
        }
        logUnproxied(awaiting->balancer, awaiting->accepted,
                     "refused: no PROXY header within " + std::to_string(kHeaderWait.count()) + " s");
        ::close(awaiting->client);
        awaiting = m_awaiting.erase(awaiting);
    }
}

void SshService::reapFinished() {
    for (auto running = m_connections.begin(); running != m_connections.end();) {
        if (running->done.load()) {
            running->thread.join();
            running = m_connections.erase(running);
        } else {
            ++running;
        }
    }
}

}  // namespace glimmer
