#pragma once
// A display that records what another display shows, as an animated GIF to share the picture.
//
// RecordingDisplay stands in front of the display that really shows the picture: the Screen and the
// scene talk to it and it passes every call on. It never takes the Screen's dirty rectangle, which
// belongs to the display behind it; at each frame moment it asks what changed since the last frame
// of the viewer's SeenRaster, the GIF's viewer, instead. The frame moments are those at which the
// viewer sees a state stand: each pause() (the state standing during the pause, for the pause's
// length) and finish() (the last state, for as long as the last pause). A state unchanged since the
// previous frame lengthens that frame rather than adding one.
//
// The GIF is 640 x 480, the 4:3 shape the picture was made for: GIF row y shows the nearest
// raster row, floor((y + 0.5) * 350 / 480), with no blending; columns are the raster's own. The
// colour indices are the attributes and the colour table the sixteen display colours of the
// palette at that moment (a local table when it differs from the first frame's). The first frame
// is whole; a later one is the rectangle that changed, where an attribute that none of its changed
// pixels takes is the transparent index standing for the unchanged ones, so they are left in
// place. After a palette change the frame is whole again: every pixel of the attribute changed
// colour. Delays are hundredths of a second rounded on the running total, so they never drift.
//
// The GIF is encoded in memory as the frames come, no bigger than the file will be, and only
// finish() writes it: to a temporary file beside the target, renamed over the target when
// complete, with the termination signals held meanwhile. A run cut short by a signal or an
// exception before finish() leaves no file; a failure to write leaves the target as it was.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture/SeenRaster.h"
#include "platform/record/AnimatedGif.h"
#include "screen/Screen.h"
#include "screen/ShownShape.h"
#include "services/Platform.h"

namespace glimmer {

class RecordError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kGifWidthPx = kScreenWidthPx;
inline constexpr int kGifHeightPx = kShownHeightPx;

// The raster row that GIF row gifRow (0..479) shows: floor((gifRow + 0.5) * 350 / 480).
constexpr int rasterRowOfGifRow(int gifRow) {
    return nearestSourcePixel(gifRow, kScreenHeightPx, kGifHeightPx);
}

class RecordingDisplay final : public Display {
public:
    RecordingDisplay(Display& inner, std::filesystem::path target);

    // The screen goes to the display behind too.
    void attach(Screen& screen) override {
        Display::attach(screen);
        m_inner.attach(screen);
    }
    [[nodiscard]] bool standsForConsole() const override { return m_inner.standsForConsole(); }
    bool canShowMode9() override { return m_inner.canShowMode9(); }
    void screenChanged() override { m_inner.screenChanged(); }
    void bell() override { m_inner.bell(); }
    void present() override { m_inner.present(); }
    // Records the state that stands during the pause, then passes the pause on.
    void pause(std::chrono::milliseconds length) override;
    void showReport(std::string_view reportText) override { m_inner.showReport(reportText); }
    void handBack() override { m_inner.handBack(); }

    // Records the last state and writes the file: called once at the end of the run, however it
    // ended; later calls do nothing. Throws RecordError, naming the file and the cause, when the
    // file cannot be written or the picture was never shown.
    void finish();

private:
    struct PendingFrame {
        GifFrame image;
        std::chrono::milliseconds length;
    };

    void capture(std::chrono::milliseconds length);
    void record(const Screen& screen, std::chrono::milliseconds length);
    void flushPending();
    void writeFile(const std::vector<std::uint8_t>& bytes) const;
    [[nodiscard]] RecordError failure(const std::string& cause) const;

    Display& m_inner;
    std::filesystem::path m_target;
    std::optional<AnimatedGif> m_gif;
    // The state of the last frame, as the GIF's viewer has seen it.
    SeenRaster m_canvas;
    bool m_framed = false;  // the first frame is made
    ColourTable m_canvasColours{};
    // The last frame waits here until its length is final.
    std::optional<PendingFrame> m_pending;
    std::chrono::milliseconds m_flushedLength{0};
    std::chrono::milliseconds m_lastPause{0};
    std::string m_failure;  // the first encoding failure, reported by finish()
    bool m_finished = false;
};

}  // namespace glimmer
