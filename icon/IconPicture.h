#pragma once
// The program's icon: the star and the top of the tree, cut from the static scene as the screen
// runtime draws it, so the icon is the picture itself and never drawn by hand.
//
// The cut is wider than high in screen pixels by the 4:3 shape's pixel aspect, so it fills a square
// icon at the shape the picture was made for. A square of any size takes, for each of its pixels,
// the one screen pixel under its centre: no colour is blended, the edges stay sharp.

#include <cstdint>
#include <vector>

#include "screen/Screen.h"

namespace glimmer {

struct IconCut {
    int left = 0;
    int top = 0;
    int widthPx = 0;
    int heightPx = 0;
};

// 96 x 70 screen pixels, 96 x 96 once the pixels have the 4:3 shape's aspect.
inline constexpr IconCut kIconCut{272, 14, 96, 70};

struct IconPicture {
    int widthPx = 0;
    int heightPx = 0;
    std::vector<Attribute> attributes;  // row by row from the top
    Palette palette{};
};

// The scene's attributes inside the cut, one per screen pixel, and the palette they show through.
IconPicture iconCutPicture();

// The cut scaled to a square of sidePx (at least 1) by taking the screen pixel under each centre.
IconPicture iconPicture(int sidePx);

}  // namespace glimmer
