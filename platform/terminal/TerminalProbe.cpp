#include "platform/terminal/TerminalProbe.h"

#include <charconv>
#include <optional>
#include <vector>

namespace glimmer {

namespace {

constexpr int kSixelAttribute = 4;
constexpr int kCellSizeReport = 6;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The numbers of "a;b;c"; nullopt when anything else is in between.
std::optional<std::vector<int>> numbersOf(std::string_view text) {
    std::vector<int> numbers;
    while (true) {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{}) {
            return std::nullopt;
        }
        numbers.push_back(value);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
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
std::optional<std::vector<int>> csiParameters(std::string_view reply, std::string_view marker, char finalByte) {
    const std::string_view start = "\x1b[";
    if (!startsWith(reply, start) || reply.size() < start.size() + marker.size() + 1 || reply.back() != finalByte) {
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
    const std::string_view keys = reply.substr(3, semicolon - 3);
    const std::string_view message = reply.substr(semicolon + 1);
    if ((keys == "i=31" || startsWith(keys, "i=31,")) && startsWith(message, "OK")) {
        answers.kittyGraphics = true;
    }
}

void takeDeviceAttributes(const std::vector<int>& parameters, TerminalAnswers& answers) {
    answers.deviceAttributes = true;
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
    if (const auto attributes = csiParameters(reply, "?", 'c')) {
        takeDeviceAttributes(*attributes, answers);
        return;
    }
    const auto size = csiParameters(reply, "", 't');
    if (size && size->size() == 3 && (*size)[0] == kCellSizeReport && (*size)[1] > 0 && (*size)[2] > 0) {
        answers.cellHeightPx = (*size)[1];
        answers.cellWidthPx = (*size)[2];
    }
}

Rendering chooseRendering(TerminalMode mode, const TerminalAnswers& answers, bool cellSizeKnown) {
    switch (mode) {
        case TerminalMode::Kitty: return Rendering::Kitty;
        case TerminalMode::Sixel: return Rendering::Sixel;
        case TerminalMode::Symbols: return Rendering::Symbols;
        case TerminalMode::Auto: break;
    }
    if (cellSizeKnown && answers.kittyGraphics) {
        return Rendering::Kitty;
    }
    if (cellSizeKnown && answers.sixel) {
        return Rendering::Sixel;
    }
    return Rendering::Symbols;
}

}  // namespace glimmer
