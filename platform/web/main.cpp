// The web page's entry: the page passes its address parameters as "name=value" arguments.

#include <string>
#include <variant>
#include <vector>

#include "Page.h"
#include "PageOptions.h"
#include "WebProgram.h"

int main(int argc, char** argv) {
    const std::vector<std::string> parameters(argv + 1, argv + argc);
    const glimmer::ParsedPageOptions parsed = glimmer::parsePageOptions(parameters);
    if (const auto* refusal = std::get_if<glimmer::PageRefusal>(&parsed)) {
        glimmer::page::showState(glimmer::page::State::Refused, refusal->message);
        return 0;
    }
    glimmer::runOnPage(std::get<glimmer::PageOptions>(parsed));
    return 0;
}
