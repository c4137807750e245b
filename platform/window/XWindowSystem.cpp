/*
 * Asks the X server what window placement and shutdown need to know: whether a window manager
 * runs, what frame it adds, where the pointer is, and whether a watched window is gone. Functions
 * given an SDL window reach its connection and id through handleOf, and give a fallback answer
 * when it is not on X. Xlib's error handlers are process-wide, so the watched window and the
 * replaced handlers are static state: watch and install set it, noteErrors records in it, and
 * stopWatching puts the previous handlers back.
 */
#include "XWindowSystem.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/console/ProgramSignals.h"
#include "services/ShownText.h"

namespace glimmer::xwindow {

namespace {

using namespace std::chrono_literals;

// A window manager answers a frame request within a few round trips; one that does not answer
// within this does not support it.
constexpr auto kFrameAnswerWait = 250ms;
constexpr auto kFrameAnswerStep = 5ms;
constexpr long kFrameExtentsCount = 4;
// "0x" and the hexadecimal digits of a window id.
constexpr std::size_t kWindowIdDigits = 24;

// Borrowed from SDL: the connection is SDL's to close, and the handle is of no use once the window
// or SDL's video is gone.
struct XHandle {
    ::Display* display = nullptr;
    ::Window window = 0;
};

std::optional<XHandle> handleOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the caller's version from the struct and refuses the query if it is not filled in
    // first.
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    return XHandle{info.info.x11.display, info.info.x11.window};
}

// An error handler is given nothing but the connection and the error, so the one window watched
// and what became of it live here: the only state of the display outside its object.
using ErrorHandler = int (*)(::Display*, XErrorEvent*);
using IoErrorHandler = int (*)(::Display*);
ErrorHandler s_previousHandler = nullptr;
IoErrorHandler s_previousIoHandler = nullptr;
bool s_installed = false;
::Window s_watched = 0;
// Only watch clears this, so the answer outlives stopWatching.
bool s_gone = false;

int noteErrors(::Display* display, XErrorEvent* error) {
    // Errors about the watched window are swallowed whatever their code, because Xlib's default
    // handler would end the process; only the two codes below mean that the window is gone. Errors
    // about other resources go on to the handler that was there before.
    if (s_watched != 0 && error->resourceid == s_watched) {
        if (error->error_code == BadWindow || error->error_code == BadDrawable) {
            s_gone = true;
        }
        return 0;
    }
    return s_previousHandler != nullptr ? s_previousHandler(display, error) : 0;
}

// The connection to the server is lost (the server ended, the session closed, an ssh -X link
// dropped). Xlib ends the process once this returns, and no call into it may come back to the
// run after this: the run ends here, keeping its files.
int displayWentAway(::Display* /*display*/) {
    ProgramSignals::endForLostDisplay("the X display went away");
}

// Installing twice would store noteErrors as its own predecessor, and the first foreign error
// would then recurse without end.
void install() {
    if (!s_installed) {
        s_previousHandler = XSetErrorHandler(noteErrors);
        s_previousIoHandler = XSetIOErrorHandler(displayWentAway);
        s_installed = true;
    }
}

void watch(::Window window) {
    s_watched = window;
    s_gone = false;
    install();
}

// Copies at most count items into values and returns how many were read. A missing property and a
// failed read both give nullopt, and values is then left untouched.
std::optional<long> cardinals(::Display* display, ::Window window, const char* name, long* values,
                              long count) {
    // With True the atom is only looked up, not created: a name that no client has interned cannot
    // be on a window.
    const Atom property = XInternAtom(display, name, True);
    if (property == None) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long got = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, count, False, AnyPropertyType, &type, &format, &got,
                           &after, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    // Xlib hands over 32-bit property items as C longs, even where a long has 64 bits, so the
    // array is stepped through by long.
    const auto* longs = reinterpret_cast<const long*>(data);
    for (unsigned long index = 0; index < got && static_cast<long>(index) < count; ++index) {
        values[index] = longs[index];
    }
    XFree(data);
    return static_cast<long>(got);
}

// While it lives, X errors are only counted: a question about a window that may be gone.
class ErrorTrap {
public:
    explicit ErrorTrap(::Display* display) : m_display(display) {
        // Errors of earlier requests must reach the earlier handler first, or they would be
        // counted here.
        XSync(m_display, False);
        s_trapped = 0;
        m_previous = XSetErrorHandler(count);
    }
    ~ErrorTrap() { XSetErrorHandler(m_previous); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    [[nodiscard]] bool errorsSeen() const {
        // Errors arrive asynchronously; the count is complete only after this round trip. Ask
        // before the trap goes out of scope.
        XSync(m_display, False);
        return s_trapped != 0;
    }

private:
    static int count(::Display* /*display*/, XErrorEvent* /*error*/) {
        ++s_trapped;
        return 0;
    }
    // Static because Xlib passes a handler no context. Traps therefore must not nest: an inner one
    // would reset the outer one's count.
    static inline int s_trapped = 0;
    ::Display* m_display;
    ErrorHandler m_previous = nullptr;
};

// The manager names a window of its own on the root, and that window names itself: a manager
// that has gone leaves the root's property behind.
bool windowManagerRuns(::Display* display) {
    long check = 0;
    const auto got = cardinals(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", &check, 1);
    if (!got || *got != 1 || check == 0) {
        return false;
    }
    // The id may belong to a window that no longer exists, and the BadWindow must not reach the
    // normal handler. If the id has since been reused, the comparison of self with check catches
    // it.
    const ErrorTrap trap(display);
    long self = 0;
    const auto named = cardinals(display, static_cast<::Window>(check), "_NET_SUPPORTING_WM_CHECK", &self, 1);
    return !trap.errorsSeen() && named && *named == 1 && self == check;
}

void requestFrameExtents(::Display* display, ::Window window) {
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    // The request goes to the root of the window's own screen, with the masks under which a window
    // manager listens there. The manager answers by setting _NET_FRAME_EXTENTS on the window,
    // which works before the window is mapped.
    XSendEvent(display, attributes.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
}

}  // namespace

// With no window watched yet, noteErrors passes errors straight on; what takes effect at once is
// the handler for a lost connection, so it already covers SDL's start-up.
void noteErrorsBeforeSdl() {
    install();
}

bool runsOnX(SDL_Window* window) {
    return handleOf(window).has_value();
}

// Also false off X, so a caller that takes false to mean "no manager" must check runsOnX too, as
// coversItself does.
bool windowManagerRuns(SDL_Window* window) {
    const auto handle = handleOf(window);
    return handle && windowManagerRuns(handle->display);
}

// Each X screen counts its coordinates from its own origin, so with several of them a pointer
// position cannot be matched to a monitor's bounds. Off X the answer is true.
bool singleScreen(SDL_Window* window) {
    const auto handle = handleOf(window);
    return !handle || ScreenCount(handle->display) == 1;
}

// Answers true when the screen cannot be found out, so that makeOnUsersMonitor keeps the window
// SDL made.
bool onNamedScreen(SDL_Window* window) {
    const auto handle = handleOf(window);
    if (!handle) {
        return true;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(handle->display, handle->window, &attributes) == 0) {
        return true;
    }
    return XScreenNumberOfScreen(attributes.screen) == DefaultScreen(handle->display);
}

std::optional<SDL_Point> pointerPosition(SDL_Window* window) {
    const auto handle = handleOf(window);
    if (!handle) {
        return std::nullopt;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(handle->display, handle->window, &attributes) == 0) {
        return std::nullopt;
    }
    ::Window root = 0;
    ::Window child = 0;
    SDL_Point at{};
    int windowX = 0;
    int windowY = 0;
    unsigned int buttons = 0;
    // False means that the pointer is on another X screen; its coordinates would not belong to
    // this root.
    if (XQueryPointer(handle->display, attributes.root, &root, &child, &at.x, &at.y, &windowX, &windowY,
                      &buttons) == False) {
        return std::nullopt;
    }
    return at;
}

// Three outcomes: a frame of zeros when no manager runs, the manager's own figures, or nullopt off
// X or without an answer, where placeIn uses its guess. The wait blocks the caller for up to about
// 250 ms, in some 50 steps of 5 ms.
std::optional<FrameExtents> frameExtents(SDL_Window* window) {
    const auto handle = handleOf(window);
    if (!handle) {
        return std::nullopt;
    }
    if (!windowManagerRuns(handle->display)) {
        return FrameExtents{};
    }
    requestFrameExtents(handle->display, handle->window);
    const auto deadline = std::chrono::steady_clock::now() + kFrameAnswerWait;
    do {
        long extents[kFrameExtentsCount]{};
        const auto got =
            cardinals(handle->display, handle->window, "_NET_FRAME_EXTENTS", extents, kFrameExtentsCount);
        // The property lists left, right, top, bottom, the order of FrameExtents' fields; fewer
        // than four values count as no answer yet.
        if (got && *got == kFrameExtentsCount) {
            return FrameExtents{static_cast<int>(extents[0]), static_cast<int>(extents[1]),
                                static_cast<int>(extents[2]), static_cast<int>(extents[3])};
        }
        std::this_thread::sleep_for(kFrameAnswerStep);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool watchForDestruction(SDL_Window* window) {
    const auto handle = handleOf(window);
    if (!handle) {
        return false;
    }
    watch(handle->window);
    // SDL leaves these events off by default; without them destroyed would never see the
    // DestroyNotify.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

bool destroyed(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XEvent& xevent = event.syswm.msg->msg.x11.event;
    // The id is compared because a DestroyNotify can also concern another window.
    return xevent.type == DestroyNotify && s_watched != 0 && xevent.xdestroywindow.window == s_watched;
}

// Turns true when a request on the watched window fails, even if no DestroyNotify has been read.
bool destroyedNoted() {
    return s_gone;
}

void destroyWindow(SDL_Window* window) {
    // Fetched first, since the SDL window cannot be asked after it is destroyed. The sync then
    // lets late errors arrive while the handlers are still in place.
    const auto handle = handleOf(window);
    SDL_DestroyWindow(window);
    if (handle) {
        XSync(handle->display, False);
    }
}

void stopWatching() {
    // Without this check, a call with nothing installed would set handlers that were never saved.
    // shutVideo calls this after SDL_Quit, so closing the connection is still covered.
    if (s_installed) {
        XSetErrorHandler(s_previousHandler);
        XSetIOErrorHandler(s_previousIoHandler);
        s_installed = false;
    }
    s_watched = 0;
}

// Borrows the given window's connection, so that window must live until this returns.
// DefaultScreen is the one DISPLAY names: screen 1 for ":0.1".
SDL_Window* createOnNamedScreen(SDL_Window* onSdlsConnection, const char* title, WindowSize size) {
    const auto handle = handleOf(onSdlsConnection);
    if (!handle) {
        return nullptr;
    }
    ::Display* display = handle->display;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    // StructureNotifyMask brings the DestroyNotify that destroyed looks for.
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            ExposureMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask |
                            KeymapStateMask;
    const ::Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(size.widthPx),
                      static_cast<unsigned>(size.heightPx), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWEventMask, &attributes);
    XClassHint classHint{const_cast<char*>("glimmer"), const_cast<char*>("glimmer")};
    XSetClassHint(display, window, &classHint);
    // Without this protocol a window manager closes the window by cutting the whole connection.
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    // A long, not a pid_t, because Xlib reads format 32 data as longs.
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XFlush(display);
    // SDL takes a foreign X window as its id in a pointer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    SDL_Window* wrapped = SDL_CreateWindowFrom(reinterpret_cast<const void*>(window));
    if (wrapped == nullptr) {
        XDestroyWindow(display, window);
        XFlush(display);
        return nullptr;
    }
    SDL_SetWindowTitle(wrapped, title);
    return wrapped;
}

// Accepts a null window, which makeOnUsersMonitor relies on. The area is the whole screen, with no
// panels taken off.
std::optional<SDL_Rect> namedScreenArea(SDL_Window* window) {
    const auto handle = handleOf(window);
    if (!handle) {
        return std::nullopt;
    }
    const int screen = DefaultScreen(handle->display);
    return SDL_Rect{0, 0, DisplayWidth(handle->display, screen), DisplayHeight(handle->display, screen)};
}

SDL_Window* adoptWindow(unsigned long id, std::string& whyNot) {
    // A connection of the program's own checks the window first: SDL would take the attributes of
    // a window that is not there for real ones.
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        whyNot = "the X display does not answer";
        return nullptr;
    }
    const ::Window target = id != 0 ? id : DefaultRootWindow(display);
    // Must come before the query: a missing window raises BadWindow, which noteErrors then records
    // instead of letting it end the process. The watch stays on for SDL's connection, since window
    // ids hold across the server.
    watch(target);
    XWindowAttributes attributes{};
    const bool exists = XGetWindowAttributes(display, target, &attributes) != 0 && !s_gone;
    XCloseDisplay(display);
    if (!exists) {
        stopWatching();
        std::array<char, kWindowIdDigits> named{};
        std::snprintf(named.data(), named.size(), "0x%lx", target);
        whyNot = std::string{"there is no X window "} + named.data() + " to draw into";
        return nullptr;
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the X window's id, as above
    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(target));
    if (window == nullptr) {
        stopWatching();
        whyNot = std::string{"cannot draw into the X window: "} + shownSafely(SDL_GetError());
        return nullptr;
    }
    const auto handle = handleOf(window);
    if (handle) {
        XWindowAttributes selected{};
        XGetWindowAttributes(handle->display, handle->window, &selected);
        // XSelectInput replaces this client's whole mask, so the events already selected are read
        // back and kept.
        XSelectInput(handle->display, handle->window,
                     selected.your_event_mask | StructureNotifyMask | ExposureMask);
        XFlush(handle->display);
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return window;
}

}  // namespace glimmer::xwindow
