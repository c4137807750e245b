#pragma once
// The judge of one fuzzed fill. It lives in a file of its own so that it is not instrumented for
// coverage: the fuzzer should steer by the fill, not by the judge.

#include <vector>

#include "screen/Screen.h"

namespace glimmer {

struct FillOutcome {
    Coord x;
    Coord y;
    Attribute paint;
    Attribute border;
    bool finished;  // false when the fill stopped with "Out of memory"
};

// True when the fill set the drawing attribute and the pen as every fill does and kept to its
// region: every pixel it changed was not a border pixel, is joined to the seed through edge
// neighbours that are not border pixels, and now has the paint attribute. When the region held no
// paint pixel and the fill finished, the whole region is painted.
bool fillKeptToItsRegion(const std::vector<Attribute>& before, const Screen& after,
                         const FillOutcome& outcome);

}  // namespace glimmer
