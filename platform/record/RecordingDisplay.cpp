/*
 * Passes pauses on to the inner display and encodes in memory what the attached screen shows at
 * each of them. pause() and finish() go through capture() to record(), which compares the screen
 * with m_canvas, the state of the frame before, and makes a whole or a partial frame. One frame
 * waits in m_pending; flushPending() must run before m_canvas takes in the new state, because its
 * hold frames read their pixel from there. finish() flushes the last frame and hands the encoded
 * bytes to writeFile().
 */
#include "RecordingDisplay.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/headless/TemporaryFile.h"

namespace glimmer {

namespace {

// Holds back the signals that end the program while the file is written and renamed, so that
// neither a half-written file nor the temporary one is left behind; they arrive once it is done.
class HeldTerminationSignals {
public:
    HeldTerminationSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
            sigaddset(&held, signal);
        }
        // The old mask is kept so that the destructor restores it rather than unblocking the four
        // signals: one that the caller had blocked already stays blocked.
        sigprocmask(SIG_BLOCK, &held, &m_previous);
    }
    ~HeldTerminationSignals() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    HeldTerminationSignals(const HeldTerminationSignals&) = delete;
    HeldTerminationSignals& operator=(const HeldTerminationSignals&) = delete;

private:
    sigset_t m_previous{};
};

// The first GIF row that shows raster row rasterRow or one below it.
int firstGifRowFrom(int rasterRow) {
    int gifRow = 0;
    // Stops at kGifHeightPx when no GIF row reaches that far, so asking for the row below the
    // raster gives 480 and a caller that subtracts 1 gets the last GIF row, 479.
    while (gifRow < kGifHeightPx && rasterRowOfGifRow(gifRow) < rasterRow) {
        ++gifRow;
    }
    return gifRow;
}

// Right and bottom are inclusive, hence the - 1.
constexpr DirtyRect kWholeRaster{0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1};

std::size_t at(int x, int y) {
    return static_cast<std::size_t>(y) * kScreenWidthPx + static_cast<std::size_t>(x);
}

GifFrame wholeFrame(const std::vector<Attribute>& raster, const ColourTable& colours) {
    GifFrame frame{0, 0, kGifWidthPx, kGifHeightPx, {}, colours, std::nullopt, 0};
    frame.indices.reserve(static_cast<std::size_t>(kGifWidthPx) * kGifHeightPx);
    for (int gifRow = 0; gifRow < kGifHeightPx; ++gifRow) {
        // The GIF is as wide as the raster, so a row's attributes are copied unaltered as colour
        // indices; only rows are repeated.
        const auto row = raster.begin() + static_cast<std::ptrdiff_t>(at(0, rasterRowOfGifRow(gifRow)));
        frame.indices.insert(frame.indices.end(), row, row + kScreenWidthPx);
    }
    return frame;
}

// An attribute that no changed pixel takes, to stand for the unchanged ones.
std::optional<Attribute> unusedAttribute(const SeenRaster& before, const Screen& after,
                                         const std::vector<DirtyRect>& spans) {
    // Only the new values of changed pixels count. An attribute found just in unchanged pixels is
    // still free, since those pixels are written as the transparent index anyway. Each span is
    // read at its top row alone, so it must be one row high.
    std::array<bool, kAttributeCount> used{};
    for (const DirtyRect& span : spans) {
        const Attribute* was = before.seenRow(span.top);
        const Attribute* now = after.row(span.top);
        for (int x = span.left; x <= span.right; ++x) {
            if (was[x] != now[x]) {
                used[now[x]] = true;
            }
        }
    }
    const auto free = std::find(used.begin(), used.end(), false);
    if (free == used.end()) {
        return std::nullopt;
    }
    return static_cast<Attribute>(free - used.begin());
}

// The rectangle of GIF rows and raster columns over every changed pixel (the spans of `after`
// that differ from the frame before).
GifFrame changedPart(const SeenRaster& before, const Screen& after, const std::vector<DirtyRect>& spans,
                     const ColourTable& colours) {
    const DirtyRect rect = SeenRaster::bounds(spans);
    // Covers every GIF row that repeats a changed raster row. A change in raster row 1 alone gives
    // top 1 and bottom 3 - 1 = 2, because GIF rows 1 and 2 both show raster row 1.
    const int top = firstGifRowFrom(rect.top);
    const int bottom = firstGifRowFrom(rect.bottom + 1) - 1;
    const std::optional<Attribute> unchanged = unusedAttribute(before, after, spans);
    GifFrame frame{rect.left, top, rect.right - rect.left + 1, bottom - top + 1, {}, colours, unchanged, 0};
    frame.indices.reserve(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    for (int gifRow = top; gifRow <= bottom; ++gifRow) {
        const int y = rasterRowOfGifRow(gifRow);
        const Attribute* was = before.seenRow(y);
        const Attribute* now = after.row(y);
        for (int x = rect.left; x <= rect.right; ++x) {
            // If the changed pixels take only attributes 0, 1 and 3, each unchanged pixel is
            // written as 2 and lets the picture below show through. With no free attribute,
            // unchanged pixels are written with their own value, which looks the same.
            frame.indices.push_back(unchanged && was[x] == now[x] ? *unchanged : now[x]);
        }
    }
    return frame;
}

// A frame that changes nothing, to carry on a stand too long for one frame's delay.
GifFrame holdFrame(const SeenRaster& shown, const ColourTable& colours, int delayCs) {
    // One pixel, the top left, drawn again in the colour it already has; this holds only while
    // `shown` is the state of the frame being held.
    return GifFrame{0, 0, 1, 1, {shown.seenRow(0)[0]}, colours, std::nullopt, delayCs};
}

// Hundredths of a second, rounded half up.
long long roundedCs(std::chrono::milliseconds length) {
    // Division drops the remainder, so 5 is added first: 24 ms gives 2 and 25 ms gives 3.
    return (length.count() + 5) / 10;
}

}  // namespace

// Keeps a reference to the inner display, which must outlive this one. The target is not looked at
// until finish().
RecordingDisplay::RecordingDisplay(Display& inner, std::filesystem::path target)
    : m_inner(inner), m_target(std::move(target)) {}

void RecordingDisplay::pause(std::chrono::milliseconds length) {
    m_lastPause = std::max(length, std::chrono::milliseconds::zero());
    // Captured before the inner display pauses, with a negative length counted as zero; the inner
    // display gets the length as it was passed.
    capture(m_lastPause);
    m_inner.pause(length);
}

void RecordingDisplay::capture(std::chrono::milliseconds length) {
    const Screen* screen = attachedScreen();
    if (screen == nullptr || !screen->inGraphicsMode() || !m_failure.empty()) {
        return;
    }
    try {
        record(*screen, length);
    } catch (const std::exception& error) {
        // The animation goes on; finish() reports why the recording was lost.
        m_failure = error.what();
        // With the encoder gone, the failure text is what keeps capture() from calling record()
        // again.
        m_pending.reset();
        m_gif.reset();
    }
}

void RecordingDisplay::record(const Screen& screen, std::chrono::milliseconds length) {
    const ColourTable colours = paletteRgb(screen.palette());
    // A partial frame leaves old pixels in place, which is right only while their attributes keep
    // their colours; one differing palette entry therefore calls for a whole frame.
    const bool whole = !m_framed || colours != m_canvasColours;
    std::optional<GifFrame> image;
    if (whole) {
        image = wholeFrame(screen.raster(), colours);
    } else {
        const std::vector<DirtyRect>& spans = m_canvas.compare(screen, kWholeRaster);
        if (spans.empty()) {
            // Once a first frame is made, one is waiting here, since each flush below is followed
            // at once by a new pending frame.
            m_pending->length += length;
            return;
        }
        image = changedPart(m_canvas, screen, spans, colours);
    }
    // The frame waiting is flushed while the canvas still holds its state.
    flushPending();
    if (!m_framed) {
        // The first frame's colours become the GIF's global table.
        m_gif.emplace(kGifWidthPx, kGifHeightPx, colours);
    }
    m_pending = PendingFrame{std::move(*image), length};
    if (whole) {
        m_canvas.seeWhole(screen);
    } else {
        m_canvas.see(screen);
    }
    m_canvasColours = colours;
    m_framed = true;
}

void RecordingDisplay::flushPending() {
    if (!m_pending) {
        return;
    }
    // Subtracting rounded totals keeps the sum exact: two frames of 25 ms end at 3 and 5, giving
    // delays of 3 and 2, where rounding each would give 3 and 3.
    const long long start = roundedCs(m_flushedLength);
    m_flushedLength += m_pending->length;
    long long delayCs = roundedCs(m_flushedLength) - start;
    GifFrame& image = m_pending->image;
    image.delayCs = static_cast<int>(std::min<long long>(delayCs, kMaxGifDelayCs));
    m_gif->addFrame(image);
    // What exceeds one frame's longest delay is spread over hold frames, the last of them taking
    // the remainder.
    for (delayCs -= image.delayCs; delayCs > 0; delayCs -= kMaxGifDelayCs) {
        m_gif->addFrame(holdFrame(m_canvas, image.colours,
                                  static_cast<int>(std::min<long long>(delayCs, kMaxGifDelayCs))));
    }
    m_pending.reset();
}

void RecordingDisplay::finish() {
    if (m_finished) {
        return;
    }
    // Set before any work, so that a call after a failed one returns quietly instead of trying
    // again.
    m_finished = true;
    // If the screen has not changed since the last pause, this lengthens the waiting frame by that
    // pause once more.
    capture(m_lastPause);
    if (!m_failure.empty()) {
        throw failure(m_failure);
    }
    if (!m_framed) {
        throw failure("the picture was never shown");
    }
    if (m_target.filename().empty()) {
        throw failure("the path names no file");
    }
    std::vector<std::uint8_t> bytes;
    try {
        // No later frame will come to push the last one out, so it is flushed here before the
        // encoder is closed.
        flushPending();
        bytes = m_gif->finish();
    } catch (const std::exception& error) {
        throw failure(error.what());
    }
    m_gif.reset();
    writeFile(bytes);
}

void RecordingDisplay::writeFile(const std::vector<std::uint8_t>& bytes) const {
    try {
        // Declared before the file so that it is destroyed after it: on an error the temporary
        // file is dealt with while the signals are still held.
        const HeldTerminationSignals held;
        TemporaryFile file(m_target);
        if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
            throw std::system_error(errno, std::generic_category());
        }
        file.commit();
    } catch (const std::system_error& error) {
        throw failure(error.code().message());
    }
}

RecordError RecordingDisplay::failure(const std::string& cause) const {
    return RecordError("cannot write \"" + m_target.string() + "\": " + cause);
}

}  // namespace glimmer
