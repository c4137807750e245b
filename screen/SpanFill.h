#pragma once
// The span flood fill behind Screen::floodFill. It walks horizontal runs of fillable pixels and keeps
// the runs still to be searched above or below in a first-in, first-out queue of fixed capacity;
// the capacity is a parameter here so that a full queue can be produced on purpose.

#include <cstddef>

#include "Screen.h"

namespace glimmer {

// Far more than any fill of the picture holds at once (four spans at its peak).
inline constexpr std::size_t kSpanQueueCapacity = 4096;

class SpanFill {
public:
    // Screen::floodFill with a queue of queueCapacity spans. A queue that cannot hold two spans,
    // or a full queue when a span is to be added, raises "Out of memory"; what was painted by then
    // stays painted and the display is told.
    static void floodFill(Screen& screen, Coord x, Coord y, int paint, int border,
                          std::size_t queueCapacity);
};

}  // namespace glimmer
