#include "platform/ssh/SharedPicture.h"

#include "platform/terminal/TerminalAnswers.h"
#include "platform/terminal/TerminalProtocols.h"

namespace glimmer {

namespace {

std::unique_ptr<PicturePainter> painterFor(const PictureKind& kind) {
    TerminalAnswers answers;
    if (kind.terminalColours) {
        answers.colours16 = *kind.terminalColours;
        answers.colours16Told = 0xFFFFU;
    }
    return protocolOf(kind.rendering).makePainter({kind.colours, answers, kind.utf8Symbols});
}

}  // namespace

SharedPicture::SharedPicture(const PictureKind& kind)
    : m_kind(kind), m_picture(painterFor(kind), Pen::SetEachRefresh), m_wholePainter(painterFor(kind)) {
    m_picture.resize(kind.size);
}

void SharedPicture::update(Screen& screen) {
    m_screen = &screen;
    if (!screen.inGraphicsMode()) {
        return;
    }
    m_picture.noteChanges(screen);
    if (!m_picture.due()) {
        return;
    }
    std::string bytes;
    m_picture.paint(bytes, screen, protocolOf(m_kind.rendering).clearing);
    m_keptBytes += bytes.size();
    m_kept.push_back({++m_newest, std::make_shared<const std::string>(std::move(bytes))});
    while (m_kept.size() > kMostKept || m_keptBytes > kMostKeptBytes) {
        m_keptBytes -= m_kept.front().bytes->size();
        m_kept.pop_front();
    }
}

void SharedPicture::catchUp(std::uint64_t version, std::vector<SharedBytes>& pieces) {
    if (version != kNothingSent && !m_kept.empty() && version + 1 >= m_kept.front().version) {
        const std::size_t first = static_cast<std::size_t>(version + 1 - m_kept.front().version);
        std::size_t missed = 0;
        for (std::size_t index = first; index < m_kept.size(); ++index) {
            missed += m_kept[index].bytes->size();
        }
        // The size of the whole picture painted last tells which is shorter.
        if (!m_whole || missed <= m_whole->size()) {
            for (std::size_t index = first; index < m_kept.size(); ++index) {
                pieces.push_back(m_kept[index].bytes);
            }
            return;
        }
    }
    pieces.push_back(whole());
}

SharedBytes SharedPicture::whole() {
    if (!m_whole || m_wholeVersion != m_newest) {
        std::string bytes{removalBytes()};
        m_picture.paintWholeBy(*m_wholePainter, bytes, *m_screen, kClearWhole);
        m_whole = std::make_shared<const std::string>(std::move(bytes));
        m_wholeVersion = m_newest;
    }
    return m_whole;
}

}  // namespace glimmer
