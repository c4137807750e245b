// The span flood fill: runs of fillable pixels are found by scanning whole stretches of a row and
// written in one pass; the spans still to be searched wait in a first-in, first-out queue. Which
// runs are followed (a run that already had the paint attribute throughout is not) and the order in
// which spans are queued decide pixels in corner cases, so the steps below are kept as they are.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "RuntimeError.h"
#include "Screen.h"

namespace glimmer {

namespace {

constexpr std::size_t kMinimumQueueCapacity = 2;

enum class Direction : std::int8_t { Up = -1, Down = 1 };

Direction opposite(Direction direction) {
    return direction == Direction::Up ? Direction::Down : Direction::Up;
}

// Asks for row y + direction to be searched in the columns x .. x + length - 1.
struct Span {
    std::int16_t x;
    std::int16_t y;
    std::int16_t length;
    Direction direction;
};

Span makeSpan(int x, int y, int length, Direction direction) {
    return Span{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(length),
                direction};
}

// A ring buffer set up once per fill; it never grows.
class SpanQueue {
public:
    explicit SpanQueue(std::size_t capacity) : m_capacity(capacity) {
        if (capacity < kMinimumQueueCapacity) {
            raiseError(ErrorNumber::OutOfMemory);
        }
        m_spans.reset(new (std::nothrow) Span[capacity]);
        if (!m_spans) {
            raiseError(ErrorNumber::OutOfMemory);
        }
    }

    [[nodiscard]] bool empty() const { return m_count == 0; }

    void push(const Span& span) {
        if (m_count == m_capacity) {
            raiseError(ErrorNumber::OutOfMemory);
        }
        m_spans[m_tail] = span;
        m_tail = next(m_tail);
        ++m_count;
    }

    Span pop() {
        const Span span = m_spans[m_head];
        m_head = next(m_head);
        --m_count;
        return span;
    }

private:
    [[nodiscard]] std::size_t next(std::size_t slot) const { return slot + 1 == m_capacity ? 0 : slot + 1; }

    std::unique_ptr<Span[]> m_spans;
    std::size_t m_capacity;
    std::size_t m_head = 0;
    std::size_t m_tail = 0;
    std::size_t m_count = 0;
};

// A run found by a scan: the columns start .. end - 1. `end` is its right stop, the border pixel
// behind it, or 640 for a run that reaches the right edge. `remaining` is the search count that was
// left at its start.
struct Run {
    int start;
    int end;
    int remaining;
    bool changed;

    [[nodiscard]] int length() const { return end - start; }
};

struct Extension {
    int length;
    bool changed;
};

// A run painted for the first time differs at once; only a run met again is read in full, a word
// at a time.
bool allEqual(const Attribute* first, const Attribute* last, Attribute value) {
    constexpr std::ptrdiff_t kWordBytes = sizeof(std::uint64_t);
    const std::uint64_t pattern = 0x0101010101010101ULL * value;
    for (; last - first >= kWordBytes; first += kWordBytes) {
        std::uint64_t word = 0;
        std::memcpy(&word, first, sizeof word);
        if (word != pattern) {
            return false;
        }
    }
    for (; first != last; ++first) {
        if (*first != value) {
            return false;
        }
    }
    return true;
}

class SpanFiller {
public:
    SpanFiller(Attribute* raster, Attribute paint, Attribute border)
        : m_raster(raster), m_paint(paint), m_border(border) {}

    void fill(int x, int y, std::size_t queueCapacity) {
        SpanQueue queue(queueCapacity);
        const std::optional<Run> run = scanRight(y, x, 1);
        if (!run) {
            return;
        }
        const Extension extension = extendLeft(y, run->start);
        const int left = run->start - extension.length;
        const int length = extension.length + run->length();
        // Both directions are explored from the seed, even when nothing in it changed.
        queue.push(makeSpan(left, y, length, Direction::Down));
        process(makeSpan(left, y, length, Direction::Up), queue);
        while (!queue.empty()) {
            process(queue.pop(), queue);
        }
    }

    [[nodiscard]] const DirtyRect& painted() const { return m_painted; }

private:
    Attribute* row(int y) const { return m_raster + static_cast<std::ptrdiff_t>(y) * kScreenWidthPx; }

    // Sets from .. to - 1 to the paint attribute unless they all have it already.
    bool paint(int y, int from, int to) {
        Attribute* line = row(y);
        if (allEqual(line + from, line + to, m_paint)) {
            return false;
        }
        std::memset(line + from, m_paint, static_cast<std::size_t>(to - from));
        m_painted.include(from, y, to - 1, y);
        return true;
    }

    // Searches count pixels from x (never past the right edge) for a fillable one and paints the
    // run that starts there.
    std::optional<Run> scanRight(int y, int x, int count) {
        const Attribute* line = row(y);
        const int limit = x + count < kScreenWidthPx ? x + count : kScreenWidthPx;
        int start = x;
        while (start < limit && line[start] == m_border) {
            ++start;
        }
        if (start >= limit) {
            return std::nullopt;
        }
        const void* stop =
            std::memchr(line + start, m_border, static_cast<std::size_t>(kScreenWidthPx - start));
        const int end =
            stop != nullptr ? static_cast<int>(static_cast<const Attribute*>(stop) - line) : kScreenWidthPx;
        return Run{start, end, count - (start - x), paint(y, start, end)};
    }

    // The fillable pixels left of start down to a border pixel or column 0, painted as one run.
    Extension extendLeft(int y, int start) {
        const Attribute* line = row(y);
        int left = start;
        while (left > 0 && line[left - 1] != m_border) {
            --left;
        }
        return Extension{start - left, paint(y, left, start)};
    }

    void process(const Span& span, SpanQueue& queue) {
        const Direction direction = span.direction;
        const int y = span.y + static_cast<int>(direction);
        if (y < 0 || y >= kScreenHeightPx) {
            return;
        }
        const std::optional<Run> first = scanRight(y, span.x, span.length);
        if (!first) {
            return;
        }
        const Extension extension = extendLeft(y, first->start);
        const int left = first->start - extension.length;
        if (extension.changed && extension.length >= 2) {
            queue.push(makeSpan(left, y, extension.length, opposite(direction)));
        }
        if (extension.changed || first->changed) {
            queue.push(makeSpan(left, y, extension.length + first->length(), direction));
        }
        Run latest = *first;
        int slack = latest.remaining - latest.length();
        while (slack > 0) {
            const std::optional<Run> further = scanRight(y, latest.end, slack);
            if (!further) {
                return;
            }
            if (further->changed) {
                queue.push(makeSpan(further->start, y, further->length(), direction));
            }
            latest = *further;
            slack = latest.remaining - latest.length();
        }
        // The run reaches past the searched stretch: its far end is searched back the other way.
        // A run at the right edge counts back from column 640, so column 639 is searched too.
        if (slack <= -2) {
            const int overhang = -slack - 1;
            queue.push(makeSpan(latest.end - overhang, y, overhang, opposite(direction)));
        }
    }

    Attribute* m_raster;
    Attribute m_paint;
    Attribute m_border;
    DirtyRect m_painted;
};

}  // namespace

void Screen::floodFillWithQueue(Coord x, Coord y, int paint, int border, std::size_t queueCapacity) {
    Screen& screen = *this;
    screen.requireGraphicsMode();
    const Attribute paintAttribute = paint == -1 ? screen.m_foreground : clampAttribute(paint);
    const Attribute borderAttribute = border == -1 ? paintAttribute : clampAttribute(border);
    screen.m_drawing = paintAttribute;
    screen.putLastPoint(x, y);
    if (x < 0 || x >= kScreenWidthPx || y < 0 || y >= kScreenHeightPx) {
        return;
    }
    SpanFiller filler(screen.m_raster.data(), paintAttribute, borderAttribute);
    auto tellDisplay = [&screen, &filler] {
        const DirtyRect& painted = filler.painted();
        if (!painted.empty()) {
            screen.markDirty(painted.left, painted.top, painted.right, painted.bottom);
        }
        screen.finishOperation();
    };
    try {
        filler.fill(x, y, queueCapacity);
    } catch (...) {
        tellDisplay();
        throw;
    }
    tellDisplay();
}

void Screen::floodFill(Coord x, Coord y, int paint, int border) {
    floodFillWithQueue(x, y, paint, border, kSpanQueueCapacity);
}

}  // namespace glimmer
