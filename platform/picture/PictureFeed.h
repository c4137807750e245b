#pragma once
// The one rule of what a display sends its viewer when it presents: everything after a palette it
// has not shown yet (every pixel may show another colour) or when the display asks for it (a
// resize, an expose, a report laid over the picture), else the bands of rows inside the screen's
// changed rectangle that really differ from what the viewer has seen (SeenRaster), rows closer
// than a few joined into one band. Whatever is handed out counts as seen.

#include <cstdint>
#include <vector>

#include "platform/picture/SeenRaster.h"
#include "screen/Screen.h"

namespace glimmer {

// Told of each row span that differs, with the row as the viewer saw it and as it is now, before
// it counts as seen: for a display that sends finer than bands (the terminal's cells).
class ChangedSpans {
public:
    ChangedSpans() = default;
    ChangedSpans(const ChangedSpans&) = delete;
    ChangedSpans& operator=(const ChangedSpans&) = delete;
    virtual ~ChangedSpans() = default;

    // Row span.top from span.left to span.right; `before` and `now` are the whole row.
    virtual void changed(const DirtyRect& span, const Attribute* before, const Attribute* now) = 0;
};

// What to send at one present.
struct PictureUpdate {
    bool paletteMoved = false;     // the colours to convert through changed: take the new ones
    bool whole = false;            // the bands are the whole raster
    std::vector<DirtyRect> bands;  // empty: nothing to send
};

class PictureFeed {
public:
    // Changed rows closer than this go as one band: one rectangle costs more than a few rows.
    static constexpr int kBandGapRows = 4;

    // Takes the screen's changed rectangle and tells what to send; `spans`, when given, hears of
    // every changed span unless everything goes.
    PictureUpdate take(Screen& screen, ChangedSpans* spans = nullptr);
    // The next take sends everything.
    void wantWhole() { m_wholeWanted = true; }
    // Nothing was shown yet: the next take sends everything through colours taken anew.
    void forget();

private:
    SeenRaster m_seen;
    std::uint32_t m_paletteSeen = 0;
    bool m_wholeWanted = true;
};

}  // namespace glimmer
