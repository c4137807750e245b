#pragma once
// One run of glimmer in a web page: the canvas and the page's keys as the machine, the page's clock
// or a fixed time, the text under the canvas as standard output. A run-time error is reported on
// the canvas and under it; every end leaves the last picture on the canvas and says so. A visitor
// who asks for reduced motion gets longer pauses and a still picture until they start it.

#include "PageOptions.h"

namespace glimmer {

void runOnPage(const PageOptions& requested);

}  // namespace glimmer
