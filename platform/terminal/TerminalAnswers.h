#pragma once
// What a terminal told of itself in answer to the display's questions (TerminalProbe): the facts
// the choice of a way of drawing (TerminalProtocols) and the painters read. Standard library and
// the screen's colours only: the program reads the table of ways without the terminal.

#include <array>
#include <cstdint>
#include <string>

#include "screen/Screen.h"

namespace glimmer {

struct TerminalAnswers {
    bool deviceAttributes = false;  // the DA1 reply came: no further answer is owed
    bool kittyGraphics = false;
    bool sixel = false;
    int cellWidthPx = 0;  // from the cell size reply; 0 when none came
    int cellHeightPx = 0;
    int textAreaWidthPx = 0;  // from the text area reply; 0 when none came
    int textAreaHeightPx = 0;
    int mostImageWidthPx = 0;  // the largest sixel image; 0 when not told
    int mostImageHeightPx = 0;
    bool colours256 = false;          // colour 255 was reported
    std::array<Rgb, 16> colours16{};  // the terminal's first 16 colours, as far as reported
    std::uint16_t colours16Told = 0;  // bit n: colour n was reported
    // The column the cursor stood in after one block symbol written in the first: 2 where the
    // terminal reads UTF-8; 0 when not told.
    int columnAfterSymbol = 0;
    int terminalKind = -1;  // the first parameter of the secondary device attributes; -1: not told
    std::string version;    // the terminal's name and version as it tells them (XTVERSION)
    [[nodiscard]] bool allColours16Told() const { return colours16Told == 0xFFFFU; }
    friend bool operator==(const TerminalAnswers&, const TerminalAnswers&) = default;
};

}  // namespace glimmer
