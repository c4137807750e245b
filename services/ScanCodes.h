#pragma once
// The PC/AT scan codes of keys that give no character, in one table shared by every key source:
// the terminal decoder, the window and the web display all name a key and its modifiers and ask
// scanCode() for the second byte of the key result "\0" + code.
//
// As on a PC, Alt wins over Ctrl and Ctrl over Shift when several are held, and Shift leaves the
// cursor and editing keys as they are. A combination with no code (Ctrl+Q, a plain letter) gives
// nullopt: it is either a character key or one the keyboard does not translate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace glimmer {

enum class Key : std::uint8_t {
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Home,
    Up,
    PageUp,
    Left,
    Right,
    End,
    Down,
    PageDown,
    Insert,
    Delete,
    Tab,
    Backspace,
    Enter,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    Digit0,
    Minus,
    Equals,
    LeftBracket,
    RightBracket,
    Semicolon,
    Apostrophe,
    Grave,
    Backslash,
    Comma,
    Period,
    Slash,
};

// Bit values as in the modifier parameter of terminal key sequences, less one.
enum class Modifiers : std::uint8_t { None = 0, Shift = 1, Alt = 2, Ctrl = 4 };

constexpr Modifiers operator|(Modifiers a, Modifiers b) {
    return static_cast<Modifiers>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr bool holds(Modifiers set, Modifiers one) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
}

namespace scan_detail {

// One row per key, in the order of Key; 0 means "no code".
struct ScanRow {
    Key key;
    std::uint8_t plain, shift, ctrl, alt;
};

inline constexpr std::array<ScanRow, 72> kScanTable{{
    {Key::F1, 59, 84, 94, 104},
    {Key::F2, 60, 85, 95, 105},
    {Key::F3, 61, 86, 96, 106},
    {Key::F4, 62, 87, 97, 107},
    {Key::F5, 63, 88, 98, 108},
    {Key::F6, 64, 89, 99, 109},
    {Key::F7, 65, 90, 100, 110},
    {Key::F8, 66, 91, 101, 111},
    {Key::F9, 67, 92, 102, 112},
    {Key::F10, 68, 93, 103, 113},
    {Key::F11, 133, 135, 137, 139},
    {Key::F12, 134, 136, 138, 140},
    {Key::Home, 71, 71, 119, 151},
    {Key::Up, 72, 72, 141, 152},
    {Key::PageUp, 73, 73, 132, 153},
    {Key::Left, 75, 75, 115, 155},
    {Key::Right, 77, 77, 116, 157},
    {Key::End, 79, 79, 117, 159},
    {Key::Down, 80, 80, 145, 160},
    {Key::PageDown, 81, 81, 118, 161},
    {Key::Insert, 82, 82, 146, 162},
    {Key::Delete, 83, 83, 147, 163},
    {Key::Tab, 0, 15, 148, 165},
    {Key::Backspace, 0, 0, 0, 14},
    {Key::Enter, 0, 0, 0, 28},
    {Key::A, 0, 0, 0, 30},
    {Key::B, 0, 0, 0, 48},
    {Key::C, 0, 0, 0, 46},
    {Key::D, 0, 0, 0, 32},
    {Key::E, 0, 0, 0, 18},
    {Key::F, 0, 0, 0, 33},
    {Key::G, 0, 0, 0, 34},
    {Key::H, 0, 0, 0, 35},
    {Key::I, 0, 0, 0, 23},
    {Key::J, 0, 0, 0, 36},
    {Key::K, 0, 0, 0, 37},
    {Key::L, 0, 0, 0, 38},
    {Key::M, 0, 0, 0, 50},
    {Key::N, 0, 0, 0, 49},
    {Key::O, 0, 0, 0, 24},
    {Key::P, 0, 0, 0, 25},
    {Key::Q, 0, 0, 0, 16},
    {Key::R, 0, 0, 0, 19},
    {Key::S, 0, 0, 0, 31},
    {Key::T, 0, 0, 0, 20},
    {Key::U, 0, 0, 0, 22},
    {Key::V, 0, 0, 0, 47},
    {Key::W, 0, 0, 0, 17},
    {Key::X, 0, 0, 0, 45},
    {Key::Y, 0, 0, 0, 21},
    {Key::Z, 0, 0, 0, 44},
    {Key::Digit1, 0, 0, 0, 120},
    {Key::Digit2, 0, 0, 3, 121},
    {Key::Digit3, 0, 0, 0, 122},
    {Key::Digit4, 0, 0, 0, 123},
    {Key::Digit5, 0, 0, 0, 124},
    {Key::Digit6, 0, 0, 0, 125},
    {Key::Digit7, 0, 0, 0, 126},
    {Key::Digit8, 0, 0, 0, 127},
    {Key::Digit9, 0, 0, 0, 128},
    {Key::Digit0, 0, 0, 0, 129},
    {Key::Minus, 0, 0, 0, 130},
    {Key::Equals, 0, 0, 0, 131},
    {Key::LeftBracket, 0, 0, 0, 26},
    {Key::RightBracket, 0, 0, 0, 27},
    {Key::Semicolon, 0, 0, 0, 39},
    {Key::Apostrophe, 0, 0, 0, 40},
    {Key::Grave, 0, 0, 0, 41},
    {Key::Backslash, 0, 0, 0, 43},
    {Key::Comma, 0, 0, 0, 51},
    {Key::Period, 0, 0, 0, 52},
    {Key::Slash, 0, 0, 0, 53},
}};

constexpr bool rowsFollowKeyOrder() {
    for (std::size_t i = 0; i < kScanTable.size(); ++i) {
        if (static_cast<std::size_t>(kScanTable[i].key) != i) {
            return false;
        }
    }
    return static_cast<std::size_t>(Key::Slash) + 1 == kScanTable.size();
}
static_assert(rowsFollowKeyOrder(), "the scan code table must list every Key in order");

// The key `steps` places after `first` in the order of Key (letters and digits run in a row).
constexpr Key keyAfter(Key first, int steps) {
    return static_cast<Key>(static_cast<int>(first) + steps);
}

}  // namespace scan_detail

constexpr std::optional<std::uint8_t> scanCode(Key key, Modifiers modifiers) {
    const auto& row = scan_detail::kScanTable[static_cast<std::size_t>(key)];
    std::uint8_t code = row.plain;
    if (holds(modifiers, Modifiers::Alt)) {
        code = row.alt;
    } else if (holds(modifiers, Modifiers::Ctrl)) {
        code = row.ctrl;
    } else if (holds(modifiers, Modifiers::Shift)) {
        code = row.shift;
    }
    if (code == 0) {
        return std::nullopt;
    }
    return code;
}

// The key whose unshifted character is `character` on a US keyboard (capitals name their letter),
// for keys that arrive as characters with Alt held. Control bytes name Tab, Enter and Backspace.
constexpr std::optional<Key> keyOfCharacter(unsigned char character) {
    constexpr std::array<std::pair<unsigned char, Key>, 16> kOthers{{
        {'\t', Key::Tab},
        {'\r', Key::Enter},
        {'\b', Key::Backspace},
        {0x7F, Key::Backspace},
        {'-', Key::Minus},
        {'=', Key::Equals},
        {'[', Key::LeftBracket},
        {']', Key::RightBracket},
        {';', Key::Semicolon},
        {'\'', Key::Apostrophe},
        {'`', Key::Grave},
        {'\\', Key::Backslash},
        {',', Key::Comma},
        {'.', Key::Period},
        {'/', Key::Slash},
        {'0', Key::Digit0},
    }};
    if (character >= 'a' && character <= 'z') {
        return scan_detail::keyAfter(Key::A, character - 'a');
    }
    if (character >= 'A' && character <= 'Z') {
        return scan_detail::keyAfter(Key::A, character - 'A');
    }
    if (character >= '1' && character <= '9') {
        return scan_detail::keyAfter(Key::Digit1, character - '1');
    }
    for (const auto& [byte, key] : kOthers) {
        if (byte == character) {
            return key;
        }
    }
    return std::nullopt;
}

// What Ctrl gives with a key that has a control code on a PC: its character unshifted on a US
// keyboard (a letter gives 1..26, [ \ ] 6 - give 27..31), or Enter (10) and Backspace (127).
constexpr std::optional<char> controlCodeOf(char unshifted) {
    constexpr std::array<std::pair<char, char>, 5> kPunctuation{{
        {'[', 27},
        {'\\', 28},
        {']', 29},
        {'6', 30},
        {'-', 31},
    }};
    if (unshifted >= 'a' && unshifted <= 'z') {
        return static_cast<char>(unshifted - 'a' + 1);
    }
    for (const auto& [base, code] : kPunctuation) {
        if (base == unshifted) {
            return code;
        }
    }
    return std::nullopt;
}
constexpr std::optional<char> controlCodeOf(Key key) {
    if (key == Key::Enter) {
        return '\n';
    }
    if (key == Key::Backspace) {
        return '\x7F';
    }
    return std::nullopt;
}

// The character code of a key that gives one alone or with Shift: Tab, Backspace and Enter.
constexpr std::optional<char> plainCodeOf(Key key) {
    constexpr std::array<std::pair<Key, char>, 3> kPlain{
        {{Key::Tab, '\t'}, {Key::Backspace, '\b'}, {Key::Enter, '\r'}}};
    for (const auto& [plainKey, code] : kPlain) {
        if (plainKey == key) {
            return code;
        }
    }
    return std::nullopt;
}

// The two-byte key result of a key without a character.
inline std::string scanCodeResult(std::uint8_t code) {
    return std::string{'\0', static_cast<char>(code)};
}

}  // namespace glimmer
