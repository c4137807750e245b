// A shared object that looks like a display module from outside: built for another interface
// version, or without the entry at all.

#include "platform/DisplayModule.h"

#ifdef GLIMMER_FOREIGN_WITH_ENTRY
extern "C" __attribute__((visibility("default"))) const GlimmerDisplayModule* glimmerDisplayModule() {
    static const GlimmerDisplayModule kTable{999, sizeof(GlimmerDisplayModule)};
    return &kTable;
}
#else
extern "C" __attribute__((visibility("default"))) int glimmerSomethingElse() { return 0; }
#endif
