#pragma once
// The page's key-down events to key results, the way a PC keyboard gives them.
//
// The page's listener queues each key-down as the browser names it: the modifiers held, the
// physical key (KeyboardEvent.code, "KeyA") and the key's meaning on the user's layout
// (KeyboardEvent.key, "a", "A", "F1", "ArrowUp"). pollKey translates one at a time: a printable
// character is its byte; Ctrl+letter its control code; function, cursor and editing keys the byte 0
// and their scan code from the shared table; Enter, Backspace, Tab and Escape their codes. Alt and
// Ctrl combinations take the letter from the layout where it gives an ASCII one and from the
// physical key otherwise, so Alt+Shift+1 and Ctrl+C on a Cyrillic layout still find their key.
// What a PC keyboard does not translate (Pause, Ctrl+1, characters beyond ASCII) is dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/Platform.h"

namespace glimmer {

// Bits of the modifiers field, as the page sends them.
enum class PageModifier : std::uint8_t { Shift = 1, Alt = 2, Ctrl = 4, AltGraph = 8, Meta = 16 };

struct PageKey {
    unsigned modifiers = 0;  // PageModifier bits
    std::string code;        // the physical key
    std::string key;         // what the key means on the layout
};

// "modifiers|code|key" as the page queues it; nullopt for anything else.
std::optional<PageKey> parsePageKey(std::string_view text);

// The key result, or nullopt for a key the keyboard drops.
std::optional<KeyResult> translatePageKey(const PageKey& key);

}  // namespace glimmer
