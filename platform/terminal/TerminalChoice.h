#pragma once
// How the terminal shows the picture, and how that choice crosses into the terminal's module: the
// program writes it as `terminal=<name>` (terminalModuleOptions), the module reads it back
// (readTerminalModuleOptions). The names are those of kTerminalProtocols' rows, read while
// compiling: the program includes this without the terminal.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DisplayModuleOptions.h"
#include "platform/terminal/TerminalProtocols.h"

namespace glimmer {

// Asked of the terminal (Auto), or one way of drawing as the user says (--terminal).
struct TerminalChoice {
    std::optional<Rendering> forced;
    static const TerminalChoice Auto;
    friend constexpr bool operator==(const TerminalChoice&, const TerminalChoice&) = default;
};
inline constexpr TerminalChoice TerminalChoice::Auto{};

struct NamedTerminalChoice {
    std::string_view name;
    TerminalChoice choice;
};

namespace protocols {

// "auto", then each way of drawing by the name of its row.
consteval auto namedChoices() {
    std::array<NamedTerminalChoice, kTerminalProtocols.size() + 1> named{};
    named[0] = {"auto", TerminalChoice::Auto};
    for (std::size_t row = 0; row < kTerminalProtocols.size(); ++row) {
        named[row + 1] = {kTerminalProtocols[row].name, TerminalChoice{kTerminalProtocols[row].rendering}};
    }
    return named;
}

// Names listed as a refusal lists them: "auto, kitty, sixel or symbols".
template <std::size_t N>
consteval auto listed(const std::array<NamedTerminalChoice, N>& named) {
    struct Text {
        std::array<char, 256> chars{};
        std::size_t size = 0;
    } text;
    for (std::size_t index = 0; index < N; ++index) {
        const std::string_view joiner = index == 0 ? "" : index + 1 == N ? " or " : ", ";
        for (const std::string_view part : {joiner, named[index].name}) {
            for (const char c : part) {
                text.chars.at(text.size++) = c;
            }
        }
    }
    return text;
}

}  // namespace protocols

inline constexpr auto kTerminalChoices = protocols::namedChoices();

namespace protocols {
inline constexpr auto kChoicesListed = listed(kTerminalChoices);
}  // namespace protocols

inline constexpr std::string_view kTerminalChoicesListed{protocols::kChoicesListed.chars.data(),
                                                         protocols::kChoicesListed.size};

inline std::string terminalModuleOptions(TerminalChoice choice) {
    for (const NamedTerminalChoice& named : kTerminalChoices) {
        if (named.choice == choice) {
            return module::optionLine("terminal", named.name);
        }
    }
    return {};
}

inline constexpr std::array<module::OptionRow<TerminalChoice>, 1> kTerminalModuleOptions{{
    {"terminal", kTerminalChoicesListed,
     [](std::string_view value, TerminalChoice& choice) {
         for (const NamedTerminalChoice& named : kTerminalChoices) {
             if (named.name == value) {
                 choice = named.choice;
                 return true;
             }
         }
         return false;
     }},
}};

inline std::optional<TerminalChoice> readTerminalModuleOptions(std::string_view text, std::string& whyNot) {
    return module::readModuleOptions(text, kTerminalModuleOptions, "the terminal display", whyNot);
}

}  // namespace glimmer
