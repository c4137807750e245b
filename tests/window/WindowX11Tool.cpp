// What the tests and the measurements need of the X server beyond xdotool.
//
//   window_x11_tool close WINDOW
//       asks the window to close as a window manager does (WM_DELETE_WINDOW); xdotool can only
//       destroy it, which no program survives.
//   window_x11_tool measure SECONDS SERVER_PID -- PROGRAM [ARGUMENT]...
//       starts the program, notes when its window first receives a picture, then for SECONDS counts
//       the rectangles drawn into the window (one per present of a changed rectangle) and the
//       processor time of the program and of the X server; then closes the window and prints the
//       figures, one "name value" a line. Rectangles drawn in one burst count as one present.
//   window_x11_tool saver-window
//       makes a window over the whole screen as a screen saver makes one, prints its id and keeps
//       it until killed.
//   window_x11_tool icon WINDOW SIDE FILE.ppm
//       writes the SIDE x SIDE picture of the window's _NET_WM_ICON as a PPM; fails, naming the sizes
//       the property holds, when it holds no such picture or one that is not opaque.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kUsageExitCode = 2;
constexpr int kFailedExitCode = 1;
constexpr auto kWindowTimeout = 10s;
// Applies separately to each wait: after the request to close, after SIGTERM and after SIGKILL.
constexpr auto kExitTimeout = 5s;
// Drawing during start-up falls into this second, and its totals are subtracted from the measured
// ones.
constexpr auto kSettle = 1s;

// Owns one connection to the server named by DISPLAY. get() is null when opening failed, so
// callers check it before any Xlib call. Copies are forbidden because two owners would close the
// same display twice.
class Connection {
public:
    Connection() : m_display(XOpenDisplay(nullptr)) {}
    ~Connection() {
        if (m_display != nullptr) {
            XCloseDisplay(m_display);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    [[nodiscard]] Display* get() const { return m_display; }

private:
    Display* m_display;
};

void sendDeleteWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    // XSendEvent only fills Xlib's buffer. measure goes on to wait for the program without another
    // X call, so unflushed the request would never leave.
    XFlush(display);
}

// Empty when the window has no such property or it is not a single 32-bit value.
std::optional<long> windowPid(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<long> pid;
    if (count == 1 && format == 32) {
        // Xlib hands format 32 data over as an array of long, even where long has 64 bits.
        pid = *reinterpret_cast<long*>(data);
    }
    XFree(data);
    return pid;
}

// Looks only at direct children of the root, so the program's window must not have been reparented
// into a window manager's frame. A window without a process id compares unequal to pid and is
// passed over.
std::optional<Window> windowOf(Display* display, pid_t pid) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (windowPid(display, children[i]) == pid) {
            found = children[i];
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Processor time of every thread of a process, from the scheduler's own count.
std::chrono::nanoseconds processorTime(pid_t pid) {
    std::chrono::nanoseconds total{0};
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    // With an error code given, a process that is gone yields an end iterator, and the total stays
    // zero.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        long long runNs = 0;
        // The first field is the time spent running, in nanoseconds. A thread that ended after the
        // listing has no readable file and adds nothing.
        if (stat >> runNs) {
            total += std::chrono::nanoseconds{runNs};
        }
    }
    return total;
}

long peakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Skips the six characters of "VmHWM:"; strtol passes the blanks and stops before the
            // unit, so "VmHWM:   51200 kB" gives 51200.
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// The command must end with a null pointer, as execvp requires.
pid_t start(const std::vector<char*>& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(command[0], command.data());
        // Reached only when execvp failed; 127 is the shell's code for a command not found. _exit
        // leaves alone the exit handlers and stream buffers the child copied from its parent.
        _exit(127);
    }
    return pid;
}

// Polls, because waitpid has no timeout of its own. A returned code means the child has been
// reaped and its pid must not be used again; an empty result means it was still running at the
// deadline.
std::optional<int> waitExit(pid_t pid, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // Death by a signal is reported as the shell does it: SIGKILL, 9, becomes 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// Damage reports of every window made on the root since the watch began: a window receives its
// first picture at its first report.
class DamageWatch {
public:
    explicit DamageWatch(Display* display) : m_display(display) {
        int errorBase = 0;
        m_available = XDamageQueryExtension(display, &m_eventBase, &errorBase) != 0;
        // Asks for the creation of the root's direct children, which is how collect learns of new
        // windows.
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        // Waits until the server has handled the selection. The program is started only after
        // this, so its window cannot be created unseen.
        XSync(display, False);
    }
    [[nodiscard]] bool available() const { return m_available; }

    // Takes every report that has arrived.
    void collect() {
        // XPending flushes the requests and does not block; XNextEvent would block on an empty
        // queue.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(m_display)) {
                // At the raw level each drawing operation is reported without the damage having to
                // be subtracted first. The other levels stay silent about an area already
                // reported.
                XDamageCreate(m_display, event.xcreatewindow.window, XDamageReportRawRectangles);
                // Sent at once, since drawing done before the server has the request is not
                // reported.
                XFlush(m_display);
            } else if (event.type == m_eventBase + XDamageNotify) {
                note(reinterpret_cast<const XDamageNotifyEvent&>(event));
            }
        }
    }
    void collectFor(Clock::duration length) {
        const auto deadline = Clock::now() + length;
        while (Clock::now() < deadline) {
            collect();
            // Reports are timed when they are read, not when drawn, so this pause has to stay
            // below kBurstGap.
            std::this_thread::sleep_for(1ms);
        }
    }

    // Rectangles drawn in one burst, with no pause between them, come from one present.
    static constexpr auto kBurstGap = 3ms;

    // Running totals for one window, never reset; measure takes the difference of two copies. last
    // means something only once rectangles is above zero.
    struct Drawn {
        long presents = 0;
        long rectangles = 0;
        long long pixels = 0;
        std::optional<Clock::time_point> first;
        Clock::time_point last;
    };
    [[nodiscard]] Drawn drawn(Window window) const {
        const auto found = m_drawn.find(window);
        return found == m_drawn.end() ? Drawn{} : found->second;
    }

private:
    void note(const XDamageNotifyEvent& notify) {
        Drawn& drawn = m_drawn[notify.drawable];
        const auto now = Clock::now();
        if (!drawn.first) {
            drawn.first = now;
        }
        // Reports read at 0, 1, 2 and 17 ms make four rectangles but two presents, as only the 15
        // ms gap exceeds 3 ms. The first report has no predecessor and is counted by the test for
        // zero.
        if (drawn.rectangles == 0 || now - drawn.last > kBurstGap) {
            ++drawn.presents;
        }
        drawn.last = now;
        ++drawn.rectangles;
        // Widened before multiplying: both sides are 16-bit and their product could overflow int.
        drawn.pixels += static_cast<long long>(notify.area.width) * notify.area.height;
    }

    Display* m_display;
    int m_eventBase = 0;
    bool m_available = false;
    std::map<Drawable, Drawn> m_drawn;
};

// Collects while it looks, so that a new window is watched for damage as early as possible and its
// first picture is not missed. The window is found only once it carries its process id.
std::optional<Window> awaitWindow(Display* display, DamageWatch& watch, pid_t pid) {
    const auto deadline = Clock::now() + kWindowTimeout;
    while (Clock::now() < deadline) {
        watch.collect();
        if (auto window = windowOf(display, pid)) {
            return window;
        }
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// Milliseconds of processor time per second of wall time: 500 ms used over 10 s gives 50, and one
// fully busy core gives 1000.
double perSecond(std::chrono::nanoseconds used, Clock::duration length) {
    return std::chrono::duration<double, std::milli>(used).count() /
           std::chrono::duration<double>(length).count();
}

int measure(double seconds, pid_t server, const std::vector<char*>& command) {
    const Connection connection;
    Display* display = connection.get();
    if (display == nullptr) {
        std::cerr << "window_x11_tool: cannot open the X display\n";
        return kFailedExitCode;
    }
    DamageWatch watch(display);
    if (!watch.available()) {
        std::cerr << "window_x11_tool: the X server has no damage extension\n";
        return kFailedExitCode;
    }
    // Taken before the fork, so first_frame_ms includes loading and starting the program.
    const auto started = Clock::now();
    const pid_t program = start(command);
    const auto window = awaitWindow(display, watch, program);
    if (!window) {
        std::cerr << "window_x11_tool: the program showed no window\n";
        kill(program, SIGTERM);
        waitExit(program, kExitTimeout);
        return kFailedExitCode;
    }
    watch.collectFor(kSettle);
    const auto settled = watch.drawn(*window);

    const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Both processes are read just before and just after the same stretch of collecting, so the
    // figures for time and for drawing cover the same interval.
    const auto programBefore = processorTime(program);
    const auto serverBefore = processorTime(server);
    watch.collectFor(length);
    const auto programUsed = processorTime(program) - programBefore;
    const auto serverUsed = processorTime(server) - serverBefore;
    // Has to be read while the program lives: its memory figures are gone from /proc once it
    // exits.
    const long peakKb = peakResidentKb(program);
    const auto all = watch.drawn(*window);
    const long presents = all.presents - settled.presents;
    const long rectangles = all.rectangles - settled.rectangles;
    const long long pixels = all.pixels - settled.pixels;

    sendDeleteWindow(display, *window);
    const auto exitCode = waitExit(program, kExitTimeout);
    // A program that ignores the request is killed and reaped, but exitCode stays empty and is
    // printed as -1, which tells it from a normal exit.
    if (!exitCode) {
        kill(program, SIGKILL);
        waitExit(program, kExitTimeout);
    }
    // Uses the very first report, normally from the settling time; -1 means that no picture ever
    // arrived.
    const double firstFrameMs =
        all.first ? std::chrono::duration<double, std::milli>(*all.first - started).count() : -1.0;
    std::cout << "first_frame_ms " << firstFrameMs << '\n'
              << "program_cpu_ms_per_s " << perSecond(programUsed, length) << '\n'
              << "server_cpu_ms_per_s " << perSecond(serverUsed, length) << '\n'
              << "presents_per_s " << static_cast<double>(presents) / seconds << '\n'
              << "rectangles_per_s " << static_cast<double>(rectangles) / seconds << '\n'
              << "pixels_per_rectangle " << (rectangles > 0 ? pixels / rectangles : 0) << '\n'
              << "peak_rss_mb " << static_cast<double>(peakKb) / 1024.0 << '\n'
              << "exit_code " << (exitCode ? *exitCode : -1) << '\n';
    return 0;
}

int closeWindow(const char* id) {
    const Connection connection;
    if (connection.get() == nullptr) {
        std::cerr << "window_x11_tool: cannot open the X display\n";
        return kFailedExitCode;
    }
    // Base 0 accepts decimal as well as the 0x form that saver-window prints. A return of 0 says
    // the request was sent, not that the window has closed.
    sendDeleteWindow(connection.get(), static_cast<Window>(std::strtoul(id, nullptr, 0)));
    return 0;
}

int saverWindow() {
    const Connection connection;
    Display* display = connection.get();
    if (display == nullptr) {
        std::cerr << "window_x11_tool: cannot open the X display\n";
        return kFailedExitCode;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from framing, moving or resizing the window. The value mask below
    // must name this field, or the server ignores it.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window = XCreateWindow(
        display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
        static_cast<unsigned>(DisplayHeight(display, screen)), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    // The window exists on the server before its id is printed, so a script may use the id as soon
    // as it reads it; endl flushes, as the process does not end by itself.
    XSync(display, False);
    std::cout << "0x" << std::hex << window << std::endl;
    // The server destroys the window when the connection closes, so the process has to stay.
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

// _NET_WM_ICON as the server keeps it: for each picture its width, its height, then ARGB pixels.
std::vector<unsigned long> iconProperty(Display* display, Window window) {
    const Atom iconAtom = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Counted in 32-bit units, not bytes: 1048576 values, or 4 MiB on the wire.
    constexpr long kLongestIcon = 1L << 20;
    if (XGetWindowProperty(display, window, iconAtom, 0, kLongestIcon, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return {};
    }
    // Format 32 comes back in longs, whatever their width.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    // The copy lets Xlib's buffer be freed here. A property of another format counts as empty.
    std::vector<unsigned long> icon(values, values + (format == 32 ? count : 0));
    XFree(data);
    return icon;
}

int writeIcon(const char* id, unsigned long side, const char* file) {
    const Connection connection;
    if (connection.get() == nullptr) {
        std::cerr << "window_x11_tool: cannot open the X display\n";
        return kFailedExitCode;
    }
    const std::vector<unsigned long> icon =
        iconProperty(connection.get(), static_cast<Window>(std::strtoul(id, nullptr, 0)));
    std::string sizes;
    // Walks from header to header: after a 16x16 picture at 0 the next header is at 2 + 256 = 258.
    for (std::size_t at = 0; at + 2 <= icon.size();) {
        const unsigned long width = icon[at];
        const unsigned long height = icon[at + 1];
        const std::size_t pixels = width * height;
        // A picture that claims more pixels than are left ends the walk, so the reads below stay
        // inside the vector.
        if (at + 2 + pixels > icon.size()) {
            break;
        }
        sizes += " " + std::to_string(width) + "x" + std::to_string(height);
        if (width == side && height == side) {
            std::ofstream out(file, std::ios::binary);
            out << "P6\n" << side << ' ' << side << "\n255\n";
            for (std::size_t i = 0; i < pixels; ++i) {
                // Xlib widens each 32-bit value to a long with its sign.
                const unsigned long argb = icon[at + 2 + i] & 0xFFFFFFFFUL;
                // PPM has no alpha, so a translucent pixel cannot be written truthfully. The check
                // runs while writing: on failure the file may already hold a header and some
                // pixels, and only the exit code tells.
                if ((argb >> 24U) != 0xFFU) {
                    std::cerr << "window_x11_tool: the " << side << " px icon is not opaque\n";
                    return kFailedExitCode;
                }
                out.put(static_cast<char>((argb >> 16U) & 0xFFU));
                out.put(static_cast<char>((argb >> 8U) & 0xFFU));
                out.put(static_cast<char>(argb & 0xFFU));
            }
            // A failed open or write leaves the stream in a failed state, so one test at the end
            // covers both.
            return out ? 0 : kFailedExitCode;
        }
        at += 2 + pixels;
    }
    std::cerr << "window_x11_tool: _NET_WM_ICON holds no " << side
              << " px picture (it holds:" << (sizes.empty() ? " nothing" : sizes) << ")\n";
    return kFailedExitCode;
}

int usage() {
    std::cerr << "usage: window_x11_tool close WINDOW\n"
                 "       window_x11_tool measure SECONDS SERVER_PID -- PROGRAM [ARGUMENT]...\n"
                 "       window_x11_tool saver-window\n"

                 "       window_x11_tool icon WINDOW SIDE FILE.ppm\n";
    return kUsageExitCode;
}

}  // namespace

int main(int argc, char** argv) {
    // Leaves out the program's name, so arguments[0] is argv[1]; the indices into argv below are
    // one higher.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "close") {
        return closeWindow(argv[2]);
    }
    if (arguments.size() == 1 && arguments[0] == "saver-window") {
        return saverWindow();
    }
    if (arguments.size() == 4 && arguments[0] == "icon") {
        return writeIcon(argv[2], std::strtoul(argv[3], nullptr, 10), argv[4]);
    }
    if (arguments.size() >= 5 && arguments[0] == "measure" && arguments[3] == "--") {
        // The "--" is argv[4], so the command begins at argv[5], and the size check ensures that
        // it has at least a program. The pointers go into argv, which lives as long as main.
        std::vector<char*> command(argv + 5, argv + argc);
        command.push_back(nullptr);
        return measure(std::strtod(argv[2], nullptr), static_cast<pid_t>(std::atol(argv[3])), command);
    }
    return usage();
}
