/*
 * Scales the picture in software into the window's surface. relayout fetches the surface, places
 * the picture and tabulates which raster column each window column shows; draw then converts a
 * raster row once, however many window rows show it, and pushes the rectangles collected in
 * m_changed. relayout also sets m_barsPending, which makes the next draw that reaches the surface
 * fill the border and push the whole window. usable guards both, as a window may have no surface
 * or one of another pixel size.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "Presenter.h"

namespace glimmer {

namespace {

constexpr int kBytesPerPixel = 4;

class SurfacePresenter final : public Presenter {
public:
    explicit SurfacePresenter(SDL_Window* window) : m_window(window) { relayout(); }

    [[nodiscard]] std::uint32_t pack(Rgb colour) const override {
        // Takes the channel order from the surface's format, so packed colours hold only for a
        // surface of that format; m_surface must not be null.
        return SDL_MapRGB(m_surface->format, colour.red, colour.green, colour.blue);
    }

    void relayout() override;
    void draw(const Screen& screen, const PictureConverter& converter,
              const std::vector<DirtyRect>& areas) override;
    void refresh() override { SDL_UpdateWindowSurface(m_window); }
    [[nodiscard]] PixelRect pictureRect() const override { return m_picture; }
    [[nodiscard]] std::string describe() const override { return "surface"; }

    [[nodiscard]] bool usable() const {
        return m_surface != nullptr && m_surface->format->BytesPerPixel == kBytesPerPixel;
    }

private:
    std::uint32_t* surfaceRow(int y) const {
        auto* bytes = static_cast<std::uint8_t*>(m_surface->pixels);
        return reinterpret_cast<std::uint32_t*>(bytes + static_cast<std::ptrdiff_t>(y) * m_surface->pitch);
    }
    void drawArea(const Screen& screen, const PictureConverter& converter, const DirtyRect& area);
    void drawRow(const Screen& screen, const PictureConverter& converter, int y, int left, int right);

    SDL_Window* m_window;
    SDL_Surface* m_surface = nullptr;
    PixelRect m_picture;
    AxisScale m_across{kScreenWidthPx, 1};
    AxisScale m_down{kScreenHeightPx, 1};
    // The raster column each window column of the picture shows.
    std::vector<int> m_columnSource;
    std::vector<std::uint32_t> m_line = std::vector<std::uint32_t>(kScreenWidthPx);
    // The window rectangles of one present.
    std::vector<SDL_Rect> m_changed;
    bool m_barsPending = true;
};

void SurfacePresenter::relayout() {
    // SDL invalidates the old surface when the window is resized, so the pointer is fetched anew
    // on each relayout.
    m_surface = SDL_GetWindowSurface(m_window);
    m_barsPending = true;
    if (!usable()) {
        return;
    }
    m_picture = letterbox(WindowSize{m_surface->w, m_surface->h});
    if (m_picture.empty()) {
        return;
    }
    m_across = AxisScale(kScreenWidthPx, m_picture.widthPx);
    m_down = AxisScale(kScreenHeightPx, m_picture.heightPx);
    m_columnSource.resize(static_cast<std::size_t>(m_picture.widthPx));
    for (int column = 0; column < m_picture.widthPx; ++column) {
        m_columnSource[static_cast<std::size_t>(column)] = m_across.sourceOf(column);
    }
}

void SurfacePresenter::draw(const Screen& screen, const PictureConverter& converter,
                            const std::vector<DirtyRect>& areas) {
    if (!usable() || areas.empty()) {
        return;
    }
    if (SDL_MUSTLOCK(m_surface) && SDL_LockSurface(m_surface) != 0) {
        return;
    }
    // Noted before m_barsPending is cleared: the rectangles in m_changed cover only the picture,
    // so newly filled bars would not reach the window through them.
    const bool whole = m_barsPending || m_picture.empty();
    if (m_barsPending) {
        SDL_FillRect(m_surface, nullptr, converter.borderPixel());
        m_barsPending = false;
    }
    m_changed.clear();
    for (const DirtyRect& area : areas) {
        drawArea(screen, converter, area);
    }
    if (SDL_MUSTLOCK(m_surface)) {
        SDL_UnlockSurface(m_surface);
    }
    if (whole) {
        SDL_UpdateWindowSurface(m_window);
    } else if (!m_changed.empty()) {
        SDL_UpdateWindowSurfaceRects(m_window, m_changed.data(), static_cast<int>(m_changed.size()));
    }
}

void SurfacePresenter::drawArea(const Screen& screen, const PictureConverter& converter,
                                const DirtyRect& area) {
    if (m_picture.empty() || area.empty()) {
        return;
    }
    for (int y = area.top; y <= area.bottom; ++y) {
        drawRow(screen, converter, y, area.left, area.right);
    }
    // The right and bottom edges come from the start of the next raster column and row, so
    // neighbouring areas meet without gap or overlap. Where each raster column fills two window
    // columns, 10 to 12 become 20 to 25: 26 - 20 = 6 wide.
    const int left = m_across.firstTargetOf(area.left);
    const int top = m_down.firstTargetOf(area.top);
    const SDL_Rect changed{m_picture.x + left, m_picture.y + top,
                           m_across.firstTargetOf(area.right + 1) - left,
                           m_down.firstTargetOf(area.bottom + 1) - top};
    if (changed.w > 0 && changed.h > 0) {
        m_changed.push_back(changed);
    }
}

// One raster row, converted once, widened into the window columns and repeated down the window
// rows that show it.
void SurfacePresenter::drawRow(const Screen& screen, const PictureConverter& converter, int y, int left,
                               int right) {
    const int firstRow = m_down.firstTargetOf(y);
    const int endRow = m_down.firstTargetOf(y + 1);
    const int firstColumn = m_across.firstTargetOf(left);
    const int endColumn = m_across.firstTargetOf(right + 1);
    // In a window smaller than the raster some rows or columns have no pixel of their own; nothing
    // is converted for them.
    if (firstRow == endRow || firstColumn == endColumn) {
        return;
    }
    converter.convertSpan(screen, y, left, right, m_line.data());
    // target points at the picture's left edge, so it is indexed by window column, while m_line
    // begins at raster column left; hence source - left below.
    std::uint32_t* target = surfaceRow(m_picture.y + firstRow) + m_picture.x;
    for (int column = firstColumn; column < endColumn; ++column) {
        const int source = m_columnSource[static_cast<std::size_t>(column)];
        target[column] = m_line[static_cast<std::size_t>(source - left)];
    }
    const auto bytes = static_cast<std::size_t>(endColumn - firstColumn) * kBytesPerPixel;
    for (int row = firstRow + 1; row < endRow; ++row) {
        std::memcpy(surfaceRow(m_picture.y + row) + m_picture.x + firstColumn, target + firstColumn, bytes);
    }
}

}  // namespace

std::unique_ptr<Presenter> makeSurfacePresenter(SDL_Window* window) {
    auto presenter = std::make_unique<SurfacePresenter>(window);
    // The constructor returns no verdict, so usable is asked afterwards and the presenter dropped
    // when its surface does not suit.
    if (!presenter->usable()) {
        return nullptr;
    }
    return presenter;
}

}  // namespace glimmer
