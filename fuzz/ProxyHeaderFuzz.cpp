// The reader of a load balancer's PROXY v2 header on arbitrary first bytes of a connection: it
// asks for more only while the header is unfinished and never beyond what it declares or beyond
// the longest taken, it says the same of the header alone as of the header and what follows, and
// a client it names has an address.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzTarget.h"
#include "platform/ssh/ProxyHeader.h"

namespace {

using glimmer::kLongestProxyHeader;
using glimmer::kProxyHeaderFixedBytes;
using glimmer::ProxyHeaderRead;
using glimmer::ProxyHeaderStatus;

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool sameHeader(const ProxyHeaderRead& one, const ProxyHeaderRead& other) {
    return one.status == other.status && one.length == other.length && one.command == other.command &&
           one.namesClient == other.namesClient && one.client.host == other.client.host &&
           one.client.port == other.client.port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ProxyHeaderRead read = glimmer::readProxyHeader(bytes);
    switch (read.status) {
        case ProxyHeaderStatus::NeedMore:
            require(read.length > size && read.length >= kProxyHeaderFixedBytes &&
                    read.length <= kLongestProxyHeader);
            break;
        case ProxyHeaderStatus::NotAHeader:
            require(!read.whyNot.empty());
            break;
        case ProxyHeaderStatus::Complete: {
            require(read.length <= size && read.length >= kProxyHeaderFixedBytes &&
                    read.length <= kLongestProxyHeader);
            require(!read.namesClient || !read.client.host.empty());
            require(sameHeader(glimmer::readProxyHeader(bytes.substr(0, read.length)), read));
            for (const std::size_t cut :
                 {std::size_t{0}, kProxyHeaderFixedBytes - 1, kProxyHeaderFixedBytes, read.length - 1}) {
                if (cut < read.length) {
                    const ProxyHeaderRead before = glimmer::readProxyHeader(bytes.substr(0, cut));
                    require(before.status == ProxyHeaderStatus::NeedMore && before.length > cut &&
                            before.length <= read.length);
                }
            }
            break;
        }
    }
    return 0;
}
