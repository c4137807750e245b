#pragma once
// The picture of one kind and size for every viewer of the service that has it: what changed is
// found and painted once, at each present, as the next numbered refresh, and each viewer's writer
// holds only references to the refreshes it is sent. A viewer that fell behind is sent the
// refreshes it missed while they are kept and shorter than the whole picture; one that joins, or
// fell further behind, is sent the whole picture as the screen shows it, painted by a second
// painter so that the refreshes of the others go on from where they were. Every refresh sets its
// own colours, since the terminals it goes to were sent different bytes before it.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/PictureStream.h"
#include "platform/terminal/TerminalPicture.h"
#include "screen/Screen.h"

namespace glimmer {

class SharedPicture final : public PictureStream {
public:
    // Refreshes kept for viewers that fell behind, at most.
    static constexpr std::size_t kMostKept = 64;
    static constexpr std::size_t kMostKeptBytes = std::size_t{256} * 1024;

    explicit SharedPicture(const PictureKind& kind);

    [[nodiscard]] const PictureKind& kind() const noexcept { return m_kind; }
    [[nodiscard]] const PictureLayout& layout() const noexcept { return m_picture.layout(); }
    // Paints what changed on the screen since the last update as the next refresh. The whole
    // picture for a viewer is painted from the screen as it stands, so the hub asks for one only
    // between an update and the scene's next drawing.
    void update(Screen& screen);

    [[nodiscard]] std::uint64_t newest() const override { return m_newest; }
    void catchUp(std::uint64_t version, std::vector<SharedBytes>& pieces) override;
    [[nodiscard]] std::string_view removalBytes() const override {
        return m_picture.painter().removalBytes();
    }

    // The viewers that follow this picture, as the hub counts them.
    std::size_t followers = 0;

private:
    struct Refresh {
        std::uint64_t version;
        SharedBytes bytes;
    };

    [[nodiscard]] SharedBytes whole();

    PictureKind m_kind;
    TerminalPicture m_picture;
    std::unique_ptr<PicturePainter> m_wholePainter;
    const Screen* m_screen = nullptr;
    std::deque<Refresh> m_kept;
    std::size_t m_keptBytes = 0;
    std::uint64_t m_newest = kNothingSent;
    SharedBytes m_whole;
    std::uint64_t m_wholeVersion = kNothingSent;
};

}  // namespace glimmer
