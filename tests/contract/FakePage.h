#pragma once
// The page around the program, played natively so that the page's display runs outside a browser:
// the calls of platform/web/Page.h kept in memory. The canvas is a 640 x 350 buffer of the RGBA
// pixels drawn on it; the keys queue as the page's script queues them, at most as many as the
// program asked for between two looks. A wait sleeps the real time (the browser's turn).
//
// Not played here: the script itself (web/page.js), emscripten's suspending of the program and the
// browser painting; the page tests in the browsers cover those.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace glimmer::test {

struct FakePage {
    std::vector<std::uint32_t> canvas;  // empty until the canvas is opened
    std::deque<std::string> keys;
    int bufferKeys = 0;
    bool listening = false;
    int canvasUpdates = 0;
    // Calls that reach the visitor: a canvas update, text or a state under the canvas, the keys
    // taken or given back.
    int visibleCalls = 0;

    // Queues a key-down as the script does, "modifiers|code|key"; lost beyond bufferKeys.
    void keyDown(const std::string& text);
};

// The one page of the process, as fresh as a page just loaded.
FakePage& fakePage();
void reloadFakePage();

}  // namespace glimmer::test
