/*
 * Checks how a key event of a web page becomes the string a PC program would read. Each table row
 * gives the modifier bits, the physical key and the text the layout made of it, and
 * translatePageKey must turn them into one character, a zero byte followed by a key code, or
 * nothing. A separate test covers the step before, where parsePageKey splits the queued text into
 * those same three parts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/web/PageKeys.h"
#include "support/CaseName.h"

namespace glimmer {
namespace {

// Each modifier is a bit of its own, so they combine with |. Ctrl with Shift is 4 + 1 = 5, the
// number the parsing test below uses.
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;
constexpr unsigned kAltGraph = 8;
constexpr unsigned kMeta = 16;

struct KeyCase {
    const char* name;
    unsigned modifiers;
    // Names the place on the keyboard and does not change with the layout, whereas key is what the
    // layout puts there. On a French keyboard the place KeyQ gives "a".
    const char* code;
    const char* key;
    std::optional<KeyResult> result;  // nullopt: dropped
};

// GoogleTest finds this by its name and argument types. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const KeyCase& keyCase, std::ostream* out) {
    *out << keyCase.name;
}

class PageKeyTranslation : public testing::TestWithParam<KeyCase> {};

TEST_P(PageKeyTranslation, GivesThePcKeyResult) {
    const KeyCase& keyCase = GetParam();
    const PageKey key{keyCase.modifiers, keyCase.code, keyCase.key};
    EXPECT_EQ(translatePageKey(key), keyCase.result);
}

using namespace std::string_literals;

// The s suffix keeps the zero byte: "\0\x3B"s has two characters, while a plain literal would end
// at the zero. Rows in pairs show which field decides. Ctrl with a Cyrillic letter still gives
// \x03 by the place KeyC, but Alt on the place KeyQ with "a" gives the code of A. Numpad7 follows
// its key text, Home or 7. AltGraph arrives with Ctrl and Alt set and must still give the plain
// character.
INSTANTIATE_TEST_SUITE_P(
    PageKeys, PageKeyTranslation,
    testing::Values(
        KeyCase{"Letter", 0, "KeyA", "a", "a"s}, KeyCase{"ShiftLetter", kShift, "KeyA", "A", "A"s},
        KeyCase{"ShiftDigit", kShift, "Digit1", "!", "!"s}, KeyCase{"Space", 0, "Space", " ", " "s},
        KeyCase{"CtrlSpace", kCtrl, "Space", " ", " "s}, KeyCase{"F1", 0, "F1", "F1", "\0\x3B"s},
        KeyCase{"ShiftF1", kShift, "F1", "F1", "\0\x54"s}, KeyCase{"CtrlF1", kCtrl, "F1", "F1", "\0\x5E"s},
        KeyCase{"F12", 0, "F12", "F12", "\0\x86"s}, KeyCase{"Up", 0, "ArrowUp", "ArrowUp", "\0\x48"s},
        KeyCase{"ShiftUp", kShift, "ArrowUp", "ArrowUp", "\0\x48"s},
        KeyCase{"AltLeft", kAlt, "ArrowLeft", "ArrowLeft", "\0\x9B"s},
        KeyCase{"Delete", 0, "Delete", "Delete", "\0\x53"s},
        KeyCase{"KeypadHomeWithoutNumLock", 0, "Numpad7", "Home", "\0\x47"s},
        KeyCase{"KeypadDigitWithNumLock", 0, "Numpad7", "7", "7"s},
        KeyCase{"CtrlC", kCtrl, "KeyC", "c", "\x03"s},
        KeyCase{"CtrlShiftZ", kCtrl | kShift, "KeyZ", "Z", "\x1A"s},
        KeyCase{"CtrlOnCyrillicLayout", kCtrl, "KeyC", "\xD1\x81", "\x03"s},
        KeyCase{"CtrlLeftBracket", kCtrl, "BracketLeft", "[", "\x1B"s},
        KeyCase{"CtrlShiftSix", kCtrl | kShift, "Digit6", "^", "\x1E"s},
        KeyCase{"Ctrl2", kCtrl, "Digit2", "2", "\0\x03"s},
        KeyCase{"Ctrl1", kCtrl, "Digit1", "1", std::nullopt}, KeyCase{"AltA", kAlt, "KeyA", "a", "\0\x1E"s},
        KeyCase{"AltOnAzertyA", kAlt, "KeyQ", "a", "\0\x1E"s},
        KeyCase{"AltShift1", kAlt | kShift, "Digit1", "!", "\0\x78"s},
        KeyCase{"AltGraphQ", kCtrl | kAlt | kAltGraph, "KeyQ", "@", "@"s},
        KeyCase{"Enter", 0, "Enter", "Enter", "\r"s},
        KeyCase{"KeypadEnter", 0, "NumpadEnter", "Enter", "\r"s},
        KeyCase{"CtrlEnter", kCtrl, "Enter", "Enter", "\n"s},
        KeyCase{"AltEnter", kAlt, "Enter", "Enter", "\0\x1C"s},
        KeyCase{"Backspace", 0, "Backspace", "Backspace", "\b"s},
        KeyCase{"CtrlBackspace", kCtrl, "Backspace", "Backspace", "\x7F"s},
        KeyCase{"AltBackspace", kAlt, "Backspace", "Backspace", "\0\x0E"s},
        KeyCase{"Tab", 0, "Tab", "Tab", "\t"s}, KeyCase{"ShiftTab", kShift, "Tab", "Tab", "\0\x0F"s},
        KeyCase{"Escape", 0, "Escape", "Escape", "\x1B"s},
        KeyCase{"Pause", 0, "Pause", "Pause", std::nullopt},
        KeyCase{"CtrlBreak", kCtrl, "Pause", "Cancel", std::nullopt},
        KeyCase{"BeyondAscii", 0, "Semicolon", "\xC3\xB6", std::nullopt},
        KeyCase{"DeadKey", 0, "BracketLeft", "Dead", std::nullopt},
        KeyCase{"MetaLetter", kMeta, "KeyR", "r", std::nullopt}),
    test::CaseName{});

TEST(PageKeys, QueuedTextSplitsIntoModifiersCodeAndKey) {
    // Only the first two bars separate. What follows the second one is the key as it stands, so a
    // typed bar survives as "|".
    const auto key = parsePageKey("5|Backslash||");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->modifiers, 5U);
    EXPECT_EQ(key->code, "Backslash");
    EXPECT_EQ(key->key, "|");
    // Refused are an empty text, one without bars, one with a single bar, and modifiers that are
    // empty or not a number.
    for (const char* bad : {"", "KeyA", "4|KeyA", "|KeyA|a", "x|KeyA|a"}) {
        EXPECT_FALSE(parsePageKey(bad)) << bad;
    }
}

}  // namespace
}  // namespace glimmer
