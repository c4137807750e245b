// The terminal display on a pseudo-terminal played by the test: the picture the terminal ends up
// showing, the choice of painter from the terminal's answers, resizes and every way of ending.
//
// Each child runs the scene from a fixed time of day, so the test can draw the same picture on a
// headless display and compare it with what the model decoded from the child's output.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "ExpectedScene.h"
#include "PictureCheck.h"
#include "PtyTerminal.h"
#include "platform/terminal/TerminalDisplay.h"
#include "scene/Pacer.h"
#include "screen/RuntimeError.h"
#include "services/ErrorReport.h"
#include "services/Keys.h"
#include "support/CaseName.h"

namespace glimmer {
namespace {

using test::ExpectedScene;
using test::kSeedTime;
using test::Persona;
using test::PtySetup;
using test::PtyTerminal;
using test::TerminalModel;

// Written to the normal screen before the display opens; expectHandedBack looks for it in row 0 to
// see that the old text came back.
constexpr std::string_view kBefore = "before the picture";
constexpr int kNoDisplayExit = 3;
// The scene runs in another process, so the painter it chose comes back as the exit code: 10 plus
// the number of the Rendering.
constexpr int kRenderingExitBase = 10;
constexpr std::chrono::milliseconds kSettle{300};

enum class Ending {
    HandBack,      // hands back after the passes; the exit code tells the rendering chosen
    AwaitSignal,   // pauses until a signal ends it
    SpaceKey,      // polls until a space is typed; the exit code counts the other keys
    RuntimeError,  // raises "Illegal function call" and reports it
};

// A default SceneRun lets the terminal's answers choose, draws the first frame without a twinkle
// and hands back.
struct SceneRun {
    TerminalChoice mode = TerminalChoice::Auto;
    int passes = 0;
    Ending ending = Ending::HandBack;
};

void writeOut(std::string_view text) {
    StandardOutput{}.write(text);
}

// The child: the scene on the terminal display, ended as `run` says.
int runScene(const SceneRun& run) {
    writeOut(std::string(kBefore) + "\r\n");
    // Declared before the display, so it is destroyed after it.
    ProgramSignals signals;
    std::string whyNot;
    const std::unique_ptr<TerminalDisplay> display = openTerminalDisplay(run.mode, signals, whyNot);
    // Nothing has been handed over yet, so this path returns without handBack; the reason goes to
    // the terminal, where the test can read it in the output.
    if (!display) {
        writeOut(whyNot + "\r\n");
        return kNoDisplayExit;
    }
    Screen screen(*display);
    Pacer pacer(*display);
    pacer.attach(screen);
    FixedClock clock(kSeedTime);
    StandardOutput output;
    // The pause length of 0 lets the passes follow each other without a wait. The address function
    // gives the fixed number 0x1234ABCD, which the error report prints as 1234:ABCD.
    Machine machine{
        *display, *display, clock, output, true, true, std::chrono::milliseconds(0), [](std::uintptr_t) {
            return 0x1234ABCDU;
        }};
    RandomGenerator random;
    SceneState scene;
    // Taken before the scene starts, so a run that ends by an error or a ProgramEnd still returns
    // the rendering chosen. SpaceKey alone replaces it.
    int result = kRenderingExitBase + static_cast<int>(display->rendering());
    try {
        startScene(screen, machine, random, scene);
        pacer.present();
        for (int pass = 0; pass < run.passes; ++pass) {
            runTwinkleCycle(screen, random, scene, pacer, machine.pauseLength);
        }
        // Keys are polled only after this pause, so a test that wants its bytes to meet the
        // polling has to wait longer than kSettle first.
        pacer.pause(kSettle);
        switch (run.ending) {
            case Ending::HandBack:
                break;
            case Ending::AwaitSignal:
                // Has no exit of its own: the run leaves it by a signal that ends the process or
                // by an exception from the pause.
                for (;;) {
                    pacer.pause(std::chrono::milliseconds(1000));
                }
            case Ending::SpaceKey:
                result = 0;
                // An empty result means that no key was waiting and is not counted. Typing "ab "
                // therefore gives 2: two keys, then the space that ends the loop without being
                // counted.
                for (KeyResult key = pollKey(machine, pacer); key != " "; key = pollKey(machine, pacer)) {
                    result += key.empty() ? 0 : 1;
                    pacer.pause(std::chrono::milliseconds(10));
                }
                break;
            case Ending::RuntimeError:
                screen.setColours(16);
                break;
        }
    } catch (const RuntimeError& error) {
        // The report may itself end in a ProgramEnd. It is caught here, inside the handler,
        // because the handler below belongs to the outer try and would not see it, and the run
        // would miss the handBack that follows.
        try {
            reportRuntimeError(error, machine, pacer);
        } catch (const ProgramEnd&) {
        }
    } catch (const ProgramEnd&) {
    }
    // Reached after a normal end, a RuntimeError and a ProgramEnd alike, so the terminal is given
    // back before the exit code is returned.
    display->handBack();
    return result;
}

// What the alternate screen showed just before the program left it.
struct LastPicture {
    // Starts as a complaint, so a run that never leaves the alternate screen fails the comparison
    // with "" instead of passing unseen.
    std::string difference = "the alternate screen was never left";
    int leavings = 0;
};

// Has the model compare the picture at the moment of leaving, since afterwards the alternate
// screen is gone. `last` and `expected` are held by reference and must live as long as the
// terminal is read; the layout and the tolerance are copied. Every leaving overwrites the
// difference, so the latest one counts.
void watchLeaving(PtyTerminal& terminal, LastPicture& last, const Screen& expected,
                  const PictureLayout& layout, int tolerance) {
    terminal.model().beforeLeavingAlternate = [&last, &expected, layout,
                                               tolerance](const TerminalModel& model) {
        last.difference = test::pictureDifferenceAtLastRefresh(model, expected, layout, tolerance);
        ++last.leavings;
    };
}

// False also for a child that did not end in time or was ended by a signal. WEXITSTATUS means
// something only after WIFEXITED, hence the order.
bool exitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// Reflowed drops just the check of row 0; everything else in expectHandedBack is still required.
enum class Text { Kept, Reflowed };

// The terminal is as it was before the program: modes, the normal screen with its text (unless a
// resize cut it), the cursor, the colours, the title, and no image left.
void expectHandedBack(PtyTerminal& terminal, Text text = Text::Kept) {
    EXPECT_EQ(test::modesDifference(terminal.modesAtStart(), terminal.modes()), "");
    const TerminalModel& model = terminal.model();
    EXPECT_FALSE(model.alternateScreen());
    EXPECT_TRUE(model.cursorVisible());
    EXPECT_TRUE(model.penIsDefault());
    EXPECT_EQ(model.title(), "");
    if (text == Text::Kept) {
        EXPECT_EQ(model.rowText(0), kBefore);
    }
    EXPECT_EQ(model.kittyImages(), 0U);
    EXPECT_EQ(model.problems(), std::vector<std::string>{});
}

// --- The picture in the pixel modes ------------------------------------------------------------

struct PixelCase {
    // With pixelsInWindowSize false the program has to ask for the cell size, as the window size
    // then gives columns and rows alone. A mostImagePx of 0 means the terminal tells no limit.
    std::string name;
    Persona persona;
    bool pixelsInWindowSize;
    int passes;
    int mostImagePx = 0;
};

class PixelModeTest : public ::testing::TestWithParam<PixelCase> {};

// Works out the layout from the same geometry the terminal claims, draws the expected scene in
// this process, and compares it with what the model decoded from the child's output just before
// the alternate screen was left.
TEST_P(PixelModeTest, TheTerminalShowsExactlyThePicture) {
    const PixelCase& c = GetParam();
    PtySetup setup;
    setup.persona = c.persona;
    setup.pixelsInWindowSize = c.pixelsInWindowSize;
    setup.mostImagePx = c.mostImagePx;
    const bool sixel = c.persona == Persona::Sixel;
    // Sixel data comes in bands of six pixel rows, so its layout is worked out in steps of 6;
    // kitty images have no such step.
    const PictureLayout layout = pixelLayout(
        {setup.columns, setup.rows, setup.cellWidthPx, setup.cellHeightPx, c.mostImagePx, c.mostImagePx},
        sixel ? 6 : 1);
    // Checks the expected layout itself before the program is judged by it. The window is 64 * 10
    // = 640 pixels wide, so a limit of 400 does bite; without a limit the width is compared with
    // itself and passes.
    ASSERT_LE(layout.widthPx, c.mostImagePx > 0 ? c.mostImagePx : layout.widthPx);
    const ExpectedScene expected(c.passes);
    PtyTerminal terminal(setup, [&c] {
        return runScene(SceneRun{TerminalChoice::Auto, c.passes, Ending::HandBack});
    });
    LastPicture last;
    // Set before awaitExit starts reading, so no leaving is missed. Kitty must match exactly;
    // sixel gets a tolerance of 2, as its colours are given in percent and cannot carry each of
    // 256 levels.
    watchLeaving(terminal, last, expected.screen, layout, sixel ? 2 : 0);
    const auto status = terminal.awaitExit();
    const Rendering rendering = sixel ? Rendering::Sixel : Rendering::Kitty;
    EXPECT_TRUE(exitedWith(status, kRenderingExitBase + static_cast<int>(rendering)))
        << terminal.output().substr(0, 300);
    // The output may hold images of the chosen protocol only, so a program that sent both kinds
    // would fail even with the right picture on the screen.
    EXPECT_EQ(test::imageRenderingsIn(terminal.output()), test::imagesDrawnBy(rendering));
    EXPECT_EQ(last.difference, "");
    // The first frame, the refreshes the terminal kept up with, and the end.
    EXPECT_GE(terminal.model().refreshes(), c.passes > 0 ? 3 : 2);
    expectHandedBack(terminal);
}

// The kitty cases get the pixels with the window size and the sixel cases have to ask for them, so
// both ways of learning the cell size are used.
INSTANTIATE_TEST_SUITE_P(Terminals, PixelModeTest,
                         ::testing::Values(PixelCase{"KittyFirstFrame", Persona::Kitty, true, 0},
                                           PixelCase{"KittyAfterManyRefreshes", Persona::Kitty, true, 12},
                                           PixelCase{"SixelFirstFrame", Persona::Sixel, false, 0},
                                           PixelCase{"SixelAfterManyRefreshes", Persona::Sixel, false, 12},
                                           PixelCase{"SixelWithinTheImageLimit", Persona::Sixel, false, 3,
                                                     400}),
                         test::CaseName{});

// --- Symbols ------------------------------------------------------------------------------------

struct SymbolCase {
    std::string name;
    std::string term;
    std::string colourTerm;
    int symbolColumns = 1;
};

class SymbolModeTest : public ::testing::TestWithParam<SymbolCase> {};

// The cells of the picture that show some pixel of a light's text cell.
std::vector<std::pair<int, int>> cellsOfLight(const Light& light, const PictureLayout& layout) {
    // Light positions count text cells from 1, so column 3 starts at 2 * kCellWidthPx on the
    // scene's own screen.
    const int left = (static_cast<int>(light.lightColumn) - 1) * kCellWidthPx;
    const int top = (static_cast<int>(light.lightRow) - 1) * kCellHeightPx;
    std::vector<std::pair<int, int>> cells;
    for (int row = 0; row < layout.rows; ++row) {
        for (int column = 0; column < layout.columns; ++column) {
            // Each terminal cell covers 8 x 8 samples of the picture. x0 and x1 are the screen
            // pixels under the centres of its first and last sample: with a layout twice as wide
            // as the screen, column 1 has centres 8.5 and 15.5, which fall on pixels 4 and 7.
            const int x0 = static_cast<int>(std::floor((column * 8 + 0.5) * kScreenWidthPx / layout.widthPx));
            const int x1 = static_cast<int>(std::floor((column * 8 + 7.5) * kScreenWidthPx / layout.widthPx));
            const int y0 = static_cast<int>(std::floor((row * 8 + 0.5) * kScreenHeightPx / layout.heightPx));
            const int y1 = static_cast<int>(std::floor((row * 8 + 7.5) * kScreenHeightPx / layout.heightPx));
            // Both ranges must overlap. x1 and y1 are pixels still inside the cell, while the
            // light's right and bottom edges are the first pixels outside it, hence >= on one side
            // and < on the other.
            if (x1 >= left && x0 < left + kCellWidthPx && y1 >= top && y0 < top + kCellHeightPx) {
                cells.emplace_back(layout.row + row, layout.column + column);
            }
        }
    }
    return cells;
}

// The palette entry whose display colour is nearest.
Attribute nearestAttribute(const Rgb& colour, const Palette& palette) {
    Attribute nearest = 0;
    long best = -1;
    for (std::size_t attribute = 0; attribute < palette.size(); ++attribute) {
        const Rgb entry = displayRgb(palette[attribute]);
        const long distance = (entry.red - colour.red) * (entry.red - colour.red) +
                              (entry.green - colour.green) * (entry.green - colour.green) +
                              (entry.blue - colour.blue) * (entry.blue - colour.blue);
        // A negative best marks that nothing was compared yet. The strict comparison lets the
        // lowest number win where two entries are equally near.
        if (best < 0 || distance < best) {
            best = distance;
            nearest = static_cast<Attribute>(attribute);
        }
    }
    return nearest;
}

// Asks for less than an exact picture, since symbols and few colours cannot give one: each light
// has to be recognisable by its colour in at least one of the cells that cover it.
TEST_P(SymbolModeTest, TheCellsOfEachLightShowItsColour) {
    const SymbolCase& c = GetParam();
    PtySetup setup;
    setup.columns = 200;
    setup.rows = 60;
    setup.pixelsInWindowSize = false;
    setup.persona = Persona::Plain;
    setup.environment = {{"TERM", c.term}, {"COLORTERM", c.colourTerm}};
    setup.symbolColumns = c.symbolColumns;
    // The terminal tells no pixel size here, neither in the window size nor when asked, so the
    // layout is worked out with a cell size of 0 x 0.
    const PictureLayout layout = symbolLayout({setup.columns, setup.rows, 0, 0}, 8);
    const ExpectedScene expected(0);
    PtyTerminal terminal(setup, [] { return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::HandBack}); });
    int lightsShown = 0;
    std::string missing;
    // Runs at the end of every refresh and starts the count afresh, so what is checked after the
    // exit belongs to the last one. If no refresh came, the count is still 0 and the test fails.
    terminal.model().atRefreshEnd = [&](const TerminalModel& model) {
        lightsShown = 0;
        missing.clear();
        for (int index = 1; index <= kLightCount; ++index) {
            const Light& light = expected.scene.lights[index];
            const auto wanted = static_cast<Attribute>(light.lightColour);
            bool shown = false;
            for (const auto& [row, column] : cellsOfLight(light, layout)) {
                const TerminalModel::Cell cell = model.cell(row, column);
                const Palette& palette = expected.screen.palette();
                // A colour counts where it can be seen: the background of any cell, but the
                // foreground only where a symbol is drawn, since a space shows none of it. Going
                // through the nearest palette entry allows for colours the terminal had to round.
                shown = shown || nearestAttribute(cell.background, palette) == wanted ||
                        (cell.symbol != ' ' && nearestAttribute(cell.foreground, palette) == wanted);
            }
            lightsShown += shown ? 1 : 0;
            missing += shown ? "" : " " + std::to_string(index);
        }
    };
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), kRenderingExitBase + static_cast<int>(Rendering::Symbols)));
    EXPECT_EQ(lightsShown, kLightCount) << "lights not shown:" << missing;
    expectHandedBack(terminal);
}

// An empty colourTerm unsets COLORTERM, which leaves the child with TERM alone to go by. The last
// case reports three columns for one symbol, so the program has to do without UTF-8.
INSTANTIATE_TEST_SUITE_P(Colours, SymbolModeTest,
                         ::testing::Values(SymbolCase{"Truecolor", "xterm-256color", "truecolor"},
                                           SymbolCase{"Indexed256", "xterm-256color", ""},
                                           SymbolCase{"Indexed16", "xterm", ""},
                                           SymbolCase{"SpacesWithoutUtf8", "xterm-256color", "truecolor", 3}),
                         test::CaseName{});

// A terminal that has only 16 colours and tells them gets the nearest of its own: here the
// usual ones backwards, so the sky (cyan) is under another number than usual.
TEST(SymbolColoursTest, SixteenAreTheTerminalsOwnWhereItTellsThem) {
    const std::array<Rgb, 16>& usual = test::kUsualColours16;
    PtySetup setup;
    setup.columns = 80;
    setup.rows = 24;
    setup.pixelsInWindowSize = false;
    setup.persona = Persona::Plain;
    setup.environment = {{"TERM", "xterm"}, {"COLORTERM", ""}};
    setup.colours16.emplace();
    // Entry 6 of the usual colours lands at 15 - 6 = 9. The model is given the same reversed
    // table, so it decodes colour 9 as cyan.
    std::reverse_copy(usual.begin(), usual.end(), setup.colours16->begin());
    const PictureLayout layout = symbolLayout({setup.columns, setup.rows, 0, 0}, 8);
    PtyTerminal terminal(setup, [] { return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::HandBack}); });
    std::optional<Rgb> sky;
    // Takes the picture's top left cell, which is sky. It holds no value until a refresh ends, so
    // a run that draws nothing cannot pass.
    terminal.model().atRefreshEnd = [&](const TerminalModel& model) {
        sky = model.cell(layout.row, layout.column).background;
    };
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), kRenderingExitBase + static_cast<int>(Rendering::Symbols)));
    // Right only if the program wrote number 9. Had it kept to the usual number 6, the model would
    // show the usual entry 9 instead.
    EXPECT_EQ(sky, std::optional<Rgb>(usual[6]));
    expectHandedBack(terminal);
}

// --- Choosing ---------------------------------------------------------------------------------------

struct ChoiceCase {
    std::string name;
    Persona persona;
    TerminalChoice mode;
    Rendering expected;
    bool unconfirmed = false;  // forced on a terminal that did not offer it: said after the hand-back
};

class RenderingChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

constexpr std::string_view kUnconfirmedLine = "glimmer: the terminal did not say it shows ";

TEST_P(RenderingChoiceTest, FollowsTheTerminalsAnswers) {
    const ChoiceCase& c = GetParam();
    PtySetup setup;
    setup.persona = c.persona;
    setup.pixelsInWindowSize = false;
    PtyTerminal terminal(setup, [&c] { return runScene(SceneRun{c.mode, 0, Ending::HandBack}); });
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), kRenderingExitBase + static_cast<int>(c.expected)));
    EXPECT_EQ(test::imageRenderingsIn(terminal.output()), test::imagesDrawnBy(c.expected));
    const std::string& output = terminal.output();
    const std::size_t said = output.find(kUnconfirmedLine);
    // `said` is npos when the line is absent, and substr would throw on that while building the
    // message; the smaller of the two gives an empty text.
    EXPECT_EQ(said != std::string::npos, c.unconfirmed) << output.substr(std::min(said, output.size()));
    if (c.unconfirmed) {
        // The last leaving of the alternate screen is the one that counts: a line printed before
        // it would vanish with the picture.
        EXPECT_GT(said, output.rfind("\x1b[?1049l")) << "said on the picture, where it is lost";
        // Searched from the line on, so the protocol's name must belong to the message and cannot
        // come from earlier output.
        EXPECT_NE(output.find(std::string(protocolOf(c.expected).name) + " images", said), std::string::npos);
    }
    expectHandedBack(terminal, Text::Reflowed);
}

// Auto has to follow the persona, while a TerminalChoice made from a Rendering forces that
// painter. Only the two forced image cases whose persona did not offer the protocol expect the
// unconfirmed line; symbols forced on kitty need no such word, and sixel forced on a sixel
// terminal was offered.
INSTANTIATE_TEST_SUITE_P(
    Answers, RenderingChoiceTest,
    ::testing::Values(
        ChoiceCase{"Kitty", Persona::Kitty, TerminalChoice::Auto, Rendering::Kitty},
        ChoiceCase{"Sixel", Persona::Sixel, TerminalChoice::Auto, Rendering::Sixel},
        ChoiceCase{"Plain", Persona::Plain, TerminalChoice::Auto, Rendering::Symbols},
        ChoiceCase{"Silent", Persona::Silent, TerminalChoice::Auto, Rendering::Symbols},
        ChoiceCase{"SlowLinkStillGetsImages", Persona::Late, TerminalChoice::Auto, Rendering::Sixel},
        ChoiceCase{"SymbolsForcedOnKitty", Persona::Kitty, TerminalChoice{Rendering::Symbols},
                   Rendering::Symbols},
        ChoiceCase{"SixelForcedOnPlain", Persona::Plain, TerminalChoice{Rendering::Sixel}, Rendering::Sixel,
                   true},
        ChoiceCase{"KittyForcedOnSixel", Persona::Sixel, TerminalChoice{Rendering::Kitty}, Rendering::Kitty,
                   true},
        ChoiceCase{"SixelForcedOnSixel", Persona::Sixel, TerminalChoice{Rendering::Sixel}, Rendering::Sixel}),
    test::CaseName{});

// A terminal that claims sizes no terminal has: the claim counts as not made, and the program
// runs and hands back as on any terminal.
struct HostileCase {
    // cellSizeReply is sent as it stands in place of the true answer, and windowCells replaces the
    // cells in the window size, so each case can distort one claim and leave the other alone.
    std::string name;
    Persona persona;
    std::string cellSizeReply;
    std::optional<std::pair<int, int>> windowCells;
};

class HostileTerminalTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileTerminalTest, ASizeNoTerminalHasIsNotTaken) {
    const HostileCase& c = GetParam();
    PtySetup setup;
    setup.persona = c.persona;
    setup.pixelsInWindowSize = false;
    setup.cellSizeReply = c.cellSizeReply;
    setup.windowCells = c.windowCells;
    PtyTerminal terminal(setup, [] { return runScene(SceneRun{TerminalChoice::Auto, 2, Ending::HandBack}); });
    // The persona does offer sixel, yet symbols are expected: with its size claim refused the
    // program has no size to make an image by.
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), kRenderingExitBase + static_cast<int>(Rendering::Symbols)));
    expectHandedBack(terminal);
}

// The cell size replies give the height first, so 20 is an ordinary height and the width is the
// absurd part. 65535 is the most the window size's 16-bit fields can carry.
INSTANTIATE_TEST_SUITE_P(
    Claims, HostileTerminalTest,
    ::testing::Values(HostileCase{"CellOfAHundredMillionPixels", Persona::Sixel, "\x1b[6;20;100000000t", {}},
                      HostileCase{"CellWiderThanAnyScreen", Persona::Sixel, "\x1b[6;20;4000t", {}},
                      HostileCase{"WindowOf65535By65535Cells", Persona::Sixel, "", std::pair{65535, 65535}}),
    test::CaseName{});

// A terminal that tells no size at all (a serial line, some relays) is drawn on as on 80 x 24.
TEST(TerminalSize, NoSizeIsTakenForTheUsualOne) {
    std::array<std::string, 2> pictures;
    // Runs the program twice, with a window of 0 x 0 and with one of 80 x 24, and keeps each first
    // picture by index. The model has 64 x 25 cells in both runs, which does no harm, as just the
    // raw bytes are compared.
    for (const auto& [index, cells] : {std::pair{0, std::pair{0, 0}}, std::pair{1, std::pair{80, 24}}}) {
        PtySetup setup;
        setup.persona = Persona::Plain;
        setup.pixelsInWindowSize = false;
        setup.windowCells = cells;
        PtyTerminal terminal(setup, [] {
            return runScene(SceneRun{TerminalChoice::Auto, 1, Ending::HandBack});
        });
        EXPECT_TRUE(
            exitedWith(terminal.awaitExit(), kRenderingExitBase + static_cast<int>(Rendering::Symbols)));
        const std::string& output = terminal.output();
        const std::size_t first = output.find("\x1b[?2026h");
        // Needed before the cut below: substr throws when it is given npos as its start.
        ASSERT_NE(first, std::string::npos) << index;
        // The first picture only: a loaded machine may join later twinkles into fewer updates.
        pictures[static_cast<std::size_t>(index)] =
            output.substr(first, output.find("\x1b[?2026l", first) - first);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_NE(pictures[0].find("\x1b[23;"), std::string::npos) << "the picture reaches the last row but one";
}

// The window title is kept before any question and set only where the terminal says it is one
// that puts it back (kitty, xterm); elsewhere (a plain terminal such as urxvt or st) it is left alone.
struct TitleCase {
    std::string name;
    Persona persona;
    bool titled;
};

class TitleTest : public ::testing::TestWithParam<TitleCase> {};

// Ends by the space key, so the picture and the title stay up while they are checked.
TEST_P(TitleTest, SetOnlyWhereItComesBack) {
    const TitleCase& c = GetParam();
    PtySetup setup;
    setup.persona = c.persona;
    PtyTerminal terminal(setup, [] { return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::SpaceKey}); });
    ASSERT_TRUE(terminal.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; }));
    EXPECT_EQ(terminal.model().title(), c.titled ? "glimmer \xe2\x80\x94 press Space to end" : "");
    EXPECT_EQ(terminal.output().find("\x1b]0;") != std::string::npos, c.titled);
    // A title that was never saved gives npos on the left, which is less than nothing, so a
    // missing save fails here as well as a late one.
    EXPECT_LT(terminal.output().find("\x1b[22;0t"), terminal.output().find("\x1b[6n"));
    terminal.type(" ");
    // 0 means that no key came before the space: the terminal's answers were not taken for typing.
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), 0));
    expectHandedBack(terminal);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TitleTest,
                         ::testing::Values(TitleCase{"Kitty", Persona::Kitty, true},
                                           TitleCase{"Xterm", Persona::Sixel, true},
                                           TitleCase{"Plain", Persona::Plain, false}),
                         test::CaseName{});

// A terminal that takes each byte for a character gets spaces on background colours only: each
// cell a colour that much of it shows, no byte of UTF-8 after the questions (and the lights
// still in sight: SymbolModeTest).
struct NoUtf8Case {
    std::string name;
    Persona persona;
    std::string term;
    int symbolColumns;
};

class NoUtf8Test : public ::testing::TestWithParam<NoUtf8Case> {};

// Draws the same scene here, counts the colours of the 64 samples under each cell, and asks that
// the cell be a space whose background is one of the colours prominent there.
TEST_P(NoUtf8Test, SpacesOnTheCellsColours) {
    const NoUtf8Case& c = GetParam();
    PtySetup setup;
    setup.columns = 80;
    setup.rows = 24;
    setup.pixelsInWindowSize = false;
    setup.persona = c.persona;
    setup.symbolColumns = c.symbolColumns;
    setup.environment = {{"TERM", c.term}, {"COLORTERM", "truecolor"}};
    const PictureLayout layout = symbolLayout({setup.columns, setup.rows, 0, 0}, 8);
    const ExpectedScene expected(0);
    PtyTerminal terminal(setup, [] { return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::HandBack}); });
    std::string wrong = "no refresh came";
    // Makes one number of a colour to serve as a map key: red 0x12, green 0x34, blue 0x56 become
    // 0x123456.
    const auto packed = [](const Rgb& colour) {
        return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
    };
    // Starts over at each refresh, so the last one decides; the text set before it stands if none
    // comes. Both loops stop at the first wrong cell, which is the one reported.
    terminal.model().atRefreshEnd = [&](const TerminalModel& model) {
        wrong.clear();
        for (int row = 0; row < layout.rows && wrong.empty(); ++row) {
            for (int column = 0; column < layout.columns && wrong.empty(); ++column) {
                std::map<std::uint32_t, int> counts;
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        ++counts[packed(
                            test::expectedSample(expected.screen, layout, column * 8 + x, row * 8 + y))];
                    }
                }
                const auto most =
                    std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
                const TerminalModel::Cell cell = model.cell(layout.row + row, layout.column + column);
                // For a colour that no sample has, counts[shown] adds an entry of 0; `most` stays
                // valid, as a map keeps its iterators when it grows. 16 of 64 samples are enough,
                // since 4 * 16 = 64, while 10 will do only if no other colour has more.
                const std::uint32_t shown = packed(cell.background);
                // A colour a quarter of the samples show at least, or the most shown one.
                if (cell.symbol != ' ' || (4 * counts[shown] < 64 && counts[shown] != most->second)) {
                    wrong = "cell " + std::to_string(row) + "," + std::to_string(column) + ": symbol " +
                            std::to_string(cell.symbol);
                }
            }
        }
    };
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), kRenderingExitBase + static_cast<int>(Rendering::Symbols)));
    EXPECT_EQ(wrong, "");
    const std::string& output = terminal.output();
    const std::size_t picture = output.find("\x1b[?2026h");
    ASSERT_NE(picture, std::string::npos);
    // Looks from the first refresh on, as the questions before it may hold a UTF-8 symbol to
    // measure its width. The cast is needed where char is signed: such a byte would be negative
    // and not reach 0x80.
    EXPECT_TRUE(std::none_of(output.begin() + static_cast<std::ptrdiff_t>(picture), output.end(),
                             [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; }));
    expectHandedBack(terminal);
}

// The Silent persona does not report the cursor's place, so its symbolColumns has no effect and
// the program must decide without an answer.
INSTANTIATE_TEST_SUITE_P(
    Terminals, NoUtf8Test,
    ::testing::Values(NoUtf8Case{"SymbolTookThreeColumns", Persona::Plain, "xterm-256color", 3},
                      NoUtf8Case{"EtermThatAnswersNothing", Persona::Silent, "Eterm", 1}),
    test::CaseName{});

// tmux takes the kitty query's string for a pane title, and neither multiplexer passes kitty
// images on: inside them the query is not sent, the rest of the questions are.
TEST(TerminalAnswers, InsideAMultiplexerTheKittyQueryIsNotSent) {
    for (const char* term : {"tmux-256color", "screen.xterm-256color", "xterm-256color"}) {
        PtySetup setup;
        setup.persona = Persona::Sixel;
        setup.environment = {{"TERM", term}};
        PtyTerminal terminal(setup, [] {
            return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::HandBack});
        });
        ASSERT_TRUE(terminal.awaitExit()) << term;
        // Compares the first five characters: "tmux-" and "scree" count as multiplexers, "xterm"
        // does not. The plain xterm run shows that the query is sent at all, without which its
        // absence in the others would prove nothing.
        const bool multiplexer = std::string_view(term).substr(0, 5) != "xterm";
        EXPECT_EQ(terminal.output().find("\x1b_Gi=31,s=1,v=1,a=q") == std::string::npos, multiplexer) << term;
        EXPECT_NE(terminal.output().find("\x1b[16t"), std::string::npos) << term;
    }
}

// The Late persona holds its replies for 400 ms, and settle does not return while they are queued,
// so all of them have gone out before the keys are typed.
TEST(TerminalAnswers, LateRepliesNeverBecomeKeys) {
    PtySetup setup;
    setup.persona = Persona::Late;
    PtyTerminal terminal(setup, [] { return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::SpaceKey}); });
    ASSERT_TRUE(terminal.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; }));
    // The answers come in while the program polls; then the user types.
    terminal.settle(PtyTerminal::kLateAnswer + std::chrono::milliseconds(200));
    terminal.type("ab ");
    // Two keys, a and b. A single byte of an answer taken for a key would raise the number.
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), 2));
    expectHandedBack(terminal);
}

// Answers that come after the probe gave up, over a slow link, each in two pieces further apart
// than the Escape key's wait: none of their bytes is a key, a space inside one included.
TEST(TerminalAnswers, AnswersAfterTheProbeGaveUpComingInPiecesAreNoKeys) {
    // The Silent persona adds no answers of its own, so the pieces typed below are the only ones
    // that reach the program.
    PtySetup setup;
    setup.persona = Persona::Silent;
    PtyTerminal terminal(setup, [] { return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::SpaceKey}); });
    ASSERT_TRUE(terminal.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; }));
    terminal.settle(kSettle + std::chrono::milliseconds(200));  // the program polls for keys now
    // The first answer is cut in the middle of a colour, with a space at the cut; the second right
    // after its Escape, where the piece looks just like the Escape key.
    for (const auto& [first, rest] :
         {std::pair{"\x1b]4;1;rgb:aa", " aa/bb/cc\x1b\\"}, std::pair{"\x1b", "[?62;4c"}}) {
        terminal.type(first);
        terminal.settle(std::chrono::milliseconds(100));
        terminal.type(rest);
    }
    terminal.settle(std::chrono::milliseconds(3000));
    // A timeout of 0 checks the status once; no value means the program is still running.
    EXPECT_FALSE(terminal.awaitExit(std::chrono::milliseconds(0))) << "a space in an answer ended the run";
    terminal.type("a ");
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), 1))
        << "one key typed before the space, none from the answers";
    expectHandedBack(terminal);
}

TEST(TerminalDisplay, NotAvailableWhenTheTerminalIsDumb) {
    PtySetup setup;
    setup.environment = {{"TERM", "dumb"}};
    PtyTerminal terminal(setup, [] { return runScene(SceneRun{}); });
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), kNoDisplayExit));
    EXPECT_NE(terminal.output().find("TERM=dumb"), std::string::npos);
    // This run returns without a hand-back, so the modes must be untouched or restored by the time
    // the display is refused.
    EXPECT_EQ(test::modesDifference(terminal.modesAtStart(), terminal.modes()), "");
}

TEST(TerminalDisplay, NotAvailableWithoutAControllingTerminal) {
    // Forks by hand, as PtyTerminal would give the child the very terminal it must not have. The
    // reason comes back through a pipe and the verdict as the exit code, 0 for a refusal.
    int reason[2];
    ASSERT_EQ(pipe(reason), 0);
    const pid_t child = fork();
    if (child == 0) {
        // A new session has no controlling terminal, so /dev/tty cannot be opened in it. The call
        // needs a process that leads no group, which a freshly forked child does not.
        setsid();
        ProgramSignals signals;
        std::string whyNot;
        const bool opened = openTerminalDisplay(TerminalChoice::Auto, signals, whyNot) != nullptr;
        [[maybe_unused]] const ssize_t written = write(reason[1], whyNot.data(), whyNot.size());
        // _exit skips the exit handlers and the stdio buffers copied from the test process, which
        // would otherwise be run and flushed twice.
        _exit(opened ? 1 : 0);
    }
    // With the parent's write end closed, the read below ends even if the child writes nothing;
    // left open, it would wait forever.
    close(reason[1]);
    std::string whyNot(256, '\0');
    const ssize_t got = read(reason[0], whyNot.data(), whyNot.size());
    close(reason[0]);
    // read gives -1 on failure, which is taken as 0, so the reason is then empty and the check for
    // /dev/tty fails with a plain message.
    whyNot.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(whyNot.find("/dev/tty"), std::string::npos) << whyNot;
}

// Thirty passes without pauses on a kitty terminal, the picture it showed last watched as the
// program leaves the alternate screen.
struct ThirtyPassesOnKitty {
    // A terminal that kept up would get about 30 * 4 = 120 refreshes; the slow terminal's test
    // asks for fewer than half of that, 60.
    static constexpr int kPasses = 30;
    static constexpr int kRefreshesPerPass = 4;
    PtySetup setup = [] {
        PtySetup kitty;
        kitty.persona = Persona::Kitty;
        return kitty;
    }();
    // The order of the members matters: `terminal` is built from `setup`, so it has to come after
    // it.
    ExpectedScene expected{kPasses};
    PtyTerminal terminal{setup, [] {
                             return runScene(SceneRun{TerminalChoice::Auto, kPasses, Ending::HandBack});
                         }};
    LastPicture last;

    ThirtyPassesOnKitty() {
        // The hook keeps references to `last` and to the expected screen. They stay good because
        // the object cannot be copied or moved, PtyTerminal having no copy.
        watchLeaving(terminal, last, expected.screen,
                     pixelLayout({setup.columns, setup.rows, setup.cellWidthPx, setup.cellHeightPx}), 0);
    }
    void expectTheLastPictureAndTheHandBack() {
        EXPECT_TRUE(
            exitedWith(terminal.awaitExit(), kRenderingExitBase + static_cast<int>(Rendering::Kitty)));
        EXPECT_EQ(last.difference, "");
        expectHandedBack(terminal);
    }
};

TEST(TerminalDisplay, ASlowTerminalSkipsStatesButEndsOnTheLastPicture) {
    ThirtyPassesOnKitty run;
    ASSERT_TRUE(run.terminal.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; }));
    // The terminal reads nothing for a while, as a slow link would; the program goes on drawing.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    run.expectTheLastPictureAndTheHandBack();
    // The program has drawn all its passes, so a count below 60 shows that it left states out
    // instead of queueing them for the terminal.
    EXPECT_LT(run.terminal.model().refreshes(),
              ThirtyPassesOnKitty::kPasses * ThirtyPassesOnKitty::kRefreshesPerPass / 2);
}

// A link that holds everything it is given (sshd reads the pty as fast as its buffers take bytes)
// never makes the terminal slow to read: only the answer asked after a refresh tells that it arrived.
// While none has come, no second refresh goes out, however much is drawn; the end still shows the
// last picture.
TEST(TerminalDisplay, WhileARefreshIsNotToldToHaveArrivedNoOtherFollowsIt) {
    ThirtyPassesOnKitty run;
    // Set before the first read. The answers to the opening questions still go out, as device
    // attributes are held only once a refresh has begun; otherwise the program could not choose
    // its painter.
    run.terminal.holdStatusAnswers(true);
    // The passes are over long before this: the program awaits the answer rather than hand back
    // with it still on its way.
    EXPECT_FALSE(run.terminal.readUntil([](const TerminalModel& model) { return model.refreshes() > 1; },
                                        std::chrono::milliseconds(3000)));
    EXPECT_TRUE(run.terminal.model().alternateScreen()) << "handed back before the answer came";
    run.terminal.holdStatusAnswers(false);
    run.expectTheLastPictureAndTheHandBack();
    // The hand-back ends a refresh cut short too: the model counts it as a third.
    EXPECT_EQ(run.terminal.model().refreshes(), 3) << "the first picture and, at the end, the last";
}

// --- Resizing -----------------------------------------------------------------------------------

struct ResizeCase {
    std::string name;
    Persona persona;
};

class ResizeTest : public ::testing::TestWithParam<ResizeCase> {};

// Keeps one program running through all the sizes, so every redraw starts from what the last size
// left behind. The scene has no twinkles, so the expected picture differs by its layout alone.
TEST_P(ResizeTest, RedrawsWholeAtEverySizeEvenOneByOne) {
    PtySetup setup;
    setup.persona = GetParam().persona;
    const ExpectedScene expected(0);
    const bool sixel = setup.persona == Persona::Sixel;
    const int bandRows = sixel ? 6 : 1;
    const int tolerance = sixel ? 2 : 0;
    PtyTerminal terminal(setup, [] {
        return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::AwaitSignal});
    });
    ASSERT_TRUE(terminal.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; }));
    // Goes down to a single cell and back to the 64 x 25 it began with, so the smallest sizes have
    // to be recovered from and not just survived.
    const struct { int columns, rows; } sizes[] = {{80, 30}, {1, 1}, {3, 2}, {40, 60}, {64, 25}};
    for (const auto& size : sizes) {
        terminal.resize(size.columns, size.rows);
        const int before = terminal.model().refreshes();
        ASSERT_TRUE(terminal.readUntil([before](const TerminalModel& model) {
            return model.refreshes() > before;
        })) << size.columns
            << " x " << size.rows;
        // A refresh drawn for the old size may still be on its way and satisfy the wait above.
        // Reading on until all is quiet makes sure the picture compared is the last one.
        terminal.settle();
        const PictureLayout layout =
            pixelLayout({size.columns, size.rows, setup.cellWidthPx, setup.cellHeightPx}, bandRows);
        EXPECT_EQ(test::pictureDifference(terminal.model(), expected.screen, layout, tolerance), "")
            << size.columns << " x " << size.rows;
    }
    terminal.signal(SIGTERM);
    const auto status = terminal.awaitExit();
    // The process has to die of the signal itself; an exit code, even a failing one, would not do.
    EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    expectHandedBack(terminal, Text::Reflowed);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ResizeTest,
                         ::testing::Values(ResizeCase{"Kitty", Persona::Kitty},
                                           ResizeCase{"Sixel", Persona::Sixel}),
                         test::CaseName{});

// Asks for a new refresh at each size and not for a certain picture, as a few cells leave next to
// nothing to compare. The last size is large again, so the program must still draw after the tiny
// ones.
TEST(SymbolResize, SurvivesEverySize) {
    PtySetup setup;
    setup.persona = Persona::Plain;
    PtyTerminal terminal(setup, [] {
        return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::AwaitSignal});
    });
    ASSERT_TRUE(terminal.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; }));
    for (const auto& [columns, rows] : {std::pair{1, 1}, {2, 1}, {1, 3}, {4, 2}, {120, 40}}) {
        terminal.resize(columns, rows);
        const int before = terminal.model().refreshes();
        EXPECT_TRUE(terminal.readUntil([before](const TerminalModel& model) {
            return model.refreshes() > before;
        })) << columns
            << " x " << rows;
    }
    terminal.signal(SIGTERM);
    const auto status = terminal.awaitExit();
    EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    expectHandedBack(terminal, Text::Reflowed);
}

// --- Ending -------------------------------------------------------------------------------------

struct SignalCase {
    std::string name;
    int signal;
    Persona persona;
};

class SignalEndTest : public ::testing::TestWithParam<SignalCase> {};

// The hand-back has to be complete, picture and modes, although the process then ends by the
// signal, so whoever waits for it still learns the true cause.
TEST_P(SignalEndTest, HandsBackThenEndsByTheSignal) {
    const SignalCase& c = GetParam();
    PtySetup setup;
    setup.persona = c.persona;
    PtyTerminal terminal(setup, [] {
        return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::AwaitSignal});
    });
    ASSERT_TRUE(terminal.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; }));
    terminal.signal(c.signal);
    const auto status = terminal.awaitExit();
    // Stops here if the child did not end in time, as the status is read without a check from here
    // on.
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << "status " << *status;
    expectHandedBack(terminal);
}

// The segfault, bus error and abort are sent from outside, so no memory is really damaged when
// they are handled. Each of the three personas meets two signals, so every painter has to hand
// back under both.
INSTANTIATE_TEST_SUITE_P(Signals, SignalEndTest,
                         ::testing::Values(SignalCase{"Term", SIGTERM, Persona::Kitty},
                                           SignalCase{"Hangup", SIGHUP, Persona::Sixel},
                                           SignalCase{"Quit", SIGQUIT, Persona::Plain},
                                           SignalCase{"Segfault", SIGSEGV, Persona::Kitty},
                                           SignalCase{"BusError", SIGBUS, Persona::Sixel},
                                           SignalCase{"Abort", SIGABRT, Persona::Plain}),
                         test::CaseName{});

TEST(TerminalEnding, SpaceEndsAndHandsBack) {
    PtySetup setup;
    setup.persona = Persona::Kitty;
    PtyTerminal terminal(setup, [] { return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::SpaceKey}); });
    ASSERT_TRUE(terminal.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; }));
    // These three checks show that there is something to undo: without them a program that changed
    // nothing would pass the hand-back as well.
    EXPECT_TRUE(terminal.model().alternateScreen());
    EXPECT_FALSE(terminal.model().cursorVisible());
    EXPECT_EQ(terminal.model().title(), "glimmer \xe2\x80\x94 press Space to end");
    terminal.type(" ");
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), 0));
    expectHandedBack(terminal);
}

// The loose bytes hold a space and several other characters. Taken for keys they would end the run
// early or raise the count above the one key, k, that is typed.
TEST(TerminalKeyBuffer, AGarbledAnswerToTheQuestionsIsNoKey) {
    PtySetup setup;
    setup.persona = Persona::Garbled;
    PtyTerminal terminal(setup, [] { return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::SpaceKey}); });
    ASSERT_TRUE(terminal.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; }));
    terminal.settle();
    terminal.type("k ");
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), 1));
    expectHandedBack(terminal);
}

TEST(TerminalEnding, TheErrorReportShowsOnTheNormalScreenAndWaitsForAKey) {
    PtySetup setup;
    setup.persona = Persona::Sixel;
    PtyTerminal terminal(setup, [] {
        return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::RuntimeError});
    });
    // The prompt alone is not enough: it counts only when it is found on the normal screen, where
    // it stays readable after the program has gone.
    auto prompted = [](const TerminalModel& model) {
        for (int row = 0; row < model.rows(); ++row) {
            if (model.rowText(row) == kKeyPrompt) {
                return !model.alternateScreen();
            }
        }
        return false;
    };
    ASSERT_TRUE(terminal.readUntil(prompted)) << terminal.output().substr(terminal.output().size() - 200);
    terminal.settle();
    EXPECT_TRUE(terminal.model().cursorVisible());
    // The key is read from the raw terminal; the modes come back after it.
    EXPECT_NE(test::modesDifference(terminal.modesAtStart(), terminal.modes()), "");
    bool reported = false;
    for (int row = 0; row < terminal.model().rows(); ++row) {
        // 1234:ABCD is the fixed address runScene gives the machine, split into its two halves.
        reported = reported || terminal.model().rowText(row) ==
                                   "Illegal function call in module GLIMMER3 at address 1234:ABCD";
    }
    EXPECT_TRUE(reported);
    terminal.type("x");
    // The report does not change the exit code: it is still the rendering noted before the error
    // was raised.
    EXPECT_TRUE(exitedWith(terminal.awaitExit(), kRenderingExitBase + static_cast<int>(Rendering::Sixel)));
    expectHandedBack(terminal);
}

TEST(TerminalEnding, AStopHandsBackAndTheContinueRedrawsWhole) {
    PtySetup setup;
    setup.persona = Persona::Kitty;
    const ExpectedScene expected(0);
    const PictureLayout layout =
        pixelLayout({setup.columns, setup.rows, setup.cellWidthPx, setup.cellHeightPx});
    PtyTerminal terminal(setup, [] {
        return runScene(SceneRun{TerminalChoice::Auto, 0, Ending::AwaitSignal});
    });
    LastPicture last;
    watchLeaving(terminal, last, expected.screen, layout, 0);
    ASSERT_TRUE(terminal.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; }));
    const int before = terminal.model().refreshes();
    // The child leads a session of its own, so the stop itself is void; the hand-back and the
    // redraw around it are what the user sees.
    terminal.signal(SIGTSTP);
    // All three have to hold: the screen was left once, it is back, and a refresh came after the
    // stop. The refresh count alone could be met by the hand-back itself.
    ASSERT_TRUE(terminal.readUntil([&](const TerminalModel& model) {
        return last.leavings == 1 && model.alternateScreen() && model.refreshes() > before;
    }));
    terminal.settle();
    // Checked before SIGTERM, since the final leaving overwrites it; here it still describes the
    // picture at the stop, and the next line the one redrawn after it.
    EXPECT_EQ(last.difference, "");
    EXPECT_EQ(test::pictureDifference(terminal.model(), expected.screen, layout, 0), "");
    EXPECT_FALSE(terminal.model().cursorVisible());
    terminal.signal(SIGTERM);
    terminal.awaitExit();
    expectHandedBack(terminal);
}

}  // namespace
}  // namespace glimmer
