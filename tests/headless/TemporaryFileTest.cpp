// A file put in its target's place only when whole: what a process killed while writing leaves,
// and the names it can take.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "platform/headless/TemporaryFile.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

using test::TemporaryDirectory;

// Runs `body` in a child process, which the body ends by SIGKILL, as a power cut ends one: with its
// files still open, before any destructor runs.
template <typename Body>
void inAKilledChild(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(TemporaryFile, AProcessKilledWhileWritingLeavesNothingBehind) {
    const TemporaryDirectory directory;
    test::writeFileBytes(directory.path() / "old.png", "kept");
    const auto before = test::snapshot(directory.path());
    inAKilledChild([&] {
        TemporaryFile fresh(directory.path() / "new.png");
        std::fputs("half a picture", fresh.stream());
        std::fflush(fresh.stream());
        TemporaryFile replacing(directory.path() / "old.png");
        std::fputs("half a picture", replacing.stream());
        std::fflush(replacing.stream());
        raise(SIGKILL);
    });
    EXPECT_EQ(test::snapshot(directory.path()), before);
}

TEST(TemporaryFile, NothingIsSeenBeforeCommitAndTheWholeFileAfter) {
    const TemporaryDirectory directory;
    const auto target = directory.path() / "picture.png";
    TemporaryFile file(target);
    std::fputs("whole", file.stream());
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    file.commit();
    EXPECT_EQ(test::snapshot(directory.path()),
              (std::map<std::string, std::string>{{"picture.png", "whole"}}));
}

TEST(TemporaryFile, ATargetNameOfTheLongestLengthIsTaken) {
    const TemporaryDirectory directory;
    const long longest = pathconf(directory.path().c_str(), _PC_NAME_MAX);
    const std::string name(static_cast<std::size_t>(longest), 'n');
    for (const char* contents : {"first", "second"}) {
        TemporaryFile file(directory.path() / name);
        std::fputs(contents, file.stream());
        file.commit();
    }
    EXPECT_EQ(test::snapshot(directory.path()), (std::map<std::string, std::string>{{name, "second"}}))
        << "a new file, then one replaced";
}

}  // namespace
}  // namespace glimmer
