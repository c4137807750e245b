# Placeholder until the build-time font converter lands: a blank character set.
set(GLIMMER_GLYPHS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/Glyphs.cpp)
file(WRITE ${GLIMMER_GLYPHS_SOURCE} "#include \"screen/Font.h\"\nnamespace glimmer {\nnamespace { const std::array<Glyph, 256> kGlyphs{}; }\nconst Glyph& glyph(std::uint8_t code) { return kGlyphs[code]; }\n}\n")
