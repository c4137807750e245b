#pragma once
// The scene's own numbers: the light table, the running colour of the colour walk and the three
// picks of the current pass. Everything is single precision, as the scene computes it; values are
// rounded to whole numbers (ties to even) only where an operation takes an integer.

#include <array>
#include <cmath>

namespace glimmer {

struct Light {
    float lightRow = 0.0F;
    float lightColumn = 0.0F;
    float lightColour = 0.0F;
};

inline constexpr int kLightCount = 30;
inline constexpr int kGroupSize = 10;

// Thirty lights, indexed 1..30: three groups of ten, the upper, middle and lower part of the tree.
class LightTable {
public:
    [[nodiscard]] Light& operator[](int index) { return m_lights.at(static_cast<std::size_t>(index - 1)); }
    [[nodiscard]] const Light& operator[](int index) const {
        return m_lights.at(static_cast<std::size_t>(index - 1));
    }

private:
    std::array<Light, kLightCount> m_lights{};
};

struct SceneState {
    LightTable lights;
    float runningColour = 0.0F;
    float pickA = 0.0F;
    float pickB = 0.0F;
    float pickC = 0.0F;
};

// The integer an operation receives from a scene number.
inline int toInteger(float value) {
    return static_cast<int>(std::nearbyint(value));
}

}  // namespace glimmer
