#include "platform/terminal/TerminalDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/console/StandardStreams.h"
#include "platform/terminal/TerminalProtocols.h"

namespace glimmer {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kEnterScreen =
    "\x1b[?1049h"  // the alternate screen
    "\x1b[?25l"    // no cursor
    "\x1b[22;0t"   // keeps the window title to put back at the end, before any question could touch it
    "\x1b[H";      // what a terminal prints of a question it does not know stays on one line
// Set only where the terminal is known to put the title back.
constexpr std::string_view kTitleStart = "\x1b]0;";
constexpr std::string_view kTitleEnd = "\x1b\\";
constexpr std::string_view kTitleText = "glimmer \xe2\x80\x94 press Space to end";
constexpr std::string_view kTitleTextAscii = "glimmer - press Space to end";
// Ends a graphics string that a signal or a stalled terminal cut short; sent only then, since
// a terminal that reads it outside a string counts it as an error.
constexpr std::string_view kEndCutString = "\x1b\\";
constexpr std::string_view kLeavePictureStart =
    "\x1b[?2026l"  // ends a refresh cut short
    "\x1b[0m";
constexpr std::string_view kLeavePictureEnd =
    "\x1b[?25h"
    "\x1b[?1049l";
constexpr std::string_view kKeepTitle = "\x1b[22;0t";
constexpr std::string_view kRestoreTitle = "\x1b[23;0t";
constexpr std::string_view kRefreshStart = "\x1b[?2026h";
constexpr std::string_view kRefreshEnd = "\x1b[?2026l";

// After a probe the terminal did not answer in time, what it sends this long counts as late answers.
constexpr std::chrono::milliseconds kLateAnswerWait{3000};
// How long a terminal that takes nothing may hold up the start: its questions and modes are small.
constexpr std::chrono::milliseconds kStartWait{500};
// How long a terminal may take nothing at the end before it counts as gone: the hand-back goes
// out however slow the line is, as long as the line takes bytes.
constexpr std::chrono::milliseconds kHandBackStall{30000};
// Image modes forced on a terminal that does not tell its cell size take this one.
constexpr int kAssumedCellWidthPx = 10;
constexpr int kAssumedCellHeightPx = 20;
// The size a terminal that tells none is drawn at.
constexpr unsigned short kUsualColumns = 80;
constexpr unsigned short kUsualRows = 24;

int millisecondsUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}

}  // namespace

bool insideMultiplexer(const TerminalEnvironment& environment) {
    return environment.term.starts_with("screen") || environment.term.starts_with("tmux");
}

SymbolColours symbolColoursFor(const TerminalEnvironment& environment, const TerminalAnswers& answers) {
    if (environment.colourTerm == "truecolor" || environment.colourTerm == "24bit") {
        return SymbolColours::Truecolor;
    }
    // GNU screen and tmux keep 256 colours whatever TERM outside them says.
    const bool multiplexer = insideMultiplexer(environment);
    if (answers.colours256 || multiplexer || environment.term.find("256col") != std::string::npos) {
        return SymbolColours::Indexed256;
    }
    return SymbolColours::Indexed16;
}

TerminalSize measuredSize(int fd, const TerminalAnswers& answers) {
    winsize window{};
    if (ioctl(fd, TIOCGWINSZ, &window) != 0) {
        window = winsize{};
    }
    TerminalSize size;
    if (window.ws_col == 0 && window.ws_row == 0) {
        // A terminal that tells no size (a serial line, some pty relays) is taken as the usual one.
        window = winsize{};
        window.ws_col = kUsualColumns;
        window.ws_row = kUsualRows;
    }
    if (window.ws_col == 0 || window.ws_row == 0 || window.ws_col > kMostColumns ||
        window.ws_row > kMostRows) {
        return size;
    }
    size.columns = window.ws_col;
    size.rows = window.ws_row;
    size.mostImageWidthPx = answers.mostImageWidthPx;
    size.mostImageHeightPx = answers.mostImageHeightPx;
    const auto cellOf = [&size](int widthPx, int heightPx) {
        const int cellWidthPx = widthPx / size.columns;
        const int cellHeightPx = heightPx / size.rows;
        if (widthPx <= kMostExtentPx && heightPx <= kMostExtentPx && cellWidthPx > 0 && cellHeightPx > 0 &&
            cellWidthPx <= kMostCellPx && cellHeightPx <= kMostCellPx) {
            size.cellWidthPx = cellWidthPx;
            size.cellHeightPx = cellHeightPx;
        }
    };
    if (window.ws_xpixel > 0 && window.ws_ypixel > 0) {
        cellOf(window.ws_xpixel, window.ws_ypixel);
    }
    if (size.cellWidthPx == 0 && answers.cellWidthPx > 0 &&
        size.columns * answers.cellWidthPx <= kMostExtentPx &&
        size.rows * answers.cellHeightPx <= kMostExtentPx) {
        size.cellWidthPx = answers.cellWidthPx;
        size.cellHeightPx = answers.cellHeightPx;
    }
    if (size.cellWidthPx == 0 && answers.textAreaWidthPx > 0) {
        cellOf(answers.textAreaWidthPx, answers.textAreaHeightPx);
    }
    return size;
}

TerminalDisplay::TerminalDisplay(TerminalChannel channel, TerminalChoice mode, ProgramSignals& signals,
                                 const TerminalEnvironment& environment, Painting painting)
    : m_signals(signals),
      m_heard(signals.noted()),
      m_inMultiplexer(insideMultiplexer(environment)),
      m_file(std::move(channel)),
      m_keys(m_file.fd(), signals.wakeFd()),
      m_writer(m_file.fd()) {
    try {
        m_raw = std::make_unique<RawTerminal>(m_file.fd(), signals.registry());
    } catch (const std::system_error& error) {
        throw TerminalUnavailable(std::string("the terminal cannot be used: ") + error.what());
    }
    registerHandBack();
    writeWithin(m_file.fd(), kEnterScreen, kStartWait);
    probe();
    const bool utf8 = showsUtf8Symbols(m_answers, environment.term);
    if (putsTitleBack(m_answers, environment.term)) {
        m_title = std::string(kTitleStart).append(utf8 ? kTitleText : kTitleTextAscii).append(kTitleEnd);
        writeWithin(m_file.fd(), m_title, kStartWait);
    }
    // The text area tells the cell size at the size the terminal had when it was asked.
    const TerminalSize asked = measuredSize(m_file.fd(), m_answers);
    m_answers.cellWidthPx = asked.cellWidthPx;
    m_answers.cellHeightPx = asked.cellHeightPx;
    m_answers.textAreaWidthPx = 0;
    m_answers.textAreaHeightPx = 0;
    measure();
    const bool cellSizeKnown = m_size.cellWidthPx > 0 && m_size.cellHeightPx > 0;
    m_rendering = chooseRendering(mode, m_answers, cellSizeKnown);
    const TerminalProtocol& protocol = protocolOf(m_rendering);
    if (mode.forced && protocol.offeredBy != nullptr && !(m_answers.*protocol.offeredBy)) {
        m_unconfirmed = "glimmer: the terminal did not say it shows " + std::string(protocol.name) +
                        " images; they were sent as asked (--terminal=" + std::string(protocol.name) + ")\n";
    }
    m_kind.colours = symbolColoursFor(environment, m_answers);
    m_kind.utf8Symbols = utf8;
    if (m_kind.colours == SymbolColours::Indexed16 && m_answers.allColours16Told()) {
        m_kind.terminalColours = m_answers.colours16;
    }
    if (painting == Painting::Own) {
        m_picture = std::make_unique<TerminalPicture>(
            protocol.makePainter({m_kind.colours, m_answers, m_kind.utf8Symbols}));
    }
    m_renderingChosen = true;
    measure();
    registerHandBack();
}

TerminalDisplay::~TerminalDisplay() {
    giveBack();
}

void TerminalDisplay::probe() {
    m_keys.expectAnswers(true);
    // GNU screen has no alternate screen by default: the symbol would land on the user's text.
    const std::string questions = m_inMultiplexer
                                      ? std::string(kMultiplexerQuestions)
                                      : std::string(kSymbolWidthQuestion).append(kTerminalQuestions);
    if (ask(questions) && m_answers.sixel) {
        m_answers.deviceAttributes = false;
        ask(kSixelQuestions);
    }
    m_arrival.answersQuestions(m_answers.deviceAttributes);
    if (m_answers.deviceAttributes) {
        m_keys.expectAnswers(false);
    } else {
        // The answers may yet come, over a slow link, in pieces a key decoder would take for keys.
        m_lateAnswersUntil = SteadyClock::now() + kLateAnswerWait;
    }
}

void TerminalDisplay::endLateAnswers() {
    if (m_lateAnswersUntil != SteadyClock::time_point{} &&
        (m_answers.deviceAttributes || SteadyClock::now() >= m_lateAnswersUntil)) {
        m_keys.expectAnswers(false);
        m_lateAnswersUntil = SteadyClock::time_point{};
    }
}

// Writes questions that end in DA1 and waits for its answer. False when the terminal did not
// take them or did not answer in time.
bool TerminalDisplay::ask(std::string_view questions) {
    if (!writeWithin(m_file.fd(), questions, kProbeWait)) {
        return false;
    }
    const auto deadline = SteadyClock::now() + kProbeWait;
    while (!m_answers.deviceAttributes && SteadyClock::now() < deadline) {
        if (m_keys.waitReadable(std::chrono::milliseconds(millisecondsUntil(deadline)))) {
            absorbInput();
        } else {
            // Woken by a signal: the terminal is measured after the questions anyway.
            m_heard = m_signals.noted();
        }
        if (m_inputEnded) {
            return false;
        }
    }
    return m_answers.deviceAttributes;
}

// A signal may come in the middle of any write: its hand-back ends a cut string first.
void TerminalDisplay::registerHandBack() {
    std::string leaving{kEndCutString};
    leaving += leavingBytes();
    leaving += kRestoreTitle;
    const std::string entering = std::string(kEnterScreen) + m_title;
    m_handBackBytes = m_signals.registry().addHandBackBytes(m_file.fd(), leaving, entering);
}

std::string_view TerminalDisplay::clearing() const {
    return protocolOf(m_rendering).clearing;
}

std::string TerminalDisplay::leavingBytes() const {
    std::string bytes{m_writer.inFlight() ? kEndCutString : std::string_view{}};
    bytes += kLeavePictureStart;
    bytes += m_picture ? m_picture->painter().removalBytes() : std::string_view{m_streamRemoval};
    bytes += clearing();
    bytes += kLeavePictureEnd;
    return bytes;
}

bool TerminalDisplay::windowChanged() const {
    winsize window{};
    return ioctl(m_file.fd(), TIOCGWINSZ, &window) == 0 &&
           (window.ws_col != m_windowMeasured.ws_col || window.ws_row != m_windowMeasured.ws_row ||
            window.ws_xpixel != m_windowMeasured.ws_xpixel || window.ws_ypixel != m_windowMeasured.ws_ypixel);
}

void TerminalDisplay::measure() {
    if (ioctl(m_file.fd(), TIOCGWINSZ, &m_windowMeasured) != 0) {
        m_windowMeasured = winsize{};
    }
    m_size = measuredSize(m_file.fd(), m_answers);
    const bool cellSizeKnown = m_size.cellWidthPx > 0 && m_size.cellHeightPx > 0;
    if (!cellSizeKnown && m_size.columns > 0 && m_renderingChosen && protocolOf(m_rendering).needsCellSize) {
        m_size.cellWidthPx = kAssumedCellWidthPx;
        m_size.cellHeightPx = kAssumedCellHeightPx;
    }
    if (m_picture) {
        m_picture->resize(m_size);
    }
}

const PictureLayout& TerminalDisplay::layout() const noexcept {
    static const PictureLayout kNone;
    return m_picture ? m_picture->layout() : kNone;
}

PictureKind TerminalDisplay::pictureKind() {
    if (m_phase == Phase::Showing) {
        takeSignals();
    }
    PictureKind kind = m_kind;
    kind.rendering = m_rendering;
    kind.size = m_size;
    return kind;
}

// What the terminal lacks of a stream it stops following is kept, to go out at the end: a
// terminal handed back shows the last picture first, as one painted by its own display does.
void TerminalDisplay::follow(PictureStream* stream) {
    m_lastOfStream.clear();
    if (stream == nullptr && m_stream != nullptr && m_sentOfStream != PictureStream::kNothingSent &&
        m_stream->newest() != m_sentOfStream) {
        m_stream->catchUp(m_sentOfStream, m_lastOfStream);
    }
    m_stream = stream;
    m_sentOfStream = PictureStream::kNothingSent;
    if (stream != nullptr && stream->removalBytes() != m_streamRemoval) {
        m_streamRemoval = stream->removalBytes();
        registerHandBack();
    }
}

void TerminalDisplay::present() {
    takeSignals();
    if (m_phase != Phase::Showing) {
        return;
    }
    if (m_picture) {
        noteChanges();
        refresh();
    } else {
        refreshFromStream();
    }
}

void TerminalDisplay::takeSignals() {
    const ProgramSignals::Noted noted = m_signals.noted();
    const bool resumed = noted.continues != m_heard.continues;
    // Only the controlling terminal's changes of size are signalled; another's are told by its
    // holder, or else it is asked each time.
    bool resized = std::exchange(m_sizeChangeTold, false);
    if (m_file.controlling()) {
        resized = noted.resizes != m_heard.resizes;
    } else if (m_file.sizeChanges() == SizeChanges::Asked) {
        resized = windowChanged();
    }
    m_heard = noted;
    if (resumed) {
        // The stop handed the terminal back in between: what was in flight means nothing now.
        m_writer.abandon();
        m_arrival.forget();
    }
    if (resumed || resized) {
        measure();
        // A stream's picture is of the old size: the next one followed begins whole.
        m_sentOfStream = PictureStream::kNothingSent;
    }
}

void TerminalDisplay::noteChanges() {
    Screen* screen = attachedScreen();
    if (screen != nullptr && screen->inGraphicsMode()) {
        m_picture->noteChanges(*screen);
    }
}

void TerminalDisplay::refresh() {
    Screen* screen = attachedScreen();
    if (screen == nullptr || !screen->inGraphicsMode() || !m_writer.flush()) {
        return;
    }
    if (!m_picture->due()) {
        return;
    }
    // One refresh on its way at most: the changes meanwhile gather into the next one.
    if (m_arrival.awaited(SteadyClock::now())) {
        return;
    }
    m_refresh += kRefreshStart;
    const bool whole = m_picture->wholeDue();
    m_picture->paint(m_refresh, *screen, !whole || m_pictureShown ? clearing() : kClearWhole);
    m_pictureShown = m_pictureShown || whole;
    m_refresh += kRefreshEnd;
    if (m_arrival.asking()) {
        m_refresh += kDeviceAttributesQuestion;
        m_arrival.asked(SteadyClock::now());
    }
    m_writer.send(m_refresh);
}

std::chrono::steady_clock::duration TerminalDisplay::unansweredFor(SteadyClock::time_point now) const {
    const std::optional<SteadyClock::time_point> since = m_arrival.awaitedSince();
    return since ? now - *since : SteadyClock::duration::zero();
}

bool TerminalDisplay::behindStream() {
    return m_phase == Phase::Showing && m_stream != nullptr && m_stream->newest() != m_sentOfStream &&
           !m_writer.inFlight() && !m_arrival.awaited(SteadyClock::now());
}

// The same rule of one refresh on its way, with the bytes the stream has for this terminal.
// The screen is not looked at here: once the stream is let go, the display is on a thread of its
// own while the scene draws on.
void TerminalDisplay::refreshFromStream() {
    // What is partly written goes on first, whether or not a newer refresh waits.
    if (!m_writer.flush()) {
        return;
    }
    const bool due = m_stream != nullptr ? m_stream->newest() != m_sentOfStream : !m_lastOfStream.empty();
    if (!due || m_arrival.awaited(SteadyClock::now())) {
        return;
    }
    static const SharedBytes start = std::make_shared<const std::string>(kRefreshStart);
    static const SharedBytes end = std::make_shared<const std::string>(kRefreshEnd);
    static const SharedBytes endAsking =
        std::make_shared<const std::string>(std::string(kRefreshEnd).append(kDeviceAttributesQuestion));
    std::vector<SharedBytes> pieces{start};
    if (m_stream != nullptr) {
        m_stream->catchUp(m_sentOfStream, pieces);
        m_sentOfStream = m_stream->newest();
    } else {
        pieces.insert(pieces.end(), m_lastOfStream.begin(), m_lastOfStream.end());
        m_lastOfStream.clear();
    }
    m_pictureShown = true;
    if (m_arrival.asking()) {
        pieces.push_back(endAsking);
        m_arrival.asked(SteadyClock::now());
    } else {
        pieces.push_back(end);
    }
    m_writer.send(std::move(pieces));
}

// Waits for room to write on as well as for input; with the input over, only for room. Input
// wakes the wait only when it comes: a key already taken waits in the key buffer for the poll.
// The signals' wake-up is drained by the present that follows every wait (after the hand-back
// too), so one that came just before the wait still ends it.
Viewer TerminalDisplay::waitUntil(Deadline deadline) {
    const bool reading = !m_inputEnded;
    const bool writing = m_writer.inFlight();
    const short events = static_cast<short>((reading ? POLLIN : 0) | (writing ? POLLOUT : 0));
    std::array<pollfd, 2> watched{
        {{reading || writing ? m_file.fd() : -1, events, 0}, {m_signals.wakeFd(), POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), millisecondsUntil(deadline)) > 0 && reading &&
        (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        absorbInput();
    }
    return Viewer::Here;
}

// Takes the terminal's answers; keys stay in the key buffer for pollKey.
void TerminalDisplay::absorbInput() {
    while (const std::optional<std::string> reply = m_keys.takeReply()) {
        if (isDeviceAttributes(*reply)) {
            m_arrival.arrived();
        }
        takeAnswer(*reply, m_answers);
    }
    m_inputEnded = m_keys.hungUp();
    endLateAnswers();
}

void TerminalDisplay::showReport(std::string_view /*reportText*/) {
    if (m_phase != Phase::Showing) {
        return;
    }
    showEverything();
    m_handBackBytes.cancel();
    // A stop now only puts the title back; continuing keeps it again for the end.
    m_handBackBytes = m_signals.registry().addHandBackBytes(m_file.fd(), kRestoreTitle, kKeepTitle);
    if (!m_handBackLost) {
        m_handBackLost = !writeWithin(m_file.fd(), leavingBytes(), kHandBackStall);
    }
    m_phase = Phase::Reporting;
}

// What was held back for a slow terminal is no intermediate state at the end: it goes out too,
// unless the terminal has stopped taking bytes altogether.
void TerminalDisplay::showEverything() {
    if (!m_writer.finish(kHandBackStall)) {
        m_handBackLost = true;
        return;
    }
    awaitArrival();
    m_arrival.stopAsking();
    m_arrival.forget();
    present();
    m_handBackLost = !m_writer.finish(kHandBackStall);
}

// The answer to the request after the last refresh is read here, not by the shell after the
// hand-back. A terminal asked answered the same question in the probe, so it comes unless the
// line died; one never answered after a refresh is given up on by RefreshArrival.
void TerminalDisplay::awaitArrival() {
    const auto deadline = SteadyClock::now() + RefreshArrival::kLastAnswerWait;
    while (!m_inputEnded && m_arrival.awaited(SteadyClock::now()) && SteadyClock::now() < deadline) {
        pollfd readable{m_file.fd(), POLLIN, 0};
        if (::poll(&readable, 1, millisecondsUntil(deadline)) > 0) {
            absorbInput();
        }
    }
}

void TerminalDisplay::handBack() {
    giveBack();
    if (m_handBackLost && !m_handBackLostSaid) {
        m_handBackLostSaid = true;
        throw TerminalUnavailable("the terminal took nothing for " +
                                  std::to_string(kHandBackStall.count() / 1000) +
                                  " s at the end: it could not be handed back (type reset)");
    }
}

void TerminalDisplay::abandon() noexcept {
    if (m_phase == Phase::HandedBack) {
        return;
    }
    m_writer.abandon();
    m_arrival.stopAsking();
    m_arrival.forget();
    m_handBackBytes.cancel();
    m_raw->restore();
    m_phase = Phase::HandedBack;
}

void TerminalDisplay::giveBack() {
    if (m_phase == Phase::HandedBack) {
        return;
    }
    std::string bytes;
    if (m_phase == Phase::Showing) {
        showEverything();
        bytes = leavingBytes();
    }
    bytes += kRestoreTitle;
    if (!m_handBackLost) {
        m_handBackLost = !writeWithin(m_file.fd(), bytes, kHandBackStall);
    }
    m_handBackBytes.cancel();
    m_raw->restore();
    m_phase = Phase::HandedBack;
    sayAfterHandBack();
}

// On the terminal's own screen again, where the line stays in sight.
// A terminal that is not the program's own (a viewer of the service) is told on itself.
void TerminalDisplay::sayAfterHandBack() {
    if (m_unconfirmed.empty()) {
        return;
    }
    if (m_file.controlling()) {
        StandardOutput(STDERR_FILENO).write(m_unconfirmed);
    } else {
        writeWithin(m_file.fd(), m_unconfirmed, kStartWait);
    }
    m_unconfirmed.clear();
}

KeyPoll TerminalDisplay::pollKey() {
    endLateAnswers();
    KeyPoll poll = m_keys.pollKey();
    absorbInput();
    return poll;
}

void TerminalDisplay::discardTyped() {
    m_keys.discardTyped();
    absorbInput();
}

std::optional<KeyResult> TerminalDisplay::waitKey() {
    std::optional<KeyResult> key = m_keys.waitKey();
    absorbInput();
    return key;
}

std::unique_ptr<TerminalDisplay> openTerminalDisplay(TerminalChoice mode, ProgramSignals& signals,
                                                     std::string& whyNot) {
    const TerminalEnvironment environment{environmentValue("TERM"), environmentValue("COLORTERM")};
    if (environment.term == "dumb") {
        whyNot = "the terminal cannot show pictures (TERM=dumb)";
        return nullptr;
    }
    try {
        return openTerminalDisplay(TerminalChannel::controllingTerminal(), environment, mode, signals,
                                   whyNot);
    } catch (const TerminalUnavailable& error) {
        whyNot = error.what();
    }
    return nullptr;
}

std::unique_ptr<TerminalDisplay> openTerminalDisplay(TerminalChannel channel,
                                                     const TerminalEnvironment& environment,
                                                     TerminalChoice mode, ProgramSignals& signals,
                                                     std::string& whyNot) {
    if (environment.term == "dumb") {
        whyNot = "the terminal cannot show pictures (TERM=dumb)";
        return nullptr;
    }
    try {
        return std::make_unique<TerminalDisplay>(std::move(channel), mode, signals, environment);
    } catch (const TerminalUnavailable& error) {
        whyNot = error.what();
    } catch (const std::length_error& error) {
        whyNot = std::string("the terminal cannot be handed back safely: ") + error.what();
    }
    return nullptr;
}

}  // namespace glimmer
