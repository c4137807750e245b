// The picture's place on a terminal for any size the measure of a terminal passes on (rows,
// columns and the pixels of the text area come 16-bit from a pseudo-terminal; the measure keeps
// only what a real terminal can have), any largest image and any rectangle of the picture's cells:
// the picture lies inside the terminal, keeps its last row free, is no larger than the largest
// image and whole bands high, every sample shows a raster pixel, and the samples of a rectangle of
// cells lie inside the picture.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/terminal/TerminalDisplay.h"
#include "platform/terminal/TerminalPictureLayout.h"
#include "platform/terminal/TerminalProbe.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void checkLayout(const glimmer::PictureLayout& layout, const glimmer::TerminalSize& terminal,
                 glimmer::fuzz::NumberReader& numbers) {
    if (layout.empty()) {
        return;
    }
    check(layout.column >= 0 && layout.row >= 0 && layout.columns > 0 && layout.rows > 0);
    check(layout.column + layout.columns <= terminal.columns);
    check(layout.row + layout.rows < terminal.rows);
    // The sampler holds a sample per picture pixel: only a picture of a real size is worth it.
    if (static_cast<long long>(layout.widthPx) * layout.heightPx <= 4'000'000LL) {
        const glimmer::PictureSampler sampler(layout);
        for (const int x : {0, layout.widthPx / 2, layout.widthPx - 1}) {
            check(sampler.rasterX(x) >= 0 && sampler.rasterX(x) < glimmer::kScreenWidthPx);
        }
        for (const int y : {0, layout.heightPx / 2, layout.heightPx - 1}) {
            check(sampler.rasterY(y) >= 0 && sampler.rasterY(y) < glimmer::kScreenHeightPx);
        }
    }
    // The display asks for the samples of changed cells, which lie in the picture.
    const auto within = [&numbers](int most) {
        return static_cast<int>(numbers.next(2) % static_cast<unsigned>(most + 1));
    };
    glimmer::CellRect cells;
    cells.column = within(layout.columns);
    cells.row = within(layout.rows);
    cells.columns = within(layout.columns - cells.column);
    cells.rows = within(layout.rows - cells.row);
    const glimmer::SampleRect samples = glimmer::samplesOf(layout, cells);
    check(samples.width() <= 0 || samples.height() <= 0 ||
          (samples.left >= 0 && samples.top >= 0 && samples.right <= layout.widthPx &&
           samples.bottom <= layout.heightPx));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    glimmer::fuzz::NumberReader numbers(data, size);
    const auto columns = static_cast<int>(numbers.next(2));
    const auto rows = static_cast<int>(numbers.next(2));
    const auto widthPx = static_cast<int>(numbers.next(2));
    const auto heightPx = static_cast<int>(numbers.next(2));
    const auto bandRows = static_cast<int>(numbers.next(1) % 6U + 1U);
    const auto samplesPerCell = static_cast<int>(numbers.next(1) % 8U + 1U);
    if (columns > glimmer::kMostColumns || rows > glimmer::kMostRows) {
        return 0;  // not told: the measure takes a size of its own
    }
    // A size a real terminal cannot have counts as not told.
    const auto told = [](int measured, int most) { return measured <= most ? measured : 0; };
    const glimmer::TerminalSize terminal{columns,
                                         rows,
                                         told(columns > 0 ? widthPx / columns : 0, glimmer::kMostCellPx),
                                         told(rows > 0 ? heightPx / rows : 0, glimmer::kMostCellPx),
                                         told(static_cast<int>(numbers.next(2)), glimmer::kMostExtentPx),
                                         told(static_cast<int>(numbers.next(2)), glimmer::kMostExtentPx)};
    const glimmer::PictureLayout pixels = glimmer::pixelLayout(terminal, bandRows);
    checkLayout(pixels, terminal, numbers);
    if (!pixels.empty()) {
        check(pixels.heightPx % bandRows == 0);
        check(terminal.mostImageWidthPx <= 0 || terminal.mostImageHeightPx <= 0 ||
              (pixels.widthPx <= terminal.mostImageWidthPx && pixels.heightPx <= terminal.mostImageHeightPx));
    }
    checkLayout(glimmer::symbolLayout(terminal, samplesPerCell), terminal, numbers);
    return 0;
}
