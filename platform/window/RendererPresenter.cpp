/*
 * Shows the picture through an SDL renderer and decides which renderers are worth having. A draw
 * uploads the changed areas into the streaming texture m_picture, copies that into the larger
 * m_sharp where one exists, and then redraws the whole window from the result. A refresh does only
 * that last step, so the textures and m_border carry the picture between draws. relayout must
 * follow a change of window size, since it sets the rectangle and the factor that later draws use.
 */
#include <array>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "Presenter.h"

namespace glimmer {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;
constexpr std::uint32_t kOpaque = 0xFF000000U;

// The raw handles on their way from makeRenderer to the presenter, which takes over ownership. A
// null renderer means that none could be made and nothing is left to destroy.
struct Owned {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* picture = nullptr;
};

// Fetches glGetString through SDL instead of linking against OpenGL. It answers for the GL context
// current on this thread, so the renderer must exist first; an empty result means no name could be
// had.
std::string_view glRendererName() {
    using GetString = const unsigned char* (*)(unsigned);
    void* address = SDL_GL_GetProcAddress("glGetString");
    if (address == nullptr) {
        return {};
    }
    GetString getString = nullptr;
    // An object pointer has no portable cast to a function pointer, so the bits are copied.
    std::memcpy(&getString, &address, sizeof getString);
    const unsigned char* name = getString(kGlRenderer);
    return name == nullptr ? std::string_view{} : std::string_view{reinterpret_cast<const char*>(name)};
}

bool runsOnGraphicsProcessor(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_ACCELERATED) == 0) {
        return false;
    }
    const std::string_view name{info.name};
    if (name == "opengl" || name == "opengles2" || name == "opengles") {
        const std::string_view gl = glRendererName();
        return !gl.empty() && !isSoftwareRasteriser(gl);
    }
    return name != "software";
}

class RendererPresenter final : public Presenter {
public:
    RendererPresenter(Owned owned, Acceleration acceleration)
        : m_renderer(owned.renderer),
          m_picture(owned.picture),
          m_smooth(acceleration == Acceleration::GraphicsProcessor &&
                   SDL_RenderTargetSupported(owned.renderer) == SDL_TRUE) {
        SDL_SetTextureScaleMode(m_picture, SDL_ScaleModeNearest);
        relayout();
    }
    // SDL destroys a renderer's textures along with it, so m_picture and m_sharp need no calls of
    // their own.
    ~RendererPresenter() override { SDL_DestroyRenderer(m_renderer); }
    RendererPresenter(const RendererPresenter&) = delete;
    RendererPresenter& operator=(const RendererPresenter&) = delete;

    [[nodiscard]] std::uint32_t pack(Rgb colour) const override {
        return kOpaque | (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
    }

    void relayout() override;
    void draw(const Screen& screen, const PictureConverter& converter,
              const std::vector<DirtyRect>& areas) override;
    void refresh() override { render(); }
    [[nodiscard]] PixelRect pictureRect() const override { return m_rect; }
    [[nodiscard]] std::string describe() const override;

private:
    void upload(const Screen& screen, const PictureConverter& converter, const DirtyRect& area);
    void scaleWhole();
    void render();

    SDL_Renderer* m_renderer;
    SDL_Texture* m_picture;
    // The picture at a whole multiple, smoothed from there to the window; only with a GPU.
    SDL_Texture* m_sharp = nullptr;
    SharpFactor m_factor{0, 0};
    PixelRect m_rect;
    std::uint32_t m_border = kOpaque;
    bool m_smooth;
};

void RendererPresenter::relayout() {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(m_renderer, &width, &height);
    m_rect = letterbox(WindowSize{width, height});
    // Resizing within one factor keeps the target texture, as only the rectangle has moved. With
    // an empty rectangle the old texture and factor stay for later.
    if (!m_smooth || m_rect.empty() || sharpFactor(m_rect) == m_factor) {
        return;
    }
    m_factor = sharpFactor(m_rect);
    if (m_sharp != nullptr) {
        SDL_DestroyTexture(m_sharp);
    }
    m_sharp = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                kScreenWidthPx * m_factor.across, kScreenHeightPx * m_factor.down);
    // On failure m_sharp is null and render stretches m_picture directly. A new texture holds no
    // picture yet; the next draw fills it in scaleWhole.
    if (m_sharp != nullptr) {
        SDL_SetTextureScaleMode(m_sharp, SDL_ScaleModeLinear);
    }
}

void RendererPresenter::draw(const Screen& screen, const PictureConverter& converter,
                             const std::vector<DirtyRect>& areas) {
    m_border = converter.borderPixel();
    for (const DirtyRect& area : areas) {
        if (!area.empty()) {
            upload(screen, converter, area);
        }
    }
    scaleWhole();
    render();
}

void RendererPresenter::upload(const Screen& screen, const PictureConverter& converter,
                               const DirtyRect& area) {
    const SDL_Rect rows{area.left, area.top, area.right - area.left + 1, area.bottom - area.top + 1};
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(m_picture, &rows, &pixels, &pitch) != 0) {
        return;
    }
    auto* bytes = static_cast<std::uint8_t*>(pixels);
    for (int y = area.top; y <= area.bottom; ++y) {
        // The lock hands out memory that starts at the rectangle's corner, not the texture's, and
        // pitch counts bytes. With area.top 100, row 103 is written at 3 * pitch.
        auto* line =
            reinterpret_cast<std::uint32_t*>(bytes + static_cast<std::ptrdiff_t>(y - area.top) * pitch);
        converter.convertSpan(screen, y, area.left, area.right, line);
    }
    SDL_UnlockTexture(m_picture);
}

void RendererPresenter::scaleWhole() {
    if (m_sharp == nullptr) {
        return;
    }
    // The target has to go back to the window afterwards, or render would draw into m_sharp.
    SDL_SetRenderTarget(m_renderer, m_sharp);
    SDL_RenderCopy(m_renderer, m_picture, nullptr, nullptr);
    SDL_SetRenderTarget(m_renderer, nullptr);
}

void RendererPresenter::render() {
    SDL_SetRenderDrawColor(m_renderer, static_cast<std::uint8_t>(m_border >> 16),
                           static_cast<std::uint8_t>(m_border >> 8), static_cast<std::uint8_t>(m_border),
                           SDL_ALPHA_OPAQUE);
    // The back buffer's content is undefined after a present, so each call repaints everything:
    // the border first, then the picture over it.
    SDL_RenderClear(m_renderer);
    if (!m_rect.empty()) {
        const SDL_Rect target{m_rect.x, m_rect.y, m_rect.widthPx, m_rect.heightPx};
        SDL_RenderCopy(m_renderer, m_sharp != nullptr ? m_sharp : m_picture, nullptr, &target);
    }
    SDL_RenderPresent(m_renderer);
}

std::string RendererPresenter::describe() const {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(m_renderer, &info);
    return std::string{info.name} + " renderer";
}

Owned makeRenderer(SDL_Window* window, Acceleration acceleration) {
    const Uint32 flags =
        acceleration == Acceleration::Software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
    Owned owned{SDL_CreateRenderer(window, -1, flags), nullptr};
    if (owned.renderer == nullptr) {
        return owned;
    }
    // SDL may call a renderer accelerated even when its OpenGL runs in software. The check needs
    // the renderer alive, since its GL context is the one asked.
    if (acceleration == Acceleration::GraphicsProcessor && !runsOnGraphicsProcessor(owned.renderer)) {
        SDL_DestroyRenderer(owned.renderer);
        return Owned{};
    }
    owned.picture = SDL_CreateTexture(owned.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      kScreenWidthPx, kScreenHeightPx);
    if (owned.picture == nullptr) {
        SDL_DestroyRenderer(owned.renderer);
        return Owned{};
    }
    return owned;
}

}  // namespace

std::unique_ptr<Presenter> makeRendererPresenter(SDL_Window* window, Acceleration acceleration) {
    const Owned owned = makeRenderer(window, acceleration);
    if (owned.renderer == nullptr) {
        return nullptr;
    }
    return std::make_unique<RendererPresenter>(owned, acceleration);
}

bool graphicsProcessorLikely() {
    std::error_code error;
    // With the error code, a missing directory gives an empty range rather than an exception, and
    // the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) {
            return true;
        }
    }
    return false;
}

bool isSoftwareRasteriser(std::string_view glRendererName) {
    constexpr std::array<std::string_view, 5> kSoftware{"llvmpipe", "softpipe", "Software Rasterizer", "SWR",
                                                        "swrast"};
    for (const auto& name : kSoftware) {
        // Searched anywhere in the name, because drivers add details such as the vector width
        // around it.
        if (glRendererName.find(name) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace glimmer
