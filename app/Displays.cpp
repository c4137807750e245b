#include "Displays.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Modules.h"
#include "platform/headless/HeadlessDisplay.h"
#include "platform/ssh/ServeRequest.h"
#include "platform/terminal/TerminalChoice.h"
#include "platform/window/WindowRequest.h"

namespace glimmer {

namespace {

// Over SSH a window would open on the far machine's desktop, if at all: the terminal is at hand.
bool overSsh() {
    return std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_TTY") != nullptr;
}

// A display left out of this build (cmake -DGLIMMER_WINDOW=OFF, -DGLIMMER_TERMINAL=OFF) is never
// looked for: its reason says so, and that the build, not the machine, lacks it.
constexpr std::string_view kNotBuilt = " display is not in this build of glimmer";

std::string notBuiltReason(const char* display, const char* option) {
    return "the " + std::string(display) + std::string(kNotBuilt) + " (" + option + "=OFF)";
}

bool notBuilt(const std::string& whyNot) {
    return whyNot.find(kNotBuilt) != std::string::npos;
}

// Opens the display of a module with its part of the options, or says in whyNot why it cannot.
ChosenDisplay fromModule(const Options& options, DisplayChoice asked, const char* moduleFile,
                         std::string_view moduleOptions, ProgramSignals& signals, std::string& whyNot) {
    std::unique_ptr<ModuleDisplay> display = openModuleDisplay(moduleFile, moduleOptions, signals, whyNot);
    if (!display) {
        return {};
    }
    KeySource* keys = display.get();
    return ChosenDisplay{std::move(display), keys, asked == DisplayChoice::Window && options.asSaver()};
}

ChosenDisplay openWindow(const Options& options, ProgramSignals& signals, std::string& whyNot) {
    if (GLIMMER_WITH_WINDOW == 0) {
        whyNot = notBuiltReason("window", "GLIMMER_WINDOW");
        return {};
    }
    const std::string asked = windowModuleOptions(
        WindowRequest{options.fullscreen, options.intoRoot, options.saverWindowId.value_or(0)});
    return fromModule(options, DisplayChoice::Window, kWindowModuleFile, asked, signals, whyNot);
}

// Over SSH without a terminal the client was not asked for one: say how to ask.
ChosenDisplay openTerminal(const Options& options, ProgramSignals& signals, std::string& whyNot) {
    if (GLIMMER_WITH_TERMINAL == 0) {
        whyNot = notBuiltReason("terminal", "GLIMMER_TERMINAL");
        return {};
    }
    ChosenDisplay terminal = fromModule(options, DisplayChoice::Terminal, kTerminalModuleFile,
                                        terminalModuleOptions(options.terminal), signals, whyNot);
    if (!terminal.display && overSsh() && whyNot.rfind("no terminal", 0) == 0) {
        whyNot = "no terminal: use ssh -t";
    }
    return terminal;
}

void sayWhyNot(const std::string& whyNot) {
    std::cerr << "glimmer: " << whyNot << '\n';
}

// A module that is there but cannot be loaded is a broken installation: worth saying even while
// another display shows the picture.
void sayWhyNotIfBroken(const std::string& whyNot) {
    if (whyNot.rfind("cannot load ", 0) == 0) {
        sayWhyNot(whyNot);
    }
}

// Headless for want of a display the build left out: the run says which.
void sayWhyNotIfNotBuilt(const std::string& whyNot) {
    if (notBuilt(whyNot)) {
        sayWhyNot(whyNot);
    }
}

// With no events of their own, these wait for the deadline or a signal, whichever comes first.
Sleeper signalsSleep(ProgramSignals& signals) {
    return [&signals](Deadline deadline) { signals.sleepUntil(deadline); };
}
ChosenDisplay inMemory(ProgramSignals& signals) {
    return ChosenDisplay{std::make_unique<HeadlessDisplay>(signalsSleep(signals)), nullptr};
}
ChosenDisplay nowhere(ProgramSignals& signals) {
    return ChosenDisplay{std::make_unique<NoDisplay>(signalsSleep(signals)), nullptr};
}

// The window alone, or nowhere with the reason said.
ChosenDisplay windowOrNowhere(const Options& options, ProgramSignals& signals) {
    std::string whyNot;
    if (ChosenDisplay window = openWindow(options, signals, whyNot); window.display) {
        return window;
    }
    sayWhyNot(whyNot);
    return nowhere(signals);
}

// The window is opened at once, not checked first: one start of SDL's video, not two, before the
// first picture. A display that cannot open is passed over in silence while another shows the
// picture; when none can, each says why, beside the run-time error report that follows.
ChosenDisplay chooseAutomatically(const Options& options, ProgramSignals& signals) {
    if (options.asSaver()) {
        return windowOrNowhere(options, signals);
    }
    std::string windowWhyNot = "not tried over SSH, where the terminal is at hand";
    if (!overSsh()) {
        if (ChosenDisplay window = openWindow(options, signals, windowWhyNot); window.display) {
            return window;
        }
    }
    std::string terminalWhyNot;
    if (ChosenDisplay terminal = openTerminal(options, signals, terminalWhyNot); terminal.display) {
        sayWhyNotIfBroken(windowWhyNot);
        return terminal;
    }
    if (options.snapshotPath || options.recordPath) {
        sayWhyNotIfBroken(windowWhyNot);
        sayWhyNotIfBroken(terminalWhyNot);
        sayWhyNotIfNotBuilt(windowWhyNot);
        sayWhyNotIfNotBuilt(terminalWhyNot);
        return inMemory(signals);
    }
    sayWhyNot("no display can show the picture");
    sayWhyNot("the window: " + windowWhyNot);
    sayWhyNot("the terminal: " + terminalWhyNot);
    return nowhere(signals);
}

// The service, its keys the viewers' own.
ChosenDisplay openService(const Options& options, ProgramSignals& signals) {
    ServeRequest request{*options.serve, options.hostKeyPath.value_or(""), options.terminal,
                         options.proxyFrom};
    if (request.hostKeyPath.empty()) {
        request.hostKeyPath =
            defaultHostKeyPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")).value_or("");
    }
    if (request.hostKeyPath.empty()) {
        throw std::runtime_error("no home to keep the host key in: give --host-key FILE");
    }
    std::string whyNot;
    std::unique_ptr<ModuleDisplay> service =
        openModuleDisplay(kServeModuleFile, serveModuleOptions(request), signals, whyNot);
    if (!service) {
        throw std::runtime_error(whyNot);
    }
    KeySource* keys = service.get();
    return ChosenDisplay{std::move(service), keys, true};
}

}  // namespace

ChosenDisplay chooseDisplay(const Options& options, ProgramSignals& signals) {
    if (options.serve) {
        return openService(options, signals);
    }
    switch (options.display) {
        case DisplayChoice::None:
            return inMemory(signals);
        case DisplayChoice::Auto:
            return chooseAutomatically(options, signals);
        case DisplayChoice::Window:
            return windowOrNowhere(options, signals);
        case DisplayChoice::Terminal: {
            std::string whyNot;
            if (ChosenDisplay terminal = openTerminal(options, signals, whyNot); terminal.display) {
                return terminal;
            }
            sayWhyNot(whyNot);
            return nowhere(signals);
        }
    }
    return nowhere(signals);
}

}  // namespace glimmer
