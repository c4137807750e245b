#pragma once
// One run of glimmer in a web page: the canvas and the page's keys as the machine, the page's clock
// or a fixed time, the text under the canvas as standard output. A run-time error is reported on
// the canvas and under it; every end leaves the last picture on the canvas and says so.

#include "PageOptions.h"

namespace glimmer {

void runOnPage(const PageOptions& options);

}  // namespace glimmer
