#include "Program.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include <sys/stat.h>

#include "Clocks.h"
#include "Displays.h"
#include "platform/console/EndingSignalWatch.h"
#include "platform/console/ProgramSignals.h"
#include "platform/console/RawTerminal.h"
#include "platform/console/RedirectedInputKeys.h"
#include "platform/console/ReportPlace.h"
#include "platform/console/StandardStreams.h"
#include "platform/console/TerminalKeys.h"
#include "platform/headless/IndexedPng.h"
#include "platform/record/Recorder.h"
#include "scene/Run.h"

namespace glimmer {

namespace {

constexpr int kStandardInput = 0;
constexpr int kSnapshotFailedExitCode = 1;
constexpr int kRecordFailedExitCode = 1;

// Standard input feeds the keys when it is redirected from a file or a pipe. A device that is no
// terminal, such as the /dev/null a desktop launch gives, carries no typing: a display with a
// keyboard of its own then takes the keys.
bool inputIsFileOrPipe() {
    struct stat status {};
    return fstat(kStandardInput, &status) == 0 &&
           (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

// Where the keys come from: the display's own keyboard, redirected standard input byte by byte,
// or the console in raw modes.
struct Keyboard {
    KeySource* displayKeys = nullptr;
    std::optional<RedirectedInputKeys> redirected;
    std::unique_ptr<RawTerminal> raw;
    std::optional<TerminalKeys> console;

    // A standard input closed at start is input that has ended before the first key; a screen
    // saver takes its keys from its window whatever standard input is.
    Keyboard(const StandardStreams& streams, bool inputClosed, ProgramSignals& signals, KeySource* ownKeys,
             bool saver) {
        if (ownKeys != nullptr &&
            (saver || (!inputClosed && (streams.inputIsConsole || !inputIsFileOrPipe())))) {
            displayKeys = ownKeys;
        } else if (inputClosed || !streams.inputIsConsole) {
            redirected.emplace(kStandardInput);
        } else {
            raw = std::make_unique<RawTerminal>(kStandardInput, signals.registry());
            console.emplace(kStandardInput, signals.wakeFd());
        }
    }

    KeySource& source() {
        if (displayKeys != nullptr) {
            return *displayKeys;
        }
        if (redirected) {
            return *redirected;
        }
        return *console;
    }
};

void sayFailure(const std::exception& error) {
    std::cerr << "glimmer: " << error.what() << '\n';
}

// The screen as the viewer last saw it stand: what a run whose display went away keeps.
class LastStood final : public PauseObserver {
public:
    void stood(const Screen& screen, std::chrono::milliseconds /*length*/) override { m_screen = &screen; }
    [[nodiscard]] const Screen* screen() const { return m_screen; }

private:
    const Screen* m_screen = nullptr;
};

// The files are kept if the display goes away while the run's screen lives, and only then.
class FinishOnLostDisplay {
public:
    FinishOnLostDisplay(ProgramSignals& signals, std::function<void()> finish) : m_signals(signals) {
        m_signals.finishOnLostDisplay(std::move(finish));
    }
    ~FinishOnLostDisplay() { m_signals.finishOnLostDisplay({}); }
    FinishOnLostDisplay(const FinishOnLostDisplay&) = delete;
    FinishOnLostDisplay& operator=(const FinishOnLostDisplay&) = delete;

private:
    ProgramSignals& m_signals;
};

}  // namespace

int runGlimmer(const Options& options, const ClosedStandardStreams& closed) {
    int failedExitCode = 0;
    // The files' places are known good before any display opens: an hour's run never ends in
    // "cannot write". A recording lost later (a full disk) is said when it is lost.
    std::optional<Recorder> recorder;
    try {
        if (options.snapshotPath) {
            checkPngTarget(*options.snapshotPath);
        }
        if (options.recordPath) {
            recorder.emplace(*options.recordPath, [&failedExitCode](const RecordError& error) {
                sayFailure(error);
                failedExitCode = kRecordFailedExitCode;
            });
        }
    } catch (const PngError& error) {
        sayFailure(error);
        return kSnapshotFailedExitCode;
    } catch (const RecordError& error) {
        sayFailure(error);
        return kRecordFailedExitCode;
    }
    ProgramSignals signals;
    if (options.serve) {
        // The service holds no terminal of its own in raw modes: Ctrl+C where it was started ends it.
        signals.endOnBreak();
    }
    const StandardStreams streams = findStandardStreams();
    StandardOutput standardOutput;
    SystemClock clock;
    const ChosenDisplay chosen = chooseDisplay(options, signals);
    Keyboard keyboard(streams, closed.input, signals, chosen.ownKeys, chosen.saver);
    EndWatchedKeys keys(keyboard.source(), signals);
    SignalEndWatch endWatch(signals);
    // A display that is the console of its own run has the report drawn in it, and its prompt
    // awaits a key typed there.
    const bool consoleDisplay = chosen.display->standsForConsole() && keyboard.displayKeys != nullptr;
    Machine machine{*chosen.display,
                    keys,
                    clock,
                    standardOutput,
                    streams.inputIsConsole || consoleDisplay,
                    streams.outputIsConsole || consoleDisplay};
    machine.placeOf = reportPlace;
    Pacer pacer(*chosen.display, &endWatch);
    if (recorder) {
        pacer.observe(*recorder);
    }
    const auto keepFiles = [&](const Screen& screen) {
        if (recorder) {
            try {
                recorder->finish(screen);
            } catch (const RecordError& error) {
                sayFailure(error);
                failedExitCode = kRecordFailedExitCode;
            }
        }
        if (options.snapshotPath) {
            try {
                writeIndexedPng(screen, *options.snapshotPath);
            } catch (const PngError& error) {
                sayFailure(error);
                failedExitCode = kSnapshotFailedExitCode;
            }
        }
    };
    LastStood lastStood;
    pacer.observe(lastStood);
    const FinishOnLostDisplay finishOnLoss(signals, [&] {
        if (lastStood.screen() != nullptr) {
            keepFiles(*lastStood.screen());
        }
    });
    int exitCode = 0;
    // From here a request to end lets the run finish first; a second one ends at once.
    signals.finishBeforeEnding(true);
    try {
        exitCode = runWithSettings(options, machine, pacer, keepFiles);
    } catch (const EndRequested&) {
        // The display is handed back and the files written: ended by the signal below.
    }
    if (const int signal = signals.endingSignal(); signal != 0) {
        signals.endBy(signal);
    }
    return failedExitCode != 0 ? failedExitCode : exitCode;
}

}  // namespace glimmer
