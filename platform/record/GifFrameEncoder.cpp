#include "GifFrameEncoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace glimmer {

namespace {

using PackedTable = std::array<PackedColour, kAttributeCount>;

PackedTable packedTable(const ColourTable& colours) {
    PackedTable table{};
    std::transform(colours.begin(), colours.end(), table.begin(), packed);
    return table;
}

struct ColourCount {
    PackedColour colour;
    std::size_t pixels;
};

// The colours of the pixels (of the changed ones only, when `changedOnly`) with their counts, in
// the order first seen.
std::vector<ColourCount> coloursCounted(const ColourFrame& frame, bool changedOnly) {
    std::vector<ColourCount> counts;
    for (std::size_t at = 0; at < frame.colours.size(); ++at) {
        if (changedOnly && frame.unchanged[at] != 0) {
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

void mostUsedFirst(std::vector<ColourCount>& counts) {
    std::stable_sort(counts.begin(), counts.end(),
                     [](const ColourCount& a, const ColourCount& b) { return a.pixels > b.pixels; });
}

// A table of at most sixteen colours, filled up with the last of them.
ColourTable tableOf(const std::vector<PackedColour>& colours) {
    ColourTable table{};
    for (std::size_t index = 0; index < kAttributeCount; ++index) {
        table[index] = unpacked(colours[std::min(index, colours.size() - 1)]);
    }
    return table;
}

void addNew(std::vector<PackedColour>& colours, PackedColour colour) {
    if (std::find(colours.begin(), colours.end(), colour) == colours.end()) {
        colours.push_back(colour);
    }
}

// The fewest bits per pixel, 2 at least, that hold every index up to `highest`: the codes of the
// compressed data start one bit wider.
int pixelBitsFor(int highest) {
    int bits = 2;
    while ((1 << bits) <= highest) {
        ++bits;
    }
    return bits;
}

int highestOf(const std::vector<std::uint8_t>& indices, std::optional<std::uint8_t> transparent) {
    std::uint8_t highest = transparent.value_or(0);
    for (const std::uint8_t index : indices) {
        highest = std::max(highest, index);
    }
    return highest;
}

// The compressed size of a stream of pixels, worked out along giflib's LZW dictionary: codes start
// one bit wider than the pixels, widen as the dictionary grows and start afresh when it is full.
// One dictionary serves every stream of a frame; a fresh start forgets only the strings added.
class LzwBitCount {
public:
    // The bits of the stream's data, or some count of at least `limit` once that is sure.
    std::size_t bitsOf(const std::vector<std::uint8_t>& pixels, int pixelBits, std::size_t limit) {
        const auto shift = static_cast<unsigned>(pixelBits);
        const std::uint32_t firstCodeBits = shift + 1;
        const std::uint32_t firstFree = (1U << shift) + 2;
        std::uint16_t* const children = m_children.data();
        std::uint32_t* const added = m_added.data();
        std::uint32_t addedCount = 0;
        std::uint32_t codeBits = firstCodeBits;
        std::uint32_t widerAt = 1U << codeBits;
        std::uint32_t next = firstFree;
        std::uint32_t nextString = kFirstString;
        std::size_t bits = codeBits;  // the clear code that starts the data
        std::uint32_t code = pixels.front();
        const std::uint8_t* pixel = pixels.data() + 1;
        const std::uint8_t* const end = pixels.data() + pixels.size();
        for (; pixel != end; ++pixel) {
            const std::uint32_t slot = code << shift | *pixel;
            if (const std::uint32_t longer = children[slot]; longer != kNone) {
                code = longer;
                continue;
            }
            bits += codeBits;
            if (nextString < kFullAt) {
                children[slot] = static_cast<std::uint16_t>(nextString++);
                added[addedCount++] = slot;
                if (++next > widerAt && codeBits < kWidestCode) {
                    ++codeBits;
                    widerAt <<= 1U;
                }
            } else {
                forget(added, addedCount);
                addedCount = 0;
                bits += codeBits;  // the clear code of the fresh start
                codeBits = firstCodeBits;
                widerAt = 1U << codeBits;
                next = firstFree;
                nextString = kFirstString;
            }
            code = *pixel;
            if (bits >= limit) {
                break;
            }
        }
        forget(added, addedCount);
        return bits + 2 * std::size_t{codeBits};  // the last string and the end code
    }

private:
    static constexpr std::uint32_t kNone = 0;  // no string is code 0: that is a pixel's own
    static constexpr std::uint32_t kWidestCode = 12;
    static constexpr std::size_t kCodeCount = std::size_t{1} << kWidestCode;
    // The dictionary's strings are numbered from 18 whatever the width of the pixels, and it is
    // full at 4095.
    static constexpr std::uint32_t kFirstString = kAttributeCount + 2;
    static constexpr std::uint32_t kFullAt = 4095;

    void forget(const std::uint32_t* added, std::uint32_t count) {
        for (std::uint32_t at = 0; at < count; ++at) {
            m_children[added[at]] = kNone;
        }
    }

    // Room for the widest pixels; a stream of narrower ones uses the start of it.
    std::vector<std::uint16_t> m_children = std::vector<std::uint16_t>(kCodeCount * kAttributeCount);
    std::vector<std::uint32_t> m_added = std::vector<std::uint32_t>(kCodeCount);
};

// The ways to write the pixels of a frame's rectangle that already show their colour, in the
// order they are weighed (the first of equal sizes is taken): as themselves; all transparent;
// transparent where that continues the run of the pixel before; transparent only in stretches of
// at least two or four pixels, which leaves the short gaps between changed pixels to the colours
// around them. Longer stretches, or following the encoder's strings pixel by pixel, saved less than
// a thousandth in the picture's frames and cost more time than all the rest.
enum class Unchanged : std::uint8_t { Transparent, ContinuingTheRun, StretchesOfTwo, StretchesOfFour };
constexpr std::array<Unchanged, 4> kWays{Unchanged::Transparent, Unchanged::ContinuingTheRun,
                                         Unchanged::StretchesOfTwo, Unchanged::StretchesOfFour};

// Makes transparent every stretch, within a row, of at least `shortest` unchanged pixels.
void writeStretches(std::uint8_t* written, const std::uint8_t* unchanged, std::size_t count, std::size_t width,
                    std::uint8_t transparent, std::size_t shortest) {
    for (std::size_t row = 0; row < count; row += width) {
        const std::size_t rowEnd = row + width;
        std::size_t at = row;
        while (at < rowEnd) {
            if (unchanged[at] == 0) {
                ++at;
                continue;
            }
            std::size_t end = at + 1;
            while (end < rowEnd && unchanged[end] != 0) {
                ++end;
            }
            if (end - at >= shortest) {
                std::memset(written + at, transparent, end - at);
            }
            at = end;
        }
    }
}

// The frame's pixels with the unchanged ones written that way.
void write(Unchanged way, const std::vector<std::uint8_t>& indices, const std::vector<std::uint8_t>& unchanged,
           std::size_t width, std::uint8_t transparent, std::vector<std::uint8_t>& written) {
    const std::size_t count = indices.size();
    written.resize(count);
    switch (way) {
        case Unchanged::Transparent:
            for (std::size_t at = 0; at < count; ++at) {
                written[at] = unchanged[at] != 0 ? transparent : indices[at];
            }
            return;
        case Unchanged::ContinuingTheRun: {
            std::uint8_t previous = transparent;
            for (std::size_t at = 0; at < count; ++at) {
                const std::uint8_t own = indices[at];
                previous = unchanged[at] != 0 && previous != own ? transparent : own;
                written[at] = previous;
            }
            return;
        }
        case Unchanged::StretchesOfTwo:
        case Unchanged::StretchesOfFour:
            std::copy(indices.begin(), indices.end(), written.begin());
            writeStretches(written.data(), unchanged.data(), count, width, transparent,
                           way == Unchanged::StretchesOfTwo ? 2 : 4);
            return;
    }
}

struct Indexed {
    ColourTable colours;
    std::vector<std::uint8_t> indices;
    std::optional<std::uint8_t> transparent;  // an index no changed pixel shows, if there is one
};

// The indices of the change's colours in `table`, or nullopt when one is missing from it.
std::optional<Indexed> indexedIn(const ColourFrame& change, const ColourTable& colours) {
    const PackedTable table = packedTable(colours);
    Indexed result{colours, std::vector<std::uint8_t>(change.colours.size()), std::nullopt};
    std::array<bool, kAttributeCount> used{};
    // Neighbouring pixels mostly share their colour: the last one found is tried first.
    PackedColour lastColour = table[0];
    std::uint8_t lastIndex = 0;
    for (std::size_t at = 0; at < result.indices.size(); ++at) {
        if (change.colours[at] != lastColour) {
            lastColour = change.colours[at];
            const auto found = std::find(table.begin(), table.end(), lastColour);
            if (found == table.end()) {
                return std::nullopt;
            }
            lastIndex = static_cast<std::uint8_t>(found - table.begin());
        }
        result.indices[at] = lastIndex;
        used[lastIndex] = used[lastIndex] || change.unchanged[at] == 0;
    }
    const auto unused = std::find(used.begin(), used.end(), false);
    if (unused != used.end()) {
        result.transparent = static_cast<std::uint8_t>(unused - used.begin());
    }
    return result;
}

// The frame's own table, the most used colour first, for colours the global table lacks.
ColourTable ownColours(const ColourFrame& change) {
    std::vector<ColourCount> counts = coloursCounted(change, false);
    mostUsedFirst(counts);
    std::vector<PackedColour> own;
    for (const ColourCount& count : counts) {
        own.push_back(count.colour);
    }
    return tableOf(own);
}

}  // namespace

ColourTable globalColoursFor(const std::vector<const ColourFrame*>& frames, const ColourTable& palette) {
    std::vector<ColourCount> changing;
    for (std::size_t frame = 1; frame < frames.size(); ++frame) {
        for (const ColourCount& count : coloursCounted(*frames[frame], true)) {
            const auto found = std::find_if(changing.begin(), changing.end(),
                                            [&](const ColourCount& c) { return c.colour == count.colour; });
            if (found == changing.end()) {
                changing.push_back(count);
            } else {
                found->pixels += count.pixels;
            }
        }
    }
    std::vector<ColourCount> first = frames.empty() ? std::vector<ColourCount>{} : coloursCounted(*frames.front(), true);
    mostUsedFirst(changing);
    mostUsedFirst(first);
    std::vector<PackedColour> ordered;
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
    std::optional<Indexed> indexed = indexedIn(change, global);
    if (!indexed) {
        indexed = indexedIn(change, ownColours(change));
    }
    GifFrame best{change.left, change.top, change.width, change.height,
                  std::move(indexed->indices), indexed->colours, std::nullopt, 0};
    const bool anyUnchanged =
        std::any_of(change.unchanged.begin(), change.unchanged.end(), [](std::uint8_t u) { return u != 0; });
    if (!indexed->transparent || !anyUnchanged) {
        return best;
    }
    const std::uint8_t transparent = *indexed->transparent;
    LzwBitCount counter;
    std::size_t bestSize =
        counter.bitsOf(best.indices, pixelBitsFor(highestOf(best.indices, std::nullopt)), SIZE_MAX);
    // The ways weighed so far: one that writes the same pixels as a way before it cannot be shorter.
    std::array<std::vector<std::uint8_t>, kWays.size()> written;
    std::array<int, kWays.size()> pixelBits{};
    std::optional<std::size_t> bestWay;
    for (std::size_t way = 0; way < kWays.size(); ++way) {
        write(kWays[way], best.indices, change.unchanged, static_cast<std::size_t>(change.width), transparent,
              written[way]);
        pixelBits[way] = pixelBitsFor(highestOf(written[way], transparent));
        bool seen = false;
        for (std::size_t before = 0; before < way && !seen; ++before) {
            seen = pixelBits[before] == pixelBits[way] && written[before] == written[way];
        }
        if (seen) {
            continue;
        }
        // The first of equal sizes wins.
        const std::size_t size = counter.bitsOf(written[way], pixelBits[way], bestSize);
        if (size < bestSize) {
            bestSize = size;
            bestWay = way;
        }
    }
    if (bestWay) {
        best.indices = std::move(written[*bestWay]);
        best.transparentIndex = transparent;
    }
    return best;
}

GifFrame unchangedGifFrame(const ColourTable& global, int delayCs) {
    return GifFrame{0, 0, 1, 1, {0}, global, std::uint8_t{0}, delayCs};
}

std::size_t compressedBits(const GifFrame& frame) {
    LzwBitCount counter;
    return counter.bitsOf(frame.indices, pixelBitsFor(highestOf(frame.indices, frame.transparentIndex)), SIZE_MAX);
}

}  // namespace glimmer
