#pragma once
// Keys from redirected standard input: each poll reads exactly one byte and returns it untouched
// (a space byte is " "), and the end of the input is the end of the keys. A file or a pipe has no
// notion of typing ahead, so nothing is ever discarded.

#include "services/Platform.h"

namespace glimmer {

class RedirectedInputKeys final : public KeySource {
public:
    RedirectedInputKeys() = default;
    // Reads fd, which stays open and belongs to the caller.
    explicit RedirectedInputKeys(int fd) noexcept : m_fd(fd) {}

    // One byte. A pipe opened without blocking that holds nothing yet gives the empty result; a
    // file or a blocking pipe waits for its byte, which is the system's own behaviour here.
    KeyPoll pollKey() override;
    // Nothing to do: every byte of a file is input the program is meant to read.
    void discardTyped() override {}
    std::optional<KeyResult> waitKey() override;

private:
    enum class Read { Byte, Nothing, Ended };
    Read readByte(char& byte);

    int m_fd = 0;
    bool m_ended = false;
};

}  // namespace glimmer
