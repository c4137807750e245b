#include "AnimatedGifCanvas.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace glimmer {

namespace {

std::uint32_t packed(const Rgb& rgb) {
    return static_cast<std::uint32_t>(rgb.red) << 16U | static_cast<std::uint32_t>(rgb.green) << 8U |
           rgb.blue;
}

Rgb unpacked(std::uint32_t colour) {
    return Rgb{static_cast<std::uint8_t>(colour >> 16U), static_cast<std::uint8_t>(colour >> 8U),
               static_cast<std::uint8_t>(colour)};
}

using PackedTable = std::array<std::uint32_t, kAttributeCount>;

PackedTable packedTable(const ColourTable& colours) {
    PackedTable table{};
    std::transform(colours.begin(), colours.end(), table.begin(), packed);
    return table;
}

struct ColourCount {
    std::uint32_t colour;
    std::size_t pixels;
};

// The colours of the frame's changed pixels with their counts, in the order first seen.
std::vector<ColourCount> changedColours(const ColourFrame& frame) {
    std::vector<ColourCount> counts;
    for (std::size_t at = 0; at < frame.colours.size(); ++at) {
        if (frame.unchanged[at]) {
            continue;
        }
        const auto found = std::find_if(counts.begin(), counts.end(), [&](const ColourCount& count) {
            return count.colour == frame.colours[at];
        });
        if (found == counts.end()) {
            counts.push_back({frame.colours[at], 1});
        } else {
            ++found->pixels;
        }
    }
    return counts;
}

// A table of at most sixteen colours, filled up with the last of them.
ColourTable tableOf(const std::vector<std::uint32_t>& colours) {
    ColourTable table{};
    for (std::size_t index = 0; index < kAttributeCount; ++index) {
        table[index] = unpacked(colours[std::min(index, colours.size() - 1)]);
    }
    return table;
}

void addNew(std::vector<std::uint32_t>& colours, std::uint32_t colour) {
    if (std::find(colours.begin(), colours.end(), colour) == colours.end()) {
        colours.push_back(colour);
    }
}

// The ways to write the pixels of a frame's rectangle that already show their colour: as
// themselves; all transparent; transparent where that continues the run of the pixel before;
// transparent only in stretches of at least a few pixels, which leaves the short gaps between
// changed pixels to the colours around them.
enum class Unchanged { AsThemselves, Transparent, ContinuingTheRun, LongStretches };

// The shortest stretches of unchanged pixels worth making transparent that are tried: in the
// picture's frames longer ones, or following the encoder's strings pixel by pixel, saved less
// than a thousandth and cost more time than all the rest.
constexpr std::array<std::size_t, 2> kShortestStretches{2, 4};

// The GIF encoder's dictionary of strings, in the shape its LZW compression grows it: codes 0..15
// for the colours, two for clear and end, new strings up to 4095 and then a fresh start.
class LzwStrings {
public:
    static constexpr int kNone = -1;

    // A fresh start forgets only the strings added: a frame starts afresh every few thousand.
    void clear() {
        for (const std::size_t added : m_added) {
            m_children[added] = kNone;
        }
        m_added.clear();
        m_next = kFirstFree;
    }
    [[nodiscard]] int child(int code, std::uint8_t symbol) const {
        return m_children[static_cast<std::size_t>(code) * kAttributeCount + symbol];
    }
    // False when the dictionary was full and starts afresh instead.
    bool add(int code, std::uint8_t symbol) {
        if (m_next >= kMaxCode) {
            clear();
            return false;
        }
        if (child(code, symbol) != kNone) {
            return true;
        }
        const std::size_t slot = static_cast<std::size_t>(code) * kAttributeCount + symbol;
        m_children[slot] = m_next++;
        m_added.push_back(slot);
        return true;
    }

private:
    static constexpr int kMaxCode = 4095;
    static constexpr int kFirstFree = kAttributeCount + 2;
    std::vector<int> m_children =
        std::vector<int>(static_cast<std::size_t>(kMaxCode) * kAttributeCount, kNone);
    std::vector<std::size_t> m_added;
    int m_next = kFirstFree;
};

// The bits of the compressed data of a frame's pixels, worked out along the encoder's dictionary:
// codes start one bit wider than the pixels (2 bits at least), widen as the dictionary grows and
// start afresh when it is full. Far cheaper than encoding, and what decides between the ways to
// write a frame.
std::size_t compressedBits(const GifFrame& frame) {
    int highest = frame.transparentIndex.value_or(0);
    for (const std::uint8_t index : frame.indices) {
        highest = std::max<int>(highest, index);
    }
    int pixelBits = 2;
    while ((1 << pixelBits) <= highest) {
        ++pixelBits;
    }
    constexpr int kWidestCode = 12;
    const int firstFree = (1 << pixelBits) + 2;
    LzwStrings strings;
    int codeBits = pixelBits + 1;
    int next = firstFree;
    std::size_t bits = static_cast<std::size_t>(codeBits);  // the clear code that starts the data
    int code = frame.indices.front();
    for (std::size_t at = 1; at < frame.indices.size(); ++at) {
        const std::uint8_t pixel = frame.indices[at];
        if (const int longer = strings.child(code, pixel); longer != LzwStrings::kNone) {
            code = longer;
            continue;
        }
        bits += static_cast<std::size_t>(codeBits);
        if (strings.add(code, pixel)) {
            if (++next > (1 << codeBits) && codeBits < kWidestCode) {
                ++codeBits;
            }
        } else {
            bits += static_cast<std::size_t>(codeBits);  // the clear code of the fresh start
            codeBits = pixelBits + 1;
            next = firstFree;
        }
        code = pixel;
    }
    return bits + 2 * static_cast<std::size_t>(codeBits);  // the last string and the end code
}

// Makes transparent every stretch, within a row, of at least `shortest` pixels that may be.
void makeStretchesTransparent(std::vector<std::uint8_t>& written, const std::vector<bool>& free,
                              std::size_t width, std::uint8_t transparent, std::size_t shortest) {
    for (std::size_t row = 0; row < written.size(); row += width) {
        std::size_t at = row;
        while (at < row + width) {
            std::size_t end = at;
            while (end < row + width && free[end]) {
                ++end;
            }
            if (end - at >= shortest) {
                std::fill(written.begin() + static_cast<std::ptrdiff_t>(at),
                          written.begin() + static_cast<std::ptrdiff_t>(end), transparent);
            }
            at = std::max(end, at + 1);
        }
    }
}

}  // namespace

std::optional<ColourFrame> AnimatedGifCanvas::changesFor(const Screen& screen, const ColourTable& palette) {
    const PackedTable colourOf = packedTable(palette);
    if (!m_started) {
        m_started = true;
        m_seen.seeWhole(screen);
        m_seenColours = palette;
        ColourFrame whole{0, 0, kGifWidthPx, kGifHeightPx, {}, {}};
        whole.colours.reserve(static_cast<std::size_t>(kGifWidthPx) * kGifHeightPx);
        for (int gifRow = 0; gifRow < kGifHeightPx; ++gifRow) {
            const Attribute* row = screen.row(rasterRowOfGifRow(gifRow));
            std::transform(row, row + kScreenWidthPx, std::back_inserter(whole.colours),
                           [&colourOf](Attribute attribute) { return colourOf[attribute]; });
        }
        whole.unchanged.assign(whole.colours.size(), false);
        return whole;
    }
    // Under the same palette only a pixel of another attribute can show another colour, and the
    // seen raster knows where those are; a new palette may recolour any pixel.
    const bool samePalette = palette == m_seenColours;
    const PackedTable seenColourOf = packedTable(m_seenColours);
    const DirtyRect wholeRaster{0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1};
    const std::vector<DirtyRect> rows =
        samePalette ? m_seen.compare(screen, wholeRaster) : std::vector<DirtyRect>{};
    DirtyRect changed;
    const auto findChanges = [&](int y, int left, int right) {
        const Attribute* seen = m_seen.seenRow(y);
        const Attribute* now = screen.row(y);
        const auto same = [&](int x) { return seenColourOf[seen[x]] == colourOf[now[x]]; };
        int first = left;
        while (first <= right && same(first)) {
            ++first;
        }
        if (first > right) {
            return;
        }
        int last = right;
        while (same(last)) {
            --last;
        }
        changed.include(first, y, last, y);
    };
    if (samePalette) {
        for (const DirtyRect& row : rows) {
            findChanges(row.top, row.left, row.right);
        }
    } else {
        for (int y = 0; y < kScreenHeightPx; ++y) {
            findChanges(y, 0, kScreenWidthPx - 1);
        }
    }
    std::optional<ColourFrame> change;
    if (!changed.empty()) {
        int top = 0;
        while (rasterRowOfGifRow(top) < changed.top) {
            ++top;
        }
        int bottom = kGifHeightPx - 1;
        while (rasterRowOfGifRow(bottom) > changed.bottom) {
            --bottom;
        }
        change = ColourFrame{changed.left, top, changed.right - changed.left + 1, bottom - top + 1, {}, {}};
        const std::size_t pixels =
            static_cast<std::size_t>(change->width) * static_cast<std::size_t>(change->height);
        change->colours.reserve(pixels);
        change->unchanged.reserve(pixels);
        for (int gifRow = top; gifRow <= bottom; ++gifRow) {
            const int y = rasterRowOfGifRow(gifRow);
            const Attribute* seen = m_seen.seenRow(y);
            const Attribute* now = screen.row(y);
            for (int x = changed.left; x <= changed.right; ++x) {
                change->colours.push_back(colourOf[now[x]]);
                change->unchanged.push_back(seenColourOf[seen[x]] == colourOf[now[x]]);
            }
        }
    }
    // Every pixel now shows the colour of its new attribute, the frame's or the one it had.
    if (samePalette) {
        m_seen.see(screen);
    } else {
        m_seen.seeWhole(screen);
    }
    m_seenColours = palette;
    return change;
}

ColourTable globalColoursFor(const std::vector<const ColourFrame*>& frames, const ColourTable& palette) {
    std::vector<ColourCount> changing;
    for (std::size_t frame = 1; frame < frames.size(); ++frame) {
        for (const ColourCount& count : changedColours(*frames[frame])) {
            const auto found = std::find_if(changing.begin(), changing.end(),
                                            [&](const ColourCount& c) { return c.colour == count.colour; });
            if (found == changing.end()) {
                changing.push_back(count);
            } else {
                found->pixels += count.pixels;
            }
        }
    }
    std::vector<ColourCount> first =
        frames.empty() ? std::vector<ColourCount>{} : changedColours(*frames.front());
    const auto mostFirst = [](const ColourCount& a, const ColourCount& b) { return a.pixels > b.pixels; };
    std::stable_sort(changing.begin(), changing.end(), mostFirst);
    std::stable_sort(first.begin(), first.end(), mostFirst);
    std::vector<std::uint32_t> ordered;
    for (const std::vector<ColourCount>* counts : {&changing, &first}) {
        for (const ColourCount& count : *counts) {
            addNew(ordered, count.colour);
        }
    }
    for (const Rgb& colour : palette) {
        addNew(ordered, packed(colour));
    }
    ordered.resize(std::min<std::size_t>(ordered.size(), kAttributeCount));
    return tableOf(ordered);
}

GifFrame gifFrameOf(const ColourFrame& change, const ColourTable& global) {
    PackedTable table = packedTable(global);
    const auto missing = [&table](std::uint32_t colour) {
        return std::find(table.begin(), table.end(), colour) == table.end();
    };
    ColourTable colours = global;
    if (std::any_of(change.colours.begin(), change.colours.end(), missing)) {
        // Colours the global table lacks: the frame brings a table of its own colours, the most
        // used first.
        std::vector<ColourCount> counts = changedColours(
            ColourFrame{0, 0, 0, 0, change.colours, std::vector<bool>(change.colours.size(), false)});
        std::stable_sort(counts.begin(), counts.end(),
                         [](const ColourCount& a, const ColourCount& b) { return a.pixels > b.pixels; });
        std::vector<std::uint32_t> own;
        own.reserve(counts.size());
        for (const ColourCount& count : counts) {
            own.push_back(count.colour);
        }
        colours = tableOf(own);
        table = packedTable(colours);
    }
    std::vector<std::uint8_t> indices(change.colours.size());
    std::array<bool, kAttributeCount> used{};
    // Neighbouring pixels mostly share their colour: the last one found is tried first.
    std::uint32_t lastColour = table[0];
    std::uint8_t lastIndex = 0;
    for (std::size_t at = 0; at < indices.size(); ++at) {
        if (change.colours[at] != lastColour) {
            lastColour = change.colours[at];
            lastIndex =
                static_cast<std::uint8_t>(std::find(table.begin(), table.end(), lastColour) - table.begin());
        }
        indices[at] = lastIndex;
        used[lastIndex] = used[lastIndex] || !change.unchanged[at];
    }
    const auto unused = std::find(used.begin(), used.end(), false);
    const auto transparent = static_cast<std::uint8_t>(unused - used.begin());
    const auto make = [&](Unchanged unchanged, std::size_t shortestStretch) {
        GifFrame frame{change.left, change.top, change.width, change.height,
                       indices,     colours,    std::nullopt, 0};
        if (unchanged == Unchanged::AsThemselves) {
            return frame;
        }
        frame.transparentIndex = transparent;
        if (unchanged == Unchanged::LongStretches) {
            makeStretchesTransparent(frame.indices, change.unchanged, static_cast<std::size_t>(change.width),
                                     transparent, shortestStretch);
        } else {
            std::uint8_t previous = transparent;
            for (std::size_t at = 0; at < indices.size(); ++at) {
                std::uint8_t& written = frame.indices[at];
                if (change.unchanged[at] && (unchanged == Unchanged::Transparent || previous != written)) {
                    written = transparent;
                }
                previous = written;
            }
        }
        return frame;
    };
    GifFrame best = make(Unchanged::AsThemselves, 0);
    if (unused == used.end() ||
        std::none_of(change.unchanged.begin(), change.unchanged.end(), [](bool u) { return u; })) {
        return best;
    }
    std::size_t bestSize = compressedBits(best);
    const auto consider = [&](GifFrame candidate) {
        const std::size_t size = compressedBits(candidate);
        if (size < bestSize) {
            best = std::move(candidate);
            bestSize = size;
        }
    };
    for (const Unchanged unchanged : {Unchanged::Transparent, Unchanged::ContinuingTheRun}) {
        consider(make(unchanged, 0));
    }
    for (const std::size_t shortest : kShortestStretches) {
        consider(make(Unchanged::LongStretches, shortest));
    }
    return best;
}

GifFrame unchangedGifFrame(const ColourTable& global, int delayCs) {
    return GifFrame{0, 0, 1, 1, {0}, global, std::uint8_t{0}, delayCs};
}

}  // namespace glimmer
