#pragma once
// The ways the terminal display draws the picture, one row each: what --terminal calls it, when
// asking the terminal chooses it, whether it is drawn in the terminal's pixels, how the picture
// is cleared, the bytes its images begin with and how its painter is made. The probe chooses a
// row (chooseRendering), the display makes that row's painter and clears as it says, the options
// and the module's `terminal=` read its names, and the tests tell which way a stream of bytes
// was drawn in by its images.
//
// A new way of drawing is a painter with its maker, a Rendering and a row here; beyond the code,
// the manual and the README list its name (a test holds the manual to the rows), and one that
// sends images needs a decoder in the tests' terminal model. Standard library only but for the
// makers' declarations: the program reads the names without the terminal, so it reads the rows
// only while compiling and never calls a maker.

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/terminal/TerminalAnswers.h"

namespace glimmer {

class PicturePainter;
enum class SymbolColours;

// In the order of kTerminalProtocols.
enum class Rendering { Kitty, Sixel, Symbols };

// What a painter may be made from: the colours the environment offers symbols, what the terminal
// answered and whether it reads UTF-8.
struct PainterInputs {
    SymbolColours symbolColours;
    const TerminalAnswers& answers;
    bool utf8Symbols = true;  // false: the terminal takes each byte for a character
};
using PainterMaker = std::unique_ptr<PicturePainter> (*)(const PainterInputs& inputs);

// Each beside its painter.
std::unique_ptr<PicturePainter> makeKittyPainter(const PainterInputs& inputs);
std::unique_ptr<PicturePainter> makeSixelPainter(const PainterInputs& inputs);
std::unique_ptr<PicturePainter> makeSymbolPainter(const PainterInputs& inputs);

// Where the terminal has no alternate screen (GNU screen by default) the picture would stay: it
// is cleared first, which on an alternate screen costs nothing. GNU screen moves what a clearing
// of the whole screen takes away into its scrollback, also when it is a clearing down from the
// top-left cell: that is right for the lines there before us, which stay in reach, but the
// picture must never get there. So symbols are cleared from the second row down and the first
// row apart, which leaves the same blank cells. Images go with the whole-screen form, which
// every pixel terminal takes them away with (none of them lacks the alternate screen).
inline constexpr std::string_view kClearWhole = "\x1b[H\x1b[2J";
inline constexpr std::string_view kClearSymbols = "\x1b[2H\x1b[J\x1b[H\x1b[K";

struct TerminalProtocol {
    std::string_view name;  // as --terminal and the module's terminal= name it
    Rendering rendering;
    // The answer that offers it when the terminal is asked; nullptr: every terminal can show it.
    bool TerminalAnswers::*offeredBy;
    // Of the ways a terminal offers and the display can draw, the lowest preference is taken.
    int preference;
    // Drawn in the terminal's pixels: chosen by asking only where the size of a cell is known,
    // drawn on an assumed size where forced without it.
    bool needsCellSize;
    std::string_view clearing;    // what takes the picture off the screen, before a whole one too
    std::string_view imageStart;  // every image it sends begins so; empty: it sends none
    PainterMaker makePainter;
};

// kitty offers no sixel; a terminal that offers both may accept kitty images yet ignore edits of
// them (Konsole), while every sixel terminal shows each new image: sixel is preferred.
inline constexpr auto kTerminalProtocols = std::to_array<TerminalProtocol>({
    {.name = "kitty",
     .rendering = Rendering::Kitty,
     .offeredBy = &TerminalAnswers::kittyGraphics,
     .preference = 2,
     .needsCellSize = true,
     .clearing = kClearWhole,
     .imageStart = "\x1b_Ga=T,",
     .makePainter = &makeKittyPainter},
    {.name = "sixel",
     .rendering = Rendering::Sixel,
     .offeredBy = &TerminalAnswers::sixel,
     .preference = 1,
     .needsCellSize = true,
     .clearing = kClearWhole,
     .imageStart = "\x1bP0;1;0q",
     .makePainter = &makeSixelPainter},
    {.name = "symbols",
     .rendering = Rendering::Symbols,
     .offeredBy = nullptr,
     .preference = 3,
     .needsCellSize = false,
     .clearing = kClearSymbols,
     .imageStart = "",
     .makePainter = &makeSymbolPainter},
});

// The row of a way of drawing.
constexpr const TerminalProtocol& protocolOf(Rendering rendering) {
    return kTerminalProtocols.at(static_cast<std::size_t>(rendering));
}

namespace protocols {

consteval bool wellFormed() {
    bool fallback = false;
    for (std::size_t row = 0; row < kTerminalProtocols.size(); ++row) {
        const TerminalProtocol& protocol = kTerminalProtocols[row];
        if (static_cast<std::size_t>(protocol.rendering) != row || protocol.name.empty() ||
            protocol.name == "auto" || protocol.clearing.empty()) {
            return false;
        }
        for (std::size_t other = 0; other < row; ++other) {
            const TerminalProtocol& earlier = kTerminalProtocols[other];
            const bool bothImages = !protocol.imageStart.empty() && !earlier.imageStart.empty();
            if (earlier.name == protocol.name || earlier.preference == protocol.preference ||
                (bothImages && (earlier.imageStart.starts_with(protocol.imageStart) ||
                                protocol.imageStart.starts_with(earlier.imageStart)))) {
                return false;
            }
        }
        fallback = fallback || (protocol.offeredBy == nullptr && !protocol.needsCellSize);
    }
    return fallback;
}

}  // namespace protocols

// Rows in the order of Rendering, names and preferences of their own, no image start the start
// of another's, and a way every terminal can show, so that asking always finds one.
static_assert(protocols::wellFormed());

}  // namespace glimmer
