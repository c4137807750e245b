#pragma once
// How the terminal shows the picture, and how that choice crosses into the terminal's module: the
// program writes it as `terminal=<name>` (terminalModuleOptions), the module reads it back
// (readTerminalModuleOptions). Standard library only: the program includes it without the terminal.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DisplayModuleOptions.h"

namespace glimmer {

// Asked of the terminal, or as the user says (--terminal).
enum class TerminalChoice { Auto, Kitty, Sixel, Symbols };

struct NamedTerminalChoice {
    std::string_view name;
    TerminalChoice choice;
};

inline constexpr std::array<NamedTerminalChoice, 4> kTerminalChoices{{{"auto", TerminalChoice::Auto},
                                                                      {"kitty", TerminalChoice::Kitty},
                                                                      {"sixel", TerminalChoice::Sixel},
                                                                      {"symbols", TerminalChoice::Symbols}}};

inline std::string terminalModuleOptions(TerminalChoice choice) {
    for (const NamedTerminalChoice& named : kTerminalChoices) {
        if (named.choice == choice) {
            return module::optionLine("terminal", named.name);
        }
    }
    return {};
}

inline constexpr std::array<module::OptionRow<TerminalChoice>, 1> kTerminalModuleOptions{{
    {"terminal", "auto, kitty, sixel or symbols",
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
