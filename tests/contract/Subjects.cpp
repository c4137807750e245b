/*
 * Builds the subjects the contract tests run over and hands them out as makers, chosen by what
 * they can do. Constructing a subject with a display opens that display on the test's own end and
 * passes it to show(), which attaches a Screen and presents the first picture. After that, changes
 * go in through screen() or type(), and sentSinceLastLook(), refreshes() and viewerDifference()
 * tell what came out. Looking at what was sent also moves the mark from which the next look
 * counts, so the order of looks matters.
 */
#include "Subjects.h"

#include <SDL.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "FakePage.h"
#include "platform/console/ProgramSignals.h"
#include "platform/console/RawTerminal.h"
#include "platform/console/TerminalKeys.h"
#include "platform/headless/HeadlessDisplay.h"
#include "platform/terminal/TerminalDisplay.h"
#include "platform/web/WebDisplay.h"
#include "platform/window/WindowDisplay.h"
#include "terminal/PictureCheck.h"
#include "terminal/PlayedTerminal.h"
#include "window/WindowGlass.h"

namespace glimmer::test {

// The screen belongs to the base class and the display to the derived one, so on destruction the
// display goes first and the screen it is attached to is still there. Attaching comes before the
// mode change, so the display already has its screen when mode 9 is entered.
void Subject::show(Display& display) {
    m_screen = std::make_unique<Screen>(display);
    display.attach(*m_screen);
    m_screen->setScreenMode(9);
    display.present();
}

namespace {

// --- The window on SDL's dummy driver -------------------------------------------------------------

class WindowSubject final : public Subject {
public:
    WindowSubject() {
        // Has to be set before the window is opened, because SDL reads the variable when its video
        // starts. The last argument overwrites a driver already set in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string whyNot;
        m_display = openWindowDisplay(whyNot, WindowOptions{DummyDriver::AllowForTests, RenderPath::Surface});
        if (!m_display) {
            throw std::runtime_error("no window on the dummy driver: " + whyNot);
        }
        show(*m_display);
        // The window's own first events (shown, exposed) are answered before the test begins.
        m_display->waitUntil(std::chrono::steady_clock::now());
        m_display->present();
        // Taken last, so the presents made while opening do not count in the first look.
        m_presentsLooked = m_display->presents();
    }

    Display* display() override { return m_display.get(); }
    KeySource* keys() override { return m_display.get(); }

    // A character key: SDL sends the key, then its text.
    void type(std::string_view letters) override {
        for (const char letter : letters) {
            SDL_Event down{};
            down.type = SDL_KEYDOWN;
            down.key.state = SDL_PRESSED;
            // Holds for lower-case letters a to z only, whose SDL key codes are consecutive: 'c'
            // gives SDLK_a + 2, which is SDLK_c.
            down.key.keysym.sym = SDLK_a + (letter - 'a');
            down.key.keysym.mod = KMOD_NONE;
            SDL_Event text{};
            text.type = SDL_TEXTINPUT;
            text.text.text[0] = letter;
            // SDL_PushEvent returns 1 only when the event was queued; 0 means filtered and a
            // negative value an error. A failed ASSERT returns from type() at once, so the
            // remaining letters are not sent.
            ASSERT_EQ(SDL_PushEvent(&down), 1) << SDL_GetError();
            ASSERT_EQ(SDL_PushEvent(&text), 1) << SDL_GetError();
        }
    }
    std::size_t sentSinceLastLook() override {
        const int presents = m_display->presents();
        // The exchange stores the new count and gives back the old one: with 5 remembered and 7
        // now, the look returns 2, and a second look straight after returns 0.
        return static_cast<std::size_t>(presents - std::exchange(m_presentsLooked, presents));
    }
    std::optional<int> refreshes() override { return m_display->presents(); }
    void spoilViewer(int x, int y) override {
        // The raster pixel is first mapped to its place in the window, since the window need not
        // show the raster at its own size or origin.
        const Shown at = shownAt(*m_display, x, y);
        setWindowPixel(m_display->window(), at.x, at.y, Rgb{1, 2, 3});
    }
    std::string viewerDifference() override {
        const testing::AssertionResult shows = windowShowsRaster(*m_display, screen());
        return shows ? "" : shows.message();
    }

private:
    std::unique_ptr<WindowDisplay> m_display;
    int m_presentsLooked = 0;
};

// --- The terminal display on a pseudo-terminal the test plays -------------------------------------

struct TerminalPersona {
    std::string deviceAttributes;
    std::string kittyReply;
    int tolerance;  // sixel colours come in whole percent; below 0: the picture is in symbols
};

constexpr int kSymbols = -1;
constexpr std::uint32_t kFullBlock = 0x2588;

// Empty when every cell whose samples all show one colour shows that colour (as its background, or
// in full as its foreground); cells of two colours have no one right answer.
std::string symbolsDifference(const TerminalModel& model, const Screen& screen, const PictureLayout& layout) {
    int wrong = 0;
    std::string first;
    for (int row = 0; row < layout.rows; ++row) {
        for (int column = 0; column < layout.columns; ++column) {
            // The cell's top left sample is the reference; the loops below check whether all the
            // other samples agree with it.
            const Rgb colour =
                expectedSample(screen, layout, column * layout.cellWidthPx, row * layout.cellHeightPx);
            bool uniform = true;
            // The limits are clipped to the picture, because its last row or column of cells may
            // be only partly covered. With cells 16 pixels high and a picture of 350, row 21
            // covers 336 to 349 instead of running on to 351.
            for (int y = row * layout.cellHeightPx;
                 y < std::min((row + 1) * layout.cellHeightPx, layout.heightPx); ++y) {
                for (int x = column * layout.cellWidthPx;
                     x < std::min((column + 1) * layout.cellWidthPx, layout.widthPx); ++x) {
                    uniform = uniform && expectedSample(screen, layout, x, y) == colour;
                }
            }
            // Row and column count from the picture's corner, so the layout's own position is
            // added to find the cell in the terminal. The message below names the cell without
            // that offset.
            const TerminalModel::Cell cell = model.cell(layout.row + row, layout.column + column);
            // A full block hides its background, so only the foreground counts. With another
            // symbol the background must have been set explicitly to the colour, and the symbol
            // must be blank or drawn in that same colour so that it cannot be seen.
            const bool shown =
                cell.symbol == kFullBlock
                    ? cell.foreground == colour
                    : !cell.defaultBackground && cell.background == colour &&
                          (cell.symbol == 0 || cell.symbol == ' ' || cell.foreground == colour);
            // The count rises only for a uniform cell that shows wrongly, because && stops before
            // wrong++ otherwise. It is 0 just once at that point, so first keeps the earliest cell
            // in row order.
            if (uniform && !shown && wrong++ == 0) {
                first = "cell (" + std::to_string(column) + ", " + std::to_string(row) + ")";
            }
        }
    }
    return wrong == 0 ? "" : std::to_string(wrong) + " cells of one colour show another, the first " + first;
}

// Runs the real terminal display against a played terminal whose answers come from the persona.
// The display writes to the slave end; the subject reads the bytes, counts them in m_sent and
// compares the terminal's model with the screen. Members are declared so that the terminal and the
// signals outlive the display.
class TerminalSubject final : public Subject {
public:
    explicit TerminalSubject(const TerminalPersona& persona)
        : m_terminal{64, 25, persona.deviceAttributes, persona.kittyReply}, m_tolerance(persona.tolerance) {
        // Only the symbols persona announces truecolor; the picture personas leave that setting
        // empty.
        const TerminalEnvironment environment{"xterm-256color", m_tolerance == kSymbols ? "truecolor" : ""};
        m_terminal.open();
        std::string whyNot;
        {
            // Opening asks the terminal and waits for its answers.
            const Player answering({&m_terminal});
            m_display = openTerminalDisplay(TerminalChannel::borrowed(m_terminal.slave), environment,
                                            TerminalChoice::Auto, m_signals, whyNot);
        }
        if (!m_display) {
            // A constructor that throws does not get its destructor run, so the terminal is closed
            // here by hand.
            m_terminal.close();
            throw std::runtime_error("no terminal display on the pty: " + whyNot);
        }
        show(*m_display);
        // The Player's scope has ended by now, and from here on the subject reads the terminal
        // itself. The bytes read stay in m_sent until a look takes them.
        settle();
    }
    ~TerminalSubject() override {
        {
            // The hand-back writes what was held back and the leaving bytes: read them.
            const Player reading({&m_terminal});
            // The display has to go while the terminal is still open and being read, since it
            // writes its last bytes to the slave end. Closing first would leave it nothing to
            // write to.
            m_display.reset();
        }
        m_terminal.close();
    }
    TerminalSubject(const TerminalSubject&) = delete;
    TerminalSubject& operator=(const TerminalSubject&) = delete;

    Display* display() override { return m_display.get(); }
    KeySource* keys() override { return m_display.get(); }

    void type(std::string_view letters) override { m_terminal.type(letters); }
    // The display writes without waiting: what did not fit goes at the presents after the waits
    // that found room.
    void settle() override {
        // Each round lets the display write, then reads, which makes room for the next part. The
        // first round that reads nothing ends the loop; the limit of 1000 keeps a display that
        // never stops writing from hanging the test.
        for (int round = 0; round < 1000; ++round) {
            m_display->waitUntil(std::chrono::steady_clock::now());
            m_display->present();
            const std::size_t got = m_terminal.readAvailable();
            m_sent += got;
            if (got == 0) {
                return;
            }
        }
    }
    std::size_t sentSinceLastLook() override {
        m_sent += m_terminal.readAvailable();
        return std::exchange(m_sent, 0);
    }
    std::optional<int> refreshes() override {
        // Reading first brings the model up to date. The bytes are added to m_sent, so asking for
        // refreshes or differences in between takes nothing away from the next
        // sentSinceLastLook().
        m_sent += m_terminal.readAvailable();
        return m_terminal.model->refreshes();
    }
    std::string viewerDifference() override {
        m_sent += m_terminal.readAvailable();
        // Symbols can only be judged cell by cell, so they get their own comparison. Otherwise the
        // tolerance goes along: 0 for the kitty persona, 2 for the sixel one.
        if (m_tolerance == kSymbols) {
            return symbolsDifference(*m_terminal.model, screen(), m_display->layout());
        }
        return pictureDifference(*m_terminal.model, screen(), m_display->layout(), m_tolerance);
    }

private:
    PlayedTerminal m_terminal;
    int m_tolerance;
    ProgramSignals m_signals;  // outlives the display, which registers its hand-back there
    std::unique_ptr<TerminalDisplay> m_display;
    std::size_t m_sent = 0;
};

// --- The terminal's keys on their own ------------------------------------------------------------

class TerminalKeysSubject final : public Subject {
public:
    // There is no display here, so show() is never called and m_screen stays null: screen() must
    // not be used on this subject. Both helpers work on the slave end, so the terminal is opened
    // before them.
    TerminalKeysSubject() {
        m_terminal.open();
        m_raw = std::make_unique<RawTerminal>(m_terminal.slave);
        m_keys = std::make_unique<TerminalKeys>(m_terminal.slave);
    }
    ~TerminalKeysSubject() override {
        // Taken down in the reverse order of construction, and before the terminal whose slave end
        // both were given is closed.
        m_keys.reset();
        m_raw.reset();
        m_terminal.close();
    }
    TerminalKeysSubject(const TerminalKeysSubject&) = delete;
    TerminalKeysSubject& operator=(const TerminalKeysSubject&) = delete;

    KeySource* keys() override { return m_keys.get(); }
    void type(std::string_view letters) override { m_terminal.type(letters); }

private:
    PlayedTerminal m_terminal{80, 24, "", ""};
    std::unique_ptr<RawTerminal> m_raw;
    std::unique_ptr<TerminalKeys> m_keys;
};

// --- Memory ----------------------------------------------------------------------------------------

// The raster is the picture itself: what the display takes is the changed rectangle and the
// palette version.
class HeadlessSubject final : public Subject {
public:
    HeadlessSubject() {
        show(m_display);
        m_paletteLooked = m_display.paletteVersionShown();
        // The result is dropped on purpose: the rectangle of the first picture is taken here so
        // that the first look does not report it.
        m_display.takeShown();
    }

    Display* display() override { return &m_display; }
    std::size_t sentSinceLastLook() override {
        const bool rectangle = !m_display.takeShown().empty();
        const bool colours =
            std::exchange(m_paletteLooked, m_display.paletteVersionShown()) != m_paletteLooked;
        return (rectangle ? 1U : 0U) + (colours ? 1U : 0U);
    }
    std::string viewerDifference() override {
        // The palette is checked apart from the rectangle, since a colour change can leave the
        // pixels as they were.
        if (m_display.paletteVersionShown() != screen().paletteVersion()) {
            return "the display took palette version " + std::to_string(m_display.paletteVersionShown()) +
                   ", the screen is at " + std::to_string(screen().paletteVersion());
        }
        return screen().dirty().empty() ? "" : "changes the display has not taken";
    }

private:
    HeadlessDisplay m_display;
    std::uint32_t m_paletteLooked = 0;
};

// --- The page, played natively ----------------------------------------------------------------------

// The page loaded afresh, before the display opens its canvas.
struct FreshPage {
    FreshPage() { reloadFakePage(); }
};

// Bases are constructed before members, and FreshPage is the first base, so the reload runs before
// m_display is constructed. A reload in the constructor's body would come after that and wipe
// whatever the display had already done to the page.
class PageSubject final : private FreshPage, public Subject {
public:
    PageSubject() {
        show(m_display);
        m_callsLooked = fakePage().visibleCalls;
    }

    Display* display() override { return &m_display; }
    KeySource* keys() override { return &m_display; }
    void type(std::string_view letters) override {
        for (const char letter : letters) {
            // std::toupper is undefined for negative values other than EOF, hence the step through
            // unsigned char. The letter 'a' is queued as "0|KeyA|a".
            const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            fakePage().keyDown("0|Key" + std::string(1, upper) + "|" + std::string(1, letter));
        }
    }
    std::size_t sentSinceLastLook() override {
        return static_cast<std::size_t>(fakePage().visibleCalls -
                                        std::exchange(m_callsLooked, fakePage().visibleCalls));
    }
    std::optional<int> refreshes() override { return fakePage().canvasUpdates; }
    void spoilViewer(int x, int y) override {
        // Written straight into the buffer, so neither of the page's counters moves. Read with red
        // in the low byte, the value is red 1, green 2, blue 3, the same colour the window subject
        // uses.
        fakePage().canvas[static_cast<std::size_t>(y) * kScreenWidthPx + static_cast<std::size_t>(x)] =
            0xFF030201U;
    }
    // The canvas holds red in the low byte.
    std::string viewerDifference() override {
        int differences = 0;
        std::string first;
        for (int y = 0; y < kScreenHeightPx; ++y) {
            for (int x = 0; x < kScreenWidthPx; ++x) {
                const Rgb colour = displayRgb(screen().palette()[screen().pixel(x, y)]);
                // Opaque alpha sits in the top byte. Red 0, green 170, blue 170 becomes
                // 0xFFAAAA00.
                const std::uint32_t expected = 0xFF000000U | std::uint32_t{colour.blue} << 16 |
                                               std::uint32_t{colour.green} << 8 | std::uint32_t{colour.red};
                const std::uint32_t shown =
                    fakePage()
                        .canvas[static_cast<std::size_t>(y) * kScreenWidthPx + static_cast<std::size_t>(x)];
                if (shown != expected && differences++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                }
            }
        }
        return differences == 0
                   ? ""
                   : std::to_string(differences) + " canvas pixels differ, the first at " + first;
    }

private:
    WebDisplay m_display;
    int m_callsLooked = 0;
};

}  // namespace

std::vector<Maker> makersThat(unsigned needed) {
    // Listing a maker opens nothing: a window, terminal or page is set up only when its make is
    // called, and each call gives a new subject.
    const std::vector<Maker> all{
        {"Window", [] { return std::make_unique<WindowSubject>(); },
         ShowsPictures | TakesKeys | RemembersSeen},
        {"TerminalKitty",
         [] {
             return std::make_unique<TerminalSubject>(
                 TerminalPersona{"\x1b[?62;c", "\x1b_Gi=31;OK\x1b\\", 0});
         },
         ShowsPictures | TakesKeys | RemembersSeen},
        {"TerminalSixel",
         [] {
             return std::make_unique<TerminalSubject>(TerminalPersona{"\x1b[?62;4;9;22c", "", 2});
         },
         ShowsPictures | RemembersSeen},
        {"TerminalSymbols",
         [] {
             return std::make_unique<TerminalSubject>(TerminalPersona{"\x1b[?62;c", "", kSymbols});
         },
         ShowsPictures | TakesKeys | RemembersSeen},
        {"TerminalKeys", [] { return std::make_unique<TerminalKeysSubject>(); }, TakesKeys},
        {"Headless", [] { return std::make_unique<HeadlessSubject>(); }, ShowsPictures},
        {"Page", [] { return std::make_unique<PageSubject>(); }, ShowsPictures | TakesKeys | RemembersSeen},
    };
    std::vector<Maker> chosen;
    for (const Maker& maker : all) {
        // All the needed bits must be present, not just one. For ShowsPictures | TakesKeys (3),
        // Page has 7 and 7 & 3 is 3, so it is chosen; Headless has 1 and 1 & 3 is 1, so it is left
        // out. Needing 0 selects every maker.
        if ((maker.can & needed) == needed) {
            chosen.push_back(maker);
        }
    }
    return chosen;
}

}  // namespace glimmer::test
