#pragma once
// The refreshes of a picture painted once for many terminals of one kind and size (the service's
// viewers): numbered from 1, each the bytes that take a terminal from the one before to this one.
// A terminal display that follows a stream paints nothing itself; it sends what the stream gives
// it when the terminal has taken what it was sent before.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/SymbolPainter.h"
#include "platform/terminal/TerminalPictureLayout.h"
#include "platform/terminal/TerminalProtocols.h"
#include "platform/terminal/TerminalWriter.h"

namespace glimmer {

// What the bytes for a terminal are made from: the way of drawing and what its painter takes,
// and the terminal's size. Terminals of one kind are sent the same bytes.
struct PictureKind {
    Rendering rendering = Rendering::Symbols;
    SymbolColours colours = SymbolColours::Indexed256;
    bool utf8Symbols = true;
    std::optional<SymbolPainter::TerminalColours> terminalColours;  // only where they count
    TerminalSize size;
    friend bool operator==(const PictureKind&, const PictureKind&) = default;
};

class PictureStream {
public:
    // A terminal that was sent nothing of the stream yet.
    static constexpr std::uint64_t kNothingSent = 0;

    PictureStream() = default;
    PictureStream(const PictureStream&) = delete;
    PictureStream& operator=(const PictureStream&) = delete;
    virtual ~PictureStream() = default;

    [[nodiscard]] virtual std::uint64_t newest() const = 0;
    // Appends what takes a terminal that was sent up to `version` to the newest refresh: the
    // refreshes between, or the whole picture where that is shorter or they are no longer kept.
    virtual void catchUp(std::uint64_t version, std::vector<SharedBytes>& pieces) = 0;
    // What takes the picture off the terminal beyond clearing it (images it keeps).
    [[nodiscard]] virtual std::string_view removalBytes() const = 0;
};

}  // namespace glimmer
