#include "AnimatedGifCanvas.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace glimmer {

namespace {

std::uint32_t packed(const Rgb& rgb) {
    return static_cast<std::uint32_t>(rgb.red) << 16U | static_cast<std::uint32_t>(rgb.green) << 8U | rgb.blue;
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
        const auto found = std::find_if(counts.begin(), counts.end(),
                                        [&](const ColourCount& count) { return count.colour == frame.colours[at]; });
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
// as the encoder's dictionary strings run longest; transparent only in stretches of at least a few
// pixels, which leaves the short gaps between changed pixels to the colours around them.
enum class Unchanged { AsThemselves, Transparent, ContinuingTheRun, FittingTheEncoder, LongStretches };

// The shortest stretches of unchanged pixels worth making transparent that are tried: in the
// picture's frames longer ones never paid.
constexpr std::array<std::size_t, 3> kShortestStretches{2, 4, 8};

// The GIF encoder's dictionary of strings, in the shape its LZW compression grows it: codes 0..15
// for the colours, two for clear and end, new strings up to 4095 and then a fresh start.
class LzwStrings {
public:
    static constexpr int kNone = -1;

    LzwStrings() { clear(); }
    void clear() {
        m_children.assign(kMaxCode * kAttributeCount, kNone);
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
        m_children[static_cast<std::size_t>(code) * kAttributeCount + symbol] = m_next++;
        return true;
    }

private:
    static constexpr int kMaxCode = 4095;
    static constexpr int kFirstFree = kAttributeCount + 2;
    std::vector<int> m_children;
    int m_next = kFirstFree;
};

// Chooses, for each pixel that may be written either way (as itself or as the transparent index),
// the way that lets the encoder's next string run longest, following the encoder's dictionary as
// it grows, transparent where both run as long. `written` holds every pixel as itself and takes the
// choices; `free` marks the pixels that may be transparent.
void fitToEncoder(std::vector<std::uint8_t>& written, const std::vector<bool>& free, std::uint8_t transparent) {
    LzwStrings strings;
    const std::size_t count = written.size();
    const auto options = [&](std::size_t at) {
        return free[at] ? std::array<int, 2>{transparent, written[at]} : std::array<int, 2>{written[at], -1};
    };
    // The longest string from `from` on that the dictionary knows, searched depth first among the
    // ways the pixels may go, within a budget of steps so that a long stretch of free pixels
    // stays cheap.
    constexpr int kSearchSteps = 32;
    std::vector<std::uint8_t> path;
    int stepsLeft = 0;
    int longestCode = LzwStrings::kNone;
    const auto search = [&](auto&& self, int code, std::size_t next, std::vector<std::uint8_t>& longest) -> void {
        if (path.size() > longest.size()) {
            longest = path;
            longestCode = code;
        }
        for (const int option : options(next < count ? next : 0)) {
            if (next >= count || option < 0 || stepsLeft <= 0) {
                return;
            }
            const int child = strings.child(code, static_cast<std::uint8_t>(option));
            if (child != LzwStrings::kNone) {
                --stepsLeft;
                path.push_back(static_cast<std::uint8_t>(option));
                self(self, child, next + 1, longest);
                path.pop_back();
            }
        }
    };
    const auto walk = [&](std::uint8_t first, std::size_t from, std::vector<std::uint8_t>& symbols) {
        path.assign(1, first);
        symbols = path;
        longestCode = first;
        stepsLeft = kSearchSteps;
        search(search, first, from + 1, symbols);
        return longestCode;
    };
    std::vector<std::uint8_t> chosen;
    std::vector<std::uint8_t> other;
    int previousCode = LzwStrings::kNone;
    std::size_t at = 0;
    while (at < count) {
        chosen.clear();
        int code = LzwStrings::kNone;
        for (const int option : options(at)) {
            if (option < 0) {
                continue;
            }
            const int found = walk(static_cast<std::uint8_t>(option), at, other);
            if (other.size() > chosen.size()) {
                chosen.swap(other);
                code = found;
            }
        }
        // The string before this one grows by this one's first symbol, as the encoder grows it.
        if (previousCode != LzwStrings::kNone && !strings.add(previousCode, chosen.front())) {
            // After a fresh start the encoder knows no string longer than one pixel.
            chosen.resize(1);
            code = chosen.front();
        }
        std::copy(chosen.begin(), chosen.end(), written.begin() + static_cast<std::ptrdiff_t>(at));
        at += chosen.size();
        previousCode = code;
    }
}

// Makes transparent every stretch, within a row, of at least `shortest` pixels that may be.
void makeStretchesTransparent(std::vector<std::uint8_t>& written, const std::vector<bool>& free, std::size_t width,
                              std::uint8_t transparent, std::size_t shortest) {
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
        const std::size_t pixels = static_cast<std::size_t>(change->width) * static_cast<std::size_t>(change->height);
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
    std::vector<ColourCount> first = frames.empty() ? std::vector<ColourCount>{} : changedColours(*frames.front());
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

GifFrame gifFrameOf(const ColourFrame& change, const ColourTable& global, int widthPx, int heightPx) {
    PackedTable table = packedTable(global);
    const auto missing = [&table](std::uint32_t colour) {
        return std::find(table.begin(), table.end(), colour) == table.end();
    };
    ColourTable colours = global;
    if (std::any_of(change.colours.begin(), change.colours.end(), missing)) {
        // Colours the global table lacks: the frame brings a table of its own colours, the most
        // used first.
        std::vector<ColourCount> counts = changedColours(ColourFrame{0, 0, 0, 0, change.colours,
                                                                     std::vector<bool>(change.colours.size(), false)});
        std::stable_sort(counts.begin(), counts.end(),
                         [](const ColourCount& a, const ColourCount& b) { return a.pixels > b.pixels; });
        std::vector<std::uint32_t> own;
        for (const ColourCount& count : counts) {
            own.push_back(count.colour);
        }
        colours = tableOf(own);
        table = packedTable(colours);
    }
    std::vector<std::uint8_t> indices(change.colours.size());
    std::array<bool, kAttributeCount> used{};
    for (std::size_t at = 0; at < indices.size(); ++at) {
        indices[at] = static_cast<std::uint8_t>(std::find(table.begin(), table.end(), change.colours[at]) - table.begin());
        used[indices[at]] = used[indices[at]] || !change.unchanged[at];
    }
    const auto unused = std::find(used.begin(), used.end(), false);
    const auto transparent = static_cast<std::uint8_t>(unused - used.begin());
    const auto make = [&](Unchanged unchanged, std::size_t shortestStretch) {
        GifFrame frame{change.left, change.top, change.width, change.height, indices, colours, std::nullopt, 0};
        if (unchanged == Unchanged::AsThemselves) {
            return frame;
        }
        frame.transparentIndex = transparent;
        if (unchanged == Unchanged::FittingTheEncoder) {
            fitToEncoder(frame.indices, change.unchanged, transparent);
        } else if (unchanged == Unchanged::LongStretches) {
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
    if (unused == used.end() || std::none_of(change.unchanged.begin(), change.unchanged.end(), [](bool u) { return u; })) {
        return best;
    }
    std::size_t bestSize = AnimatedGif::encodedSize(best, widthPx, heightPx);
    const auto consider = [&](GifFrame candidate) {
        const std::size_t size = AnimatedGif::encodedSize(candidate, widthPx, heightPx);
        if (size < bestSize) {
            best = std::move(candidate);
            bestSize = size;
        }
    };
    for (const Unchanged unchanged : {Unchanged::Transparent, Unchanged::ContinuingTheRun, Unchanged::FittingTheEncoder}) {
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
