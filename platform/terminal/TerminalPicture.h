#pragma once
// What a terminal of one kind and size is sent of the picture: the painter, where the picture
// lies, the feed of what changed since the last refresh and the cells that wait for one. A
// terminal display has one of its own; the service has one for all its viewers of one kind and
// size, so that each change is found and painted once however many watch.

#include <memory>
#include <string>
#include <string_view>

#include "platform/picture/PictureFeed.h"
#include "platform/terminal/ChangedCells.h"
#include "platform/terminal/PicturePainter.h"
#include "platform/terminal/TerminalPictureLayout.h"
#include "screen/Screen.h"

namespace glimmer {

// Whether a refresh may take the terminal's colours as the refresh before left them: on one
// terminal it may; refreshes shared by terminals that joined at different times may not.
enum class Pen : bool { Kept, SetEachRefresh };

class TerminalPicture {
public:
    explicit TerminalPicture(std::unique_ptr<PicturePainter> painter, Pen pen = Pen::Kept)
        : m_painter(std::move(painter)), m_pen(pen) {}

    // Lays the picture out for a terminal of that size; the next refresh is whole.
    void resize(const TerminalSize& size);
    // The next refresh is whole (the terminal was handed back in between, say).
    void wantWhole() { m_wholeDue = true; }
    // Takes what changed on the screen since the last call.
    void noteChanges(Screen& screen);
    // Something waits for a refresh.
    [[nodiscard]] bool due() const { return m_wholeDue || m_changes.any(); }
    [[nodiscard]] bool wholeDue() const { return m_wholeDue; }
    // One refresh's picture: the whole picture after a reset of the colours and `clearing`, or the
    // cells that waited. Nothing waits afterwards.
    void paint(std::string& out, const Screen& screen, std::string_view clearing);
    // The whole picture as the screen shows it, after a reset of the colours and `clearing`, by
    // another painter of the same kind: what this picture's painter knows of its glass stays.
    void paintWholeBy(PicturePainter& painter, std::string& out, const Screen& screen,
                      std::string_view clearing) const;

    [[nodiscard]] const PictureLayout& layout() const noexcept { return m_layout; }
    [[nodiscard]] PicturePainter& painter() noexcept { return *m_painter; }
    [[nodiscard]] const PicturePainter& painter() const noexcept { return *m_painter; }

private:
    std::unique_ptr<PicturePainter> m_painter;
    Pen m_pen;
    PictureLayout m_layout;
    PictureSampler m_sampler;
    PictureFeed m_feed;
    ChangedCells m_changes;
    bool m_wholeDue = true;
};

}  // namespace glimmer
