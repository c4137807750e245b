#pragma once
// A path or any text as one word of a shell command line: a clone in "~/My projects" puts spaces
// into the paths the tests hand to sh.

#include <string>
#include <string_view>

namespace glimmer::test {

inline std::string shellWord(std::string_view text) {
    std::string word = "'";
    for (const char c : text) {
        word += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
    }
    return word + "'";
}

}  // namespace glimmer::test
