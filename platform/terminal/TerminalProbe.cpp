/*
 * Sorts a terminal's replies into TerminalAnswers and draws decisions from them. takeAnswer tells
 * a reply by its opening bytes or, for control sequences, by its marker and final byte, and passes
 * it to the function that checks and stores it. Answers build up over many calls, one reply at a
 * time, and a reply that does not parse changes nothing. chooseRendering, putsTitleBack and
 * showsUtf8Symbols then read what was gathered, the last two also looking at TERM.
 */
#include "platform/terminal/TerminalProbe.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace glimmer {

namespace {

constexpr int kSixelAttribute = 4;
constexpr int kCellSizeReport = 6;
constexpr int kTextAreaReport = 4;
constexpr int kSixelGeometry = 2;
constexpr int kGraphicsSuccess = 0;
constexpr int kHighestColour = 255;

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix just compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The numbers of "a;b;c"; an empty one counts as 0, as terminals write a default (kitty's DA1 is
// "62;"); nullopt when anything else is in between or a number does not fit.
std::optional<std::vector<int>> numbersOf(std::string_view text) {
    // The list returned is never empty: no text gives {0} and "62;" gives {62, 0}. takeAnswer
    // relies on this when it calls front() unchecked.
    std::vector<int> numbers;
    while (true) {
        int value = 0;
        if (!text.empty() && text.front() != ';') {
            // from_chars also accepts a minus sign, so negative numbers get through here; the size
            // reports reject them with plausible.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc{}) {
                return std::nullopt;
            }
            text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        }
        numbers.push_back(value);
        if (text.empty()) {
            return numbers;
        }
        if (text.front() != ';') {
            return std::nullopt;
        }
        text.remove_prefix(1);
    }
}

// The parameters of "ESC [ <marker> params <final>"; nullopt for any other reply.
std::optional<std::vector<int>> csiParameters(std::string_view reply, std::string_view marker,
                                              char finalByte) {
    const std::string_view start = "\x1b[";
    // The length check keeps the marker and the final byte from being the same character, so both
    // can be cut off below.
    if (!startsWith(reply, start) || reply.size() < start.size() + marker.size() + 1 ||
        reply.back() != finalByte) {
        return std::nullopt;
    }
    reply.remove_prefix(start.size());
    if (!startsWith(reply, marker)) {
        return std::nullopt;
    }
    reply.remove_prefix(marker.size());
    reply.remove_suffix(1);
    return numbersOf(reply);
}

void takeKittyAnswer(std::string_view reply, TerminalAnswers& answers) {
    const std::size_t semicolon = reply.find(';');
    if (semicolon == std::string_view::npos) {
        return;
    }
    // The caller has matched the three bytes "ESC _ G", which hold no semicolon, so the
    // subtraction cannot wrap.
    const std::string_view keys = reply.substr(3, semicolon - 3);
    const std::string_view message = reply.substr(semicolon + 1);
    // The comma is part of the test so that an answer for image 310 is not taken for image 31.
    if ((keys == "i=31" || startsWith(keys, "i=31,")) && startsWith(message, "OK")) {
        answers.kittyGraphics = true;
    }
}

// A size a real terminal can have; anything else is no answer.
bool plausible(int value, int most) {
    return value > 0 && value <= most;
}

// A primary of 1 to 4 hexadecimal digits, in 8 bits.
std::optional<std::uint8_t> primaryOf(std::string_view digits) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // The digit count is checked before the shift below, which would be undefined for eight
    // digits.
    if (digits.empty() || digits.size() > 4 || error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    // Scales by the largest value the digits can hold, rounding to nearest: "8" is 8 of 15 and
    // gives 136, "8000" is 32768 of 65535 and gives 128.
    const unsigned most = (1U << (4 * digits.size())) - 1;
    return static_cast<std::uint8_t>((value * 255 + most / 2) / most);
}

// "ESC ] 4 ; n ; rgb:r/g/b", ended by ST or BEL as the terminal likes.
void takeColourReport(std::string_view reply, TerminalAnswers& answers) {
    reply.remove_prefix(4);
    reply = reply.substr(0, reply.find_first_of("\x1b\a"));
    int index = 0;
    const auto [end, error] = std::from_chars(reply.data(), reply.data() + reply.size(), index);
    // Runs before the error check, which is fine: after a failure the end pointer still lies
    // within the reply.
    reply.remove_prefix(static_cast<std::size_t>(end - reply.data()));
    if (error != std::errc{} || !startsWith(reply, ";rgb:")) {
        return;
    }
    reply.remove_prefix(5);
    std::array<std::uint8_t, 3> primaries{};
    for (std::size_t i = 0; i < primaries.size(); ++i) {
        // The last primary takes all that is left. A missing slash before that gives npos, which
        // must return before slash + 1 wraps to 0.
        const std::size_t slash = i + 1 < primaries.size() ? reply.find('/') : reply.size();
        const std::optional<std::uint8_t> primary = primaryOf(reply.substr(0, slash));
        if (!primary || slash == std::string_view::npos) {
            return;
        }
        primaries[i] = *primary;
        // After the last primary slash + 1 is one past the end, and removing more than there is
        // would be undefined.
        reply.remove_prefix(std::min(slash + 1, reply.size()));
    }
    // Any well-formed answer for this index shows that 256 colours exist; its value is not kept.
    if (index == kHighestColour) {
        answers.colours256 = true;
    } else if (index >= 0 && index < static_cast<int>(answers.colours16.size())) {
        answers.colours16[static_cast<std::size_t>(index)] = Rgb{primaries[0], primaries[1], primaries[2]};
        // One bit per index tells a colour answered as black from one never answered: index 4 sets
        // bit 16.
        answers.colours16Told =
            static_cast<std::uint16_t>(answers.colours16Told | (1U << static_cast<unsigned>(index)));
    }
}

void takeSixelGeometry(const std::vector<int>& parameters, TerminalAnswers& answers) {
    // A refusal has another status or fewer numbers. "2;0;16384;16384" is well formed but beyond
    // kMostExtentPx, so no limit is stored.
    if (parameters.size() == 4 && parameters[0] == kSixelGeometry && parameters[1] == kGraphicsSuccess &&
        plausible(parameters[2], kMostExtentPx) && plausible(parameters[3], kMostExtentPx)) {
        answers.mostImageWidthPx = parameters[2];
        answers.mostImageHeightPx = parameters[3];
    }
}

void takeWindowReport(const std::vector<int>& parameters, TerminalAnswers& answers) {
    if (parameters.size() != 3) {
        return;
    }
    if (parameters[0] == kCellSizeReport && plausible(parameters[1], kMostCellPx) &&
        plausible(parameters[2], kMostCellPx)) {
        // Reports give the height first: "6;17;8" is a cell 8 wide and 17 high.
        answers.cellHeightPx = parameters[1];
        answers.cellWidthPx = parameters[2];
    }
    if (parameters[0] == kTextAreaReport && plausible(parameters[1], kMostExtentPx) &&
        plausible(parameters[2], kMostExtentPx)) {
        answers.textAreaHeightPx = parameters[1];
        answers.textAreaWidthPx = parameters[2];
    }
}

// "ESC P > | text ESC \\": the text, if it is printable and short.
void takeVersion(std::string_view reply, TerminalAnswers& answers) {
    constexpr std::string_view kStart = "\x1bP>|";
    constexpr std::string_view kEnd = "\x1b\\";
    constexpr std::size_t kLongestVersion = 64;
    // The length check comes first so that the start and end cannot overlap and the sizes below
    // cannot wrap.
    if (reply.size() < kStart.size() + kEnd.size() || reply.substr(reply.size() - kEnd.size()) != kEnd) {
        return;
    }
    const std::string_view text = reply.substr(kStart.size(), reply.size() - kStart.size() - kEnd.size());
    if (text.size() <= kLongestVersion &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; })) {
        answers.version = std::string(text);
    }
}

void takeDeviceAttributes(const std::vector<int>& parameters, TerminalAnswers& answers) {
    answers.deviceAttributes = true;
    // The first parameter is the terminal's class, not a feature, so a 4 counts only from the
    // second on: "62;1;4" offers sixel. Once set, the flag survives later replies without it.
    for (std::size_t i = 1; i < parameters.size(); ++i) {
        answers.sixel = answers.sixel || parameters[i] == kSixelAttribute;
    }
}

}  // namespace

void takeAnswer(std::string_view reply, TerminalAnswers& answers) {
    if (startsWith(reply, "\x1b_G")) {
        takeKittyAnswer(reply, answers);
        return;
    }
    if (startsWith(reply, "\x1b]4;")) {
        takeColourReport(reply, answers);
        return;
    }
    if (startsWith(reply, "\x1bP>|")) {
        takeVersion(reply, answers);
        return;
    }
    if (const auto kind = csiParameters(reply, ">", 'c')) {
        answers.terminalKind = kind->front();
        return;
    }
    // The reply is row, then column. An empty marker does not let "?" or ">" replies in, since
    // numbersOf refuses those characters.
    if (const auto place = csiParameters(reply, "", 'R')) {
        if (place->size() == 2) {
            answers.columnAfterSymbol = (*place)[1];
        }
        return;
    }
    if (const auto attributes = csiParameters(reply, "?", 'c')) {
        takeDeviceAttributes(*attributes, answers);
        return;
    }
    if (const auto geometry = csiParameters(reply, "?", 'S')) {
        takeSixelGeometry(*geometry, answers);
        return;
    }
    if (const auto report = csiParameters(reply, "", 't')) {
        takeWindowReport(*report, answers);
    }
}

bool putsTitleBack(const TerminalAnswers& answers, std::string_view term) {
    // By name and version: xterm, kitty, foot, Konsole, tmux, WezTerm.
    constexpr std::array<std::string_view, 6> kByVersion = {"XTerm(",   "kitty(", "foot(",
                                                            "Konsole ", "tmux ",  "WezTerm "};
    // By kind: VTE, mlterm (a VT320), tmux.
    constexpr std::array<int, 3> kByKind = {65, 24, 84};
    // By TERM, for those that tell neither over the link.
    constexpr std::array<std::string_view, 3> kByTerm = {"alacritty", "foot", "xterm-kitty"};
    // The names end in a bracket or space, so a longer name does not match while any version
    // number after it does.
    const auto startsAnswers = [&](std::string_view prefix) { return startsWith(answers.version, prefix); };
    const auto startsTerm = [&](std::string_view prefix) { return startsWith(term, prefix); };
    return std::any_of(kByVersion.begin(), kByVersion.end(), startsAnswers) ||
           std::find(kByKind.begin(), kByKind.end(), answers.terminalKind) != kByKind.end() ||
           std::any_of(kByTerm.begin(), kByTerm.end(), startsTerm);
}

bool showsUtf8Symbols(const TerminalAnswers& answers, std::string_view term) {
    constexpr int kOneColumnOn = 2;
    if (answers.columnAfterSymbol > 0) {
        // Columns count from 1 and the symbol was printed at home, so a width of one leaves the
        // cursor on column 2 and a width of three on column 4.
        return answers.columnAfterSymbol == kOneColumnOn;
    }
    constexpr std::array<std::string_view, 5> kWithoutUtf8 = {"Eterm", "vt52", "vt100", "vt102", "vt220"};
    return std::none_of(kWithoutUtf8.begin(), kWithoutUtf8.end(),
                        [&](std::string_view prefix) { return startsWith(term, prefix); });
}

// Parses the whole reply rather than just its ends, so a garbled one does not pass for an arrival.
bool isDeviceAttributes(std::string_view reply) {
    return csiParameters(reply, "?", 'c').has_value();
}

Rendering chooseRendering(TerminalChoice mode, const TerminalAnswers& answers, bool cellSizeKnown) {
    if (mode.forced) {
        return *mode.forced;
    }
    const TerminalProtocol* chosen = nullptr;
    for (const TerminalProtocol& protocol : kTerminalProtocols) {
        // The null test must come first, as reading through a null member pointer is undefined.
        const bool offered = protocol.offeredBy == nullptr || answers.*protocol.offeredBy;
        const bool drawable = cellSizeKnown || !protocol.needsCellSize;
        // With kitty and sixel both offered, sixel wins with preference 1 against 2; if the cell
        // size is unknown both drop out and symbols remain.
        if (offered && drawable && (chosen == nullptr || protocol.preference < chosen->preference)) {
            chosen = &protocol;
        }
    }
    // The table holds a way every terminal can show (TerminalProtocols' static_assert).
    return chosen->rendering;
}

}  // namespace glimmer
