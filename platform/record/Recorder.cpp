/*
 * Turns the states that stand on the screen into GIF frames and streams them to the file. stood()
 * and finish() both pass through capture(), which catches exceptions, to record(), which queues a
 * change or lengthens the newest queued frame. start() chooses the colour table from the queue,
 * after which flushReady() can write all but that newest frame. Once m_failure is set nothing more
 * is recorded, and finish() tests it before the queue, because lose() has emptied that.
 */
#include "Recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "services/ShownText.h"

namespace glimmer {

namespace {

// How many frames the GIF's colour table is chosen from: enough to see a few changes of the
// animation, few enough to hold in memory.
constexpr std::size_t kFramesForColours = 16;

// Hundredths of a second, rounded half up.
long long roundedCs(std::chrono::milliseconds length) {
    // For lengths of zero or more: 14 ms gives 1 and 15 ms gives 2.
    return (length.count() + 5) / 10;
}

}  // namespace

Recorder::Recorder(std::filesystem::path target, RecordingLost lost)
    : m_target(std::move(target)), m_lost(std::move(lost)) {
    if (m_target.filename().empty()) {
        throw failure("the path names no file");
    }
    try {
        m_file.emplace(m_target);
    } catch (const std::system_error& error) {
        throw failure(error.code().message());
    }
}

void Recorder::stood(const Screen& screen, std::chrono::milliseconds length) {
    m_lastPause = std::max(length, std::chrono::milliseconds::zero());
    capture(screen, m_lastPause);
}

void Recorder::capture(const Screen& screen, std::chrono::milliseconds length) {
    if (!screen.inGraphicsMode() || !m_failure.empty()) {
        return;
    }
    try {
        record(screen, length);
    } catch (const std::system_error& error) {
        lose(error.code().message());
    } catch (const std::exception& error) {
        lose(error.what());
    }
}

// The animation goes on without the recording; the partial file goes at once.
void Recorder::lose(const std::string& cause) {
    m_failure = cause;
    m_pending.clear();
    // The encoder goes before the file, since it writes into the file's stream.
    m_gif.reset();
    m_file.reset();
    if (m_lost) {
        m_lost(failure(m_failure));
    }
}

void Recorder::record(const Screen& screen, std::chrono::milliseconds length) {
    const ColourTable palette = paletteRgb(screen.palette());
    std::optional<ColourFrame> change = m_changes.changesFor(screen, palette);
    if (!change) {
        // Needs a queued frame: the first picture counts as a change, and flushReady() leaves the
        // newest frame in the queue.
        m_pending.back().length += length;
        return;
    }
    if (m_pending.empty()) {
        m_firstPalette = palette;
    }
    m_pending.push_back(PendingFrame{std::move(*change), length});
    // The 17th frame starts the GIF, with all 17 queued for the choice of colours; a run with
    // fewer is started by finish().
    if (!m_gif && m_pending.size() > kFramesForColours) {
        start();
    }
    flushReady();
}

void Recorder::start() {
    std::vector<const ColourFrame*> changes;
    for (const PendingFrame& pending : m_pending) {
        changes.push_back(&pending.change);
    }
    m_globalColours = globalColoursFor(changes, m_firstPalette);
    m_gif.emplace(m_file->stream(), kGifWidthPx, kGifHeightPx, m_globalColours);
}

// Writes every waiting frame but the last, whose length may still grow, and hands them to the
// system at once, so that a disk that is full is known when it fills and not at the end.
void Recorder::flushReady() {
    if (!m_gif || m_pending.size() < 2) {
        return;
    }
    while (m_pending.size() > 1) {
        flush(m_pending.front());
        m_pending.pop_front();
    }
    flushFile();
}

void Recorder::flushFile() {
    // Cleared so that a failure that sets no errno is reported as EIO and not as some older error.
    errno = 0;
    if (std::fflush(m_file->stream()) != 0) {
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
    }
}

void Recorder::flush(const PendingFrame& pending) {
    // The delay is the difference of two rounded totals: frames of 14 ms each end at 14, 28 and 42
    // ms, rounded to 1, 3 and 4, so their delays are 1, 2 and 1. Rounded one by one they would add
    // up to 3.
    const long long start = roundedCs(m_flushedLength);
    m_flushedLength += pending.length;
    long long delayCs = roundedCs(m_flushedLength) - start;
    GifFrame image = gifFrameOf(pending.change, m_globalColours);
    image.delayCs = static_cast<int>(std::min<long long>(delayCs, kMaxGifDelayCs));
    m_gif->addFrame(image);
    // A delay of twice the maximum plus 5 becomes this frame and one unchanged frame at the
    // maximum, then an unchanged frame of 5.
    for (delayCs -= image.delayCs; delayCs > 0; delayCs -= kMaxGifDelayCs) {
        m_gif->addFrame(unchangedGifFrame(m_globalColours,
                                          static_cast<int>(std::min<long long>(delayCs, kMaxGifDelayCs))));
    }
}

void Recorder::finish(const Screen& screen) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    capture(screen, m_lastPause);
    if (!m_failure.empty()) {
        if (m_lost) {
            return;
        }
        throw failure(m_failure);
    }
    if (m_pending.empty()) {
        throw failure("the picture was never shown");
    }
    try {
        if (!m_gif) {
            start();
        }
        flushReady();
        flush(m_pending.back());
        m_pending.clear();
        m_gif->finish();
        m_gif.reset();
        m_file->commit();
    } catch (const std::system_error& error) {
        m_file.reset();
        throw failure(error.code().message());
    } catch (const std::exception& error) {
        m_file.reset();
        throw failure(error.what());
    }
    m_file.reset();
}

RecordError Recorder::failure(const std::string& cause) const {
    return RecordError("cannot write \"" + shownSafely(m_target.string()) + "\": " + cause);
}

}  // namespace glimmer
