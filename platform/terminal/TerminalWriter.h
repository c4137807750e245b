#pragma once
// Output to the terminal without ever blocking the program: a refresh goes out in one write() when
// the terminal keeps up; what a slow terminal (a remote one, say) cannot take yet stays in flight
// and is written on later, while the display holds back further refreshes, so that intermediate
// states are skipped rather than queued.

#include <chrono>
#include <string>
#include <string_view>

namespace glimmer {

class TerminalWriter {
public:
    // fd must be non-blocking; it stays the caller's.
    explicit TerminalWriter(int fd) noexcept : m_fd(fd) {}

    // Starts sending `bytes`, which must be whole; nothing may be in flight. Takes the bytes and
    // leaves `bytes` empty, with room for the next refresh.
    void send(std::string& bytes);
    // Writes on what is in flight without waiting. True when nothing is left in flight.
    bool flush();
    // Waits for what is in flight to go out for as long as the terminal takes bytes, at most
    // `stall` at a time with none taken. True when it went out.
    bool finish(std::chrono::milliseconds stall);
    // Forgets what is in flight (the terminal was handed back meanwhile, or is gone).
    void abandon() noexcept;

    [[nodiscard]] bool inFlight() const noexcept { return m_sent < m_bytes.size(); }
    [[nodiscard]] int fd() const noexcept { return m_fd; }

private:
    int m_fd;
    std::string m_bytes;
    std::size_t m_sent = 0;
    // The terminal refused bytes for good (it hung up); everything sent from now on is dropped.
    bool m_broken = false;
};

// Writes all of `bytes` to a non-blocking fd for as long as it takes bytes, waiting at most `stall`
// at a time for room: a slow line gets there, one that stopped reading is given up. True when all
// went out.
bool writeWithin(int fd, std::string_view bytes, std::chrono::milliseconds stall);

}  // namespace glimmer
