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
    m_display = std::make_unique<TerminalDisplay>(TerminalChannel::borrowed(slave, SizeChanges::Told), mode,
                                                  m_signals, environment, Painting::Shared);
}

void ViewerTerminal::takeResize() {
    if (m_record->resized.exchange(false)) {
        m_display->sizeChanged();
    }
}

ViewerTerminal::~ViewerTerminal() {
    drop();
}

void ViewerTerminal::letGo(ViewEnd why) {
    {
        const std::scoped_lock lock(m_mutex);
        m_why = why;
    }
    m_letGo.notify_one();
}

void ViewerTerminal::leave() {
    ViewEnd why = ViewEnd::Dropped;
    {
        std::unique_lock lock(m_mutex);
        m_letGo.wait(lock, [this] { return m_why.has_value(); });
        why = *m_why;
    }
    if (why == ViewEnd::Dropped || why == ViewEnd::Unanswered) {
        drop(why);
    } else {
        end(why);
    }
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

void ViewerTerminal::drop(ViewEnd why) noexcept {
    ViewEnd open = ViewEnd::Open;
    m_record->end.compare_exchange_strong(open, why);
    if (m_display) {
        m_display->abandon();
    }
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

bool ViewerHub::join(const std::shared_ptr<ViewerTerminal>& viewer) {
    {
        const std::scoped_lock lock(m_mutex);
        if (m_closed) {
            return false;
        }
        m_joining.push_back(viewer);
    }
    nudge();
    return true;
}

void ViewerHub::nudge() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(m_wake, &one, sizeof one);
}

void ViewerHub::attach(Screen& screen) {
    Display::attach(screen);
    for (const Watching& viewer : m_viewers) {
        viewer.terminal->display().attach(screen);
    }
}

void ViewerHub::takeJoining() {
    std::vector<std::shared_ptr<ViewerTerminal>> joining;
    {
        const std::scoped_lock lock(m_mutex);
        joining.swap(m_joining);
    }
    for (auto& viewer : joining) {
        if (Screen* screen = attachedScreen()) {
            viewer->display().attach(*screen);
        }
        m_viewers.push_back({std::move(viewer), nullptr});
    }
}

void ViewerHub::group() {
    for (std::size_t index = m_viewers.size(); index-- > 0;) {
        Watching& viewer = m_viewers[index];
        try {
            viewer.terminal->takeResize();
            const PictureKind kind = viewer.terminal->display().pictureKind();
            if (viewer.picture != nullptr && viewer.picture->kind() == kind) {
                continue;
            }
            if (viewer.picture != nullptr) {
                --viewer.picture->followers;
            }
            auto same = std::find_if(m_pictures.begin(), m_pictures.end(),
                                     [&kind](const auto& picture) { return picture->kind() == kind; });
            if (same == m_pictures.end()) {
                same = m_pictures.insert(m_pictures.end(), std::make_unique<SharedPicture>(kind));
            }
            viewer.picture = same->get();
            ++viewer.picture->followers;
            viewer.terminal->display().follow(viewer.picture);
        } catch (...) {
            letGo(index, ViewEnd::Dropped);
        }
    }
    std::erase_if(m_pictures, [](const auto& picture) { return picture->followers == 0; });
}

void ViewerHub::letGoUnanswered() {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t index = m_viewers.size(); index-- > 0;) {
        if (m_viewers[index].terminal->display().unansweredFor(now) > kMostUnanswered) {
            letGo(index, ViewEnd::Unanswered);
        }
    }
}

// Each picture is given the same changed rectangle, as the pacer gives it to each display.
void ViewerHub::present() {
    takeJoining();
    letGoUnanswered();
    group();
    if (Screen* screen = attachedScreen()) {
        const DirtyRect changed = screen->dirty();
        for (const auto& picture : m_pictures) {
            screen->keepDirty(changed);
            picture->update(*screen);
        }
    }
    for (std::size_t index = m_viewers.size(); index-- > 0;) {
        try {
            m_viewers[index].terminal->display().present();
        } catch (...) {
            letGo(index, ViewEnd::Dropped);
        }
    }
}

// Back to the pacer, which presents, only when there is something to present: the deadline, a
// join or a resize (the wake-up), a signal, a viewer gone, room to write on a refresh partly
// written, or a viewer whose terminal told that its refresh arrived while a newer one waits for
// it. An answer that finds nothing newer is taken here: with a crowd watching, every answer
// would otherwise cost a present of every viewer.
Viewer ViewerHub::waitUntil(Deadline deadline) {
    takeJoining();
    std::vector<pollfd> watched;
    for (;;) {
        watched.assign({{m_wake, POLLIN, 0}, {m_signals.wakeFd(), POLLIN, 0}});
        for (const Watching& viewer : m_viewers) {
            const bool writing = viewer.terminal->display().writing();
            watched.push_back(
                {viewer.terminal->fd(), static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0});
        }
        if (::poll(watched.data(), watched.size(), millisecondsUntil(deadline)) <= 0) {
            return Viewer::Here;
        }
        bool presentNow = false;
        if (watched[0].revents != 0) {
            std::uint64_t woken = 0;
            [[maybe_unused]] const ssize_t drained = ::read(m_wake, &woken, sizeof woken);
            presentNow = true;
        }
        if (watched[1].revents != 0) {
            // Drained here, so that a resize of the service's own terminal cannot keep every wait
            // short; a request to end stays noted for the end watch.
            [[maybe_unused]] const ProgramSignals::Noted noted = m_signals.noted();
            presentNow = true;
        }
        // Newest first, so that a viewer let go leaves the indices still to come as they were.
        for (std::size_t index = m_viewers.size(); index-- > 0;) {
            const short events = watched[index + 2].revents;
            if ((events & kGoneEvents) != 0) {
                letGo(index, ViewEnd::Dropped);
                presentNow = true;
                continue;
            }
            presentNow = presentNow || (events & POLLOUT) != 0;
            if ((events & POLLIN) == 0) {
                continue;
            }
            try {
                TerminalDisplay& display = m_viewers[index].terminal->display();
                [[maybe_unused]] const Viewer viewer = display.waitUntil(Deadline{});
                presentNow = presentNow || display.behindStream();
            } catch (...) {
                letGo(index, ViewEnd::Dropped);
                presentNow = true;
            }
        }
        if (presentNow) {
            return Viewer::Here;
        }
    }
}

KeyPoll ViewerHub::pollKey() {
    takeJoining();
    for (std::size_t index = m_viewers.size(); index-- > 0;) {
        if (m_viewers[index].terminal->timeIsUp()) {
            letGo(index, ViewEnd::TimeUp);
            continue;
        }
        try {
            TerminalDisplay& display = m_viewers[index].terminal->display();
            for (KeyPoll poll = display.pollKey(); poll.state() != KeyPoll::State::NoKey;
                 poll = display.pollKey()) {
                if (poll.inputEnded()) {
                    letGo(index, ViewEnd::Dropped);
                    break;
                }
                if (poll.key() == " ") {
                    letGo(index, ViewEnd::Space);
                    break;
                }
            }
        } catch (...) {
            letGo(index, ViewEnd::Dropped);
        }
    }
    return KeyPoll::nothing();
}

void ViewerHub::discardTyped() {
    for (std::size_t index = m_viewers.size(); index-- > 0;) {
        try {
            m_viewers[index].terminal->display().discardTyped();
        } catch (...) {
            letGo(index, ViewEnd::Dropped);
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
        letGo(m_viewers.size() - 1, ViewEnd::ServiceEnded);
    }
    m_pictures.clear();
}

// The display stops following its picture here, on the scene's thread: the picture may go with
// the next present, and what the viewer was sent of it lives on in its writer.
void ViewerHub::letGo(std::size_t index, ViewEnd why) {
    Watching& viewer = m_viewers[index];
    if (viewer.picture != nullptr) {
        --viewer.picture->followers;
        viewer.terminal->display().follow(nullptr);
    }
    viewer.terminal->letGo(why);
    m_viewers.erase(m_viewers.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace glimmer
