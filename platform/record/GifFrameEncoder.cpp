#include "GifFrameEncoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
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

enum class Counted : std::uint8_t { ChangedPixels, AllPixels };

// The colours of the pixels counted with their counts, in the order first seen.
std::vector<ColourCount> coloursCounted(const ColourFrame& frame, Counted counted) {
    std::vector<ColourCount> counts;
    for (std::size_t at = 0; at < frame.colours.size(); ++at) {
        if (counted == Counted::ChangedPixels && frame.unchanged[at] != 0) {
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

// The ways to write the pixels of a frame's rectangle that already show their colour, in the
// order they are weighed (the first of equal sizes is taken): as themselves; all transparent;
// transparent where that continues the run of the pixel before; transparent only in stretches of
// at least two or four pixels, which leaves the short gaps between changed pixels to the colours
// around them. Longer stretches, or following the encoder's strings pixel by pixel, saved less than
// a thousandth in the picture's frames and cost more time than all the rest.
enum class Unchanged : std::uint8_t { Transparent, ContinuingTheRun, StretchesOfTwo, StretchesOfFour };
constexpr std::array<Unchanged, 4> kWays{Unchanged::Transparent, Unchanged::ContinuingTheRun,
                                         Unchanged::StretchesOfTwo, Unchanged::StretchesOfFour};

struct Stream {
    const std::vector<std::uint8_t>* pixels;
    int pixelBits;
};

// The compressed size of streams of pixels, worked out along giflib's LZW dictionary: codes start
// one bit wider than the pixels, widen as the dictionary grows and start afresh when it is full.
//
// Each stream walks its strings through its dictionary, each look-up waiting for the one before,
// so the ways of one frame are counted side by side, a pixel of each in turn, and their look-ups
// overlap. All that a known string needs is the code it has come to: the dictionaries lie in one
// table, lane after lane, and a lane's codes carry its place in it. The rest of a lane's state
// changes only when a string is new. A code's row of longer strings is emptied when the code is
// made, so the table is never cleared as a whole: a fresh start empties only the pixels' rows,
// from which every string is reached.
template <std::size_t Lanes>
class LzwLanes {
public:
    // Streams of one length.
    explicit LzwLanes(const Stream* streams) : m_count(streams[0].pixels->size()), m_pixels(m_count * Lanes) {
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            m_shift = std::max(m_shift, static_cast<unsigned>(streams[lane].pixelBits));
            const std::uint8_t* pixel = streams[lane].pixels->data();
            for (std::size_t at = 0; at < m_count; ++at) {
                m_pixels[at * Lanes + lane] = pixel[at];
            }
        }
        // Left as it comes: a row is emptied before it is read.
        m_children.reset(new std::uint16_t[(Lanes * kCodeCount) << m_shift]);
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            m_tallies[lane].start(streams[lane].pixelBits, static_cast<std::uint32_t>(lane * kCodeCount),
                                  m_shift, m_children.get());
        }
    }

    std::vector<std::size_t> bits() {
        std::array<std::uint32_t, Lanes> codes{};
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            codes[lane] = m_tallies[lane].base + m_pixels[lane];
        }
        std::uint16_t* const children = m_children.get();
        const unsigned shift = m_shift;
        for (std::size_t at = 1; at < m_count; ++at) {
            const std::uint8_t* const pixels = &m_pixels[at * Lanes];
#pragma GCC unroll 8
            for (std::size_t lane = 0; lane < Lanes; ++lane) {
                const std::uint32_t slot = codes[lane] << shift | pixels[lane];
                if (const std::uint32_t longer = children[slot]; longer != kNone) {
                    codes[lane] = longer;
                } else {
                    codes[lane] = m_tallies[lane].base + pixels[lane];
                    m_tallies[lane].addString(slot);
                }
            }
        }
        std::vector<std::size_t> bits;
        for (const Tally& tally : m_tallies) {
            bits.push_back(tally.finalBits());
        }
        return bits;
    }

private:
    static constexpr std::uint16_t kNone = 0;  // no string is code 0: that is a pixel's own
    static constexpr std::uint32_t kWidestCode = 12;
    static constexpr std::size_t kCodeCount = std::size_t{1} << kWidestCode;
    static constexpr std::uint32_t kFullAt = 4095;  // the dictionary starts afresh before this code

    // A lane's count and its part of the table.
    struct Tally {
        std::uint16_t* children = nullptr;
        unsigned shift = 0;
        std::uint32_t base = 0;  // where the lane's codes start in the table
        std::uint32_t firstCodeBits = 0;
        std::uint32_t firstString = 0;  // the code after the pixels', the clear and the end code
        std::uint32_t codeBits = 0;
        std::uint32_t widerAt = 0;
        std::uint32_t nextString = 0;
        std::size_t bits = 0;

        void start(int pixelBits, std::uint32_t codeBase, unsigned rowShift, std::uint16_t* table) {
            children = table;
            shift = rowShift;
            base = codeBase;
            firstCodeBits = static_cast<std::uint32_t>(pixelBits) + 1;
            firstString = (1U << static_cast<unsigned>(pixelBits)) + 2;
            startAfresh();
            bits = codeBits;  // the clear code that starts the data
        }
        void empty(std::uint32_t firstCode, std::uint32_t codes) {
            std::fill_n(children + (std::size_t{base + firstCode} << shift), std::size_t{codes} << shift,
                        kNone);
        }
        void startAfresh() {
            empty(0, firstString);
            codeBits = firstCodeBits;
            widerAt = 1U << codeBits;
            nextString = firstString;
        }
        // The string at `slot` is written as the code of the one before and joins the dictionary,
        // unless that is full and starts afresh. A code is written as wide as the next string's
        // code needs, once that is written.
        void addString(std::uint32_t slot) {
            bits += codeBits;
            if (nextString == kFullAt) {
                bits += codeBits;  // the clear code of the fresh start
                startAfresh();
                return;
            }
            empty(nextString, 1);
            children[slot] = static_cast<std::uint16_t>(base + nextString++);
            if (nextString > widerAt && codeBits < kWidestCode) {
                ++codeBits;
                widerAt <<= 1U;
            }
        }
        // The code of the last string and the end code, which is wider when the last string's
        // code filled the width.
        [[nodiscard]] std::size_t finalBits() const {
            const std::uint32_t endCodeBits =
                nextString == widerAt && codeBits < kWidestCode ? codeBits + 1 : codeBits;
            return bits + codeBits + endCodeBits;
        }
    };

    std::size_t m_count;
    std::vector<std::uint8_t> m_pixels;  // pixel by pixel, a pixel of each lane in turn
    unsigned m_shift = 0;                // a row of 2^shift children per code, room for every lane's pixels
    std::unique_ptr<std::uint16_t[]> m_children;
    std::array<Tally, Lanes> m_tallies{};
};

template <std::size_t Lanes>
std::vector<std::size_t> bitsOf(const Stream* streams) {
    return LzwLanes<Lanes>(streams).bits();
}

// The bits of each stream's data, all of one length: every way of a frame is weighed at once.
std::vector<std::size_t> bitsOf(const std::vector<Stream>& streams) {
    switch (streams.size()) {
        case 1:
            return bitsOf<1>(streams.data());
        case 2:
            return bitsOf<2>(streams.data());
        case 3:
            return bitsOf<3>(streams.data());
        case 4:
            return bitsOf<4>(streams.data());
        default:
            return bitsOf<kWays.size() + 1>(streams.data());
    }
}

// Makes transparent every stretch, within a row, of at least `shortest` unchanged pixels.
void writeStretches(std::uint8_t* written, const std::uint8_t* unchanged, std::size_t count,
                    std::size_t width, std::uint8_t transparent, std::size_t shortest) {
    for (const std::uint8_t* row = unchanged; row < unchanged + count; row += width) {
        const std::uint8_t* const rowEnd = row + width;
        // Changed pixels are 0 and unchanged ones 1: a stretch runs from a 1 to the next 0.
        const auto nextOf = [rowEnd](const std::uint8_t* from, int value) {
            const void* found = std::memchr(from, value, static_cast<std::size_t>(rowEnd - from));
            return found != nullptr ? static_cast<const std::uint8_t*>(found) : rowEnd;
        };
        for (const std::uint8_t* at = nextOf(row, 1); at != rowEnd;) {
            const std::uint8_t* const end = nextOf(at, 0);
            if (static_cast<std::size_t>(end - at) >= shortest) {
                std::memset(written + (at - unchanged), transparent, static_cast<std::size_t>(end - at));
            }
            at = nextOf(end, 1);
        }
    }
}

// The frame's pixels with the unchanged ones written that way.
void write(Unchanged way, const std::vector<std::uint8_t>& indices,
           const std::vector<std::uint8_t>& unchanged, std::size_t width, std::uint8_t transparent,
           std::vector<std::uint8_t>& written) {
    const std::size_t count = indices.size();
    written.resize(count);
    const std::uint8_t* const own = indices.data();
    const std::uint8_t* const standing = unchanged.data();
    std::uint8_t* const out = written.data();
    switch (way) {
        case Unchanged::Transparent:
            // Without a branch, which the pixels would decide at random.
            for (std::size_t at = 0; at < count; ++at) {
                const auto mask = static_cast<std::uint8_t>(-standing[at]);
                out[at] = static_cast<std::uint8_t>((own[at] & ~mask) | (transparent & mask));
            }
            return;
        case Unchanged::ContinuingTheRun: {
            std::uint8_t previous = transparent;
            for (std::size_t at = 0; at < count; ++at) {
                previous = standing[at] != 0 && previous != own[at] ? transparent : own[at];
                out[at] = previous;
            }
            return;
        }
        case Unchanged::StretchesOfTwo:
        case Unchanged::StretchesOfFour:
            std::memcpy(out, own, count);
            writeStretches(out, standing, count, width, transparent,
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
    const std::size_t count = change.colours.size();
    Indexed result{colours, std::vector<std::uint8_t>(count), std::nullopt};
    const PackedColour* const shown = change.colours.data();
    const std::uint8_t* const standing = change.unchanged.data();
    std::uint8_t* const indices = result.indices.data();
    std::uint32_t used = 0;  // bit i: a changed pixel shows index i
    // Neighbouring pixels mostly share their colour: the last one found is tried first.
    PackedColour lastColour = table[0];
    std::uint32_t lastIndex = 0;
    for (std::size_t at = 0; at < count; ++at) {
        if (shown[at] != lastColour) {
            lastColour = shown[at];
            const auto found = std::find(table.begin(), table.end(), lastColour);
            if (found == table.end()) {
                return std::nullopt;
            }
            lastIndex = static_cast<std::uint32_t>(found - table.begin());
        }
        indices[at] = static_cast<std::uint8_t>(lastIndex);
        used |= static_cast<std::uint32_t>(standing[at] == 0) << lastIndex;
    }
    for (std::uint32_t index = 0; index < kAttributeCount; ++index) {
        if ((used & 1U << index) == 0) {
            result.transparent = static_cast<std::uint8_t>(index);
            break;
        }
    }
    return result;
}

// The frame's own table, the most used colour first, for colours the global table lacks.
ColourTable ownColours(const ColourFrame& change) {
    std::vector<ColourCount> counts = coloursCounted(change, Counted::AllPixels);
    mostUsedFirst(counts);
    std::vector<PackedColour> own;
    own.reserve(counts.size());
    for (const ColourCount& count : counts) {
        own.push_back(count.colour);
    }
    return tableOf(own);
}

}  // namespace

ColourTable globalColoursFor(const std::vector<const ColourFrame*>& frames, const ColourTable& palette) {
    std::vector<ColourCount> changing;
    for (std::size_t frame = 1; frame < frames.size(); ++frame) {
        for (const ColourCount& count : coloursCounted(*frames[frame], Counted::ChangedPixels)) {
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
        frames.empty() ? std::vector<ColourCount>{} : coloursCounted(*frames.front(), Counted::ChangedPixels);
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
    GifFrame best{change.left, change.top,       change.width, change.height,
                  {},          indexed->colours, std::nullopt, 0};
    best.indices = std::move(indexed->indices);
    const bool anyUnchanged =
        std::any_of(change.unchanged.begin(), change.unchanged.end(), [](std::uint8_t u) { return u != 0; });
    if (!indexed->transparent || !anyUnchanged) {
        return best;
    }
    const std::uint8_t transparent = *indexed->transparent;
    // The pixels as themselves, then the ways to weigh: one that writes the same pixels as a way
    // before it cannot be shorter.
    std::array<std::vector<std::uint8_t>, kWays.size()> written;
    std::vector<Stream> streams{{&best.indices, pixelBitsFor(highestOf(best.indices, std::nullopt))}};
    std::vector<std::size_t> wayOfStream;  // of streams[1] on
    for (std::size_t way = 0; way < kWays.size(); ++way) {
        write(kWays[way], best.indices, change.unchanged, static_cast<std::size_t>(change.width), transparent,
              written[way]);
        const Stream stream{&written[way], pixelBitsFor(highestOf(written[way], transparent))};
        const bool seen = std::any_of(streams.begin() + 1, streams.end(), [&](const Stream& before) {
            return before.pixelBits == stream.pixelBits && *before.pixels == *stream.pixels;
        });
        if (!seen) {
            streams.push_back(stream);
            wayOfStream.push_back(way);
        }
    }
    // The first of the shortest wins: writing the pixels as themselves wins a tie.
    std::vector<std::size_t> sizes = bitsOf(streams);
    const auto bestStream =
        static_cast<std::size_t>(std::min_element(sizes.begin(), sizes.end()) - sizes.begin());
    if (bestStream != 0) {
        best.indices = std::move(written[wayOfStream[bestStream - 1]]);
        best.transparentIndex = transparent;
    }
    return best;
}

GifFrame unchangedGifFrame(const ColourTable& global, int delayCs) {
    return GifFrame{0, 0, 1, 1, {0}, global, std::uint8_t{0}, delayCs};
}

std::size_t compressedBits(const GifFrame& frame) {
    return bitsOf({{&frame.indices, pixelBitsFor(highestOf(frame.indices, frame.transparentIndex))}}).front();
}

}  // namespace glimmer
