#include "WebDisplay.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "Page.h"
#include "PageKeys.h"
#include "services/KeyBuffer.h"

namespace glimmer {

namespace {

// How long waitKey lets the browser run between two looks at the queue.
constexpr std::chrono::milliseconds kKeyWaitStep{20};

// Red in the lowest byte: the canvas's byte order on a little-endian machine.
std::uint32_t packRgba(Rgb colour) {
    constexpr std::uint32_t kOpaque = 0xFF000000U;
    return kOpaque | std::uint32_t{colour.blue} << 16 | std::uint32_t{colour.green} << 8 |
           std::uint32_t{colour.red};
}

}  // namespace

WebDisplay::WebDisplay()
    : m_pixels(std::size_t{kScreenWidthPx} * kScreenHeightPx), m_canvasOpen(page::openCanvas()) {
    // The script holds no more between two looks than the key buffer could take.
    page::listenToKeys(static_cast<int>(KeyBuffer::kCapacity));
    m_listening = true;
}

WebDisplay::~WebDisplay() {
    handBack();
}

void WebDisplay::present() {
    Screen* screen = attachedScreen();
    if (!m_canvasOpen || screen == nullptr) {
        return;
    }
    const PictureUpdate update = m_feed.take(*screen);
    if (update.paletteMoved) {
        m_converter.setColours(screen->palette(), screen->borderColour(), packRgba);
    }
    const std::vector<DirtyRect>& bands = update.bands;
    if (bands.empty()) {
        return;
    }
    for (const DirtyRect& band : bands) {
        for (int y = band.top; y <= band.bottom; ++y) {
            const auto rowStart =
                static_cast<std::size_t>(y) * kScreenWidthPx + static_cast<std::size_t>(band.left);
            m_converter.convertSpan(*screen, y, band.left, band.right, &m_pixels[rowStart]);
        }
    }
    // One canvas update per present: the buffer between the bands is already as shown.
    const DirtyRect changed = SeenRaster::bounds(bands);
    page::drawPixels(m_pixels.data(), changed.left, changed.top, changed.right - changed.left + 1,
                     changed.bottom - changed.top + 1);
}

Viewer WebDisplay::waitUntil(Deadline deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    page::sleepFor(std::max(left, std::chrono::milliseconds::zero()));
    takeTyped();
    return Viewer::Here;
}

void WebDisplay::showReport(std::string_view reportText) {
    m_converter.overlay().write(reportText);
    m_feed.wantWhole();
    present();
    page::showState(page::State::Reporting);
}

void WebDisplay::handBack() {
    present();
    if (m_listening) {
        page::stopListening();
        m_listening = false;
    }
}

// The keys the browser delivered during its turn go into the key buffer in the order typed; what
// has no key of the PC's is passed over, and a key beyond the fifteen waiting is dropped.
void WebDisplay::takeTyped() {
    while (const auto text = page::takeKey()) {
        const auto key = parsePageKey(*text);
        if (!key) {
            continue;
        }
        if (auto result = translatePageKey(*key)) {
            m_keys.put(std::move(*result));
        }
    }
}

KeyPoll WebDisplay::pollKey() {
    if (!m_listening) {
        return KeyPoll::ended();
    }
    takeTyped();
    std::optional<KeyResult> key = m_keys.take();
    return key ? KeyPoll::typed(std::move(*key)) : KeyPoll::nothing();
}

void WebDisplay::discardTyped() {
    page::discardKeys();
    m_keys.clear();
}

std::optional<KeyResult> WebDisplay::waitKey() {
    present();
    while (m_listening) {
        takeTyped();
        if (auto key = m_keys.take()) {
            return key;
        }
        page::sleepFor(kKeyWaitStep);
    }
    return std::nullopt;
}

}  // namespace glimmer
