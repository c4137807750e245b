#pragma once
// The picture in a terminal, also over SSH: kitty graphics or sixel images where the terminal has
// them, coloured symbols everywhere else, and the terminal handed back exactly as it was found.
//
// Data flow: the display talks through the TerminalChannel it is given, usually the controlling
// terminal (/dev/tty), so the picture shows even when standard output goes to a file; it puts the
// terminal in raw modes, enters the alternate screen,
// asks what it can show (TerminalProbe) and chooses a painter. present() asks its PictureFeed
// what changed (everything after a palette not yet shown, else the spans that differ), marks the
// cells under the changed pixels (ChangedCells) and sends them as one refresh: one write(), wrapped in
// synchronized output so that no half-drawn frame shows. A terminal that falls behind keeps its refresh in
// flight (TerminalWriter) and later ones wait and merge; so do they while the refresh sent last is not yet
// told to have arrived: each ends with a request for the device attributes, answered only once the terminal
// read it (RefreshArrival), so a link that buffers without bound never queues more than one refresh.
// waitUntil() waits in poll() on the terminal (for input, and for room to write while a refresh is in flight)
// and on the signals' wake-up: keys are queued, a resize or a continue after a stop redraws the whole picture
// at the next present. While the display is open it is also the key source: its keys wait in the terminal's
// one key buffer (TerminalKeys), and nothing sent during the probe counts as one.
//
// Handing back: the alternate screen with the cursor hidden and the window title set while
// running; handBack() resets the colours, removes the images, clears the screen (a terminal
// without an alternate screen, GNU screen by default, would keep the picture), shows the cursor,
// leaves the alternate screen and restores the title and then the terminal's modes. The same
// bytes are registered with the program's signals, so a fatal signal or a stop from outside
// restores them too; a continue enters again. showReport() hands back the screen only, keeping
// the raw modes, so that the key the report asks for is read here.

#include <sys/ioctl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/ProgramSignals.h"
#include "platform/console/RawTerminal.h"
#include "platform/console/TerminalKeys.h"
#include "platform/terminal/PictureStream.h"
#include "platform/terminal/SymbolPainter.h"
#include "platform/terminal/TerminalChannel.h"
#include "platform/terminal/TerminalPicture.h"
#include "platform/terminal/TerminalPictureLayout.h"
#include "platform/terminal/TerminalProbe.h"
#include "platform/terminal/TerminalWriter.h"
#include "services/Platform.h"

namespace glimmer {

// The environment variables that tell what the terminal's colours are.
struct TerminalEnvironment {
    std::string term;        // TERM
    std::string colourTerm;  // COLORTERM
};

// Inside GNU screen or tmux, as TERM there says.
bool insideMultiplexer(const TerminalEnvironment& environment);

// Truecolor when COLORTERM says so; 256 colours when TERM says so, inside GNU screen or tmux, or
// where the terminal reported colour 255; else 16.
SymbolColours symbolColoursFor(const TerminalEnvironment& environment, const TerminalAnswers& answers);

// The most columns and rows a real terminal has (an 8K screen in a 4-pixel font); a window size
// beyond them counts as not told.
inline constexpr int kMostColumns = 2048;
inline constexpr int kMostRows = 1024;

// The terminal on fd as its window size tells it, the cells' pixels from the window size, else
// from the answers (the cell size, else the text area over the cells), each only where it is a
// size a real terminal can have.
TerminalSize measuredSize(int fd, const TerminalAnswers& answers);

// Whether the display paints its picture itself, or sends what a stream shared with other
// terminals gives it (follow()).
enum class Painting : bool { Own, Shared };

class TerminalDisplay final : public Display, public KeySource {
public:
    // How long a terminal that answers nothing is given: a link across a continent and back.
    static constexpr std::chrono::milliseconds kProbeWait{2000};

    // Takes the terminal at the channel, asks it and enters the alternate screen. Throws
    // TerminalUnavailable when the terminal cannot be used, with nothing changed on it.
    TerminalDisplay(TerminalChannel channel, TerminalChoice mode, ProgramSignals& signals,
                    const TerminalEnvironment& environment, Painting painting = Painting::Own);
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;
    ~TerminalDisplay() override;

    bool canShowMode9() override { return true; }
    void screenChanged() override {}
    void present() override;
    Viewer waitUntil(Deadline deadline) override;
    void showReport(std::string_view reportText) override;
    // Throws TerminalUnavailable, once, when the terminal took nothing for kHandBackStall at the
    // end: the modes are put back, but what it shows may not be.
    void handBack() override;

    KeyPoll pollKey() override;
    void discardTyped() override;
    std::optional<KeyResult> waitKey() override;

    [[nodiscard]] Rendering rendering() const noexcept { return m_rendering; }
    [[nodiscard]] const PictureLayout& layout() const noexcept;

    // A display that paints nothing itself. What its terminal is sent is made of this, the size
    // as the terminal has it now.
    [[nodiscard]] PictureKind pictureKind();
    // From now on the terminal is sent what the stream gives, beginning with its whole picture;
    // nullptr: nothing any more (the stream is going).
    void follow(PictureStream* stream);
    // The terminal stopped reading: its modes are put back, nothing more is written or awaited.
    void abandon() noexcept;
    // The terminal's size changed, on a channel whose size changes are told.
    void sizeChanged() noexcept { m_sizeChangeTold = true; }
    // Following a stream, a refresh could go now and the stream has one this terminal lacks.
    [[nodiscard]] bool behindStream();
    // A refresh is partly written: room to write on is awaited.
    [[nodiscard]] bool writing() const noexcept { return m_writer.inFlight(); }
    // How long the terminal has not told that the refresh sent last arrived; zero when it is not
    // asked or nothing is on its way.
    [[nodiscard]] std::chrono::steady_clock::duration unansweredFor(
        std::chrono::steady_clock::time_point now) const;

private:
    enum class Phase { Showing, Reporting, HandedBack };

    void probe();
    // Late answers are over once the device attributes came or their time is up.
    void endLateAnswers();
    bool ask(std::string_view questions);
    void registerHandBack();
    void sayAfterHandBack();
    void measure();
    // Whether the window size differs from the one measured last.
    [[nodiscard]] bool windowChanged() const;
    void takeSignals();
    void noteChanges();
    void refresh();
    void refreshFromStream();
    void absorbInput();
    void showEverything();
    void awaitArrival();
    // Hands the terminal back as far as it takes bytes, saying nothing of a terminal that took none.
    void giveBack();
    // How the picture is cleared, as the way of drawing needs (not what was there before it).
    [[nodiscard]] std::string_view clearing() const;
    [[nodiscard]] std::string leavingBytes() const;

    ProgramSignals& m_signals;
    ProgramSignals::Noted m_heard;  // the continues and resizes this display has answered
    winsize m_windowMeasured{};
    bool m_inMultiplexer;
    std::string m_title;        // the window title while the picture shows; empty: left alone
    std::string m_unconfirmed;  // said on standard error after the hand-back
    TerminalChannel m_file;     // let go last
    std::unique_ptr<RawTerminal> m_raw;
    TerminalKeys m_keys;
    TerminalWriter m_writer;
    RefreshArrival m_arrival;
    TerminalAnswers m_answers;
    Rendering m_rendering = Rendering::Symbols;
    bool m_renderingChosen = false;
    PictureKind m_kind;  // what the painter is made of; pictureKind() adds m_rendering and m_size
    std::unique_ptr<TerminalPicture> m_picture;  // none when the painting is shared
    RestoreRegistration m_handBackBytes;
    Phase m_phase = Phase::Showing;

    TerminalSize m_size;
    bool m_pictureShown = false;  // a whole picture went out: clearings after it are of ours
    PictureStream* m_stream = nullptr;
    std::uint64_t m_sentOfStream = PictureStream::kNothingSent;
    std::string m_streamRemoval;              // the stream's removal bytes, kept for the hand-back
    std::vector<SharedBytes> m_lastOfStream;  // what the terminal lacked when the stream let it go
    bool m_sizeChangeTold = false;
    std::string m_refresh;
    bool m_inputEnded = false;
    bool m_handBackLost = false;  // the terminal took nothing for kHandBackStall at the end
    bool m_handBackLostSaid = false;
    std::chrono::steady_clock::time_point m_lateAnswersUntil{};  // none: the probe was answered
};

// The terminal display on the controlling terminal, or nullptr with the reason in `whyNot` when no
// terminal can be used (no controlling terminal, TERM=dumb, modes that cannot be set).
std::unique_ptr<TerminalDisplay> openTerminalDisplay(TerminalChoice mode, ProgramSignals& signals,
                                                     std::string& whyNot);
// The same on another terminal the caller holds, with the environment's word on it.
std::unique_ptr<TerminalDisplay> openTerminalDisplay(TerminalChannel channel,
                                                     const TerminalEnvironment& environment,
                                                     TerminalChoice mode, ProgramSignals& signals,
                                                     std::string& whyNot);

}  // namespace glimmer
