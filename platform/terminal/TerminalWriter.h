#pragma once
// Output to the terminal without ever blocking the program: a refresh goes out in one write() when
// the terminal keeps up; what a slow terminal (a remote one, say) cannot take yet stays in flight
// and is written on later, while the display holds back further refreshes, so that intermediate
// states are skipped rather than queued.

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimmer {

// Bytes that several terminals may be sent at once: the service paints a refresh once for all its
// viewers of one kind and size, and each viewer's writer holds only a reference to it.
using SharedBytes = std::shared_ptr<const std::string>;

class TerminalWriter {
public:
    // fd must be non-blocking; it stays the caller's.
    explicit TerminalWriter(int fd) noexcept : m_fd(fd) {}

    // Starts sending `bytes`, which must be whole; nothing may be in flight. Takes the bytes and
    // leaves `bytes` empty, with room for the next refresh.
    void send(std::string& bytes);
    // The same for a refresh in pieces, sent one after the other.
    void send(std::vector<SharedBytes> pieces);
    // Writes on what is in flight without waiting. True when nothing is left in flight.
    bool flush();
    // Waits for what is in flight to go out for as long as the terminal takes bytes, at most
    // `stall` at a time with none taken. True when it went out.
    bool finish(std::chrono::milliseconds stall);
    // Forgets what is in flight (the terminal was handed back meanwhile, or is gone).
    void abandon() noexcept;

    [[nodiscard]] bool inFlight() const noexcept { return m_piece < m_pieces.size(); }
    [[nodiscard]] int fd() const noexcept { return m_fd; }

private:
    int m_fd;
    std::vector<SharedBytes> m_pieces;
    std::size_t m_piece = 0;  // the first piece not yet all sent
    std::size_t m_sent = 0;   // of that piece
    // The terminal refused bytes for good (it hung up); everything sent from now on is dropped.
    bool m_broken = false;
};

// Whether the refresh sent last has reached the terminal, so that at most one is on its way: a
// link that buffers without bound (sshd reads the pty as fast as its TCP buffers take bytes) would
// otherwise queue refresh after refresh and fall ever further behind. After a refresh the display
// asks the terminal for its device attributes, which it answers only once it has read everything
// before: every terminal that answered the display's questions answers that one (the status
// report, CSI 5n, st leaves unanswered). Only such a terminal is asked; one that has not answered
// the first request within kFirstAnswerWait never will, and is asked no more.
class RefreshArrival {
public:
    using Instant = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds kFirstAnswerWait{10000};
    // At the end the answer to the last request is awaited this long at most: it comes once the
    // line has carried everything before it, which on a serial line or behind a relay that holds
    // much takes seconds, and an answer after the hand-back would reach the shell as typed.
    static constexpr std::chrono::milliseconds kLastAnswerWait{30000};

    // Whether the terminal answers questions at all.
    void answersQuestions(bool answers) noexcept { m_asking = answers; }
    // A request goes with the next refresh.
    [[nodiscard]] bool asking() const noexcept { return m_asking; }
    void asked(Instant now) noexcept {
        m_awaited = true;
        m_askedAt = now;
    }
    // The terminal's answer came: what was sent before the request has arrived. An answer while
    // nothing is awaited (to the display's own questions) tells nothing of a refresh.
    void arrived() noexcept {
        if (!m_awaited) {
            return;
        }
        m_awaited = false;
        m_answered = true;
    }
    // Since when the refresh sent last has been on its way; nullopt when none is.
    [[nodiscard]] std::optional<Instant> awaitedSince() const noexcept {
        return m_awaited ? std::optional<Instant>(m_askedAt) : std::nullopt;
    }
    // True while the refresh sent last is on its way.
    [[nodiscard]] bool awaited(Instant now) noexcept {
        if (m_awaited && !m_answered && now - m_askedAt >= kFirstAnswerWait) {
            m_asking = false;
            m_awaited = false;
        }
        return m_awaited;
    }
    // Nothing is on its way any more (the terminal was handed back between, or the end must show).
    void forget() noexcept { m_awaited = false; }
    // No more requests: an answer coming after the terminal is handed back would reach the shell.
    void stopAsking() noexcept { m_asking = false; }

private:
    Instant m_askedAt{};
    bool m_asking = false;
    bool m_awaited = false;
    bool m_answered = false;
};

// Writes all of `bytes` to a non-blocking fd for as long as it takes bytes, waiting at most `stall`
// at a time for room: a slow line gets there, one that stopped reading is given up. True when all
// went out.
bool writeWithin(int fd, std::string_view bytes, std::chrono::milliseconds stall);

}  // namespace glimmer
