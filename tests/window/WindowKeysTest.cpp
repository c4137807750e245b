/*
 * Runs translateKeyDown over a table of key presses, and typedCharacters over a few strings,
 * against fixed answers. The helpers queued and taken build the rows and derive the scan code from
 * the key code; the parameterised test then makes an SDL_Keysym of a row and compares both the
 * action and the bytes that come back.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "platform/window/WindowKeys.h"
#include "support/CaseName.h"

namespace glimmer {
namespace {

struct KeyCase {
    const char* name;
    SDL_Keycode sym;
    SDL_Scancode scancode;
    Uint16 mod;
    KeyAction action;
    KeyResult result;
};

// gtest prints a failing row through this, found by argument-dependent lookup; without it the
// struct would appear as a dump of its bytes.
void PrintTo(const KeyCase& keyCase, std::ostream* out) {
    *out << keyCase.name;
}

// Keys without a character carry their scan code in their key code.
SDL_Scancode scancodeOf(SDL_Keycode sym) {
    // SDLK_F1 is 0x4000003A: the mask bit is set, and clearing it leaves 0x3A, SDL_SCANCODE_F1.
    // SDLK_a has no such bit and gives SDL_SCANCODE_UNKNOWN, so the letter rows must be answered
    // from the key code alone.
    if ((sym & SDLK_SCANCODE_MASK) == 0) {
        return SDL_SCANCODE_UNKNOWN;
    }
    return static_cast<SDL_Scancode>(sym & ~SDLK_SCANCODE_MASK);
}

KeyCase queued(const char* name, SDL_Keycode sym, Uint16 mod, KeyResult result) {
    return KeyCase{name, sym, scancodeOf(sym), mod, KeyAction::Queue, std::move(result)};
}

// The result stays empty, so these rows also require that a key which is not queued brings no
// bytes with it.
KeyCase taken(const char* name, SDL_Keycode sym, Uint16 mod, KeyAction action) {
    return KeyCase{name, sym, scancodeOf(sym), mod, action, {}};
}

class KeyDownTranslation : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDownTranslation, GivesThePcKeyResult) {
    const KeyCase& keyCase = GetParam();
    // SDL_Keysym puts the scan code before the key code, the reverse of KeyCase.
    const SDL_Keysym key{keyCase.scancode, keyCase.sym, keyCase.mod, 0};
    const KeyDown down = translateKeyDown(key);
    EXPECT_EQ(down.action, keyCase.action);
    EXPECT_EQ(down.result, keyCase.result);
}

using namespace std::string_literals;

// The s suffix keeps the zero that begins many results: as a plain C string "\0\x3B" would end
// before its first character. Right Alt leaves Q to text but still toggles full screen with Enter,
// so both rows are needed to pin the order of those checks.
INSTANTIATE_TEST_SUITE_P(
    WindowKeys, KeyDownTranslation,
    testing::Values(
        queued("F1", SDLK_F1, KMOD_NONE, "\0\x3B"s), queued("ShiftF1", SDLK_F1, KMOD_LSHIFT, "\0\x54"s),
        queued("CtrlF1", SDLK_F1, KMOD_RCTRL, "\0\x5E"s), queued("F12", SDLK_F12, KMOD_NONE, "\0\x86"s),
        taken("F11", SDLK_F11, KMOD_NONE, KeyAction::ToggleFullscreen),
        queued("ShiftF11", SDLK_F11, KMOD_LSHIFT, "\0\x87"s),
        queued("AltF11", SDLK_F11, KMOD_LALT, "\0\x8B"s), queued("Up", SDLK_UP, KMOD_NONE, "\0\x48"s),
        queued("ShiftUp", SDLK_UP, KMOD_LSHIFT, "\0\x48"s),
        queued("AltLeft", SDLK_LEFT, KMOD_LALT, "\0\x9B"s),
        queued("Delete", SDLK_DELETE, KMOD_NONE, "\0\x53"s),
        queued("KeypadUpWithoutNumLock", SDLK_KP_8, KMOD_NONE, "\0\x48"s),
        taken("KeypadDigitWithNumLock", SDLK_KP_8, KMOD_NUM, KeyAction::LeaveToText),
        queued("CtrlC", SDLK_c, KMOD_LCTRL, "\x03"s),
        queued("CtrlShiftZ", SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, "\x1A"s),
        queued("CtrlLeftBracket", SDLK_LEFTBRACKET, KMOD_LCTRL, "\x1B"s),
        queued("Ctrl2", SDLK_2, KMOD_LCTRL, "\0\x03"s), taken("Ctrl1", SDLK_1, KMOD_LCTRL, KeyAction::Drop),
        queued("AltA", SDLK_a, KMOD_LALT, "\0\x1E"s), queued("Alt1", SDLK_1, KMOD_LALT, "\0\x78"s),
        taken("AltGrQ", SDLK_q, KMOD_RALT, KeyAction::LeaveToText),
        taken("AltGrModeQ", SDLK_q, KMOD_MODE, KeyAction::LeaveToText),
        queued("Enter", SDLK_RETURN, KMOD_NONE, "\r"s),
        queued("KeypadEnter", SDLK_KP_ENTER, KMOD_NONE, "\r"s),
        queued("CtrlEnter", SDLK_RETURN, KMOD_LCTRL, "\n"s),
        taken("AltEnter", SDLK_RETURN, KMOD_LALT, KeyAction::ToggleFullscreen),
        taken("RightAltEnter", SDLK_RETURN, KMOD_RALT, KeyAction::ToggleFullscreen),
        queued("Backspace", SDLK_BACKSPACE, KMOD_NONE, "\b"s),
        queued("AltBackspace", SDLK_BACKSPACE, KMOD_LALT, "\0\x0E"s),
        queued("Tab", SDLK_TAB, KMOD_NONE, "\t"s), queued("ShiftTab", SDLK_TAB, KMOD_RSHIFT, "\0\x0F"s),
        queued("Escape", SDLK_ESCAPE, KMOD_NONE, "\x1B"s), queued("CtrlSpace", SDLK_SPACE, KMOD_LCTRL, " "s),
        taken("Space", SDLK_SPACE, KMOD_NONE, KeyAction::LeaveToText),
        taken("Letter", SDLK_a, KMOD_NONE, KeyAction::LeaveToText),
        taken("ShiftLetter", SDLK_a, KMOD_LSHIFT, KeyAction::LeaveToText),
        taken("Pause", SDLK_PAUSE, KMOD_NONE, KeyAction::Drop),
        taken("CtrlPause", SDLK_PAUSE, KMOD_LCTRL, KeyAction::Drop),
        taken("ShiftAlone", SDLK_LSHIFT, KMOD_LSHIFT, KeyAction::LeaveToText)),
    test::CaseName{});

TEST(WindowKeys, TextKeepsAsciiCharactersInOrderAndDropsTheRest) {
    EXPECT_EQ(typedCharacters("a B"), "a B");
    // The first two bytes are one UTF-8 character and the three after x another. Their bytes are
    // all 0x80 or above, so only x and ~ remain.
    EXPECT_EQ(typedCharacters("\xC3\xA9x\xE2\x82\xAC~"), "x~");
    EXPECT_EQ(typedCharacters(""), "");
}

}  // namespace
}  // namespace glimmer
