#include "TemporaryFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

namespace glimmer {

namespace {

constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;
// Short, so that a target name as long as the file system allows still leaves room for it.
constexpr char kHiddenPrefix[] = ".glimmer-";
constexpr int kNameAttempts = 100;

[[noreturn]] void failWith(int errorNumber) {
    throw std::system_error(errorNumber, std::generic_category());
}

class TargetCategory final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override { return "target"; }
    [[nodiscard]] std::string message(int code) const override {
        switch (static_cast<RefusedTarget>(code)) {
            case RefusedTarget::Fifo:
                return "it is a FIFO, not a regular file";
            case RefusedTarget::Device:
                return "it is a device, not a regular file";
            case RefusedTarget::Socket:
                return "it is a socket, not a regular file";
        }
        return "it is not a regular file";
    }
};

[[noreturn]] void refuse(RefusedTarget kind) {
    throw std::system_error(static_cast<int>(kind), targetCategory());
}

// As many links as the system itself follows in one path.
constexpr int kMostLinksFollowed = 40;

// The file a target names, its links followed; refuses one that is there and no regular file.
// A path that is not there (or whose directory is not) is the file to make: making it says why not.
std::filesystem::path followedTarget(std::filesystem::path target) {
    for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
        struct stat status {};
        if (lstat(target.c_str(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                return target;
            }
            failWith(errno);
        }
        if (S_ISREG(status.st_mode)) {
            return target;
        }
        if (S_ISDIR(status.st_mode)) {
            failWith(EISDIR);
        }
        if (S_ISFIFO(status.st_mode)) {
            refuse(RefusedTarget::Fifo);
        }
        if (S_ISSOCK(status.st_mode)) {
            refuse(RefusedTarget::Socket);
        }
        if (!S_ISLNK(status.st_mode)) {
            refuse(RefusedTarget::Device);
        }
        std::error_code error;
        const std::filesystem::path named = std::filesystem::read_symlink(target, error);
        if (error) {
            failWith(error.value());
        }
        target = named.is_absolute() ? named : target.parent_path() / named;
    }
    failWith(ELOOP);
}

std::filesystem::path directoryOf(const std::filesystem::path& target) {
    const std::filesystem::path parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// The system offers no way to read the umask without setting it; the program is single-threaded.
mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The mode the file must end with: that of the file it replaces, or that of a new file.
mode_t modeFor(const std::filesystem::path& target) {
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        return existing.st_mode & kPermissionBits;
    }
    return kNewFileMode & ~currentUmask();
}

std::filesystem::path hiddenName(const std::filesystem::path& directory) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name = kHiddenPrefix;
    for (int letter = 0; letter < 8; ++letter) {
        name += kLetters[pick(device)];
    }
    return directory / name;
}

// Links the unnamed file open on descriptor to path; false with errno set when that fails.
bool linkUnnamed(int descriptor, const std::filesystem::path& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    // Without /proc the descriptor itself can be linked, by a privileged process.
    return errno == ENOENT && linkat(descriptor, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// Holds back the signals that end the program while the file takes its name, so that a hidden name
// given on the way is not left behind; they arrive once the name is the target's.
class HeldTerminationSignals {
public:
    HeldTerminationSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
            sigaddset(&held, signal);
        }
        sigprocmask(SIG_BLOCK, &held, &m_previous);
    }
    ~HeldTerminationSignals() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    HeldTerminationSignals(const HeldTerminationSignals&) = delete;
    HeldTerminationSignals& operator=(const HeldTerminationSignals&) = delete;

private:
    sigset_t m_previous{};
};

}  // namespace

const std::error_category& targetCategory() noexcept {
    static const TargetCategory category;
    return category;
}

TemporaryFile::TemporaryFile(std::filesystem::path target)
    : m_target(followedTarget(std::move(target))), m_directory(directoryOf(m_target)) {
    openUnnamed();
    if (m_file == nullptr) {
        openNamed();
    }
}

void TemporaryFile::openUnnamed() {
    const int descriptor = open(m_directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    if (descriptor < 0) {
        // Only a file system without unnamed files is worth a second try with a name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            failWith(errno);
        }
        return;
    }
    m_file = fdopen(descriptor, "wb");
    if (m_file == nullptr || fchmod(descriptor, modeFor(m_target)) != 0) {
        const int cause = errno;
        m_file != nullptr ? std::fclose(m_file) : close(descriptor);
        m_file = nullptr;
        failWith(cause);
    }
}

void TemporaryFile::openNamed() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::filesystem::path name = hiddenName(m_directory);
        const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (descriptor < 0) {
            if (errno == EEXIST) {
                continue;
            }
            failWith(errno);
        }
        m_name = name.string();
        m_file = fdopen(descriptor, "wb");
        if (m_file == nullptr || fchmod(descriptor, modeFor(m_target)) != 0) {
            // The destructor does not run for a constructor that throws: clean up here.
            const int cause = errno;
            m_file != nullptr ? std::fclose(m_file) : close(descriptor);
            m_file = nullptr;
            std::remove(m_name.c_str());
            failWith(cause);
        }
        return;
    }
    failWith(EEXIST);
}

TemporaryFile::~TemporaryFile() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
    if (!m_committed && !m_name.empty()) {
        std::remove(m_name.c_str());
    }
}

void TemporaryFile::commit() {
    const int descriptor = fileno(m_file);
    if (std::fflush(m_file) != 0 || fsync(descriptor) != 0) {
        failWith(errno);
    }
    const HeldTerminationSignals held;
    if (m_name.empty()) {
        giveTargetName(descriptor);
    }
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0) {
        failWith(errno);
    }
    if (std::rename(m_name.c_str(), m_target.c_str()) != 0) {
        failWith(errno);
    }
    m_committed = true;
}

// A new target takes the file's first name at once; one to be replaced is replaced by a rename,
// which needs the file to have a name of its own first.
void TemporaryFile::giveTargetName(int descriptor) {
    if (linkUnnamed(descriptor, m_target)) {
        m_name = m_target.string();
        return;
    }
    if (errno != EEXIST) {
        failWith(errno);
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::filesystem::path name = hiddenName(m_directory);
        if (linkUnnamed(descriptor, name)) {
            m_name = name.string();
            return;
        }
        if (errno != EEXIST) {
            failWith(errno);
        }
    }
    failWith(EEXIST);
}

}  // namespace glimmer
