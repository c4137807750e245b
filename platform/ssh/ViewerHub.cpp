#include "platform/ssh/ViewerHub.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

namespace glimmer {

namespace {

int millisecondsUntil(Deadline deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

constexpr short kGoneEvents = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

ViewerTerminal::Slave::~Slave() {
    ::close(fd);
}

ViewerTerminal::ViewerTerminal(int slave, TerminalChoice mode, const TerminalEnvironment& environment,
                               std::shared_ptr<ViewerRecord> record)
    : m_slave{slave}, m_record(std::move(record)) {
    m_display =
        std::make_unique<TerminalDisplay>(TerminalChannel::borrowed(slave), mode, m_signals, environment);
}

ViewerTerminal::~ViewerTerminal() {
    drop();
}

void ViewerTerminal::end(ViewEnd why) noexcept {
    ViewEnd open = ViewEnd::Open;
    m_record->end.compare_exchange_strong(open, why);
    if (!m_display) {
        return;
    }
    try {
        m_display->handBack();
    } catch (...) {
        // A terminal that took nothing for the hand-back's whole wait is let go all the same.
        m_record->end.store(ViewEnd::Dropped);
    }
    m_display.reset();
}

void ViewerTerminal::drop() noexcept {
    ViewEnd open = ViewEnd::Open;
    m_record->end.compare_exchange_strong(open, ViewEnd::Dropped);
    // What the display writes on its way out finds no reader and fails at once.
    m_display.reset();
}

ViewerHub::ViewerHub(ProgramSignals& signals)
    : m_signals(signals), m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_wake < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make the service's wake-up");
    }
}

ViewerHub::~ViewerHub() {
    handBack();
    ::close(m_wake);
}

std::unique_ptr<ViewerTerminal> ViewerHub::join(std::unique_ptr<ViewerTerminal> viewer) {
    {
        const std::scoped_lock lock(m_mutex);
        if (m_closed) {
            return viewer;
        }
        m_joining.push_back(std::move(viewer));
        ++m_count;
    }
    nudge();
    return nullptr;
}

void ViewerHub::nudge() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(m_wake, &one, sizeof one);
}

std::size_t ViewerHub::viewers() {
    return m_count.load();
}

void ViewerHub::attach(Screen& screen) {
    Display::attach(screen);
    for (const auto& viewer : m_viewers) {
        viewer->display().attach(screen);
    }
}

void ViewerHub::takeJoining() {
    std::vector<std::unique_ptr<ViewerTerminal>> joining;
    {
        const std::scoped_lock lock(m_mutex);
        joining.swap(m_joining);
    }
    for (auto& viewer : joining) {
        if (Screen* screen = attachedScreen()) {
            viewer->display().attach(*screen);
        }
        m_viewers.push_back(std::move(viewer));
    }
}

// Every viewer is given the same changed rectangle: each display takes it as it presents.
void ViewerHub::present() {
    takeJoining();
    Screen* screen = attachedScreen();
    const DirtyRect changed = screen != nullptr ? screen->dirty() : DirtyRect{};
    for (std::size_t index = 0; index < m_viewers.size();) {
        if (screen != nullptr) {
            screen->keepDirty(changed);
        }
        try {
            m_viewers[index]->display().present();
            ++index;
        } catch (...) {
            dropViewer(index);
        }
    }
}

Viewer ViewerHub::waitUntil(Deadline deadline) {
    takeJoining();
    std::vector<pollfd> watched{{m_wake, POLLIN, 0}, {m_signals.wakeFd(), POLLIN, 0}};
    for (const auto& viewer : m_viewers) {
        watched.push_back({viewer->fd(), POLLIN, 0});
    }
    if (::poll(watched.data(), watched.size(), millisecondsUntil(deadline)) <= 0) {
        return Viewer::Here;
    }
    std::uint64_t joined = 0;
    [[maybe_unused]] const ssize_t drained = ::read(m_wake, &joined, sizeof joined);
    if (watched[1].revents != 0) {
        // Drained here, so that a resize of the service's own terminal cannot keep every wait
        // short; a request to end stays noted for the end watch.
        [[maybe_unused]] const ProgramSignals::Noted noted = m_signals.noted();
    }
    // Newest first, so that a drop leaves the indices still to come as they were.
    for (std::size_t index = m_viewers.size(); index-- > 0;) {
        const short events = watched[index + 2].revents;
        if ((events & kGoneEvents) != 0) {
            dropViewer(index);
        } else if (events != 0) {
            try {
                [[maybe_unused]] const Viewer viewer = m_viewers[index]->display().waitUntil(Deadline{});
            } catch (...) {
                dropViewer(index);
            }
        }
    }
    return Viewer::Here;
}

KeyPoll ViewerHub::pollKey() {
    takeJoining();
    for (std::size_t index = m_viewers.size(); index-- > 0;) {
        try {
            for (KeyPoll poll = m_viewers[index]->display().pollKey(); poll.state() != KeyPoll::State::NoKey;
                 poll = m_viewers[index]->display().pollKey()) {
                if (poll.inputEnded()) {
                    dropViewer(index);
                    break;
                }
                if (poll.key() == " ") {
                    endViewer(index, ViewEnd::Space);
                    break;
                }
            }
        } catch (...) {
            dropViewer(index);
        }
    }
    return KeyPoll::nothing();
}

void ViewerHub::discardTyped() {
    for (std::size_t index = m_viewers.size(); index-- > 0;) {
        try {
            m_viewers[index]->display().discardTyped();
        } catch (...) {
            dropViewer(index);
        }
    }
}

void ViewerHub::handBack() {
    {
        const std::scoped_lock lock(m_mutex);
        m_closed = true;
    }
    takeJoining();
    while (!m_viewers.empty()) {
        endViewer(m_viewers.size() - 1, ViewEnd::ServiceEnded);
    }
}

void ViewerHub::endViewer(std::size_t index, ViewEnd why) {
    m_viewers[index]->end(why);
    m_viewers.erase(m_viewers.begin() + static_cast<std::ptrdiff_t>(index));
    --m_count;
}

void ViewerHub::dropViewer(std::size_t index) {
    m_viewers[index]->drop();
    m_viewers.erase(m_viewers.begin() + static_cast<std::ptrdiff_t>(index));
    --m_count;
}

}  // namespace glimmer
