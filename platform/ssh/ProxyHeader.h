#pragma once
// A load balancer in front of several instances of the service names each client it hands on in
// a PROXY protocol v2 header, the first bytes of the connection: a 12-byte signature, a byte of
// version and command, a byte of address family and transport, the length of the rest (big
// endian), then the addresses and any TLVs. The acceptor reads a header from a balancer's
// connection as it comes, asking readProxyHeader after each read how many bytes it still needs,
// so that it never reads into the SSH bytes behind the header; the client the header names is then
// the one the connection is logged and counted as. Bytes in, a result out: no sockets here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace glimmer {

// Where a connection comes from: an IPv4 or IPv6 address as text, and its port.
struct ClientAddress {
    std::string host;
    std::uint16_t port = 0;
};

// "192.0.2.7:40000", "[2001:db8::7]:40000": as the connection's log line names the client.
std::string shownAddress(const ClientAddress& address);

// The fixed part every header begins with, and the most a header may take in all: the addresses
// take at most 232 bytes, a balancer's TLVs (the name asked for, a unique id, the TLS facts) some
// hundreds more; a longer one is not a balancer's.
inline constexpr std::size_t kProxyHeaderFixedBytes = 16;
inline constexpr std::size_t kLongestProxyHeader = 4096;

enum class ProxyHeaderStatus {
    Complete,    // the header is whole: `length` bytes, `command`, and `client` when it names one
    NeedMore,    // the bytes so far begin a header that needs `length` bytes in all (or more)
    NotAHeader,  // the bytes cannot begin a header we take: `whyNot` says what is wrong
};

enum class ProxyCommand {
    Local,  // the balancer's own connection (a health check): it names no client
    Proxy,  // a client's, named by the header unless its family is unspecified or UNIX
};

struct ProxyHeaderRead {
    ProxyHeaderStatus status = ProxyHeaderStatus::NeedMore;
    std::size_t length = kProxyHeaderFixedBytes;
    ProxyCommand command = ProxyCommand::Local;
    bool namesClient = false;  // Complete Proxy from an IPv4 or IPv6 source: `client` is that source
    ClientAddress client;
    std::string whyNot;
};

// What the first bytes of a balancer's connection are. Never looks beyond the length the header
// declares, and needs no more than kLongestProxyHeader bytes to tell.
ProxyHeaderRead readProxyHeader(std::string_view bytes);

}  // namespace glimmer
