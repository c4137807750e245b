#include "Program.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "Clocks.h"
#include "services/PassLimit.h"
#include "platform/console/ProgramSignals.h"
#include "platform/console/RawTerminal.h"
#include "platform/console/RedirectedInputKeys.h"
#include "platform/console/ReportPlace.h"
#include "platform/console/StandardStreams.h"
#include "platform/console/TerminalKeys.h"
#include "platform/headless/HeadlessDisplay.h"
#include "platform/headless/IndexedPng.h"
#include "platform/record/RecordingDisplay.h"
#include "platform/terminal/TerminalDisplay.h"
#include "scene/Driver.h"
#include "screen/RuntimeError.h"
#include "services/ErrorReport.h"
#include "services/Keys.h"

namespace glimmer {

namespace {

constexpr int kStandardInput = 0;
constexpr int kSnapshotFailedExitCode = 1;
constexpr int kRecordFailedExitCode = 1;

// The keyboard: redirected standard input byte by byte, else the keys of a display in the
// terminal (which has the terminal raw already), else the console in raw modes.
struct Keyboard {
    std::optional<RedirectedInputKeys> redirected;
    KeySource* displayKeys = nullptr;
    std::unique_ptr<RawTerminal> raw;
    std::optional<TerminalKeys> console;

    Keyboard(const StandardStreams& streams, ProgramSignals& signals, KeySource* terminalDisplayKeys) {
        if (!streams.inputIsConsole) {
            redirected.emplace(kStandardInput);
            return;
        }
        if (terminalDisplayKeys != nullptr) {
            displayKeys = terminalDisplayKeys;
            return;
        }
        raw = std::make_unique<RawTerminal>(kStandardInput, signals.registry());
        console.emplace(kStandardInput, signals.wakeFd());
    }

    KeySource& source() {
        if (redirected) {
            return *redirected;
        }
        if (displayKeys != nullptr) {
            return *displayKeys;
        }
        return *console;
    }
};

TerminalMode terminalModeOf(TerminalChoice choice) {
    switch (choice) {
        case TerminalChoice::Auto: return TerminalMode::Auto;
        case TerminalChoice::Kitty: return TerminalMode::Kitty;
        case TerminalChoice::Sixel: return TerminalMode::Sixel;
        case TerminalChoice::Symbols: return TerminalMode::Symbols;
    }
    return TerminalMode::Auto;
}

// The terminal display, or nullptr; a terminal asked for by name says why it cannot be had.
std::unique_ptr<Display> openTerminal(const Options& options, ProgramSignals& signals) {
    std::string whyNot;
    std::unique_ptr<Display> terminal = openTerminalDisplay(terminalModeOf(options.terminal), signals, whyNot);
    if (!terminal && options.display == DisplayChoice::Terminal) {
        std::cerr << "glimmer: " << whyNot << '\n';
    }
    return terminal;
}

std::unique_ptr<Display> chooseDisplay(const Options& options, ProgramSignals& signals) {
    switch (options.display) {
        case DisplayChoice::None: return std::make_unique<HeadlessDisplay>();
        case DisplayChoice::Auto:
            if (std::unique_ptr<Display> terminal = openTerminal(options, signals)) {
                return terminal;
            }
            if (options.snapshotPath || options.recordPath) {
                return std::make_unique<HeadlessDisplay>();
            }
            return std::make_unique<NoDisplay>();
        case DisplayChoice::Window: return std::make_unique<NoDisplay>();
        case DisplayChoice::Terminal:
            if (std::unique_ptr<Display> terminal = openTerminal(options, signals)) {
                return terminal;
            }
            return std::make_unique<NoDisplay>();
    }
    return std::make_unique<NoDisplay>();
}

std::unique_ptr<Clock> chooseClock(const Options& options) {
    if (options.time) {
        return std::make_unique<FixedClock>(*options.time);
    }
    return std::make_unique<SystemClock>();
}

// Runs the scene to its end; a run-time error is reported on the way out.
void runScene(Screen& screen, Machine& machine) {
    RandomGenerator random;
    SceneState scene;
    try {
        runProgram(screen, machine, random, scene);
    } catch (const RuntimeError& error) {
        reportRuntimeError(error, machine, reportPlace);
    }
}

}  // namespace

int runGlimmer(const Options& options) {
    ProgramSignals signals;
    const StandardStreams streams = findStandardStreams();
    StandardOutput standardOutput;
    const std::unique_ptr<Clock> clock = chooseClock(options);
    const std::unique_ptr<Display> shown = chooseDisplay(options, signals);
    Keyboard keyboard(streams, signals, dynamic_cast<TerminalDisplay*>(shown.get()));
    std::optional<PassLimit> passLimit;
    KeySource* keys = &keyboard.source();
    if (options.passes) {
        keys = &passLimit.emplace(*keys, *options.passes);
    }
    // A recording stands in front of the display that shows the picture; attach() is not virtual,
    // so the screen is attached to both.
    std::optional<RecordingDisplay> recorder;
    Display* display = shown.get();
    if (options.recordPath) {
        display = &recorder.emplace(*shown, *options.recordPath);
    }
    Machine machine{*display, *keys, *clock, standardOutput, streams.inputIsConsole, streams.outputIsConsole,
                    options.pause};
    Screen screen(*display);
    shown->attach(screen);
    display->attach(screen);

    int exitCode = 0;
    try {
        runScene(screen, machine);
    } catch (const ProgramEnd& end) {
        exitCode = end.exitCode();
    }
    display->handBack();
    if (recorder) {
        try {
            recorder->finish();
        } catch (const RecordError& error) {
            std::cerr << "glimmer: " << error.what() << '\n';
            exitCode = kRecordFailedExitCode;
        }
    }
    if (options.snapshotPath) {
        try {
            writeIndexedPng(screen, *options.snapshotPath);
        } catch (const PngError& error) {
            std::cerr << "glimmer: " << error.what() << '\n';
            exitCode = kSnapshotFailedExitCode;
        }
    }
    return exitCode;
}

}  // namespace glimmer
