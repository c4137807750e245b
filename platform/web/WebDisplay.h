#pragma once
// The picture on a canvas in a web page, and the keys typed on that page.
//
// Data flow: the Screen only notes its changes. When the program waits (present, a key poll,
// waitKey) the display asks its PictureFeed which bands of rows to send (all rows after a palette
// change or a report), converts those through the packed palette into a 640 x 350 buffer of RGBA pixels and
// puts the rectangle around them on the canvas, one update per present. Only a wait gives the browser its
// turn: it suspends the program, the browser paints and queues the keys typed meanwhile; after its turn they
// go through the shared translation (PageKeys.h) into the display's KeyBuffer, the fifteen keys every key
// source keeps, and pollKey takes them one at a time. A wait whose deadline has passed still gives the
// browser its turn once, so a run without pauses keeps the page alive.
//
// The report of a run-time error lies over the picture in white on black, drawn with the screen's
// own glyphs. A page whose canvas cannot draw cannot show mode 9. handBack stops taking the page's
// keys and leaves the last picture on the canvas.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/picture/PictureConverter.h"
#include "platform/picture/PictureFeed.h"
#include "services/KeyBuffer.h"
#include "services/Platform.h"

namespace glimmer {

class WebDisplay final : public Display, public KeySource {
public:
    // Opens the page's canvas and starts queueing its keys.
    WebDisplay();
    ~WebDisplay() override;
    WebDisplay(const WebDisplay&) = delete;
    WebDisplay& operator=(const WebDisplay&) = delete;

    // --- Display -------------------------------------------------------------------------------
    bool canShowMode9() override { return m_canvasOpen; }
    // Nothing to do at once: the next wait pulls the changes.
    void screenChanged() override {}
    void present() override;
    // Suspends the program until the deadline, at least one turn of the browser.
    Viewer waitUntil(Deadline deadline) override;
    // Lays the text over the picture from the top left text cell and shows it at once.
    void showReport(std::string_view reportText) override;
    void handBack() override;
    // The page is the console of its own run: its keys are typed at the picture.
    [[nodiscard]] bool standsForConsole() const override { return true; }

    // --- KeySource -----------------------------------------------------------------------------
    KeyPoll pollKey() override;
    void discardTyped() override;
    // Gives the browser turns until a key comes; nullopt after handBack.
    std::optional<KeyResult> waitKey() override;

private:
    // Moves the keys the page has queued into the key buffer.
    void takeTyped();

    PictureConverter m_converter;
    PictureFeed m_feed;
    std::vector<std::uint32_t> m_pixels;
    KeyBuffer m_keys;
    bool m_canvasOpen = false;
    bool m_listening = false;
};

}  // namespace glimmer
