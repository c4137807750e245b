#pragma once
// The picture a terminal should show, compared with what the model decoded from the display's
// output: inside the picture every terminal pixel is the colour of the raster pixel nearest to its
// centre, outside it there is no image at all.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "TerminalModel.h"
#include "platform/terminal/TerminalPictureLayout.h"
#include "platform/terminal/TerminalProtocols.h"
#include "screen/Screen.h"

namespace glimmer::test {

// The first sixteen colours of a terminal as xterm has them by default: what a test's terminal
// tells when it tells its own.
inline constexpr std::array<Rgb, 16> kUsualColours16{{{0, 0, 0},
                                                      {205, 0, 0},
                                                      {0, 205, 0},
                                                      {205, 205, 0},
                                                      {0, 0, 238},
                                                      {205, 0, 205},
                                                      {0, 205, 205},
                                                      {229, 229, 229},
                                                      {127, 127, 127},
                                                      {255, 0, 0},
                                                      {0, 255, 0},
                                                      {255, 255, 0},
                                                      {92, 92, 255},
                                                      {255, 0, 255},
                                                      {0, 255, 255},
                                                      {255, 255, 255}}};

// Empty when the glass shows exactly the screen's picture in `layout`, else the count of wrong
// pixels and the first one. Sixel colours come in whole percent, so `tolerance` lets each
// primary be that far off.
std::string pictureDifference(const TerminalModel& model, const Screen& screen, const PictureLayout& layout,
                              int tolerance);
// The same for the glass as the model's last refresh left it.
std::string pictureDifferenceAtLastRefresh(const TerminalModel& model, const Screen& screen,
                                           const PictureLayout& layout, int tolerance);

// The ways of drawing whose images the bytes hold, each told by how its row says its images
// begin, in the table's order.
std::vector<Rendering> imageRenderingsIn(std::string_view bytes);
// What imageRenderingsIn finds in all a display wrote that drew in `rendering`: that way, or
// nothing for a way that sends no images.
std::vector<Rendering> imagesDrawnBy(Rendering rendering);

// The colour the raster pixel nearest to the centre of a sample shows.
Rgb expectedSample(const Screen& screen, const PictureLayout& layout, int sampleX, int sampleY);

}  // namespace glimmer::test
