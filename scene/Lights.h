#pragma once
// The thirty lights: their cells come from a fixed data list, their colours from a random walk
// through the bright attributes 9 to 15.

#include <cstddef>
#include <string_view>

#include "SceneState.h"
#include "screen/Screen.h"
#include "services/Random.h"

namespace glimmer {

// The character codes of the two glyphs a light shows.
inline constexpr int kAsteriskGlyphCode = 42;
inline constexpr int kSunGlyphCode = 15;

// Reads the light data list front to back, one number per call.
class LightData {
public:
    LightData();
    // The next number of the list; past its end raises run-time error 4.
    float readDataItem();

private:
    std::string_view m_text;
    std::size_t m_position = 0;
};

// Builds the light table and prints every light as a '*' in its colour.
void placeLights(Screen& screen, RandomGenerator& random, SceneState& scene);

// Prints character `code` in `attribute` in the cell of light `index`.
void printAtLight(Screen& screen, const LightTable& lights, int index, int code, int attribute);

}  // namespace glimmer
