#include "Displays.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/headless/HeadlessDisplay.h"
#include "Modules.h"
#include "platform/DisplayModule.h"

namespace glimmer {

namespace {

TerminalMode terminalModeOf(TerminalChoice choice) {
    switch (choice) {
        case TerminalChoice::Auto: return TerminalMode::Auto;
        case TerminalChoice::Kitty: return TerminalMode::Kitty;
        case TerminalChoice::Sixel: return TerminalMode::Sixel;
        case TerminalChoice::Symbols: return TerminalMode::Symbols;
    }
    return TerminalMode::Auto;
}

// Over SSH a window would open on the far machine's desktop, if at all: the terminal is at hand.
bool overSsh() { return std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_TTY") != nullptr; }

void sayWhyNot(const Options& options, DisplayChoice asked, const std::string& whyNot) {
    if (options.display == asked) {
        std::cerr << "glimmer: " << whyNot << '\n';
    }
}

ChosenDisplay openWindow(const Options& options) {
    std::string whyNot;
    OpenedDisplay window;
    const WindowRequest request{options.fullscreen, options.intoRoot, options.saverWindowId.value_or(0)};
    void* entry = DisplayModuleLoader::entry(kWindowModuleFile, kOpenWindowEntry, whyNot);
    if (entry == nullptr || !reinterpret_cast<OpenWindowEntry>(entry)(request, whyNot, window)) {
        if (options.asSaver()) {
            std::cerr << "glimmer: " << whyNot << '\n';
        } else {
            sayWhyNot(options, DisplayChoice::Window, whyNot);
        }
        return {};
    }
    return ChosenDisplay{std::unique_ptr<Display>(window.display), window.keys, true, options.asSaver()};
}

ChosenDisplay openTerminal(const Options& options, ProgramSignals& signals) {
    std::string whyNot;
    OpenedDisplay terminal;
    void* entry = DisplayModuleLoader::entry(kTerminalModuleFile, kOpenTerminalEntry, whyNot);
    if (entry == nullptr ||
        !reinterpret_cast<OpenTerminalEntry>(entry)(terminalModeOf(options.terminal), signals, whyNot, terminal)) {
        sayWhyNot(options, DisplayChoice::Terminal, whyNot);
        return {};
    }
    return ChosenDisplay{std::unique_ptr<Display>(terminal.display), terminal.keys, false};
}

ChosenDisplay inMemory() { return ChosenDisplay{std::make_unique<HeadlessDisplay>(), nullptr, false}; }
ChosenDisplay nowhere() { return ChosenDisplay{std::make_unique<NoDisplay>(), nullptr, false}; }

// The window is opened at once, not checked first: one start of SDL's video, not two, before the
// first picture.
ChosenDisplay chooseAutomatically(const Options& options, ProgramSignals& signals) {
    if (options.asSaver()) {
        ChosenDisplay window = openWindow(options);
        return window.display ? std::move(window) : nowhere();
    }
    if (!overSsh()) {
        if (ChosenDisplay window = openWindow(options); window.display) {
            return window;
        }
    }
    if (ChosenDisplay terminal = openTerminal(options, signals); terminal.display) {
        return terminal;
    }
    if (options.snapshotPath || options.recordPath) {
        return inMemory();
    }
    return nowhere();
}

}  // namespace

ChosenDisplay chooseDisplay(const Options& options, ProgramSignals& signals) {
    switch (options.display) {
        case DisplayChoice::None: return inMemory();
        case DisplayChoice::Auto: return chooseAutomatically(options, signals);
        case DisplayChoice::Window: {
            ChosenDisplay window = openWindow(options);
            return window.display ? std::move(window) : nowhere();
        }
        case DisplayChoice::Terminal: {
            ChosenDisplay terminal = openTerminal(options, signals);
            return terminal.display ? std::move(terminal) : nowhere();
        }
    }
    return nowhere();
}

}  // namespace glimmer
