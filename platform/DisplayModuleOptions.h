#pragma once
// What a display module is opened with crosses the boundary as text, one `name=value` a line
// ("terminal=sixel", "fullscreen=1"), so the boundary knows no display's types and one display's
// new option changes that display alone. The program writes each module's part (optionLine); the
// module reads it against its own table of rows (readModuleOptions) and refuses a name it does not
// know, a line without a value, a name given twice and a value it cannot take, saying which.
// Standard library only: the program, the modules and the tests share it.

#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace glimmer::module {

inline std::string optionLine(std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + value.size() + 2);
    line.append(name).append("=").append(value).append("\n");
    return line;
}

// One name a module takes: how it reads the value into its request, and what it accepts (for the
// refusal).
template <typename Request>
struct OptionRow {
    std::string_view name;
    std::string_view accepted;
    bool (*read)(std::string_view value, Request& request);
};

// The request the text asks for, starting from the request's defaults, or nullopt with the reason in
// whyNot; `display` names the display in that reason ("the terminal display").
template <typename Request, std::size_t N>
std::optional<Request> readModuleOptions(std::string_view text, const std::array<OptionRow<Request>, N>& rows,
                                         std::string_view display, std::string& whyNot) {
    Request request{};
    std::array<bool, N> given{};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) {
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string_view name = line.substr(0, equals);
        std::size_t row = 0;
        while (row < N && rows[row].name != name) {
            ++row;
        }
        if (row == N) {
            whyNot = std::string(display) + " has no option \"" + std::string(name) + "\"";
            return std::nullopt;
        }
        if (equals == std::string_view::npos) {
            whyNot = std::string(display) + "'s option " + std::string(name) + " has no value";
            return std::nullopt;
        }
        if (given[row]) {
            whyNot = std::string(display) + "'s option " + std::string(name) + " is given twice";
            return std::nullopt;
        }
        given[row] = true;
        const std::string_view value = line.substr(equals + 1);
        if (!rows[row].read(value, request)) {
            whyNot = std::string(display) + "'s option " + std::string(name) + "=" + std::string(value) +
                     " is not " + std::string(rows[row].accepted);
            return std::nullopt;
        }
    }
    return request;
}

// "0" or "1".
inline bool readSwitch(std::string_view value, bool& on) {
    if (value != "0" && value != "1") {
        return false;
    }
    on = value == "1";
    return true;
}

inline std::string_view switchText(bool on) {
    return on ? "1" : "0";
}

// A number written in hexadecimal with 0x, as X writes window ids.
inline bool readHex(std::string_view value, unsigned long& number) {
    if (value.size() < 3 || value.substr(0, 2) != "0x") {
        return false;
    }
    const char* last = value.data() + value.size();
    const auto [end, error] = std::from_chars(value.data() + 2, last, number, 16);
    return error == std::errc{} && end == last;
}

inline std::string hexText(unsigned long number) {
    std::array<char, 2 + 2 * sizeof number> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), number, 16);
    return "0x" + std::string(digits.data(), error == std::errc{} ? end : digits.data());
}

}  // namespace glimmer::module
