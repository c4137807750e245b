/*
 * Turns a text list of numbers into the light table and prints each light as it is placed. Each
 * light takes two numbers from the list, row then column, and one from the generator, which moves
 * the running colour left in SceneState by the light before. The order of the loop therefore
 * decides both cells and colours.
 */
#include "Lights.h"

#include <cmath>

#include "screen/RuntimeError.h"

namespace glimmer {

namespace {
// Row, then column, for each light in table order.
constexpr std::string_view kLightData =
    " 6,40,8,40,7,44,9,36,10,41,9,46,11,35,12,39,11,44,12,49,13,32,15,40,13,44,14,48,15,30,14,35,16,36,"
    "16,45,16,52,17,31,18,37,18,43,17,49,20,25,19,30,20,34,20,40,19,47,19,53,20,56";

constexpr float kFirstBright = 9.0F;
constexpr float kLastBright = 15.0F;
}  // namespace

LightData::LightData() : m_text(kLightData) {}

// Digits are gathered from the left: for " 6,40" the first call skips the blank, returns 6 and
// steps over the comma; the second builds 4, then 4 * 10 + 0 = 40.
float LightData::readDataItem() {
    while (m_position < m_text.size() && m_text[m_position] == ' ') {
        ++m_position;
    }
    if (m_position >= m_text.size()) {
        raiseError(ErrorNumber::OutOfData);
    }
    float value = 0.0F;
    while (m_position < m_text.size() && m_text[m_position] >= '0' && m_text[m_position] <= '9') {
        value = value * 10.0F + static_cast<float>(m_text[m_position] - '0');
        ++m_position;
    }
    if (m_position < m_text.size() && m_text[m_position] == ',') {
        ++m_position;
    }
    return value;
}

void printAtLight(Screen& screen, const LightTable& lights, int index, int code, int attribute) {
    // The table counts from 1, and at() throws for an index outside 1 to 30.
    const Light& light = lights[index];
    screen.moveCursor(toInteger(light.lightRow), toInteger(light.lightColumn));
    screen.setColours(attribute);
    screen.printText(charString(code));
}

void placeLights(Screen& screen, RandomGenerator& random, SceneState& scene) {
    LightData data;
    for (int i = 1; i <= kLightCount; ++i) {
        Light& light = scene.lights[i];
        light.lightRow = data.readDataItem();
        light.lightColumn = data.readDataItem();
        // The walk steps by 1 below one half and by 2 from it; past 15 it starts again at 9.
        const float r = random.nextRandom();
        scene.runningColour = std::floor(r * 2.0F) + scene.runningColour + 1.0F;
        // From 15 either step restarts at 9, and so does a step of 2 from 14.
        if (scene.runningColour > kLastBright) {
            scene.runningColour = kFirstBright;
        }
        light.lightColour = scene.runningColour;
        printAtLight(screen, scene.lights, i, kAsteriskGlyphCode, toInteger(light.lightColour));
    }
}

}  // namespace glimmer
