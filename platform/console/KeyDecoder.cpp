#include "platform/console/KeyDecoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "services/ScanCodes.h"

namespace glimmer {

namespace {

using InputEnd = KeyDecoder::InputEnd;

constexpr char kEsc = '\x1b';
constexpr char kBel = '\a';
constexpr unsigned kMaxParameter = 9999;

enum class Outcome : std::uint8_t { Incomplete, Key, Reply, Dropped };

// What the bytes at the front of the held input turn out to be, and how many of them it takes.
struct Step {
    Outcome outcome = Outcome::Incomplete;
    std::size_t length = 0;
    KeyResult key;
};

Step incomplete() {
    return {};
}
Step keyStep(std::size_t length, KeyResult key) {
    return {Outcome::Key, length, std::move(key)};
}
Step replyStep(std::size_t length) {
    return {Outcome::Reply, length, {}};
}
Step dropStep(std::size_t length) {
    return {Outcome::Dropped, length, {}};
}

Step keyStep(std::size_t length, Key key, Modifiers modifiers) {
    const auto code = scanCode(key, modifiers);
    return code ? keyStep(length, scanCodeResult(*code)) : dropStep(length);
}

unsigned char byteAt(std::string_view bytes, std::size_t index) {
    return static_cast<unsigned char>(bytes[index]);
}

bool isParameter(unsigned char b) {
    return b >= 0x30 && b <= 0x3F;
}
bool isIntermediate(unsigned char b) {
    return b >= 0x20 && b <= 0x2F;
}
bool isFinal(unsigned char b) {
    return b >= 0x40 && b <= 0x7E;
}
bool isDigit(unsigned char b) {
    return b >= '0' && b <= '9';
}

// The index-th ';'-separated field of a parameter string, up to any ':' sub-field; nullopt when the
// field is absent or empty.
std::optional<unsigned> parameter(std::string_view params, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = params.find(';', start);
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        ++start;
    }
    std::optional<unsigned> value;
    for (std::size_t i = start; i < params.size() && isDigit(byteAt(params, i)); ++i) {
        const unsigned digit = byteAt(params, i) - unsigned{'0'};
        value = std::min(kMaxParameter, value.value_or(0) * 10 + digit);
    }
    return value;
}

// The modifier parameter of xterm keys: 1 + a bit set of Shift 1, Alt 2, Ctrl 4 (higher bits,
// Meta and the locks, are ignored).
Modifiers modifiersOf(std::optional<unsigned> value) {
    if (!value || *value < 1) {
        return Modifiers::None;
    }
    return static_cast<Modifiers>((*value - 1) & 7U);
}

struct FinalKey {
    char finalByte;
    Key key;
    Modifiers implied;
};

// CSI [1;mod] X: xterm cursor keys and F1 to F4, the back-tab, and rxvt's shifted arrows.
constexpr std::array<FinalKey, 14> kCsiFinals{{
    {'A', Key::Up, Modifiers::None},
    {'B', Key::Down, Modifiers::None},
    {'C', Key::Right, Modifiers::None},
    {'D', Key::Left, Modifiers::None},
    {'H', Key::Home, Modifiers::None},
    {'F', Key::End, Modifiers::None},
    {'P', Key::F1, Modifiers::None},
    {'Q', Key::F2, Modifiers::None},
    {'S', Key::F4, Modifiers::None},
    {'Z', Key::Tab, Modifiers::Shift},
    {'a', Key::Up, Modifiers::Shift},
    {'b', Key::Down, Modifiers::Shift},
    {'c', Key::Right, Modifiers::Shift},
    {'d', Key::Left, Modifiers::Shift},
}};

// SS3 [mod] X: application cursor keys, F1 to F4, and rxvt's Ctrl+arrows.
constexpr std::array<FinalKey, 14> kSs3Finals{{
    {'A', Key::Up, Modifiers::None},
    {'B', Key::Down, Modifiers::None},
    {'C', Key::Right, Modifiers::None},
    {'D', Key::Left, Modifiers::None},
    {'H', Key::Home, Modifiers::None},
    {'F', Key::End, Modifiers::None},
    {'P', Key::F1, Modifiers::None},
    {'Q', Key::F2, Modifiers::None},
    {'R', Key::F3, Modifiers::None},
    {'S', Key::F4, Modifiers::None},
    {'a', Key::Up, Modifiers::Ctrl},
    {'b', Key::Down, Modifiers::Ctrl},
    {'c', Key::Right, Modifiers::Ctrl},
    {'d', Key::Left, Modifiers::Ctrl},
}};

struct NumberedKey {
    unsigned number;
    Key key;
    Modifiers implied;
};

// CSI n ~ (VT220, xterm, linux console, rxvt). 25 to 34 are the DEC F13 to F20, which the linux
// console and rxvt send for Shift+F3 to Shift+F10.
constexpr std::array<NumberedKey, 28> kNumberedKeys{{
    {1, Key::Home, Modifiers::None},  {2, Key::Insert, Modifiers::None}, {3, Key::Delete, Modifiers::None},
    {4, Key::End, Modifiers::None},   {5, Key::PageUp, Modifiers::None}, {6, Key::PageDown, Modifiers::None},
    {7, Key::Home, Modifiers::None},  {8, Key::End, Modifiers::None},    {11, Key::F1, Modifiers::None},
    {12, Key::F2, Modifiers::None},   {13, Key::F3, Modifiers::None},    {14, Key::F4, Modifiers::None},
    {15, Key::F5, Modifiers::None},   {17, Key::F6, Modifiers::None},    {18, Key::F7, Modifiers::None},
    {19, Key::F8, Modifiers::None},   {20, Key::F9, Modifiers::None},    {21, Key::F10, Modifiers::None},
    {23, Key::F11, Modifiers::None},  {24, Key::F12, Modifiers::None},   {25, Key::F3, Modifiers::Shift},
    {26, Key::F4, Modifiers::Shift},  {28, Key::F5, Modifiers::Shift},   {29, Key::F6, Modifiers::Shift},
    {31, Key::F7, Modifiers::Shift},  {32, Key::F8, Modifiers::Shift},   {33, Key::F9, Modifiers::Shift},
    {34, Key::F10, Modifiers::Shift},
}};

// Bracketed paste start and end markers: swallowed, the pasted bytes between them are keys.
constexpr std::array<unsigned, 2> kPasteMarkers{200, 201};

// Final bytes of the terminal's answers: window reports, cursor position, status, focus in and out.
constexpr std::string_view kReplyFinals = "tRnIO";
constexpr std::string_view kPrivateMarkers = "<=>?";

template <typename Table>
const FinalKey* findFinal(const Table& table, char finalByte) {
    for (const auto& entry : table) {
        if (entry.finalByte == finalByte) {
            return &entry;
        }
    }
    return nullptr;
}

const NumberedKey* findNumbered(std::optional<unsigned> number) {
    for (const auto& entry : kNumberedKeys) {
        if (number && entry.number == *number) {
            return &entry;
        }
    }
    return nullptr;
}

bool isPasteMarker(std::optional<unsigned> number) {
    return number && (*number == kPasteMarkers[0] || *number == kPasteMarkers[1]);
}

// A sequence whose end has not come: wait for more, unless no more will come or it has grown past
// any sensible length, and then drop it.
Step unfinished(std::string_view bytes, InputEnd end, std::size_t limit) {
    const bool giveUp = end == InputEnd::Reached || bytes.size() >= limit;
    return giveUp ? dropStep(bytes.size()) : incomplete();
}

Step plainByte(unsigned char b) {
    if (b == 0) {
        return keyStep(1, Key::Digit2, Modifiers::Ctrl);
    }
    return keyStep(1, KeyResult(1, static_cast<char>(b)));
}

// ESC + one byte: the Alt key of that byte when there is one, else Esc alone, the byte decoded
// after it on its own.
Step altKey(std::string_view bytes) {
    const auto key = keyOfCharacter(byteAt(bytes, 1));
    const auto code = key ? scanCode(*key, Modifiers::Alt) : std::nullopt;
    return code ? keyStep(2, scanCodeResult(*code)) : keyStep(1, KeyResult(1, kEsc));
}

// CSI n ~, with rxvt's ^ (Ctrl), @ (Ctrl+Shift) and $ (Shift) in place of the modifier parameter.
Step numberedKey(std::string_view params, char finalByte, std::size_t length) {
    const auto number = parameter(params, 0);
    if (finalByte == '~' && isPasteMarker(number)) {
        return replyStep(length);
    }
    const auto* entry = findNumbered(number);
    if (entry == nullptr) {
        return dropStep(length);
    }
    Modifiers modifiers = modifiersOf(parameter(params, 1));
    if (finalByte == '^') {
        modifiers = Modifiers::Ctrl;
    } else if (finalByte == '@') {
        modifiers = Modifiers::Ctrl | Modifiers::Shift;
    } else if (finalByte == '$') {
        modifiers = Modifiers::Shift;
    }
    return keyStep(length, entry->key, entry->implied | modifiers);
}

Step finishedCsi(std::string_view params, std::string_view intermediates, char finalByte,
                 std::size_t length) {
    if (!params.empty() && kPrivateMarkers.find(params.front()) != std::string_view::npos) {
        return replyStep(length);
    }
    if (!intermediates.empty()) {
        return finalByte == 'y' ? replyStep(length) : dropStep(length);
    }
    if (kReplyFinals.find(finalByte) != std::string_view::npos) {
        return replyStep(length);
    }
    if (finalByte == '~' || finalByte == '^' || finalByte == '@') {
        return numberedKey(params, finalByte, length);
    }
    const auto* entry = findFinal(kCsiFinals, finalByte);
    if (entry == nullptr) {
        return dropStep(length);
    }
    return keyStep(length, entry->key, entry->implied | modifiersOf(parameter(params, 1)));
}

// The linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
Step linuxFunctionKey(std::string_view bytes, InputEnd end) {
    if (bytes.size() == 3) {
        return end == InputEnd::Reached ? dropStep(3) : incomplete();
    }
    const auto b = byteAt(bytes, 3);
    if (b >= 'A' && b <= 'E') {
        return keyStep(4, static_cast<Key>(static_cast<unsigned>(Key::F1) + (b - unsigned{'A'})),
                       Modifiers::None);
    }
    return dropStep(isFinal(b) ? 4 : 3);
}

Step controlSequence(std::string_view bytes, InputEnd end) {
    if (bytes.size() == 2) {
        return end == InputEnd::Reached ? altKey(bytes) : incomplete();
    }
    if (bytes[2] == '[') {
        return linuxFunctionKey(bytes, end);
    }
    std::size_t i = 2;
    while (i < bytes.size() && isParameter(byteAt(bytes, i))) {
        ++i;
    }
    const std::size_t paramsEnd = i;
    while (i < bytes.size() && isIntermediate(byteAt(bytes, i))) {
        ++i;
    }
    const auto params = bytes.substr(2, paramsEnd - 2);
    const auto intermediates = bytes.substr(paramsEnd, i - paramsEnd);
    const bool atEnd = i == bytes.size();
    // rxvt ends a shifted key with '$', where a mode report goes on with 'y'.
    if (intermediates == "$" && (atEnd ? end == InputEnd::Reached : bytes[i] != 'y')) {
        return numberedKey(params, '$', i);
    }
    if (atEnd) {
        return unfinished(bytes, end, KeyDecoder::kMaxSequenceBytes);
    }
    if (!isFinal(byteAt(bytes, i))) {
        return dropStep(i);
    }
    return finishedCsi(params, intermediates, bytes[i], i + 1);
}

// Keypad keys in application mode: Enter, =, and * + , - . / 0 to 9.
std::optional<char> keypadCharacter(unsigned char finalByte) {
    if (finalByte == 'M') {
        return '\r';
    }
    if (finalByte == 'X') {
        return '=';
    }
    if (finalByte >= 'j' && finalByte <= 'y') {
        return static_cast<char>(finalByte - ('j' - '*'));
    }
    return std::nullopt;
}

Step singleShift(std::string_view bytes, InputEnd end) {
    if (bytes.size() == 2) {
        return end == InputEnd::Reached ? altKey(bytes) : incomplete();
    }
    std::size_t i = 2;
    while (i < bytes.size() && isDigit(byteAt(bytes, i))) {
        ++i;
    }
    if (i == bytes.size()) {
        return unfinished(bytes, end, KeyDecoder::kMaxSequenceBytes);
    }
    const auto finalByte = byteAt(bytes, i);
    if (!isFinal(finalByte)) {
        return i == 2 ? altKey(bytes) : dropStep(i);
    }
    if (const auto* entry = findFinal(kSs3Finals, static_cast<char>(finalByte))) {
        const auto modifiers = modifiersOf(parameter(bytes.substr(2, i - 2), 0));
        return keyStep(i + 1, entry->key, entry->implied | modifiers);
    }
    if (const auto character = keypadCharacter(finalByte)) {
        return keyStep(i + 1, KeyResult(1, *character));
    }
    return dropStep(i + 1);
}

// OSC, DCS, APC, PM and SOS: a string up to BEL or ESC \. urxvt ends its answers with a lone ESC,
// which the next answer's ESC follows at once. An ESC followed by anything else cancels the string
// and starts a sequence of its own. A string begun is never keys, however slowly the rest of it
// comes over a slow link: no wait ends it, only its terminator or its bound.
Step controlString(std::string_view bytes, InputEnd end) {
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        if (bytes[i] == kBel) {
            return replyStep(i + 1);
        }
        if (bytes[i] != kEsc) {
            continue;
        }
        if (i + 1 == bytes.size()) {
            break;
        }
        if (bytes[i + 1] == '\\') {
            return replyStep(i + 2);
        }
        return bytes[i + 1] == kEsc ? replyStep(i + 1) : dropStep(i);
    }
    if (end == InputEnd::Reached && bytes.size() == 2) {
        return altKey(bytes);
    }
    if (end == InputEnd::Reached && bytes.back() == kEsc) {
        return replyStep(bytes.size());  // urxvt's lone ESC, with nothing after it
    }
    return unfinished(bytes, InputEnd::MayContinue, KeyDecoder::kMaxStringBytes);
}

constexpr std::string_view kStringIntroducers = "P]_^X";

Step decodeOne(std::string_view bytes, InputEnd end) {
    if (bytes[0] != kEsc) {
        return plainByte(byteAt(bytes, 0));
    }
    if (bytes.size() == 1) {
        return end == InputEnd::Reached ? keyStep(1, KeyResult(1, kEsc)) : incomplete();
    }
    if (bytes[1] == '[') {
        return controlSequence(bytes, end);
    }
    if (bytes[1] == 'O') {
        return singleShift(bytes, end);
    }
    if (kStringIntroducers.find(bytes[1]) != std::string_view::npos) {
        return controlString(bytes, end);
    }
    return altKey(bytes);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
    m_held.append(bytes);
    decodeHeld(InputEnd::MayContinue);
}

std::optional<KeyResult> KeyDecoder::nextKey() {
    return m_keys.take();
}

// A string begun waits for its terminator, not for the Escape key's time: no wait settles it.
bool KeyDecoder::awaitingMore() const {
    const bool stringBegun = m_held.size() > 2 && m_held[0] == kEsc &&
                             kStringIntroducers.find(m_held[1]) != std::string_view::npos;
    return !m_held.empty() && !stringBegun;
}

void KeyDecoder::flushEscape() {
    decodeHeld(InputEnd::Reached);
}

std::optional<std::string> KeyDecoder::takeReply() {
    if (m_replies.empty()) {
        return std::nullopt;
    }
    auto reply = std::move(m_replies.front());
    m_replies.pop_front();
    return reply;
}

void KeyDecoder::decodeHeld(InputEnd end) {
    const std::string_view held = m_held;
    std::size_t done = 0;
    while (done < held.size()) {
        auto step = decodeOne(held.substr(done), end);
        if (step.outcome == Outcome::Incomplete) {
            break;
        }
        if (step.outcome == Outcome::Key && !m_answering && !step.key.empty()) {
            m_keys.put(std::move(step.key));
        } else if (step.outcome == Outcome::Reply) {
            m_replies.emplace_back(held.substr(done, step.length));
            if (m_replies.size() > kMaxHeldReplies) {
                m_replies.pop_front();
            }
        }
        done += step.length;
    }
    m_held.erase(0, done);
}

}  // namespace glimmer
