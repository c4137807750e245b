/*
 * Turns the page's queued key text into the results a PC keyboard would give. parsePageKey splits
 * the text into a PageKey, and translatePageKey tries its choices in a fixed order: the system
 * key, Escape and space, control codes, scan codes, plain codes and last the typed character.
 * keyOf finds the shared Key by the browser's word for it or through baseCharacter, which falls
 * back from the layout to the physical key. A key that no step accepts gives nullopt.
 */
#include "PageKeys.h"

#include <array>
#include <charconv>
#include <system_error>
#include <utility>

#include "services/ScanCodes.h"

namespace glimmer {

namespace {

struct NamedKey {
    std::string_view name;
    Key key;
};

// Keys the browser names by a word rather than by their character.
constexpr std::array<NamedKey, 25> kNamedKeys{{
    {"F1", Key::F1},
    {"F2", Key::F2},
    {"F3", Key::F3},
    {"F4", Key::F4},
    {"F5", Key::F5},
    {"F6", Key::F6},
    {"F7", Key::F7},
    {"F8", Key::F8},
    {"F9", Key::F9},
    {"F10", Key::F10},
    {"F11", Key::F11},
    {"F12", Key::F12},
    {"Home", Key::Home},
    {"ArrowUp", Key::Up},
    {"PageUp", Key::PageUp},
    {"ArrowLeft", Key::Left},
    {"ArrowRight", Key::Right},
    {"End", Key::End},
    {"ArrowDown", Key::Down},
    {"PageDown", Key::PageDown},
    {"Insert", Key::Insert},
    {"Delete", Key::Delete},
    {"Tab", Key::Tab},
    {"Backspace", Key::Backspace},
    {"Enter", Key::Enter},
}};

struct CodeCharacter {
    std::string_view code;
    char character;
};

// Physical punctuation keys, by the character they type unshifted on a US keyboard.
constexpr std::array<CodeCharacter, 11> kPunctuationCodes{{
    {"Minus", '-'},
    {"Equal", '='},
    {"BracketLeft", '['},
    {"BracketRight", ']'},
    {"Semicolon", ';'},
    {"Quote", '\''},
    {"Backquote", '`'},
    {"Backslash", '\\'},
    {"Comma", ','},
    {"Period", '.'},
    {"Slash", '/'},
}};

constexpr char kEscape = 27;
constexpr std::string_view kDigitPrefix = "Digit";
constexpr std::string_view kLetterPrefix = "Key";

bool holds(unsigned modifiers, PageModifier one) {
    return (modifiers & static_cast<unsigned>(one)) != 0;
}

// AltGr types characters; Windows reports it as Ctrl+Alt, so with it neither counts.
Modifiers heldOf(const PageKey& key) {
    Modifiers held = Modifiers::None;
    if (holds(key.modifiers, PageModifier::Shift)) {
        held = held | Modifiers::Shift;
    }
    // Shift is already in `held` and is kept; Ctrl and Alt are left out even when their bits are
    // set. Modifiers 14 (Alt, Ctrl and AltGraph) thus give None, and the character typed with
    // AltGr reaches the last step of translatePageKey.
    if (holds(key.modifiers, PageModifier::AltGraph)) {
        return held;
    }
    if (holds(key.modifiers, PageModifier::Ctrl)) {
        held = held | Modifiers::Ctrl;
    }
    if (holds(key.modifiers, PageModifier::Alt)) {
        held = held | Modifiers::Alt;
    }
    return held;
}

// The length of one byte keeps out both the browser's words, such as "Shift", and characters
// beyond ASCII, which take at least two bytes in UTF-8.
std::optional<char> asciiCharacter(std::string_view key) {
    if (key.size() == 1 && key[0] >= ' ' && key[0] < 0x7F) {
        return key[0];
    }
    return std::nullopt;
}

// The character the physical key types unshifted on a US keyboard: KeyA 'a', Digit1 '1'.
std::optional<char> codeCharacter(std::string_view code) {
    if (code.size() == kLetterPrefix.size() + 1 && code.substr(0, kLetterPrefix.size()) == kLetterPrefix &&
        code.back() >= 'A' && code.back() <= 'Z') {
        return static_cast<char>(code.back() - 'A' + 'a');
    }
    if (code.size() == kDigitPrefix.size() + 1 && code.substr(0, kDigitPrefix.size()) == kDigitPrefix &&
        code.back() >= '0' && code.back() <= '9') {
        return code.back();
    }
    for (const auto& [name, character] : kPunctuationCodes) {
        if (name == code) {
            return character;
        }
    }
    return std::nullopt;
}

// The unshifted character that names a character key: the layout's own when it is one of the
// keyboard's, else the physical key's.
std::optional<char> baseCharacter(const PageKey& key) {
    // A Cyrillic letter is two bytes long and fails here, so the code decides: "KeyC" gives 'c'.
    // An ASCII character that keyOfCharacter does not know falls through to the code in the same
    // way.
    if (const auto character = asciiCharacter(key.key)) {
        if (keyOfCharacter(static_cast<unsigned char>(*character))) {
            // Shift or Caps Lock delivers 'A'; lowering it gives the key the same name, 'a', in
            // either case.
            const bool capital = *character >= 'A' && *character <= 'Z';
            return capital ? static_cast<char>(*character - 'A' + 'a') : *character;
        }
    }
    return codeCharacter(key.code);
}

std::optional<Key> keyOf(const PageKey& key) {
    // The match is on the key's meaning, not its place, so Enter on the number pad, which the
    // browser also names "Enter", gives the same Key.
    for (const auto& [name, named] : kNamedKeys) {
        if (name == key.key) {
            return named;
        }
    }
    if (const auto character = baseCharacter(key)) {
        return keyOfCharacter(static_cast<unsigned char>(*character));
    }
    return std::nullopt;
}

// The named key's own control code goes first; the base character is asked only when there is
// none.
std::optional<char> controlCode(const PageKey& key, std::optional<Key> named) {
    if (named) {
        if (const auto code = controlCodeOf(*named)) {
            return code;
        }
    }
    const auto character = baseCharacter(key);
    return character ? controlCodeOf(*character) : std::nullopt;
}

KeyResult single(char code) {
    return KeyResult(1, code);
}

}  // namespace

std::optional<PageKey> parsePageKey(std::string_view text) {
    // Only the first two bars separate fields, so a typed bar survives in the last one:
    // "1|Backslash||" gives the key "|".
    const std::size_t first = text.find('|');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t second = text.find('|', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    PageKey key;
    const auto* end = text.data() + first;
    const auto [stop, error] = std::from_chars(text.data(), end, key.modifiers);
    // from_chars stops at the first character that is no digit, so "1x" is caught by comparing
    // `stop` with `end`; a number too large for the field is caught by `error`.
    if (first == 0 || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    key.code = std::string(text.substr(first + 1, second - first - 1));
    key.key = std::string(text.substr(second + 1));
    return key;
}

std::optional<KeyResult> translatePageKey(const PageKey& key) {
    // Keys with the system key held belong to the system and the browser.
    if (holds(key.modifiers, PageModifier::Meta)) {
        return std::nullopt;
    }
    // Escape and space are settled before heldOf is consulted, so Ctrl, Alt or Shift makes no
    // difference to their byte.
    if (key.key == "Escape") {
        return single(kEscape);
    }
    if (key.key == " ") {
        return single(' ');
    }
    const Modifiers held = heldOf(key);
    const bool ctrl = holds(held, Modifiers::Ctrl);
    const bool alt = holds(held, Modifiers::Alt);
    const std::optional<Key> named = keyOf(key);
    // Ctrl with Alt skips this step and goes on to the scan codes, as does a Ctrl combination
    // without a control code.
    if (ctrl && !alt) {
        if (const auto code = controlCode(key, named)) {
            return single(*code);
        }
    }
    if (named) {
        // Alt+A and plain A are the same Key and differ only in `held`, so the modifiers must go
        // along. The plain code below is barred under Ctrl and Alt, where it would pass the
        // combination off as the unmodified key.
        if (const auto code = scanCode(*named, held)) {
            return scanCodeResult(*code);
        }
        if (const auto code = plainCodeOf(*named); code && !ctrl && !alt) {
            return single(*code);
        }
    }
    if (!ctrl && !alt) {
        // Takes the character as typed, not the base character, so Shift+A stays 'A'.
        if (const auto character = asciiCharacter(key.key)) {
            return single(*character);
        }
    }
    return std::nullopt;
}

}  // namespace glimmer
