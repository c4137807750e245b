#pragma once
// The service's host key: the one thing it keeps between starts, so that clients recognise it.
// An ed25519 key made on the first start, written whole (a file beside it renamed into place)
// with mode 0600 in a folder of mode 0700; a file that any other user could read, or that belongs
// to another user, is refused rather than used, since the key would then prove nothing.

#include <libssh/libssh.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace glimmer {

// The key file cannot be used or made: the text says why and what to do.
class HostKeyRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Owns one libssh key.
class HostKey {
public:
    // The key in `path`, made first when there is none. Throws HostKeyRefused.
    explicit HostKey(const std::string& path);
    HostKey(const HostKey&) = delete;
    HostKey& operator=(const HostKey&) = delete;
    ~HostKey();

    // The key itself, for a libssh bind that frees it; this holds nothing afterwards.
    [[nodiscard]] ssh_key release() noexcept { return std::exchange(m_key, nullptr); }
    // "SHA256:..." as ssh-keygen -l and the client's first-connection question show it.
    [[nodiscard]] std::string fingerprint() const;

private:
    ssh_key m_key = nullptr;
};

}  // namespace glimmer
