#pragma once
// What the contract tests are run over: one maker per display and key source of the program, each
// making its subject the way a run opens it, on the test's own end of its viewer (SDL's dummy
// driver, a pseudo-terminal the test plays, memory, a page played natively), and telling in its
// own unit what reached the viewer.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "screen/Screen.h"
#include "services/Platform.h"

namespace glimmer::test {

class Subject {
public:
    Subject() = default;
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;
    virtual ~Subject() = default;

    // The display, attached to screen() in mode 9 with its first picture presented; nullptr for
    // a key source of its own.
    virtual Display* display() { return nullptr; }
    virtual KeySource* keys() { return nullptr; }
    Screen& screen() { return *m_screen; }

    // Types the letters as the user does, one key each, and returns once all have reached the
    // source, none taken yet. Nothing for a display without keys.
    virtual void type(std::string_view /*letters*/) {}
    // Lets a display that held part of a refresh back for its viewer send the rest.
    virtual void settle() {}
    // How much reached the viewer since the last look, in the subject's own unit (bytes, window
    // presents, page calls); 0: nothing did, as always for a key source of its own.
    virtual std::size_t sentSinceLastLook() { return 0; }
    // Refreshes the viewer was sent so far; nullopt where the display keeps no count.
    virtual std::optional<int> refreshes() { return std::nullopt; }
    // Spoils what the viewer shows of raster pixel (x, y) where the test can reach its glass (a
    // window's surface, the page's canvas): only that pixel sent again puts it right.
    virtual void spoilViewer(int /*x*/, int /*y*/) {}
    // Empty when the viewer shows exactly the screen's picture, else what differs.
    virtual std::string viewerDifference() { return ""; }

protected:
    // Enters mode 9 on the display and presents the first picture.
    void show(Display& display);

private:
    std::unique_ptr<Screen> m_screen;
};

enum Can : unsigned {
    ShowsPictures = 1,  // a Display
    TakesKeys = 2,      // a KeySource
    RemembersSeen = 4,  // sends only what differs from what its viewer has seen
};

struct Maker {
    std::string name;
    std::function<std::unique_ptr<Subject>()> make;
    unsigned can;
};

inline void PrintTo(const Maker& maker, std::ostream* out) {
    *out << maker.name;
}

// Every maker that can all of `needed`.
std::vector<Maker> makersThat(unsigned needed);

}  // namespace glimmer::test
