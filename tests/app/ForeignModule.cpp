// A shared object that looks like a display module from outside: built for another interface
// version, of another build of glimmer (its table whole and of this version, or calling a core
// function this program does not have), or without the entry at all.

#include "platform/DisplayModule.h"

#if defined(GLIMMER_FOREIGN_OF_ANOTHER_VERSION) || defined(GLIMMER_FOREIGN_OF_ANOTHER_BUILD)
namespace {

GlimmerDisplayModule foreignTable() {
    GlimmerDisplayModule table{};
#ifdef GLIMMER_FOREIGN_OF_ANOTHER_VERSION
    table.abiVersion = kGlimmerDisplayAbiVersion + 998;
#else
    table.abiVersion = kGlimmerDisplayAbiVersion;
    table.buildId = "0123456789abcdef";
    // Every entry there, so that only the build tells it apart; none is ever called.
    table.open = [](const GlimmerOpenRequest*, GlimmerSignals*, char*, size_t) -> GlimmerDisplay* {
        return nullptr;
    };
    table.close = [](GlimmerDisplay*) {};
    table.failure = [](GlimmerDisplay*) { return ""; };
    table.attach = [](GlimmerDisplay*, GlimmerScreen*) { return int{kGlimmerFailed}; };
    table.standsForConsole = [](GlimmerDisplay*, int*) { return int{kGlimmerFailed}; };
    table.canShowMode9 = table.standsForConsole;
    table.screenChanged = [](GlimmerDisplay*) { return int{kGlimmerFailed}; };
    table.bell = table.screenChanged;
    table.present = table.screenChanged;
    table.waitUntil = [](GlimmerDisplay*, int64_t, int*) { return int{kGlimmerFailed}; };
    table.showReport = [](GlimmerDisplay*, const char*, size_t) { return int{kGlimmerFailed}; };
    table.handBack = table.screenChanged;
    table.pollKey = [](GlimmerDisplay*, GlimmerKey*) { return int{kGlimmerFailed}; };
    table.discardTyped = table.screenChanged;
    table.waitKey = table.pollKey;
#endif
    table.tableSize = sizeof(GlimmerDisplayModule);
    return table;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const GlimmerDisplayModule* glimmerDisplayModule() {
    static const GlimmerDisplayModule kTable = foreignTable();
    return &kTable;
}
#elif defined(GLIMMER_FOREIGN_CALLING_ANOTHER_CORE)
namespace glimmer {
// What the core might have had in another build: there is no such function in this one.
void drawStaticScene(int variant);
}  // namespace glimmer

extern "C" __attribute__((visibility("default"))) const GlimmerDisplayModule* glimmerDisplayModule() {
    glimmer::drawStaticScene(0);
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) int glimmerSomethingElse() {
    return 0;
}
#endif
