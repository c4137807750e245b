#pragma once
// Loads a display module from beside the program (the build tree) or from its installed place,
// never from a path the environment or the working directory could choose.

#include <optional>
#include <string>

namespace glimmer {

class DisplayModuleLoader {
public:
    // The module's entry point of that name, or nullptr with the reason in whyNot. A module once
    // loaded stays for the rest of the run: the displays it made live that long.
    static void* entry(const char* moduleFile, const char* entryName, std::string& whyNot);
};

}  // namespace glimmer
