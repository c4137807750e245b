#pragma once
// glimmer as an SSH service: the run's one display is the whole service. It listens on the address
// asked for, accepts every client on a thread of its own (ServeConnection) and shows each viewer
// the one scene through the hub (ViewerHub). A connection from a load balancer named to it first
// has its PROXY header read, beside accepting others, and is then served as the client the header
// names (ProxyHeader). Handing it back hands every viewer back, stops listening and waits for
// every connection to close.

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <libssh/server.h>

#include "platform/console/ProgramSignals.h"
#include "platform/ssh/AddressLimits.h"
#include "platform/ssh/ProxyHeader.h"
#include "platform/ssh/ServeConnection.h"
#include "platform/ssh/ServeRequest.h"
#include "platform/ssh/ViewerHub.h"
#include "services/Platform.h"

namespace glimmer {

// The service cannot start: the text says why (the host key refused, the address taken).
class ServiceUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SshService final : public Display, public KeySource {
public:
    // Listening once this returns, which the line on standard error says with the port and the
    // host key's fingerprint. Throws ServiceUnavailable.
    SshService(const ServeRequest& request, ProgramSignals& signals);
    SshService(const SshService&) = delete;
    SshService& operator=(const SshService&) = delete;
    ~SshService() override;

    void attach(Screen& screen) override { m_hub.attach(screen); }
    bool canShowMode9() override { return true; }
    void screenChanged() override {}
    void present() override { m_hub.present(); }
    Viewer waitUntil(Deadline deadline) override { return m_hub.waitUntil(deadline); }
    void handBack() override;

    KeyPoll pollKey() override { return m_hub.pollKey(); }
    void discardTyped() override { m_hub.discardTyped(); }
    std::optional<KeyResult> waitKey() override { return m_hub.waitKey(); }

private:
    struct Running {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    // A balancer's connection whose PROXY header has not all come yet.
    struct AwaitingHeader {
        int client = -1;
        ClientAddress balancer;
        std::chrono::steady_clock::time_point accepted;
        std::string bytes;
    };

    void listen(const ListenAddress& address);
    void acceptClients();
    void accept();
    void admit(int client, const ClientAddress& from);
    void refuse(int client, const std::string& name, const char* why);
    [[nodiscard]] bool readHeader(AwaitingHeader& awaiting);
    void dropOverdueHeaders();
    void reapFinished();

    ViewerHub m_hub;
    AddressLimits m_limits;
    TerminalChoice m_mode;
    ssh_bind m_bind = nullptr;
    int m_listening = -1;
    ServiceStopping m_stopping;
    std::thread m_acceptor;
    std::list<Running> m_connections;  // the acceptor's thread alone, until it has been joined
    std::vector<std::string> m_proxyFrom;
    std::list<AwaitingHeader> m_awaiting;  // the acceptor's thread alone
};

}  // namespace glimmer
