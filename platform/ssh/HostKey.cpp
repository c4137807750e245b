/*
 * Loads a private key from a path, making the file first when nothing is there, and derives the
 * public fingerprint from the key in memory. The constructor decides: only a path that does not
 * exist leads to makeKey, and a fresh file then passes through readOwnKey's checks like an old
 * one. Failures on that path are thrown as HostKeyRefused, their system reason taken from errno,
 * so systemSays must run before another call can change it. fingerprint reports failure with an
 * empty string instead.
 */
#include "platform/ssh/HostKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

namespace glimmer {

namespace {

constexpr mode_t kKeyMode = 0600;
constexpr mode_t kFolderMode = 0700;
// Any one of these bits refuses the file: 0640 & 0077 leaves 0040, while 0600 leaves 0.
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;
constexpr off_t kLongestKeyFile = off_t{64} * 1024;

std::string because(const std::string& path, const std::string& what) {
    return "the host key " + path + " " + what;
}

// A write may take only part of the bytes, so the view shrinks by what went out until it is empty.
// A write of 0 counts as failure, since trying again could loop for ever.
bool writeWhole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

std::string systemSays() {
    return std::strerror(errno);
}

struct KeyText {
    char* text = nullptr;
    ~KeyText() { ssh_string_free_char(text); }
};

// Makes the folders down to the key's, each new one for its owner alone.
void makeFolder(const std::filesystem::path& folder, const std::string& path) {
    // The recursion stops at the first folder that exists, or at the empty parent of a relative
    // path: for "a/b/key" with neither there, a is made before b.
    if (folder.empty() || std::filesystem::exists(folder)) {
        return;
    }
    makeFolder(folder.parent_path(), path);
    // EEXIST is no failure: something else may have made the folder since the check above.
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        throw HostKeyRefused(because(path, "cannot be made: " + folder.string() + ": " + systemSays()));
    }
}

// A new key, written whole or not at all: to a file of its own beside the key, then renamed.
void makeKey(const std::string& path) {
    ssh_key made = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK) {
        throw HostKeyRefused(because(path, "cannot be made: no ed25519 key came from libssh"));
    }
    const std::unique_ptr<ssh_key_struct, void (*)(ssh_key)> key(made, ssh_key_free);
    KeyText text;
    if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &text.text) != SSH_OK) {
        throw HostKeyRefused(because(path, "cannot be made: libssh could not write it out"));
    }
    const std::filesystem::path target(path);
    makeFolder(target.parent_path(), path);
    // In the same folder as the key, so that the rename stays within one file system.
    const std::string partial = path + ".new";
    ::unlink(partial.c_str());
    // O_EXCL makes the open fail unless it creates the file itself, so the mode given here is the
    // one the key's bytes are written under.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kKeyMode);
    if (fd < 0) {
        throw HostKeyRefused(because(path, "cannot be made: " + partial + ": " + systemSays()));
    }
    // Synced before the rename, so that a crash does not leave the final name on a file whose
    // bytes never reached the disk.
    const bool written = writeWhole(fd, text.text) && ::fsync(fd) == 0;
    const int writeError = errno;
    // The close comes first so that it happens even after a failed write; the rename is reached
    // only when both went well.
    if (::close(fd) != 0 || !written || ::rename(partial.c_str(), path.c_str()) != 0) {
        // After a failed write the close may have changed errno, so the saved value is put back;
        // otherwise the close or the rename set it.
        errno = written ? errno : writeError;
        const std::string why = systemSays();
        ::unlink(partial.c_str());
        throw HostKeyRefused(because(path, "cannot be written: " + why));
    }
}

// The key file's text, once it is known to be the user's alone.
std::string readOwnKey(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        throw HostKeyRefused(because(path, "cannot be read: " + systemSays()));
    }
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    struct stat status {};
    // Asked of the open descriptor, not the path, so the file checked is the one read even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        throw HostKeyRefused(because(path, "is not a plain file"));
    }
    if (status.st_uid != ::geteuid()) {
        throw HostKeyRefused(because(path, "belongs to another user: refused"));
    }
    if ((status.st_mode & kOthersBits) != 0) {
        throw HostKeyRefused(because(path,
                                     "can be read by other users: refused (chmod 600 it, or remove it "
                                     "to have a new one made)"));
    }
    if (status.st_size > kLongestKeyFile) {
        throw HostKeyRefused(because(path, "is too long for a key"));
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t read = ::read(fd, text.data() + got, text.size() - got);
        if (read <= 0) {
            throw HostKeyRefused(because(path, "cannot be read: " + systemSays()));
        }
        got += static_cast<std::size_t>(read);
    }
    return text;
}

}  // namespace

HostKey::HostKey(const std::string& path) {
    struct stat status {};
    // lstat sees a link itself, so a dangling one counts as present and is refused on reading, not
    // replaced by a new key.
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            throw HostKeyRefused(because(path, "cannot be read: " + systemSays()));
        }
        makeKey(path);
    }
    const std::string text = readOwnKey(path);
    // Neither a passphrase nor a callback to ask for one is given, so a key encrypted with a
    // passphrase is refused here.
    if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &m_key) != SSH_OK) {
        m_key = nullptr;
        throw HostKeyRefused(because(path, "holds no private key libssh can read"));
    }
}

HostKey::~HostKey() {
    ssh_key_free(m_key);
}

// To be asked before release(), which leaves no key here to derive it from.
std::string HostKey::fingerprint() const {
    ssh_key publicKey = nullptr;
    if (ssh_pki_export_privkey_to_pubkey(m_key, &publicKey) != SSH_OK) {
        return {};
    }
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    const int hashed = ssh_get_publickey_hash(publicKey, SSH_PUBLICKEY_HASH_SHA256, &hash, &length);
    // Freed before the result is looked at, so that both outcomes let it go.
    ssh_key_free(publicKey);
    if (hashed != SSH_OK) {
        return {};
    }
    char* shown = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    std::string fingerprint = shown != nullptr ? shown : "";
    ssh_string_free_char(shown);
    return fingerprint;
}

}  // namespace glimmer
