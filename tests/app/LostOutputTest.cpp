// Where the recording and the snapshot go when the place is not a plain file in a good directory:
// a disk that fills during the run is said when it fills, a link is written through and stays a
// link, a FIFO that another program reads and a device are refused before the picture starts.
// Each case runs the program as a process, as a user's shell starts it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/IndexedPng.h"
#include "support/CaseName.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TemporaryDirectory;

// glimmer with no display, its errors in a file; a file size limit makes every write beyond it
// fail as a full disk does (EFBIG), the signal the system sends for it ignored as a shell's
// `trap '' XFSZ` does.
class GlimmerRun {
public:
    GlimmerRun(const std::vector<std::string>& arguments, const fs::path& errors,
               std::optional<rlim_t> sizeLimit) {
        m_pid = fork();
        if (m_pid == 0) {
            const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            dup2(errorFile, STDERR_FILENO);
            setsid();
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            if (sizeLimit) {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{*sizeLimit, *sizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> argv{const_cast<char*>(GLIMMER_BINARY)};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(GLIMMER_BINARY, argv.data());
            _exit(127);
        }
    }
    ~GlimmerRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    GlimmerRun(const GlimmerRun&) = delete;
    GlimmerRun& operator=(const GlimmerRun&) = delete;

    // True while the program has not ended.
    bool running() {
        if (m_pid <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            return true;
        }
        m_status = status;
        m_pid = -1;
        return false;
    }

    // The exit code, or -1 for an end by a signal or none within a minute.
    int exitCode() {
        for (int tries = 0; tries < 6000 && running(); ++tries) {
            std::this_thread::sleep_for(10ms);
        }
        return !running() && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_status = 0;
};

std::vector<std::string> reproducible(std::vector<std::string> more) {
    std::vector<std::string> arguments{"--display=none", "--time", "12:34:56.78"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// A small tmpfs of its own: a disk that really fills. Mounting needs root; nullopt says why not.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& where) : m_where(where) {
        fs::create_directory(m_where);
        if (geteuid() != 0) {
            m_whyNot = "not root: a tmpfs cannot be mounted";
        } else if (mount("tmpfs", m_where.c_str(), "tmpfs", 0, "size=16k") != 0) {
            m_whyNot = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (m_whyNot.empty()) {
            umount(m_where.c_str());
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    [[nodiscard]] const std::string& whyNot() const { return m_whyNot; }

private:
    fs::path m_where;
    std::string m_whyNot;
};

struct FullCase {
    const char* name;
    bool realDisk;  // a tmpfs that fills; else a file size limit
    const char* cause;
};

void PrintTo(const FullCase& fullCase, std::ostream* out) {
    *out << fullCase.name;
}

class DiskFullDuringTheRun : public testing::TestWithParam<FullCase> {};

// The recording is lost when the disk fills, long before the run ends: said then, the run goes on,
// the snapshot on another disk is still written, nothing is left on the full one, exit 1.
TEST_P(DiskFullDuringTheRun, IsSaidWhenItFillsAndTheRunGoesOn) {
    const TemporaryDirectory scratch;
    const fs::path disk = scratch.path() / "disk";
    const SmallDisk small(disk);
    if (GetParam().realDisk && !small.whyNot().empty()) {
        GTEST_SKIP() << "SKIPPED the full tmpfs: " << small.whyNot();
    }
    const fs::path errors = scratch.path() / "errors.txt";
    const std::string message =
        "glimmer: cannot write \"" + (disk / "tree.gif").string() + "\": " + GetParam().cause + "\n";
    GlimmerRun run(reproducible({"--pause", "20", "--passes", "40", "--record", (disk / "tree.gif").string(),
                                 "--snapshot", (scratch.path() / "tree.png").string()}),
                   errors, GetParam().realDisk ? std::nullopt : std::optional<rlim_t>(8192));
    bool said = false;
    for (int tries = 0; tries < 2000 && !said && run.running(); ++tries) {
        std::this_thread::sleep_for(10ms);
        said = test::fileBytes(errors) == message;
    }
    ASSERT_TRUE(said) << "said so far: " << test::fileBytes(errors);
    EXPECT_TRUE(run.running()) << "the run did not go on after the recording was lost";
    EXPECT_TRUE(fs::is_empty(disk)) << "the lost recording left something on the full disk";
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_EQ(test::fileBytes(errors), message) << "said once";
    EXPECT_NO_THROW(readIndexedPng(scratch.path() / "tree.png"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskFullDuringTheRun,
                         testing::Values(FullCase{"FileSizeLimit", false, "File too large"},
                                         FullCase{"FullTmpfs", true, "No space left on device"}),
                         test::CaseName{});

// A snapshot through a link into a shared folder, a recording through a link that names no file
// yet: the files the links name are written, the links stay links.
TEST(LinkedTargets, AreWrittenThroughAndStayLinks) {
    const TemporaryDirectory scratch;
    const fs::path mine = scratch.path() / "mine";
    const fs::path shared = scratch.path() / "shared";
    fs::create_directories(mine);
    fs::create_directories(shared);
    test::writeFileBytes(shared / "tree.png", "an older picture");
    fs::create_symlink("../shared/tree.png", mine / "tree.png");
    fs::create_symlink(shared / "tree.gif", mine / "tree.gif");
    const fs::path errors = scratch.path() / "errors.txt";
    GlimmerRun run(reproducible({"--pause", "0", "--passes", "1", "--record", (mine / "tree.gif").string(),
                                 "--snapshot", (mine / "tree.png").string()}),
                   errors, std::nullopt);
    ASSERT_EQ(run.exitCode(), 0) << test::fileBytes(errors);
    EXPECT_TRUE(fs::is_symlink(mine / "tree.png"));
    EXPECT_TRUE(fs::is_symlink(mine / "tree.gif"));
    EXPECT_NO_THROW(readIndexedPng(shared / "tree.png"));
    EXPECT_EQ(test::fileBytes(shared / "tree.gif").substr(0, 6), "GIF89a");
    EXPECT_EQ(std::distance(fs::directory_iterator(mine), fs::directory_iterator{}), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator{}), 2);
}

// A FIFO that another program reads is left to it: refused at once, nothing sent into it.
TEST(FifoTarget, WithAReaderIsRefusedBeforeThePictureAndLeftToItsReader) {
    const TemporaryDirectory scratch;
    const fs::path fifo = scratch.path() / "tree.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const fs::path errors = scratch.path() / "errors.txt";
    GlimmerRun run(reproducible({"--pause", "0", "--passes", "1", "--snapshot", fifo.string()}), errors,
                   std::nullopt);
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_EQ(test::fileBytes(errors),
              "glimmer: cannot write \"" + fifo.string() + "\": it is a FIFO, not a regular file\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    std::array<char, 16> read{};
    EXPECT_LE(::read(reader, read.data(), read.size()), 0) << "bytes were sent into the FIFO";
    close(reader);
}

}  // namespace
}  // namespace glimmer
