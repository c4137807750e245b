// The reader of a load balancer's PROXY protocol v2 header, on headers as balancers write them and
// as they must not: what it found, how long the header is, and what the connection then counts as.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ssh/ProxyHeader.h"
#include "support/CaseName.h"

namespace glimmer {
namespace {

const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);
// What an SSH client sends first, after the header.
const std::string kClientsFirst = "SSH-2.0-OpenSSH_9.2p1\r\n";

// A header of this version and command, family and transport, and this rest (addresses, TLVs).
std::string header(unsigned char versionCommand, unsigned char familyTransport, const std::string& rest,
                   std::size_t declared) {
    return kSignature + static_cast<char>(versionCommand) + static_cast<char>(familyTransport) +
           static_cast<char>(declared >> 8U) + static_cast<char>(declared & 0xFFU) + rest;
}
std::string header(unsigned char versionCommand, unsigned char familyTransport, const std::string& rest) {
    return header(versionCommand, familyTransport, rest, rest.size());
}

std::string bytes(const std::vector<unsigned char>& values) {
    return {values.begin(), values.end()};
}

// 192.0.2.7:40000 to 203.0.113.1:2222.
const std::string kIpv4Addresses = bytes({192, 0, 2, 7, 203, 0, 113, 1, 0x9C, 0x40, 0x08, 0xAE});
// [2001:db8::7]:40000 to [2001:db8::1]:2222.
const std::string kIpv6Addresses =
    bytes({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    7,    0x20, 0x01,
           0x0D, 0xB8, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x9C, 0x40, 0x08, 0xAE});
// [::ffff:192.0.2.7]:40000 to [::ffff:203.0.113.1]:2222: IPv4 clients of an IPv6 socket.
const std::string kMappedAddresses =
    bytes({0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0xFF, 0xFF, 192, 0, 2,    7,    0,    0,
           0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 203,  0,    113, 1, 0x9C, 0x40, 0x08, 0xAE});
// An alignment NOOP and the name the client asked for (PP2_TYPE_AUTHORITY).
const std::string kTlvs = bytes({0x04, 0, 3, 0, 0, 0, 0x02, 0, 12}) + "tree.example";

constexpr unsigned char kProxy = 0x21;
constexpr unsigned char kLocal = 0x20;
constexpr unsigned char kTcpOverIpv4 = 0x11;
constexpr unsigned char kTcpOverIpv6 = 0x21;
constexpr unsigned char kUnixStream = 0x31;
constexpr unsigned char kUnspecified = 0x00;

struct HeaderCase {
    std::string name;
    std::string bytes;
    ProxyHeaderStatus status;
    std::size_t length = 0;  // Complete: the header's length; NeedMore: the bytes it needs in all
    ProxyCommand command = ProxyCommand::Proxy;
    std::string client{};  // shown as the log line shows it; empty: the header names no one
    std::string whyNot{};  // NotAHeader: a part of what the reason says
};

class ProxyHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(ProxyHeader, TellsWhatTheBytesAre) {
    const HeaderCase& expected = GetParam();
    const ProxyHeaderRead read = readProxyHeader(expected.bytes);
    ASSERT_EQ(read.status, expected.status) << read.whyNot;
    if (expected.status == ProxyHeaderStatus::NotAHeader) {
        EXPECT_NE(read.whyNot.find(expected.whyNot), std::string::npos) << read.whyNot;
        return;
    }
    EXPECT_EQ(read.length, expected.length);
    if (expected.status == ProxyHeaderStatus::Complete) {
        EXPECT_EQ(read.command, expected.command);
        EXPECT_EQ(read.namesClient, !expected.client.empty());
        EXPECT_EQ(read.namesClient ? shownAddress(read.client) : "", expected.client);
    }
}

const std::string kIpv4Header = header(kProxy, kTcpOverIpv4, kIpv4Addresses);
const std::string kLongestHeader =
    header(kProxy, kTcpOverIpv4, kIpv4Addresses + std::string(kLongestProxyHeader - 28, '\0'));

INSTANTIATE_TEST_SUITE_P(
    Headers, ProxyHeader,
    testing::Values(
        HeaderCase{"Ipv4", kIpv4Header + kClientsFirst, ProxyHeaderStatus::Complete, 28, ProxyCommand::Proxy,
                   "192.0.2.7:40000"},
        HeaderCase{"Ipv6", header(kProxy, kTcpOverIpv6, kIpv6Addresses) + kClientsFirst,
                   ProxyHeaderStatus::Complete, 52, ProxyCommand::Proxy, "[2001:db8::7]:40000"},
        HeaderCase{"Ipv4MappedIsIpv4", header(kProxy, kTcpOverIpv6, kMappedAddresses),
                   ProxyHeaderStatus::Complete, 52, ProxyCommand::Proxy, "192.0.2.7:40000"},
        HeaderCase{"TlvsSkipped", header(kProxy, kTcpOverIpv4, kIpv4Addresses + kTlvs) + kClientsFirst,
                   ProxyHeaderStatus::Complete, 28 + kTlvs.size(), ProxyCommand::Proxy, "192.0.2.7:40000"},
        HeaderCase{"LongestTaken", kLongestHeader, ProxyHeaderStatus::Complete, kLongestProxyHeader,
                   ProxyCommand::Proxy, "192.0.2.7:40000"},
        HeaderCase{"LocalHealthCheck", header(kLocal, kUnspecified, ""), ProxyHeaderStatus::Complete, 16,
                   ProxyCommand::Local},
        HeaderCase{"LocalWithAddressesNamesNoOne", header(kLocal, kTcpOverIpv4, kIpv4Addresses),
                   ProxyHeaderStatus::Complete, 28, ProxyCommand::Local},
        HeaderCase{"LocalOfAnyFamily", header(kLocal, 0xFF, ""), ProxyHeaderStatus::Complete, 16,
                   ProxyCommand::Local},
        HeaderCase{"UnspecifiedFamilyNamesNoOne", header(kProxy, kUnspecified, ""),
                   ProxyHeaderStatus::Complete, 16, ProxyCommand::Proxy},
        HeaderCase{"UnixNamesNoOne", header(kProxy, kUnixStream, std::string(216, 'u')),
                   ProxyHeaderStatus::Complete, 232, ProxyCommand::Proxy},
        HeaderCase{"Nothing", "", ProxyHeaderStatus::NeedMore, 16},
        HeaderCase{"HalfTheSignature", kSignature.substr(0, 6), ProxyHeaderStatus::NeedMore, 16},
        HeaderCase{"FixedPartCut", kIpv4Header.substr(0, 15), ProxyHeaderStatus::NeedMore, 16},
        HeaderCase{"AddressesCut", kIpv4Header.substr(0, 25), ProxyHeaderStatus::NeedMore, 28},
        HeaderCase{"TlvsCut", header(kProxy, kTcpOverIpv4, kIpv4Addresses + kTlvs).substr(0, 30),
                   ProxyHeaderStatus::NeedMore, 28 + kTlvs.size()},
        HeaderCase{"SshClientsOwnBytes", kClientsFirst, ProxyHeaderStatus::NotAHeader, 0, ProxyCommand::Proxy,
                   "", "no PROXY header"},
        HeaderCase{"ToldByItsFirstByte", "S", ProxyHeaderStatus::NotAHeader, 0, ProxyCommand::Proxy, "",
                   "no PROXY header"},
        HeaderCase{"WrongSignature", std::string("\r\n\r\n\0\r\nQUIX\n\x21\x11\0\x0c", 16) + kIpv4Addresses,
                   ProxyHeaderStatus::NotAHeader, 0, ProxyCommand::Proxy, "", "no PROXY header"},
        HeaderCase{"VersionOneText", "PROXY TCP4 192.0.2.7 203.0.113.1 40000 2222\r\n" + kClientsFirst,
                   ProxyHeaderStatus::NotAHeader, 0, ProxyCommand::Proxy, "", "version 1"},
        HeaderCase{"VersionOneTextCut", "PROX", ProxyHeaderStatus::NotAHeader, 0, ProxyCommand::Proxy, "",
                   "version 1"},
        HeaderCase{"WrongVersion", header(0x31, kTcpOverIpv4, kIpv4Addresses), ProxyHeaderStatus::NotAHeader,
                   0, ProxyCommand::Proxy, "", "version 3"},
        HeaderCase{"UnknownCommand", header(0x22, kTcpOverIpv4, kIpv4Addresses),
                   ProxyHeaderStatus::NotAHeader, 0, ProxyCommand::Proxy, "", "command 2"},
        HeaderCase{"UnknownFamily", header(kProxy, 0x41, kIpv4Addresses), ProxyHeaderStatus::NotAHeader, 0,
                   ProxyCommand::Proxy, "", "family 4"},
        HeaderCase{"UnknownTransport", header(kProxy, 0x13, kIpv4Addresses), ProxyHeaderStatus::NotAHeader, 0,
                   ProxyCommand::Proxy, "", "transport 3"},
        HeaderCase{"TooShortForItsAddresses", header(kProxy, kTcpOverIpv6, kIpv4Addresses),
                   ProxyHeaderStatus::NotAHeader, 0, ProxyCommand::Proxy, "", "too short for its IPv6"},
        // Refused from its fixed part alone: nothing waits for the 64 KiB it declares.
        HeaderCase{"SillyLength", header(kProxy, kTcpOverIpv4, "", 0xFFFF), ProxyHeaderStatus::NotAHeader, 0,
                   ProxyCommand::Proxy, "", "65551 bytes"},
        HeaderCase{"JustTooLong", header(kProxy, kTcpOverIpv4, "", kLongestProxyHeader - 15),
                   ProxyHeaderStatus::NotAHeader, 0, ProxyCommand::Proxy, "", "at most 4096"}),
    test::CaseName{});

// Read as the acceptor reads it, a byte at a time as far as each answer asks: every answer before
// the whole header asks for more than has come and no more than the header holds, so the client's
// own bytes behind it stay unread.
TEST(ProxyHeaderAsItComes, AsksForNoByteBeyondTheHeader) {
    for (const std::string& whole : {kIpv4Header, header(kProxy, kTcpOverIpv6, kIpv6Addresses + kTlvs),
                                     header(kLocal, kUnspecified, ""), kLongestHeader}) {
        const std::string sent = whole + kClientsFirst;
        std::string read;
        ProxyHeaderRead answer = readProxyHeader(read);
        while (answer.status == ProxyHeaderStatus::NeedMore) {
            ASSERT_GT(answer.length, read.size());
            ASSERT_LE(answer.length, whole.size());
            read += sent[read.size()];
            answer = readProxyHeader(read);
        }
        EXPECT_EQ(answer.status, ProxyHeaderStatus::Complete);
        EXPECT_EQ(read, whole);
        EXPECT_EQ(answer.length, whole.size());
    }
}

}  // namespace
}  // namespace glimmer
