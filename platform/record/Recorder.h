#pragma once
// The animation recorded as an animated GIF to share the picture, whatever display shows it.
//
// The Recorder watches the run's pauses (a PauseObserver of the pacer): it never takes the
// Screen's dirty rectangle, which belongs to the displays; at each frame moment it asks the GIF's
// viewer, a SeenRaster in FrameChanges, what changed since the last frame instead. The frame
// moments are those at which the viewer sees a state stand: each stood() (the state standing
// during a pause, for the pause's length) and finish() (the last state, for as long as the last
// pause). A state unchanged since the previous frame lengthens that frame rather than adding one.
//
// The GIF is 640 x 480, the 4:3 shape the picture was made for: GIF row y shows the nearest
// raster row, floor((y + 0.5) * 350 / 480), with no blending; columns are the raster's own. Each
// pixel shows the display colour of its attribute in the palette of that moment. The first frame
// is whole; a later one covers the pixels whose colour changed and lets the rest stand
// (FrameChanges, GifFrameEncoder). Delays are hundredths of a second rounded on the running total, so they
// never drift.
//
// Frames go to the file as they come: only the last one waits, until its length is known, and at
// the start the first few, from whose colours the GIF's global colour table is made. The file is
// opened when the Recorder is made, so that a place that cannot be written is known before the
// first picture; it has no name while it is written (TemporaryFile) and takes the target's only
// when finish() has written it whole. A run cut short before finish() leaves no file, and a failure
// to write leaves the target as it was. A write that fails during the run (a full disk) loses the
// recording at once and is told then, through the Recorder's RecordingLost; the animation goes on.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/headless/TemporaryFile.h"
#include "platform/record/AnimatedGif.h"
#include "platform/record/FrameChanges.h"
#include "platform/record/GifFrameEncoder.h"
#include "screen/Screen.h"
#include "services/Platform.h"

namespace glimmer {

class RecordError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Told once, when the recording is lost during the run, why.
using RecordingLost = std::function<void(const RecordError&)>;

class Recorder final : public PauseObserver {
public:
    // Opens the file; throws RecordError, naming the file and the cause, when it cannot be made.
    // Without `lost`, a loss during the run is reported by finish() instead.
    explicit Recorder(std::filesystem::path target, RecordingLost lost = {});

    // Records the state that stands during a pause.
    void stood(const Screen& screen, std::chrono::milliseconds length) override;
    // Records the last state and writes the file: called once at the end of the run, however it
    // ended; later calls do nothing. Throws RecordError, naming the file and the cause, when the
    // file cannot be written or the picture was never shown, unless the loss was told already.
    void finish(const Screen& screen);

private:
    struct PendingFrame {
        ColourFrame change;
        std::chrono::milliseconds length;
    };

    void capture(const Screen& screen, std::chrono::milliseconds length);
    void record(const Screen& screen, std::chrono::milliseconds length);
    void start();
    void flushReady();
    void flush(const PendingFrame& pending);
    void flushFile();
    void lose(const std::string& cause);
    [[nodiscard]] RecordError failure(const std::string& cause) const;

    std::filesystem::path m_target;
    RecordingLost m_lost;
    // Declared before the encoder, which writes into it until it is closed.
    std::optional<TemporaryFile> m_file;
    std::optional<AnimatedGif> m_gif;
    FrameChanges m_changes;
    ColourTable m_firstPalette{};
    ColourTable m_globalColours{};
    // The last frame waits here until its length is final.
    // Before the GIF starts, the first frames wait too, to choose its colour table; later only the
    // last one.
    std::deque<PendingFrame> m_pending;
    std::chrono::milliseconds m_flushedLength{0};
    std::chrono::milliseconds m_lastPause{0};
    std::string m_failure;  // the first failure during the run: told at once, or by finish()
    bool m_finished = false;
};

}  // namespace glimmer
