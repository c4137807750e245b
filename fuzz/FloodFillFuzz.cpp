// The input draws a few points, segments and boxes and then fills from a seed. Besides never
// crashing, the fill must keep to its region (FillOracle.h); any run-time error but a full queue
// is a fault.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FillOracle.h"
#include "FuzzTarget.h"
#include "screen/RuntimeError.h"

namespace glimmer {
namespace {

// Turns the input into a small drawing and one flood fill, then has the raster before and after
// compared. The entry point reads a header byte, lets drawShape take a fixed run of bytes for each
// shape, reads the seed and the two colours, and copies the raster just before the fill. The order
// of these reads is the input format, so changing it gives stored inputs another meaning. Bytes
// never runs dry, so even an empty input ends in a fill.
enum class Shape : std::uint8_t { Segment, Box, Outline, Point };
// Has to equal the number of Shape's enumerators, or the remainder in drawShape misses a kind or
// names none.
constexpr int kShapeKinds = 4;
// Doubles as the mask on the header byte, so it must stay a power of two less one.
constexpr int kMaxShapes = 15;
constexpr int kSmallQueueFlag = 0x80;
constexpr int kSmallQueueMask = 0x0F;
constexpr int kRawCoordinateFlag = 0x8000;
constexpr int kMarginPx = 32;

// Reads the input front to back; past its end every byte is 0.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    int byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    int word() { return byte() | (byte() << 8); }
    // Mostly near the screen, a little beyond each edge; with the top bit set any 16-bit value.
    Coord coordinate(int extentPx) {
        const int raw = word();
        if ((raw & kRawCoordinateFlag) != 0) {
            return static_cast<Coord>(static_cast<std::uint16_t>(raw));
        }
        // An extent of 640 gives a remainder of 0 to 703 and so a coordinate of -32 to 671.
        return static_cast<Coord>(raw % (extentPx + 2 * kMarginPx) - kMarginPx);
    }
    Coord x() { return coordinate(kScreenWidthPx); }
    Coord y() { return coordinate(kScreenHeightPx); }
    // -1 (no colour given) .. 254.
    int colour() { return byte() - 1; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

void drawShape(Screen& screen, Bytes& bytes) {
    const auto shape = static_cast<Shape>(bytes.byte() % kShapeKinds);
    // All ten bytes are read whatever the kind, so changing one shape's kind does not shift the
    // bytes of the shapes after it.
    const int colour = bytes.colour();
    const Coord x1 = bytes.x();
    const Coord y1 = bytes.y();
    const Coord x2 = bytes.x();
    const Coord y2 = bytes.y();
    switch (shape) {
        case Shape::Segment:
            screen.plotPoint(x1, y1, colour);
            screen.drawSegment(x1, y1, x2, y2);
            break;
        case Shape::Box:
            screen.fillBox(x1, y1, x2, y2, colour);
            break;
        case Shape::Outline:
            screen.plotPoint(x1, y1, colour);
            // Each side starts where the last one ended and the fourth returns to the first
            // corner, which closes the outline.
            screen.drawSegment(x1, y1, x2, y1);
            screen.drawSegment(x2, y1, x2, y2);
            screen.drawSegment(x2, y2, x1, y2);
            screen.drawSegment(x1, y2, x1, y1);
            break;
        case Shape::Point:
            screen.plotPoint(x1, y1, colour);
            break;
    }
}

}  // namespace
}  // namespace glimmer

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimmer;
    fuzz::GraphicsScreen graphics;
    Screen& screen = graphics.screen;
    Bytes bytes(data, size);
    const int header = bytes.byte();
    const int shapes = header & kMaxShapes;
    // A header of 0x83 means three shapes and a capacity of 0 to 15 from the next byte, which is
    // taken before any shape is read.
    const std::size_t capacity = (header & kSmallQueueFlag) != 0
                                     ? static_cast<std::size_t>(bytes.byte() & kSmallQueueMask)
                                     : kSpanQueueCapacity;
    for (int i = 0; i < shapes; ++i) {
        drawShape(screen, bytes);
    }
    const Coord x = bytes.x();
    const Coord y = bytes.y();
    const int paint = bytes.colour();
    const int border = bytes.colour();
    // Resolved before the fill, because the fill itself sets the drawing attribute. A border of -1
    // then falls back to this paint attribute.
    const Attribute paintAttribute = paint == -1 ? screen.foregroundAttribute() : clampAttribute(paint);
    const Attribute borderAttribute = border == -1 ? paintAttribute : clampAttribute(border);
    // This must be a copy, since the fill changes the screen's own raster.
    const std::vector<Attribute> before = screen.raster();
    bool finished = true;
    try {
        screen.floodFillWithQueue(x, y, paint, border, capacity);
    } catch (const RuntimeError& error) {
        if (error.number() != static_cast<int>(ErrorNumber::OutOfMemory)) {
            std::abort();
        }
        // A fill that stopped early is still judged; the flag only excuses it from having painted
        // the whole region.
        finished = false;
    }
    const FillOutcome outcome{x, y, paintAttribute, borderAttribute, finished};
    if (!fillKeptToItsRegion(before, screen, outcome)) {
        std::abort();
    }
    return 0;
}
