/*
 * Holds the entries that give a terminal back and take it again, and replays them from ordinary
 * code or from a signal handler. Adding an entry fills a free slot and marks it active last; the
 * registration returned clears that mark when cancelled or destroyed. Both replays walk the same
 * slots in opposite orders and pass over a terminal that another job holds in the foreground.
 */
#include "platform/console/RestoreRegistry.h"

#include "platform/console/WriteAll.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace glimmer {

namespace {

// Only the foreground job may touch the terminal: a job put in the background must not change the
// modes or the screen under the shell. A descriptor that is not our controlling terminal has no
// foreground group and is always ours.
bool ownsTerminal(int fd) noexcept {
    const pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 || foreground == getpgrp();
}

}  // namespace

RestoreRegistration::RestoreRegistration(RestoreRegistration&& other) noexcept
    : m_registry(other.m_registry), m_slot(other.m_slot) {
    // Left set, the moved-from object's destructor would release the slot that now belongs to this
    // one.
    other.m_registry = nullptr;
}

RestoreRegistration& RestoreRegistration::operator=(RestoreRegistration&& other) noexcept {
    if (this != &other) {
        // The entry held so far goes first; overwriting its index would leave that slot active
        // with nobody to release it.
        cancel();
        m_registry = other.m_registry;
        m_slot = other.m_slot;
        other.m_registry = nullptr;
    }
    return *this;
}

void RestoreRegistration::cancel() noexcept {
    if (m_registry != nullptr) {
        m_registry->release(m_slot);
        m_registry = nullptr;
    }
}

RestoreRegistration RestoreRegistry::addTerminalModes(int fd, const termios& found, const termios& raw) {
    const std::size_t index = claimSlot();
    Slot& slot = m_slots[index];
    slot.kind = Kind::TerminalModes;
    slot.fd = fd;
    slot.found = found;
    slot.raw = raw;
    // Keeps the compiler from moving the field writes below the mark, so a handler interrupting
    // this thread finds the slot either inactive or complete.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.active = 1;
    return RestoreRegistration(*this, index);
}

RestoreRegistration RestoreRegistry::addHandBackBytes(int fd, std::string_view leaving,
                                                      std::string_view resuming) {
    // Checked before copying, because the copies below have no bound of their own; exactly 256
    // bytes still fit.
    if (leaving.size() > kMaxBytes || resuming.size() > kMaxBytes) {
        throw std::length_error("terminal hand-back bytes longer than the registry holds");
    }
    const std::size_t index = claimSlot();
    Slot& slot = m_slots[index];
    slot.kind = Kind::HandBackBytes;
    slot.fd = fd;
    std::copy(leaving.begin(), leaving.end(), slot.leaving.begin());
    slot.leavingLength = leaving.size();
    std::copy(resuming.begin(), resuming.end(), slot.resuming.begin());
    slot.resumingLength = resuming.size();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.active = 1;
    return RestoreRegistration(*this, index);
}

std::size_t RestoreRegistry::claimSlot() {
    // Slots are taken in order so that the index order is the registration order; a freed slot
    // is reused only once every later one is free too.
    std::size_t index = kSlots;
    // With slots 0 and 2 active, the scan goes down from 8, stops at 3 and returns 3, leaving slot
    // 1 unused.
    while (index > 0 && m_slots[index - 1].active == 0) {
        --index;
    }
    if (index == kSlots) {
        throw std::length_error("too many terminal hand-back entries registered");
    }
    return index;
}

void RestoreRegistry::release(std::size_t slot) noexcept {
    m_slots[slot].active = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void RestoreRegistry::handBackAll() const noexcept {
    // Entries stay active after the replay, so resumeAll can find them when a stopped program
    // continues.
    for (std::size_t index = kSlots; index > 0; --index) {
        const Slot& slot = m_slots[index - 1];
        if (slot.active != 0 && ownsTerminal(slot.fd)) {
            handBack(slot);
        }
    }
}

void RestoreRegistry::resumeAll() const noexcept {
    for (const Slot& slot : m_slots) {
        if (slot.active != 0 && ownsTerminal(slot.fd)) {
            resume(slot);
        }
    }
}

void RestoreRegistry::handBack(const Slot& slot) noexcept {
    if (slot.kind == Kind::TerminalModes) {
        tcsetattr(slot.fd, TCSANOW, &slot.found);
    } else {
        // The length marks the end: a reused slot may still hold bytes of a longer earlier entry
        // behind it.
        writeAll(slot.fd, std::string_view(slot.leaving.data(), slot.leavingLength));
    }
}

void RestoreRegistry::resume(const Slot& slot) noexcept {
    if (slot.kind == Kind::TerminalModes) {
        tcsetattr(slot.fd, TCSANOW, &slot.raw);
    } else {
        writeAll(slot.fd, std::string_view(slot.resuming.data(), slot.resumingLength));
    }
}

}  // namespace glimmer
