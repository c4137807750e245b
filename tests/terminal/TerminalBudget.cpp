// Measures the glimmer program on a pseudo-terminal that answers like kitty, a sixel terminal or a
// plain one: how soon the first whole frame is there, the CPU time and the bytes per second of
// animation after it, and the peak memory. Used by bench/terminal-budget.sh.
//
//   terminal_budget PROGRAM kitty|sixel|plain SECONDS COLUMNS ROWS [COLORTERM]
//
// The terminal's cells are 10 x 20 pixels; the program runs with its default pause.

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "PtyTerminal.h"

namespace {

using glimmer::test::Persona;
using glimmer::test::PtySetup;
using glimmer::test::PtyTerminal;
using glimmer::test::TerminalModel;
using Clock = std::chrono::steady_clock;

// CPU time the process has used so far, in nanoseconds, to the scheduler's precision.
long long cpuNanoseconds(pid_t pid) {
    std::ifstream stats("/proc/" + std::to_string(pid) + "/schedstat");
    long long running = -1;
    stats >> running;
    return running;
}

// The most memory the process has had resident since it started its program, in kilobytes.
long peakResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

int usage() {
    std::fprintf(stderr,
                 "usage: terminal_budget PROGRAM kitty|sixel|plain SECONDS COLUMNS ROWS [COLORTERM]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        return usage();
    }
    const std::string program = argv[1];
    const std::string kind = argv[2];
    const double seconds = std::atof(argv[3]);
    const std::string colourTerm = argc > 6 ? argv[6] : "";
    PtySetup setup;
    setup.persona = kind == "kitty" ? Persona::Kitty : kind == "sixel" ? Persona::Sixel : Persona::Plain;
    setup.columns = std::atoi(argv[4]);
    setup.rows = std::atoi(argv[5]);
    setup.environment = {{"TERM", "xterm-256color"}, {"COLORTERM", colourTerm}};
    PtyTerminal terminal(setup,
                         PtyTerminal::program({program, "--display=terminal", "--time", "12:34:56.78"}));
    if (!terminal.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; })) {
        std::fprintf(stderr, "no frame came\n");
        return 1;
    }
    const auto firstFrame = terminal.arrivals().back();
    const long long cpuAtFirstFrame = cpuNanoseconds(terminal.pid());
    const auto end = firstFrame.second +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    terminal.readUntil([end](const TerminalModel&) { return Clock::now() >= end; },
                       std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()) +
                           std::chrono::milliseconds(10));
    const auto measuredAt = Clock::now();
    const long long cpuAtEnd = cpuNanoseconds(terminal.pid());
    const std::size_t bytes = terminal.output().size() - firstFrame.first;
    const int refreshes = terminal.model().refreshes() - 1;
    const long peakKilobytes = peakResidentKilobytes(terminal.pid());
    terminal.type(" ");
    const auto status = terminal.awaitExit();
    const double animated = secondsBetween(firstFrame.second, measuredAt);
    std::printf(
        "mode=%s colours=%s terminal=%dx%d first_frame_ms=%.1f first_frame_bytes=%zu cpu_ms_per_s=%.2f "
        "bytes_per_s=%.0f refreshes_per_s=%.1f peak_mb=%.1f ended=%s\n",
        kind.c_str(), colourTerm.empty() ? "-" : colourTerm.c_str(), setup.columns, setup.rows,
        secondsBetween(terminal.started(), firstFrame.second) * 1000.0, firstFrame.first,
        static_cast<double>(cpuAtEnd - cpuAtFirstFrame) / 1e6 / animated,
        static_cast<double>(bytes) / animated, refreshes / animated,
        static_cast<double>(peakKilobytes) / 1024.0,
        status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? "cleanly" : "badly");
    return 0;
}
