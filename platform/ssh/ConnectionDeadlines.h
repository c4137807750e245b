#pragma once
// The times one connection of the service must keep, counted from its acceptance: the handshake
// (key exchange and authentication) in all, however slowly the client feeds it; a shell asked for
// soon after authentication; and a view of at most so long. The connection tells it each stage
// as it reaches it and asks, at each round of its loop, whether one has passed.

#include <chrono>
#include <optional>

namespace glimmer {

enum class Overdue { Handshake, Shell, Viewing };

class ConnectionDeadlines {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::seconds kHandshake{10};
    static constexpr std::chrono::seconds kShell{10};
    static constexpr std::chrono::hours kViewing{1};

    explicit ConnectionDeadlines(TimePoint accepted) : m_next(accepted + kHandshake) {}

    void authenticated(TimePoint now) {
        if (m_stage == Overdue::Handshake) {
            m_stage = Overdue::Shell;
            m_next = now + kShell;
        }
    }
    void viewing(TimePoint now) {
        m_stage = Overdue::Viewing;
        m_next = now + kViewing;
    }
    // The stage whose deadline has passed, if one has.
    [[nodiscard]] std::optional<Overdue> overdue(TimePoint now) const {
        return now >= m_next ? std::optional<Overdue>(m_stage) : std::nullopt;
    }
    [[nodiscard]] TimePoint next() const { return m_next; }

private:
    Overdue m_stage = Overdue::Handshake;
    TimePoint m_next;
};

}  // namespace glimmer
