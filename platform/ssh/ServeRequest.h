#pragma once
// What the SSH service is asked to do, and how that crosses into its module: the program writes it
// as `listen=ADDRESS:PORT`, `host-key=FILE`, `terminal=NAME` and, for a service behind load
// balancers, `proxy-from=ADDRESS,...` lines (serveModuleOptions), the module reads them back
// (readServeModuleOptions). Standard library and the system's address
// parsing only: the program includes this without libssh.

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DisplayModuleOptions.h"
#include "platform/terminal/TerminalChoice.h"

namespace glimmer {

inline constexpr const char* kServeModuleFile = "glimmer-serve.so";

// An IPv4 address and a TCP port; port 0 lets the system choose one, which the service names when
// it starts listening.
struct ListenAddress {
    std::string address = "127.0.0.1";
    int port = 2222;
};

inline constexpr std::string_view kListenAccepted = "[ADDRESS:]PORT, an IPv4 address and a port 0 to 65535";

// "[ADDRESS:]PORT": the address in dotted decimal, loopback when left out; nullopt otherwise.
inline std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    ListenAddress listen;
    const std::size_t colon = text.rfind(':');
    std::string_view port = text;
    if (colon != std::string_view::npos) {
        listen.address = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        in_addr parsed{};
        if (inet_pton(AF_INET, listen.address.c_str(), &parsed) != 1) {
            return std::nullopt;
        }
    }
    constexpr int kLargestPort = 65535;
    constexpr std::size_t kLongestPort = 5;
    if (port.empty() || port.size() > kLongestPort ||
        port.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    listen.port = std::atoi(std::string(port).c_str());
    if (listen.port > kLargestPort) {
        return std::nullopt;
    }
    return listen;
}

inline constexpr std::string_view kProxyFromAccepted = "IPv4 addresses, separated by commas";

// "ADDRESS[,ADDRESS]...", each in dotted decimal, added to `addresses` as the system writes them
// back; false, and nothing added, when any is not an address.
inline bool addProxySources(std::string_view text, std::vector<std::string>& addresses) {
    std::vector<std::string> read;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string address(text.substr(start, end - start));
        in_addr parsed{};
        std::array<char, INET_ADDRSTRLEN> written{};
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
            return false;
        }
        read.emplace_back(inet_ntop(AF_INET, &parsed, written.data(), written.size()));
        start = end + 1;
    }
    addresses.insert(addresses.end(), read.begin(), read.end());
    return true;
}

struct ServeRequest {
    ListenAddress listen;
    std::string hostKeyPath;
    TerminalChoice terminal = TerminalChoice::Auto;
    // The load balancers whose connections begin with a PROXY header naming the client.
    std::vector<std::string> proxyFrom;
};

inline std::string serveModuleOptions(const ServeRequest& request) {
    std::string proxies;
    for (const std::string& address : request.proxyFrom) {
        proxies += (proxies.empty() ? "" : ",") + address;
    }
    return module::optionLine("listen", request.listen.address + ":" + std::to_string(request.listen.port)) +
           module::optionLine("host-key", request.hostKeyPath) + terminalModuleOptions(request.terminal) +
           (proxies.empty() ? "" : module::optionLine("proxy-from", proxies));
}

inline constexpr std::array<module::OptionRow<ServeRequest>, 4> kServeModuleOptions{{
    {"listen", kListenAccepted,
     [](std::string_view value, ServeRequest& request) {
         const std::optional<ListenAddress> listen = parseListenAddress(value);
         request.listen = listen.value_or(request.listen);
         return listen.has_value();
     }},
    {"host-key", "a file name",
     [](std::string_view value, ServeRequest& request) {
         request.hostKeyPath = std::string(value);
         return !value.empty();
     }},
    {"terminal", kTerminalChoicesListed,
     [](std::string_view value, ServeRequest& request) {
         for (const NamedTerminalChoice& named : kTerminalChoices) {
             if (named.name == value) {
                 request.terminal = named.choice;
                 return true;
             }
         }
         return false;
     }},
    {"proxy-from", kProxyFromAccepted,
     [](std::string_view value, ServeRequest& request) { return addProxySources(value, request.proxyFrom); }},
}};

inline std::optional<ServeRequest> readServeModuleOptions(std::string_view text, std::string& whyNot) {
    std::optional<ServeRequest> request =
        module::readModuleOptions(text, kServeModuleOptions, "the service", whyNot);
    if (request && request->hostKeyPath.empty()) {
        whyNot = "the service was given no host key file";
        return std::nullopt;
    }
    return request;
}

}  // namespace glimmer
