#pragma once
// One run of glimmer: find the standard streams, choose the display and the key source, run the
// scene, and on every way out report what must be reported and hand everything back.

#include "Options.h"

namespace glimmer {

// The exit code of the run.
int runGlimmer(const Options& options);

}  // namespace glimmer
