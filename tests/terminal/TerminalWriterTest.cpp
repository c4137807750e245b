// Writing to a terminal that is slow or has stopped reading: a slow line gets everything however
// long it takes, as long as it keeps taking bytes; one that takes nothing for the stall is given up.

#include "platform/terminal/TerminalWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/terminal/TerminalProbe.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;

// A pipe whose non-blocking writing end is full: as a terminal that has taken all it can.
struct FullPipe {
    std::array<int, 2> ends{-1, -1};

    FullPipe() {
        EXPECT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
        fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
        const std::string block(4096, 'f');
        while (::write(ends[1], block.data(), block.size()) > 0) {
        }
    }
    ~FullPipe() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;
};

TEST(TerminalWriter, ASlowLineGetsEverythingThoughItTakesLongerThanTheStall) {
    FullPipe line;
    std::atomic<bool> done{false};
    // Takes a little every 60 ms: far longer in all than the stall, never that long without taking.
    std::thread reader([&] {
        std::array<char, 2048> bytes{};
        while (!done) {
            std::this_thread::sleep_for(60ms);
            [[maybe_unused]] const ssize_t got = ::read(line.ends[0], bytes.data(), bytes.size());
        }
    });
    const std::string handBack(std::size_t{40} * 1024, 'h');
    EXPECT_TRUE(writeWithin(line.ends[1], handBack, 200ms));
    done = true;
    reader.join();
}

TEST(TerminalWriter, ALineThatTakesNothingIsGivenUpAfterTheStall) {
    FullPipe line;
    EXPECT_FALSE(writeWithin(line.ends[1], "\x1b[?1049l", 100ms));
    TerminalWriter writer(line.ends[1]);
    std::string refresh(1024, 'r');
    writer.send(refresh);
    EXPECT_TRUE(writer.inFlight());
    EXPECT_FALSE(writer.finish(100ms));
}

// An answer to the display's own questions, with no refresh awaited, is no arrival: a terminal
// that then never answers after a refresh is given up on, and drawn for without asking.
TEST(RefreshArrival, OnlyAnAnswerAfterARefreshCountsAndOneNeverGivenIsGivenUpOn) {
    const RefreshArrival::Instant start{};
    RefreshArrival arrival;
    arrival.answersQuestions(true);
    arrival.arrived();  // the probe's answer
    arrival.asked(start);
    EXPECT_TRUE(arrival.awaited(start + RefreshArrival::kFirstAnswerWait - 1ms));
    EXPECT_FALSE(arrival.awaited(start + RefreshArrival::kFirstAnswerWait));
    EXPECT_FALSE(arrival.asking());

    RefreshArrival answering;
    answering.answersQuestions(true);
    answering.asked(start);
    answering.arrived();
    answering.asked(start + 1s);
    EXPECT_TRUE(answering.awaited(start + 1s + RefreshArrival::kFirstAnswerWait)) << "it answered before";
    EXPECT_TRUE(isDeviceAttributes("\x1b[?62;c"));
    EXPECT_FALSE(isDeviceAttributes("\x1b[>41;379;0c"));
    EXPECT_FALSE(isDeviceAttributes("\x1b[0n"));
}

}  // namespace
}  // namespace glimmer
