#pragma once
// One run of glimmer: find the standard streams, choose the display and the key source, run the
// scene, and on every way out report what must be reported and hand everything back.

#include "Options.h"
#include "platform/console/StandardStreams.h"

namespace glimmer {

// The exit code of the run. A run asked to end by a signal writes its recording and snapshot and
// then ends by that signal instead of returning.
int runGlimmer(const Options& options, const ClosedStandardStreams& closed = {});

}  // namespace glimmer
