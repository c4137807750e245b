/*
 * Checks how redirected input is read key by key and how output is written to a pipe. The
 * parameterised tests run the same bodies on a file and on a pipe, both of which hold the content
 * and then end. The remaining tests build their own pipes for states those sources cannot show:
 * open but empty, too small for the text, and without a reader.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/KeyPollPrinter.h"

#include "platform/console/RedirectedInputKeys.h"
#include "platform/console/StandardStreams.h"

namespace glimmer {
namespace {

// A descriptor that reads `content` and then ends, as redirected standard input would.
using InputMaker = std::function<int(const std::string& content)>;

int fileHolding(const std::string& content) {
    char name[] = "/tmp/glimmer-input-XXXXXX";
    const int fd = mkstemp(name);
    // The name goes at once and the file lives on until its descriptor is closed, so no test
    // leaves a file behind.
    unlink(name);
    // Writing leaves the offset at the end, so without the seek the first read would find no
    // input.
    if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot make the input file");
    }
    return fd;
}

int pipeHolding(const std::string& content) {
    int ends[2];
    if (pipe(ends) != 0 ||
        write(ends[1], content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        throw std::runtime_error("cannot make the input pipe");
    }
    // With the write end open, a read after the last byte would block instead of reporting the
    // end. The content must fit in the pipe's buffer, since nothing reads while it is written.
    close(ends[1]);
    return ends[0];
}

struct InputCase {
    const char* name;
    InputMaker make;

    friend void PrintTo(const InputCase& shown, std::ostream* out) { *out << shown.name; }
};

class RedirectedInput : public ::testing::TestWithParam<InputCase> {
protected:
    // The fixture owns one descriptor and closes it at the end, so a test calls this once, before
    // it builds its keys.
    void hold(const std::string& content) { fd = GetParam().make(content); }
    ~RedirectedInput() override { close(fd); }
    int fd = -1;
};

TEST_P(RedirectedInput, EachPollTakesExactlyOneByte) {
    hold("ab more");
    RedirectedInputKeys keys(fd);
    EXPECT_EQ(keys.pollKey(), KeyPoll::typed("a"));
    EXPECT_EQ(keys.pollKey(), KeyPoll::typed("b"));
    EXPECT_EQ(keys.pollKey(), KeyPoll::typed(" "));
    std::string rest(16, '\0');
    // Reading the descriptor directly shows that the three polls took "ab " and nothing ahead of
    // it: a buffering reader would have swallowed "more" too.
    const ssize_t got = read(fd, rest.data(), rest.size());
    rest.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(rest, "more");
}

TEST_P(RedirectedInput, BytesArriveUntranslated) {
    // The explicit length of 6 is needed because the content starts with a zero byte, where a
    // plain C string would end.
    hold(std::string("\0\x1b[A\r\xff", 6));
    RedirectedInputKeys keys(fd);
    for (const char byte : std::string("\0\x1b[A\r\xff", 6)) {
        // The bytes of an arrow key's sequence come out as three keys, escape, bracket and letter,
        // with no decoding as at a terminal.
        EXPECT_EQ(keys.pollKey(), KeyPoll::typed(KeyResult(1, byte)));
    }
    EXPECT_EQ(keys.pollKey(), KeyPoll::ended());
}

TEST_P(RedirectedInput, EmptyInputEndsAtTheFirstPoll) {
    hold("");
    RedirectedInputKeys keys(fd);
    EXPECT_EQ(keys.pollKey(), KeyPoll::ended());
    EXPECT_EQ(keys.pollKey(), KeyPoll::ended());
    EXPECT_EQ(keys.waitKey(), std::nullopt);
}

TEST_P(RedirectedInput, WaitTakesOneByteAndEndsWithTheInput) {
    hold("q");
    RedirectedInputKeys keys(fd);
    // Discarding must leave redirected input alone, or the "q" would be lost before the wait.
    keys.discardTyped();
    EXPECT_EQ(keys.waitKey(), "q");
    EXPECT_EQ(keys.waitKey(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Sources, RedirectedInput,
                         ::testing::Values(InputCase{"File", fileHolding}, InputCase{"Pipe", pipeHolding}),
                         [](const ::testing::TestParamInfo<InputCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(RedirectedInputNonBlocking, AnOpenPipeHoldingNothingGivesNoKeyYet) {
    int ends[2];
    // On a non-blocking pipe an empty read fails at once instead of returning 0, so "no key yet"
    // can be told from the end, which comes after the write end is closed.
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    RedirectedInputKeys keys(ends[0]);
    EXPECT_EQ(keys.pollKey(), KeyPoll::nothing());
    ASSERT_EQ(write(ends[1], "z", 1), 1);
    EXPECT_EQ(keys.pollKey(), KeyPoll::typed("z"));
    close(ends[1]);
    EXPECT_EQ(keys.pollKey(), KeyPoll::ended());
    close(ends[0]);
}

TEST(StandardOutput, WritesEveryByteThroughAPipeSmallerThanTheText) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // 1 << 20 is 1,048,576 bytes, more than a pipe holds by default, so the write can finish only
    // while the thread below drains the other end.
    std::string text(1 << 20, '\0');
    for (std::size_t at = 0; at < text.size(); ++at) {
        text[at] = static_cast<char>('a' + at % 26);
    }
    std::string received;
    std::thread reader([&] {
        char bytes[4096];
        ssize_t got = 0;
        while ((got = read(ends[0], bytes, sizeof bytes)) > 0) {
            received.append(bytes, static_cast<std::size_t>(got));
        }
    });
    StandardOutput output(ends[1]);
    output.write(text);
    // This must come before the join: the reader's loop ends when read returns 0, which needs the
    // write end closed.
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text);
}

TEST(StandardOutput, AClosedReaderEndsTheWriteQuietly) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    StandardOutput output(ends[1]);
    // By default SIGPIPE would kill the test program. Ignored, it turns the write into an error,
    // which the output must swallow without throwing.
    const auto previous = signal(SIGPIPE, SIG_IGN);
    output.write("lost");
    signal(SIGPIPE, previous);
    close(ends[1]);
}

}  // namespace
}  // namespace glimmer
