#pragma once
// The window's key events to key results, the way a PC keyboard gives them.
//
// SDL reports each key twice: a key-down event naming the key and its modifiers, then, for a key
// that types a character, a text event with the character. Characters come from the text event,
// so the user's keyboard layout decides them. The key-down event decides the rest: keys without a
// character (function, cursor and editing keys) become "\0" + scan code from the shared table,
// Ctrl+letter its control code, Enter, Backspace, Tab and Escape their codes. A key-down that
// decided the key (or dropped it) swallows the text event that follows it, so Alt+A is "\0\x1E"
// and never also "a".

#include <SDL.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "services/Platform.h"

namespace glimmer {

enum class KeyAction : std::uint8_t {
    Queue,             // the result goes into the key buffer; the text event is swallowed
    Drop,              // a key the translation does not take (Pause, Ctrl+1); text swallowed too
    ToggleFullscreen,  // Alt+Enter or F11 alone: the window's own, never passed on
    LeaveToText,       // a character key: its text event brings the character
};

struct KeyDown {
    KeyAction action = KeyAction::LeaveToText;
    KeyResult result;
};

KeyDown translateKeyDown(const SDL_Keysym& key);

// The characters of a text event as one-byte key results in typing order. SDL never sends control
// characters here; characters beyond ASCII have no single byte of the keyboard and are dropped.
std::string typedCharacters(std::string_view utf8);

}  // namespace glimmer
