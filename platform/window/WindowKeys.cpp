#include "WindowKeys.h"

#include <array>
#include <optional>
#include <utility>

#include "services/ScanCodes.h"

namespace glimmer {

namespace {

struct NamedKey {
    SDL_Keycode sym;
    Key key;
};

// Keys whose SDL code is not their character.
constexpr std::array<NamedKey, 23> kNamedKeys{{
    {SDLK_F1, Key::F1},          {SDLK_F2, Key::F2},
    {SDLK_F3, Key::F3},          {SDLK_F4, Key::F4},
    {SDLK_F5, Key::F5},          {SDLK_F6, Key::F6},
    {SDLK_F7, Key::F7},          {SDLK_F8, Key::F8},
    {SDLK_F9, Key::F9},          {SDLK_F10, Key::F10},
    {SDLK_F11, Key::F11},        {SDLK_F12, Key::F12},
    {SDLK_HOME, Key::Home},      {SDLK_UP, Key::Up},
    {SDLK_PAGEUP, Key::PageUp},  {SDLK_LEFT, Key::Left},
    {SDLK_RIGHT, Key::Right},    {SDLK_END, Key::End},
    {SDLK_DOWN, Key::Down},      {SDLK_PAGEDOWN, Key::PageDown},
    {SDLK_INSERT, Key::Insert},  {SDLK_DELETE, Key::Delete},
    {SDLK_KP_ENTER, Key::Enter},
}};

// The keypad with Num Lock off is a second set of cursor and editing keys.
constexpr std::array<NamedKey, 10> kKeypadKeys{{
    {SDLK_KP_7, Key::Home},
    {SDLK_KP_8, Key::Up},
    {SDLK_KP_9, Key::PageUp},
    {SDLK_KP_4, Key::Left},
    {SDLK_KP_6, Key::Right},
    {SDLK_KP_1, Key::End},
    {SDLK_KP_2, Key::Down},
    {SDLK_KP_3, Key::PageDown},
    {SDLK_KP_0, Key::Insert},
    {SDLK_KP_PERIOD, Key::Delete},
}};

constexpr char kEscape = 27;

template <typename Table>
std::optional<Key> lookUp(const Table& table, SDL_Keycode sym) {
    for (const auto& entry : table) {
        if (entry.sym == sym) {
            return entry.key;
        }
    }
    return std::nullopt;
}

bool typesCharacter(SDL_Keycode sym) {
    return sym >= ' ' && sym < 0x7F;
}

std::optional<Key> keyOf(const SDL_Keysym& key) {
    if (auto named = lookUp(kNamedKeys, key.sym)) {
        return named;
    }
    if ((key.mod & KMOD_NUM) == 0) {
        if (auto keypad = lookUp(kKeypadKeys, key.sym)) {
            return keypad;
        }
    }
    if (key.sym >= 0 && key.sym < 0x80) {
        return keyOfCharacter(static_cast<unsigned char>(key.sym));
    }
    return std::nullopt;
}

// Right Alt is AltGr on many layouts, so with a character key it leaves the character to the
// layout; the left Alt is always Alt.
Modifiers modifiersOf(const SDL_Keysym& key) {
    Modifiers held = Modifiers::None;
    if ((key.mod & KMOD_SHIFT) != 0) {
        held = held | Modifiers::Shift;
    }
    if ((key.mod & KMOD_CTRL) != 0) {
        held = held | Modifiers::Ctrl;
    }
    const bool leftAlt = (key.mod & KMOD_LALT) != 0;
    const bool rightAlt = (key.mod & KMOD_RALT) != 0 && !typesCharacter(key.sym);
    if ((leftAlt || rightAlt) && (key.mod & KMOD_MODE) == 0) {
        held = held | Modifiers::Alt;
    }
    return held;
}

std::optional<char> controlCode(SDL_Keycode sym) {
    if (sym == SDLK_RETURN) {
        return controlCodeOf(Key::Enter);
    }
    if (sym == SDLK_BACKSPACE) {
        return controlCodeOf(Key::Backspace);
    }
    // Keys with a character have that character, unshifted, as their keycode.
    return sym > 0 && sym < 0x80 ? controlCodeOf(static_cast<char>(sym)) : std::nullopt;
}

KeyDown queue(char code) {
    return KeyDown{KeyAction::Queue, KeyResult(1, code)};
}

// Ctrl or Alt with a key the steps before did not take: the PC keyboard gives nothing.
KeyDown leftOver(Modifiers held) {
    if (holds(held, Modifiers::Ctrl) || holds(held, Modifiers::Alt)) {
        return KeyDown{KeyAction::Drop, {}};
    }
    return KeyDown{};
}

}  // namespace

KeyDown translateKeyDown(const SDL_Keysym& key) {
    if (key.scancode == SDL_SCANCODE_PAUSE || key.sym == SDLK_PAUSE) {
        return KeyDown{KeyAction::Drop, {}};
    }
    const Modifiers held = modifiersOf(key);
    const bool ctrlAlone = holds(held, Modifiers::Ctrl) && !holds(held, Modifiers::Alt);
    const std::optional<Key> named = keyOf(key);
    // Alt+Enter as DOS windows had it, and F11 as browsers have it: a tiling window manager
    // takes Alt+Enter for itself.
    if ((named == Key::Enter && holds(held, Modifiers::Alt)) ||
        (named == Key::F11 && held == Modifiers::None)) {
        return KeyDown{KeyAction::ToggleFullscreen, {}};
    }
    if (key.sym == SDLK_ESCAPE) {
        return queue(kEscape);
    }
    if (key.sym == SDLK_SPACE && held != Modifiers::None && held != Modifiers::Shift) {
        return queue(' ');
    }
    if (ctrlAlone) {
        if (auto code = controlCode(key.sym)) {
            return queue(*code);
        }
    }
    if (named) {
        if (auto code = scanCode(*named, held)) {
            return KeyDown{KeyAction::Queue, scanCodeResult(*code)};
        }
        if (auto code = plainCodeOf(*named); code && (held == Modifiers::None || held == Modifiers::Shift)) {
            return queue(*code);
        }
    }
    return leftOver(held);
}

std::string typedCharacters(std::string_view utf8) {
    std::string bytes;
    for (const char byte : utf8) {
        const auto code = static_cast<unsigned char>(byte);
        if (code >= 0x20 && code < 0x7F) {
            bytes += byte;
        }
    }
    return bytes;
}

}  // namespace glimmer
