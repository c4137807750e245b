#include "platform/ssh/ProxyHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <utility>

namespace glimmer {

namespace {

constexpr std::string_view kSignature{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::string_view kTextHeader = "PROXY ";
constexpr unsigned kVersion = 2;

// The address families a header may name, with the bytes their two addresses and ports take.
struct Family {
    std::size_t addressBytes;
    int system;  // AF_INET or AF_INET6 when the source is an address of ours to name, else 0
    std::size_t hostBytes;
    const char* name;
};
constexpr std::array<Family, 4> kFamilies{{
    {0, 0, 0, "unspecified"},
    {12, AF_INET, 4, "IPv4"},
    {36, AF_INET6, 16, "IPv6"},
    {216, 0, 0, "UNIX"},
}};
constexpr unsigned kMostTransport = 2;  // unspecified, stream, datagram

unsigned byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

std::size_t bigEndianAt(std::string_view bytes, std::size_t at) {
    return (byteAt(bytes, at) << 8U) | byteAt(bytes, at + 1);
}

ProxyHeaderRead refused(std::string whyNot) {
    ProxyHeaderRead read;
    read.status = ProxyHeaderStatus::NotAHeader;
    read.whyNot = std::move(whyNot);
    return read;
}

bool beginsAs(std::string_view bytes, std::string_view whole) {
    const std::size_t compared = std::min(bytes.size(), whole.size());
    return bytes.substr(0, compared) == whole.substr(0, compared);
}

// The source of an IPv4 or IPv6 header: its address first, its port after both addresses. An IPv4
// client that reached an IPv6 socket of the balancer's is named as IPv4, as it would be without
// the balancer.
ClientAddress sourceOf(std::string_view bytes, const Family& family) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    const char* address = bytes.data() + kProxyHeaderFixedBytes;
    in6_addr v6{};
    if (family.system == AF_INET6) {
        std::copy_n(address, sizeof v6, reinterpret_cast<char*>(&v6));
    }
    if (family.system == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&v6)) {
        inet_ntop(AF_INET, address + sizeof v6 - sizeof(in_addr), text.data(), text.size());
    } else {
        inet_ntop(family.system, address, text.data(), text.size());
    }
    const std::size_t portAt = kProxyHeaderFixedBytes + 2 * family.hostBytes;
    return {text.data(), static_cast<std::uint16_t>(bigEndianAt(bytes, portAt))};
}

}  // namespace

std::string shownAddress(const ClientAddress& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

ProxyHeaderRead readProxyHeader(std::string_view bytes) {
    if (!beginsAs(bytes, kSignature)) {
        return refused(beginsAs(bytes, kTextHeader)
                           ? "a PROXY header of version 1 (text): only version 2 is taken"
                           : "no PROXY header");
    }
    if (bytes.size() < kProxyHeaderFixedBytes) {
        return {};
    }
    const unsigned version = byteAt(bytes, 12) >> 4U;
    const unsigned command = byteAt(bytes, 12) & 0xFU;
    const unsigned family = byteAt(bytes, 13) >> 4U;
    const unsigned transport = byteAt(bytes, 13) & 0xFU;
    const std::size_t length = kProxyHeaderFixedBytes + bigEndianAt(bytes, 14);
    if (version != kVersion) {
        return refused("a PROXY header of version " + std::to_string(version) + ": only version 2 is taken");
    }
    if (command > 1) {
        return refused("a PROXY header of unknown command " + std::to_string(command));
    }
    if (length > kLongestProxyHeader) {
        return refused("a PROXY header of " + std::to_string(length) + " bytes: at most " +
                       std::to_string(kLongestProxyHeader) + " are taken");
    }
    // A health check's header names no one: whatever its family says is left unread.
    const bool local = command == 0;
    if (!local && (family >= kFamilies.size() || transport > kMostTransport)) {
        return refused("a PROXY header of unknown address family " + std::to_string(family) +
                       " or transport " + std::to_string(transport));
    }
    if (!local && length - kProxyHeaderFixedBytes < kFamilies[family].addressBytes) {
        return refused("a PROXY header of " + std::to_string(length) + " bytes, too short for its " +
                       kFamilies[family].name + " addresses");
    }
    ProxyHeaderRead read;
    read.length = length;
    if (bytes.size() < length) {
        return read;
    }
    read.status = ProxyHeaderStatus::Complete;
    read.command = local ? ProxyCommand::Local : ProxyCommand::Proxy;
    if (!local && kFamilies[family].system != 0) {
        read.namesClient = true;
        read.client = sourceOf(bytes, kFamilies[family]);
    }
    return read;
}

}  // namespace glimmer
