// One picture painted once for many terminals: each terminal, whenever it joined and however far
// it fell behind, shows exactly what a terminal sent the whole picture at that moment shows.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/ssh/SharedPicture.h"
#include "support/CaseName.h"
#include "support/FakeDisplay.h"
#include "terminal/PictureCheck.h"
#include "terminal/TerminalModel.h"

namespace glimmer {
namespace {

using test::TerminalModel;

// Sixel registers hold whole percent: 85 comes back as 84, 170 as 171.
constexpr int kPercentTolerance = 2;

struct StreamCase {
    std::string name;
    Rendering rendering;
    TerminalSize size;
};

// Boxes of random attributes here and there, now and then a palette change (every pixel may show
// another colour, and the picture goes whole to everyone).
void change(Screen& screen, std::mt19937& random, int step) {
    std::uniform_int_distribution<int> attribute(0, 15);
    std::uniform_int_distribution<int> x(0, kScreenWidthPx - 1);
    std::uniform_int_distribution<int> y(0, kScreenHeightPx - 1);
    for (int box = 0; box < 3; ++box) {
        const int left = x(random);
        const int top = y(random);
        screen.fillBox(static_cast<Coord>(left), static_cast<Coord>(top), static_cast<Coord>(left + 9),
                       static_cast<Coord>(top + 5), attribute(random));
    }
    if (step % 29 == 28) {
        screen.setColours(std::nullopt, static_cast<PaletteColour>(step % 64));
    }
}

// The cells a terminal sent the whole picture now would show, against the terminal's.
std::string symbolDifference(const TerminalModel& model, const Screen& screen, const SharedPicture& picture) {
    const PictureKind& kind = picture.kind();
    SymbolPainter painter(kind.colours, kind.terminalColours, kind.utf8Symbols);
    TerminalModel whole(kind.size.columns, kind.size.rows, 8, 16);
    std::string bytes;
    const PictureLayout& layout = picture.layout();
    const PictureSampler sampler(layout);
    painter.paintWhole(bytes, PictureFrame{screen, layout, sampler, paletteRgb(screen.palette())});
    whole.feed(bytes);
    for (int row = 0; row < kind.size.rows; ++row) {
        for (int column = 0; column < kind.size.columns; ++column) {
            const TerminalModel::Cell shown = model.cell(row, column);
            const TerminalModel::Cell expected = whole.cell(row, column);
            if (shown.symbol != expected.symbol || shown.background != expected.background ||
                (expected.symbol != ' ' && shown.foreground != expected.foreground)) {
                return "cell " + std::to_string(column) + "," + std::to_string(row) + " differs";
            }
        }
    }
    return {};
}

class SharedPictureTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SharedPictureTest, EveryViewerShowsThePictureHoweverLateItJoinedAndFarItFellBehind) {
    const StreamCase& c = GetParam();
    test::GraphicsScreen graphics;
    Screen& screen = graphics.screen;
    std::mt19937 random(7);
    // Cells of every colour, so that a refresh cannot take the colours a terminal was left in.
    for (int y = 0; y < kScreenHeightPx; y += 7) {
        for (int x = 0; x < kScreenWidthPx; x += 5) {
            screen.fillBox(static_cast<Coord>(x), static_cast<Coord>(y), static_cast<Coord>(x + 4),
                           static_cast<Coord>(y + 6), static_cast<Attribute>(random() % 16));
        }
    }
    SharedPicture picture(PictureKind{c.rendering, SymbolColours::Indexed256, true, std::nullopt, c.size});

    struct Viewer {
        int joinsAt;
        int every;  // takes what it is sent every so many steps: a slow terminal
        std::unique_ptr<TerminalModel> model;
        std::uint64_t sent = PictureStream::kNothingSent;
    };
    const int cellWidth = c.size.cellWidthPx > 0 ? c.size.cellWidthPx : 8;
    const int cellHeight = c.size.cellHeightPx > 0 ? c.size.cellHeightPx : 16;
    std::vector<Viewer> viewers;
    for (const auto& [joinsAt, every] : std::vector<std::pair<int, int>>{
             {0, 1}, {5, 1}, {0, 4}, {11, 3}, {2, static_cast<int>(SharedPicture::kMostKept) + 6}}) {
        viewers.push_back(
            {joinsAt, every,
             std::make_unique<TerminalModel>(c.size.columns, c.size.rows, cellWidth, cellHeight)});
    }
    constexpr int kSteps = 80;
    for (int step = 0; step < kSteps; ++step) {
        change(screen, random, step);
        picture.update(screen);
        for (std::size_t index = 0; index < viewers.size(); ++index) {
            Viewer& viewer = viewers[index];
            if (step < viewer.joinsAt || (step - viewer.joinsAt) % viewer.every != 0) {
                continue;
            }
            std::vector<SharedBytes> pieces;
            picture.catchUp(viewer.sent, pieces);
            viewer.sent = picture.newest();
            for (const SharedBytes& piece : pieces) {
                viewer.model->feed(*piece);
            }
            const std::string difference =
                c.rendering == Rendering::Symbols
                    ? symbolDifference(*viewer.model, screen, picture)
                    : test::pictureDifference(*viewer.model, screen, picture.layout(), kPercentTolerance);
            ASSERT_EQ(difference, "") << "viewer " << index << " at step " << step;
        }
    }
    for (const Viewer& viewer : viewers) {
        viewer.model->feed(picture.removalBytes());
        EXPECT_EQ(viewer.model->kittyImages(), 0U);
        EXPECT_EQ(viewer.model->problems(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SharedPictureTest,
    ::testing::Values(StreamCase{"Kitty", Rendering::Kitty, TerminalSize{40, 16, 8, 16, 0, 0}},
                      StreamCase{"Sixel", Rendering::Sixel, TerminalSize{40, 16, 8, 16, 0, 0}},
                      StreamCase{"Symbols", Rendering::Symbols, TerminalSize{80, 24, 0, 0, 0, 0}}),
    test::CaseName{});

}  // namespace
}  // namespace glimmer
