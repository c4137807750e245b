#pragma once
// Outside text (an argument, a path, an environment variable, a library's message) as it may be
// put in a message on the user's terminal: a byte that would not show as a character of its own,
// and so could drive the terminal (an escape sequence that retitles or clears it), shows as \xHH,
// a backslash as \\. Every message that quotes outside text passes it through here, once.

#include <string>
#include <string_view>

namespace glimmer {

std::string shownSafely(std::string_view text);

}  // namespace glimmer
