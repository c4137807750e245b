#pragma once
// What a terminal can show, asked of the terminal itself rather than guessed from its name.
//
// Right after entering the alternate screen, with the cursor at home, the display writes
// kSymbolWidthQuestion and kTerminalQuestions in one go and ends them with the primary device
// attributes (DA1), then
// kSixelQuestions where the answer offers sixel. Every
// terminal answers DA1, and answers in the order asked, so once the DA1 reply is in every other
// answer that will come has come: the wait ends the moment it arrives, and only a terminal that
// answers nothing waits the whole kProbeWait (long enough for a link across a continent). A
// terminal that does not know the kitty query may print it as text; asked on the alternate screen
// at home, the text is cleared with the first picture and never reaches the scrollback. Replies
// that come later still are swallowed by the key decoder and never reach pollKey.
//
// Every size in an answer is bounded by what a real terminal can have (kMostCellPx and
// kMostExtentPx); a size beyond that counts as not answered.
//
// What the terminals of the emulator tests answered (Debian 12, tests/emulators/terminal-table.py;
// "-" is no answer; every reply starts with ESC; OSC 4 answers end with ST but where said):
//
// | terminal              | DA1: ESC [ ? ... c         | kitty   | 16 t    | 14 t        | XTSMGRAPHICS ? S |
// |-----------------------|----------------------------|---------|---------|-------------|------------------|
// | xterm 379 -ti vt340   | 63;1;2;4;6;9;15;16;22;28   | -       | -       | -           | -                |
// | xterm 379             | 64;1;2;6;9;15;16;...;28    | -       | -       | -           | -                |
// | mlterm 3.9.0          | 63;1;2;3;4;6;7;15;18;22;29 | -       | 6;14;7t | 4;560;700t  | 1;3;0 (refused)  |
// | Konsole 22.12.3       | 62;1;4                     | OK      | 6;17;8t | 4;476;880t  | 2;0;16384;16384  |
// | urxvt 9.30            | 1;2                        | printed | -       | 4;684;904t  | -                |
// | kitty 0.26.5          | 62;                        | OK      | 6;15;7t | 4;600;700t  | logs an error    |
// | xfce4-terminal 1.0.4  | 65;1;9                     | -       | -       | 4;760;1000t | 2;1 (an echo)    |
// | screen 4.9.0 in xterm | 1;2 (its own)              | -       | -       | -           | -                |
// | tmux 3.3a in xterm    | 1;2 (its own)              | -       | -       | -           | -                |
//
// Colour 255 (OSC 4) is answered by all but GNU screen and tmux; Konsole ends it with BEL, urxvt
// with a lone ESC. The xfce4-terminal row is VTE 0.70's.
//
// xterm tells its cell size only in the window size (TIOCGWINSZ), VTE only in the text area.
//
// What they say of themselves, and whether a title set after CSI 22 t was back after CSI 23 t
// (the window's name read with xdotool); the column after the symbol was 2 in all but Eterm:
//
// | terminal              | ESC [ > ... c | XTVERSION         | title back |
// |-----------------------|---------------|-------------------|------------|
// | xterm 379 (-ti vt340) | 41 (19);379;0 | XTerm(379)        | yes        |
// | kitty 0.26.5          | 1;4000;26     | kitty(0.26.5)     | yes        |
// | Konsole 22.12.3       | 1;115;0       | Konsole 22.12.3   | yes        |
// | mlterm 3.9.0          | 24;279;0      | -                 | yes        |
// | VTE 0.70 (xfce4, ...) | 65;7006;1     | -                 | yes        |
// | tmux 3.3a             | 84;0;0        | tmux 3.3a         | yes        |
// | urxvt 9.30            | 85;95;0       | -                 | no         |
// | st 0.9                | -             | -                 | no         |
// | zutty 0.14            | 64;0;0        | -                 | no         |
// | qterminal 1.2.0       | 0;115;0       | -                 | no         |
// | GNU screen 4.9.0      | 83;40900;0    | -                 | no         |
// | Eterm 0.9.6           | -             | -                 | no; the symbol took 3 columns |

#include <string_view>

#include "platform/terminal/TerminalAnswers.h"
#include "platform/terminal/TerminalChoice.h"

namespace glimmer {

inline constexpr std::string_view kTerminalQuestions =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"  // kitty graphics: answers "OK" for image 31
    "\x1b[16t"                                    // the cell size in pixels
    "\x1b[14t"                                    // the text area in pixels
    "\x1b]4;255;?\x1b\\"                          // colour 255: answered where 256 colours exist
    // The terminal's own first 16 colours, for a terminal that has no more.
    "\x1b]4;0;?\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b]4;3;?\x1b\\"
    "\x1b]4;4;?\x1b\\\x1b]4;5;?\x1b\\\x1b]4;6;?\x1b\\\x1b]4;7;?\x1b\\"
    "\x1b]4;8;?\x1b\\\x1b]4;9;?\x1b\\\x1b]4;10;?\x1b\\\x1b]4;11;?\x1b\\"
    "\x1b]4;12;?\x1b\\\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\"
    "\x1b[>c"   // which terminal it is, by kind (secondary device attributes)
    "\x1b[>0q"  // and by name and version (XTVERSION)
    "\x1b[c";   // device attributes; parameter 4 is sixel
// The same without the kitty query, inside GNU screen or tmux: neither passes kitty images on, and
// tmux takes the query's string for a pane title, which ends up in its status line.
inline constexpr std::string_view kMultiplexerQuestions =
    kTerminalQuestions.substr(kTerminalQuestions.find("\x1b[16t"));
// Asked before the others, at home: how far one block symbol moves the cursor, one column where
// the terminal reads UTF-8, three where it takes each byte for a character. What it printed is
// cleared with the first picture. Not asked inside GNU screen or tmux, whose screen may be the
// user's own (no alternate screen); both read UTF-8.
inline constexpr std::string_view kSymbolWidthQuestion =
    "\xe2\x96\x80"  // the upper half block
    "\x1b[6n"       // the cursor's place
    "\x1b[H";
// Asked only of a terminal that offers sixel (kitty logs it as an error), again ended by DA1.
inline constexpr std::string_view kSixelQuestions =
    "\x1b[?2;1S"  // the largest sixel image (XTSMGRAPHICS)
    "\x1b[c";

// The largest cell and the widest text area or image side a real terminal has (an 8K screen).
inline constexpr int kMostCellPx = 512;
inline constexpr int kMostExtentPx = 8192;

// Whether the terminal puts the window title back at the end (CSI 23 t), as it said of itself or
// as TERM names it. Where it does not, the title is never set: it would stay after the program.
bool putsTitleBack(const TerminalAnswers& answers, std::string_view term);

// Whether the terminal shows UTF-8 symbols one column wide: as the symbol's width answered, or,
// where that went unanswered, unless TERM names a terminal without UTF-8.
bool showsUtf8Symbols(const TerminalAnswers& answers, std::string_view term);

// The primary device attributes alone: what every set of questions ends with, and what the display
// asks after each refresh to learn that it arrived (RefreshArrival).
inline constexpr std::string_view kDeviceAttributesQuestion = "\x1b[c";
// Whether a reply is the answer to it ("ESC [ ? ... c").
bool isDeviceAttributes(std::string_view reply);

// Takes in one reply as the key decoder kept it (from ESC to its final byte or string end).
// Anything that is not an answer to kTerminalQuestions changes nothing.
void takeAnswer(std::string_view reply, TerminalAnswers& answers);

// Of the ways of drawing the terminal offers, the one kTerminalProtocols prefers; a way drawn in
// the terminal's pixels only where the size of a cell is known. A forced mode is taken as it is.
Rendering chooseRendering(TerminalChoice mode, const TerminalAnswers& answers, bool cellSizeKnown);

}  // namespace glimmer
