// The picture's place on a terminal for any size a pseudo-terminal can report (rows, columns and
// the pixels of the text area are 16-bit there), any largest image and any cell rectangle: the
// picture lies inside the terminal, keeps its last row free, is no larger than the largest image
// and whole bands high, every sample shows a raster pixel, and the samples of a rectangle of cells
// lie inside the picture.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/terminal/TerminalPictureLayout.h"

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
    const glimmer::CellRect cells{static_cast<int>(numbers.next(2)), static_cast<int>(numbers.next(2)),
                                  static_cast<int>(numbers.next(2)), static_cast<int>(numbers.next(2))};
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
    const glimmer::TerminalSize terminal{columns,
                                         rows,
                                         columns > 0 ? widthPx / columns : 0,
                                         rows > 0 ? heightPx / rows : 0,
                                         static_cast<int>(numbers.next(2)),
                                         static_cast<int>(numbers.next(2))};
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
