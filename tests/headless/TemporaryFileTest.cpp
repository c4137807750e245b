// A file put in its target's place only when whole: what a process killed while writing leaves,
// and the names it can take.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <system_error>

#include "platform/headless/TemporaryFile.h"
#include "support/CaseName.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

using test::TemporaryDirectory;

// Runs `body` in a child process, which the body ends by SIGKILL, as a power cut ends one: with its
// files still open, before any destructor runs.
template <typename Body>
void inAKilledChild(Body body) {
    // The child gets a copy of the test's memory, so the body can use the caller's variables by
    // reference; what it changes there is not seen by the parent.
    const pid_t child = fork();
    if (child == 0) {
        body();
        // Reached only if the body returns without the kill. Leaving by _exit keeps the child from
        // running the rest of the tests, and the normal exit then fails the check below.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The signal number means something only if a signal ended the child, so that is asked first.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(TemporaryFile, AProcessKilledWhileWritingLeavesNothingBehind) {
    const TemporaryDirectory directory;
    test::writeFileBytes(directory.path() / "old.png", "kept");
    const auto before = test::snapshot(directory.path());
    inAKilledChild([&] {
        TemporaryFile fresh(directory.path() / "new.png");
        std::fputs("half a picture", fresh.stream());
        // Moves the text from the stdio buffer to the file, so that the kill finds data really
        // written and not just an empty file.
        std::fflush(fresh.stream());
        TemporaryFile replacing(directory.path() / "old.png");
        std::fputs("half a picture", replacing.stream());
        std::fflush(replacing.stream());
        // Both objects are still alive here, and SIGKILL cannot be caught, so no cleanup code of
        // theirs can run.
        raise(SIGKILL);
    });
    // Covers both targets: new.png must not exist in any form, and old.png must still hold "kept".
    EXPECT_EQ(test::snapshot(directory.path()), before);
}

TEST(TemporaryFile, NothingIsSeenBeforeCommitAndTheWholeFileAfter) {
    const TemporaryDirectory directory;
    const auto target = directory.path() / "picture.png";
    TemporaryFile file(target);
    std::fputs("whole", file.stream());
    // Hidden names count as entries too, so a temporary file with a leading dot would fail this.
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    file.commit();
    // Checked while the object still exists: commit alone must have flushed the text and put the
    // file in place, without help from the destructor.
    EXPECT_EQ(test::snapshot(directory.path()),
              (std::map<std::string, std::string>{{"picture.png", "whole"}}));
}

TEST(TemporaryFile, ATargetNameOfTheLongestLengthIsTaken) {
    const TemporaryDirectory directory;
    // The limit is asked of the file system in use. With a name this long, a temporary name made
    // by adding even one character to the target's would be refused.
    const long longest = pathconf(directory.path().c_str(), _PC_NAME_MAX);
    const std::string name(static_cast<std::size_t>(longest), 'n');
    // The first round finds no target and creates it; the second finds one and has to replace it.
    for (const char* contents : {"first", "second"}) {
        TemporaryFile file(directory.path() / name);
        std::fputs(contents, file.stream());
        file.commit();
    }
    EXPECT_EQ(test::snapshot(directory.path()), (std::map<std::string, std::string>{{name, "second"}}))
        << "a new file, then one replaced";
}

// A link as the target: the file it names is written, beside itself, and the link stays as it was.
struct LinkCase {
    const char* name;
    const char* linkText;  // what the link in "mine" holds
    const char* named;     // the file written, below the directory
    // When false, the link points to a file that is not there yet, and the write has to create it.
    bool namedExists;
};

void PrintTo(const LinkCase& linkCase, std::ostream* out) {
    *out << linkCase.name;
}

class LinkedTarget : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkedTarget, WritesTheFileItNamesAndStaysALink) {
    const TemporaryDirectory directory;
    const std::filesystem::path& root = directory.path();
    std::filesystem::create_directories(root / "mine");
    std::filesystem::create_directories(root / "shared");
    if (GetParam().namedExists) {
        test::writeFileBytes(root / GetParam().named, "older");
    }
    // Link text is resolved from the link's own folder, so from "mine" this leads to
    // shared/second.png. The link is made in each case but followed only by the one whose tree.png
    // holds "chain.png".
    std::filesystem::create_symlink("../shared/second.png", root / "mine" / "chain.png");
    const std::filesystem::path link = root / "mine" / "tree.png";
    std::filesystem::create_symlink(GetParam().linkText, link);

    TemporaryFile file(link);
    std::fputs("whole", file.stream());
    file.commit();

    // Fatal, because read_symlink throws if the link has been replaced by a regular file.
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), GetParam().linkText);
    EXPECT_EQ(test::fileBytes(root / GetParam().named), "whole");
    // The snapshot shows a link to a file with that file's contents, and one that leads nowhere as
    // "<dir>". So tree.png reads "whole" through its link, while chain.png starts out as dangling.
    std::map<std::string, std::string> expected{{"mine", "<dir>"},
                                                {"mine/tree.png", "whole"},
                                                {"mine/chain.png", "<dir>"},
                                                {"shared", "<dir>"},
                                                {GetParam().named, "whole"}};
    // Only here does second.png exist, so chain.png now leads to the written file.
    if (std::string(GetParam().named) == "shared/second.png") {
        expected["mine/chain.png"] = "whole";
    }
    EXPECT_EQ(test::snapshot(root), expected) << "nothing else was made, hidden or not";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkedTarget,
    testing::Values(LinkCase{"IntoASharedFolder", "../shared/first.png", "shared/first.png", true},
                    LinkCase{"ThroughAnotherLink", "chain.png", "shared/second.png", true},
                    LinkCase{"Dangling", "../shared/first.png", "shared/first.png", false}),
    test::CaseName{});

// A target that is there and no regular file is refused before anything is made, and stays.
struct RefusedCase {
    const char* name;
    void (*make)(const std::filesystem::path& target);
    // Compared with the whole error text, not searched for within it.
    const char* cause;
};

void PrintTo(const RefusedCase& refusedCase, std::ostream* out) {
    *out << refusedCase.name;
}

class RefusedTargetKind : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTargetKind, IsRefusedAndLeftAsItWas) {
    const TemporaryDirectory directory;
    const std::filesystem::path target = directory.path() / "tree.png";
    GetParam().make(target);
    struct stat before {};
    // Looks at the entry itself and does not follow links: the device link must be compared as a
    // link, and following the link to itself would fail.
    ASSERT_EQ(lstat(target.c_str(), &before), 0);
    // A program reading a FIFO waits on it; one that reads now must not lose it.
    const int reader = S_ISFIFO(before.st_mode) ? open(target.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    try {
        // The refusal has to come from the constructor, before there is a stream to write to or
        // anything to commit.
        const TemporaryFile file(target);
        ADD_FAILURE() << "the target was taken";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().message(), GetParam().cause);
    }
    struct stat after {};
    ASSERT_EQ(lstat(target.c_str(), &after), 0);
    // The same inode and mode mean the entry was left in place, not removed and made again under
    // its name.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()),
                            std::filesystem::directory_iterator{}),
              1)
        << "something was left beside the target";
    // Held open until now so that the FIFO had a reader during the whole attempt; -1 marks the
    // other kinds, which need none.
    if (reader >= 0) {
        close(reader);
    }
}

// Each lambda makes one kind of target. A failed ASSERT inside leaves just the lambda, and the
// first lstat in the test then stops it if there is no target. The link to itself holds its bare
// file name, which resolves in its own folder back to the same link.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTargetKind,
    testing::Values(
        RefusedCase{"FifoWithAReader",
                    [](const std::filesystem::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                    "it is a FIFO, not a regular file"},
        RefusedCase{
            "LinkToADevice",
            [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/null", path); },
            "it is a device, not a regular file"},
        RefusedCase{"Socket",
                    [](const std::filesystem::path& path) {
                        const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
                        sockaddr_un address{};
                        address.sun_family = AF_UNIX;
                        // sun_path is a short fixed array. A strictly smaller path leaves room for
                        // the closing null, which the copy does not write but the zeroed address
                        // already holds.
                        ASSERT_LT(path.string().size(), sizeof address.sun_path);
                        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
                        ASSERT_EQ(
                            bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                        // Closing the descriptor does not remove the name that bind created, so
                        // the socket file stays as the target.
                        close(listening);
                    },
                    "it is a socket, not a regular file"},
        RefusedCase{"Directory",
                    [](const std::filesystem::path& path) { std::filesystem::create_directory(path); },
                    "Is a directory"},
        RefusedCase{
            "LinkToItself",
            [](const std::filesystem::path& path) { std::filesystem::create_symlink(path.filename(), path); },
            "Too many levels of symbolic links"}),
    test::CaseName{});

}  // namespace
}  // namespace glimmer
