#pragma once
// What a terminal can show, asked of the terminal itself rather than guessed from its name.
//
// At start the display writes kTerminalQuestions in one go: a kitty graphics query, a request for
// the cell size in pixels and the primary device attributes (DA1). Every terminal answers DA1, and
// answers in the order asked, so once the DA1 reply is in every other answer that will come has
// come; a terminal that sends nothing is given a short while only. Replies that come later still
// are swallowed by the key decoder and never reach pollKey.

#include <string_view>

#include "platform/DisplayModule.h"

namespace glimmer {

inline constexpr std::string_view kTerminalQuestions =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"  // kitty graphics: answers "OK" for image 31
    "\x1b[16t"                                   // the cell size in pixels
    "\x1b[c";                                    // device attributes; parameter 4 is sixel

struct TerminalAnswers {
    bool deviceAttributes = false;  // the DA1 reply came: no further answer is owed
    bool kittyGraphics = false;
    bool sixel = false;
    int cellWidthPx = 0;  // from the cell size reply; 0 when none came
    int cellHeightPx = 0;
    friend bool operator==(const TerminalAnswers&, const TerminalAnswers&) = default;
};

// Takes in one reply as the key decoder kept it (from ESC to its final byte or string end).
// Anything that is not an answer to kTerminalQuestions changes nothing.
void takeAnswer(std::string_view reply, TerminalAnswers& answers);

enum class Rendering { Kitty, Sixel, Symbols };

// Kitty graphics, else sixel, else symbols; images only where the size of a cell is known (they
// are drawn in the terminal's pixels). A forced mode is taken as it is.
Rendering chooseRendering(TerminalMode mode, const TerminalAnswers& answers, bool cellSizeKnown);

}  // namespace glimmer
