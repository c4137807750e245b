#pragma once
// The picture that stands for the whole run: the stepped tree outline, the sky around it, the
// trunk, the pot and the star on the tip.

#include "screen/Screen.h"

namespace glimmer {

inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

// Draws the whole static scene on a cleared screen in mode 9; returns with the star yellow.
void drawStaticScene(Screen& screen);

// Redraws the star in yellow (14) or white (15): its start point, its outline and six fills.
void drawStar(Screen& screen, int colour);

}  // namespace glimmer
