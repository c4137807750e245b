#pragma once
// What must be put back on the terminal however the program ends: the terminal modes it found and
// the bytes that hand the screen back (leave the alternate screen, show the cursor). The owners
// (the raw terminal, the displays) register them here while they hold the terminal and cancel them
// when they hand it back themselves; a fatal signal replays whatever is still registered.
//
// Everything the signal side touches lives in fixed slots written before they are marked active,
// so handBackAll and resumeAll need no allocation and no locks and only call tcsetattr and write.
// The registry outlives every registration made in it (the ProgramSignals that owns it is made
// first in main). Slots are given out in registration order; a freed slot is taken again only
// once every later one is free too, so that order stays the order of handing back.

#include <termios.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <string_view>

namespace glimmer {

class RestoreRegistry;

// One registered entry; cancelling (or destroying) it takes the entry out of the registry.
class RestoreRegistration {
public:
    RestoreRegistration() = default;
    RestoreRegistration(RestoreRegistry& registry, std::size_t slot) noexcept
        : m_registry(&registry), m_slot(slot) {}
    RestoreRegistration(RestoreRegistration&& other) noexcept;
    RestoreRegistration& operator=(RestoreRegistration&& other) noexcept;
    RestoreRegistration(const RestoreRegistration&) = delete;
    RestoreRegistration& operator=(const RestoreRegistration&) = delete;
    ~RestoreRegistration() { cancel(); }

    void cancel() noexcept;
    [[nodiscard]] bool active() const noexcept { return m_registry != nullptr; }

private:
    RestoreRegistry* m_registry = nullptr;
    std::size_t m_slot = 0;
};

class RestoreRegistry {
public:
    static constexpr std::size_t kSlots = 8;
    static constexpr std::size_t kMaxBytes = 256;

    RestoreRegistry() = default;
    RestoreRegistry(const RestoreRegistry&) = delete;
    RestoreRegistry& operator=(const RestoreRegistry&) = delete;
    ~RestoreRegistry() = default;

    // Handing back puts `found` on fd; resuming after a stop puts `raw` on it again.
    // Throws std::length_error when every slot is taken.
    [[nodiscard]] RestoreRegistration addTerminalModes(int fd, const termios& found, const termios& raw);
    // Handing back writes `leaving` to fd; resuming writes `resuming`. Throws std::length_error
    // when every slot is taken or a string is longer than kMaxBytes.
    [[nodiscard]] RestoreRegistration addHandBackBytes(int fd, std::string_view leaving,
                                                       std::string_view resuming);

    // Async-signal-safe. Newest entry first, the way destructors run: a display's bytes go out
    // while the terminal is still in the modes it drew in, then the found modes come back.
    void handBackAll() const noexcept;
    // Async-signal-safe. Oldest entry first: raw modes, then the display's bytes.
    void resumeAll() const noexcept;

private:
    friend class RestoreRegistration;

    enum class Kind { TerminalModes, HandBackBytes };
    struct Slot {
        volatile std::sig_atomic_t active = 0;
        Kind kind = Kind::TerminalModes;
        int fd = -1;
        termios found{};
        termios raw{};
        std::array<char, kMaxBytes> leaving{};
        std::size_t leavingLength = 0;
        std::array<char, kMaxBytes> resuming{};
        std::size_t resumingLength = 0;
    };

    std::size_t claimSlot();
    void release(std::size_t slot) noexcept;
    static void handBack(const Slot& slot) noexcept;
    static void resume(const Slot& slot) noexcept;

    std::array<Slot, kSlots> m_slots{};
};

}  // namespace glimmer
