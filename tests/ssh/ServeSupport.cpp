/*
 * Helpers for tests that run the service and real ssh clients as child processes. Command lines
 * are built as string vectors, which argvOf turns into the pointer array execv takes; exitedWith
 * and endedBy then read the wait status that comes back. For viewers on a pseudo-terminal,
 * readBoth keeps two of them answering, and passesShown replays the expected scene to find which
 * pass a picture belongs to.
 */
#include "ssh/ServeSupport.h"

#include "terminal/ExpectedScene.h"
#include "terminal/PictureCheck.h"

namespace glimmer::test {

std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        // The last folder has no colon after it: find gives npos, which min cuts to the text's
        // length, so start then passes the end and the loop stops.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

std::vector<char*> argvOf(const std::vector<std::string>& arguments) {
    // The pointers borrow the strings' own storage, so `arguments` must outlive the result and
    // stay unchanged.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

bool exitedWith(const std::optional<int>& status, int code) {
    // No status, from a child that did not end in time, counts as false, as does death by a
    // signal.
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

bool endedBy(const std::optional<int>& status, int signal) {
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moving on by one character counts overlapping matches too: "aa" is in "aaa" twice.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<std::string> clientOptions(ClientNotes notes) {
    std::vector<std::string> options{"-F", "/dev/null",
                                     "-o", "BatchMode=yes",
                                     "-o", "StrictHostKeyChecking=no",
                                     "-o", "UserKnownHostsFile=/dev/null"};
    if (notes == ClientNotes::Quiet) {
        options.insert(options.end(), {"-o", "LogLevel=ERROR"});
    }
    return options;
}

std::vector<std::string> sshCommand(int port, const std::vector<std::string>& more,
                                    const std::vector<std::string>& command) {
    std::vector<std::string> line{programOnPath("ssh")};
    const std::vector<std::string> options = clientOptions();
    line.insert(line.end(), options.begin(), options.end());
    line.insert(line.end(), {"-p", std::to_string(port)});
    // ssh keeps the first value it gets for an option, so `more` can add to the options above but
    // not override them.
    line.insert(line.end(), more.begin(), more.end());
    line.emplace_back("anyone@127.0.0.1");
    line.insert(line.end(), command.begin(), command.end());
    return line;
}

int passesShown(const TerminalModel& model, const PictureLayout& layout, int tolerance) {
    ExpectedScene expected(0);
    // Compared before each cycle is run, so 0 means the scene before any pass.
    for (int passes = 0; passes <= kMostPasses; ++passes) {
        if (pictureDifferenceAtLastRefresh(model, expected.screen, layout, tolerance).empty()) {
            return passes;
        }
        runTwinkleCycle(expected.screen, expected.random, expected.scene, expected.pacer, 0ms);
    }
    return -1;
}

bool readBoth(PtyTerminal& first, PtyTerminal& second,
              const std::function<bool(const TerminalModel&)>& done) {
    const auto deadline = Clock::now() + PtyTerminal::kPatience;
    while (Clock::now() < deadline) {
        // A terminal that already satisfies `done` is not read again; otherwise each gets at most
        // 50 ms a turn, so the other's questions are soon answered.
        const bool firstDone = done(first.model()) || first.readUntil(done, 50ms);
        const bool secondDone = done(second.model()) || second.readUntil(done, 50ms);
        if (firstDone && secondDone) {
            return true;
        }
    }
    return false;
}

void expectHandedBack(PtyTerminal& terminal, const char* who) {
    // Expectations rather than assertions, so one failure still lets the others report.
    EXPECT_FALSE(terminal.model().alternateScreen()) << who;
    EXPECT_TRUE(terminal.model().cursorVisible()) << who;
    EXPECT_EQ(terminal.model().kittyImages(), 0U) << who;
    EXPECT_EQ(terminal.model().problems(), std::vector<std::string>{}) << who;
}

PtySetup viewerSetup(Persona persona, int columns, int rows) {
    PtySetup setup;
    setup.persona = persona;
    setup.columns = columns;
    setup.rows = rows;
    return setup;
}

}  // namespace glimmer::test
