#pragma once
// Where the picture goes on a terminal and which raster pixel each of its samples shows.
//
// The 640 x 350 raster was made for a 4:3 screen, so the picture keeps that shape: as large as the
// terminal allows, centred on whole cells, with the last row left free so that nothing scrolls.
// A picture is a grid of samples: terminal pixels in the pixel modes (640 x 480 on a terminal that
// has room for it), a fixed block of samples per cell in symbol mode. Each sample shows the raster
// pixel nearest to its centre, so every output row is the nearest raster row.

#include <vector>

namespace glimmer {

// The terminal as measured: its cells, the pixels of one cell when the terminal tells them (0 when
// it does not), and the largest image it takes (0 when it does not say).
struct TerminalSize {
    int columns = 0;
    int rows = 0;
    int cellWidthPx = 0;
    int cellHeightPx = 0;
    int mostImageWidthPx = 0;
    int mostImageHeightPx = 0;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

struct PictureLayout {
    int column = 0;  // top-left cell of the picture, counted from 0
    int row = 0;
    int columns = 0;  // cells the picture covers, the last ones perhaps in part
    int rows = 0;
    int widthPx = 0;  // samples of the whole picture
    int heightPx = 0;
    int cellWidthPx = 0;  // samples in one cell
    int cellHeightPx = 0;

    [[nodiscard]] bool empty() const { return widthPx <= 0 || heightPx <= 0; }
    friend bool operator==(const PictureLayout&, const PictureLayout&) = default;
};

// The picture in terminal pixels, no larger than the largest image the terminal takes, its
// height in whole bands of `bandRows` rows (sixel paints six at a time, and some terminals fill a
// band's missing rows), with room for one band less a row free under it (a change painted from
// some cell down may end in a band reaching below). Cells of unknown size give an empty layout.
PictureLayout pixelLayout(const TerminalSize& terminal, int bandRows = 1);

// The picture in whole cells of `samplesPerCell` x `samplesPerCell` samples. Cells of unknown size
// are taken as twice as high as wide.
PictureLayout symbolLayout(const TerminalSize& terminal, int samplesPerCell);

// A rectangle of cells counted from the picture's top-left cell.
struct CellRect {
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;
    friend bool operator==(const CellRect&, const CellRect&) = default;
};

// A rectangle of samples, end exclusive.
struct SampleRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    [[nodiscard]] int width() const { return right - left; }
    [[nodiscard]] int height() const { return bottom - top; }
};

// The samples under a rectangle of cells, cut to the picture.
SampleRect samplesOf(const PictureLayout& layout, const CellRect& cells);

// The raster pixel each sample shows.
class PictureSampler {
public:
    PictureSampler() = default;
    explicit PictureSampler(const PictureLayout& layout);

    [[nodiscard]] int rasterX(int sampleX) const { return m_rasterX[static_cast<unsigned>(sampleX)]; }
    [[nodiscard]] int rasterY(int sampleY) const { return m_rasterY[static_cast<unsigned>(sampleY)]; }

private:
    std::vector<int> m_rasterX;
    std::vector<int> m_rasterY;
};

}  // namespace glimmer
