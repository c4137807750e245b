// The reader of the terminal's answers to our questions on arbitrary replies, one after another
// (the bytes split at ESC, each piece a reply from its ESC on): whatever comes, a cell size is
// either unknown or positive in both directions, and the rendering chosen from the answers is one
// the answers allow.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/terminal/TerminalProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    glimmer::TerminalAnswers answers;
    for (const std::string& piece : glimmer::fuzz::splitAt(data, size, '\x1b')) {
        glimmer::takeAnswer("\x1b" + piece, answers);
        const bool known = answers.cellWidthPx != 0 || answers.cellHeightPx != 0;
        if (known && (answers.cellWidthPx <= 0 || answers.cellHeightPx <= 0)) {
            std::abort();
        }
    }
    const bool cellSizeKnown = answers.cellWidthPx > 0;
    const glimmer::Rendering chosen =
        glimmer::chooseRendering(glimmer::TerminalChoice::Auto, answers, cellSizeKnown);
    const bool allowed = chosen == glimmer::Rendering::Symbols ||
                         (cellSizeKnown && chosen == glimmer::Rendering::Kitty && answers.kittyGraphics) ||
                         (cellSizeKnown && chosen == glimmer::Rendering::Sixel && answers.sixel);
    if (!allowed) {
        std::abort();
    }
    return 0;
}
