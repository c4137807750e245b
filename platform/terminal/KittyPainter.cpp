#include "platform/terminal/KittyPainter.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "platform/terminal/TerminalProtocols.h"

namespace glimmer {

namespace {

// The largest piece of payload one command may carry.
constexpr std::size_t kChunkBytes = 4096;
// Flat colour compresses well at the fastest level; the default one halves the bytes again but
// costs half as much CPU more.
constexpr int kCompressionLevel = 1;
// Changed cells one apart share an edit. One edit spanning every change of a refresh would
// compress the whole tree between the star and the lights again each time: four times the bytes
// and twice the CPU of a few small edits sent together.
constexpr int kCellGap = 1;
// Patch numbers share the base's low half (the process's) and count slots in the high half, away
// from where base numbers lie; all stay below 2^31 for terminals that read them as signed.
constexpr std::uint32_t kPatchIdStart = 0x10000000U;
constexpr std::uint32_t kOwnBits = 0xFFFFU;
constexpr int kSlotShift = 16;
// Each patch lies one layer above the one before; long before the layers run out of numbers the
// base is placed anew.
constexpr int kMostLayer = 1 << 30;

void appendKey(std::string& out, char key, long value) {
    if (!out.empty()) {
        out += ',';
    }
    out += key;
    out += '=';
    appendNumber(out, value);
}

void appendBase64(std::string& out, const std::string& bytes) {
    const std::size_t start = out.size();
    out.resize(start + (bytes.size() / 3 + 1) * 4 + 4);
    gint state = 0;
    gint save = 0;
    auto* into = &out[start];
    const auto* from = reinterpret_cast<const guchar*>(bytes.data());
    gsize length = g_base64_encode_step(from, bytes.size(), FALSE, into, &state, &save);
    length += g_base64_encode_close(FALSE, into + length, &state, &save);
    out.resize(start + length);
}

bool covers(const CellRect& outer, const CellRect& inner) {
    return inner.column >= outer.column && inner.row >= outer.row &&
           inner.column + inner.columns <= outer.column + outer.columns &&
           inner.row + inner.rows <= outer.row + outer.rows;
}

void appendDeletion(std::string& out, std::uint32_t id) {
    std::string keys = "a=d,d=I";
    appendKey(keys, 'i', static_cast<long>(id));
    appendKey(keys, 'q', 2);
    appendKittyCommand(out, keys, {});
}

}  // namespace

void appendKittyCommand(std::string& out, std::string_view keys, std::string_view payload) {
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(kChunkBytes, payload.size() - offset);
        const bool first = offset == 0;
        const bool last = offset + length == payload.size();
        out += "\x1b_G";
        if (first) {
            out += keys;
        }
        if (!(first && last)) {
            out += first ? ",m=" : "m=";
            out += last ? '0' : '1';
        }
        out += ';';
        out.append(payload.substr(offset, length));
        out += "\x1b\\";
        offset += length;
    } while (offset < payload.size());
}

KittyPainter::KittyPainter(std::uint32_t imageId) : m_imageId(imageId) {
    if (deflateInit(&m_deflate, kCompressionLevel) != Z_OK) {
        throw std::bad_alloc();
    }
    // The bytes a fatal signal sends are set once, so they take off every image on the screen:
    // on the alternate screen all of them are ours.
    appendKittyCommand(m_removal, "a=d,d=A,q=2", {});
    m_patches.reserve(kMostPatches);
    m_freeSlots.reserve(kMostPatches);
}

std::uint32_t KittyPainter::patchId(int slot) const {
    return (kPatchIdStart + (static_cast<std::uint32_t>(slot) << kSlotShift)) | (m_imageId & kOwnBits);
}

KittyPainter::~KittyPainter() {
    deflateEnd(&m_deflate);
}

PictureLayout KittyPainter::layoutFor(const TerminalSize& terminal) const {
    return pixelLayout(terminal);
}

int KittyPainter::cellGap() const {
    return kCellGap;
}

void KittyPainter::paintWhole(std::string& out, const PictureFrame& frame) {
    out += m_removal;
    m_patches.clear();
    placeBase(out, frame);
}

void KittyPainter::placeBase(std::string& out, const PictureFrame& frame) {
    m_freeSlots.clear();
    for (int slot = kMostPatches - 1; slot >= 0; --slot) {
        m_freeSlots.push_back(slot);
    }
    m_nextLayer = 1;
    const PictureLayout& layout = frame.layout;
    if (layout.empty()) {
        return;
    }
    encodeSamples(frame, SampleRect{0, 0, layout.widthPx, layout.heightPx});
    appendCursorTo(out, layout.row, layout.column);
    std::string keys = "a=T,f=24,o=z";
    appendKey(keys, 's', layout.widthPx);
    appendKey(keys, 'v', layout.heightPx);
    appendKey(keys, 'i', static_cast<long>(m_imageId));
    appendKey(keys, 'q', 2);
    appendKey(keys, 'C', 1);
    appendKittyCommand(out, keys, m_payload);
}

void KittyPainter::deletePatch(std::string& out, const Patch& patch) {
    appendDeletion(out, patchId(patch.slot));
    m_freeSlots.push_back(patch.slot);
}

void KittyPainter::paintCells(std::string& out, const PictureFrame& frame,
                              const std::vector<CellRect>& rects) {
    const PictureLayout& layout = frame.layout;
    for (const CellRect& cells : rects) {
        const SampleRect rect = samplesOf(layout, cells);
        if (rect.width() <= 0 || rect.height() <= 0) {
            continue;
        }
        if (m_freeSlots.empty() || m_nextLayer >= kMostLayer) {
            // The base takes in every patch, and the rest of this refresh with it.
            appendDeletion(out, m_imageId);
            placeBase(out, frame);
            for (const Patch& patch : m_patches) {
                appendDeletion(out, patchId(patch.slot));
            }
            m_patches.clear();
            return;
        }
        const Patch patch{cells, m_freeSlots.back()};
        m_freeSlots.pop_back();
        encodeSamples(frame, rect);
        appendCursorTo(out, layout.row + cells.row, layout.column + cells.column);
        std::string keys = "a=T,f=24,o=z";
        appendKey(keys, 's', rect.width());
        appendKey(keys, 'v', rect.height());
        appendKey(keys, 'i', static_cast<long>(patchId(patch.slot)));
        appendKey(keys, 'z', m_nextLayer++);
        appendKey(keys, 'q', 2);
        appendKey(keys, 'C', 1);
        appendKittyCommand(out, keys, m_payload);
        // Patches the new one hides whole are deleted after it is up, so nothing older shows.
        const auto hidden =
            std::stable_partition(m_patches.begin(), m_patches.end(),
                                  [&cells](const Patch& old) { return !covers(cells, old.cells); });
        for (auto it = hidden; it != m_patches.end(); ++it) {
            deletePatch(out, *it);
        }
        m_patches.erase(hidden, m_patches.end());
        m_patches.push_back(patch);
    }
}

void KittyPainter::encodeSamples(const PictureFrame& frame, const SampleRect& rect) {
    deflateReset(&m_deflate);
    m_compressed.clear();
    m_rowBytes.resize(static_cast<std::size_t>(rect.width()) * 3);
    std::array<unsigned char, 16384> buffer{};
    for (int y = rect.top; y < rect.bottom; ++y) {
        const Attribute* raster = frame.screen.row(frame.sampler.rasterY(y));
        unsigned char* byte = m_rowBytes.data();
        for (int x = rect.left; x < rect.right; ++x) {
            const Rgb& colour = frame.colours[raster[frame.sampler.rasterX(x)]];
            *byte++ = colour.red;
            *byte++ = colour.green;
            *byte++ = colour.blue;
        }
        m_deflate.next_in = m_rowBytes.data();
        m_deflate.avail_in = static_cast<uInt>(m_rowBytes.size());
        const int flush = y + 1 == rect.bottom ? Z_FINISH : Z_NO_FLUSH;
        do {
            m_deflate.next_out = buffer.data();
            m_deflate.avail_out = static_cast<uInt>(buffer.size());
            deflate(&m_deflate, flush);
            m_compressed.append(reinterpret_cast<const char*>(buffer.data()),
                                buffer.size() - m_deflate.avail_out);
        } while (m_deflate.avail_out == 0);
    }
    m_payload.clear();
    appendBase64(m_payload, m_compressed);
}

std::unique_ptr<PicturePainter> makeKittyPainter(const PainterInputs& /*inputs*/) {
    // The kitty image is ours alone: its number comes from the process id.
    constexpr std::uint32_t kImageIdBase = 0x676C0000U;
    return std::make_unique<KittyPainter>(kImageIdBase | (static_cast<std::uint32_t>(getpid()) & 0xFFFFU));
}

}  // namespace glimmer
