#include "platformplayer/window/MacViewClient.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/video/stagevideo/SoftwareFlipChain.h"
#include "platform/osx/InputSource.h"
#include "platform/osx/display/CocoaDisplayContext.h"
#include "platform/osx/opengl/MacBitBufferNSOpenGL.h"
#include "platformplayer/window/ZV_ZVWindow.h"

namespace {

// Script versions below this one keep the legacy input-method behaviour.
constexpr int32_t kImeFlagVersion = 6;
// Surface kinds up to this one may be made by the GPU back-end.
constexpr int32_t kLastGpuKind = 2;

int32_t RoundEven(float value) { return static_cast<int32_t>(std::nearbyint(value)); }

}  // namespace

// What the software planes ask of the view: the stage's rectangle is the client area.
class MacViewClient::SoftwarePlaneOwner final : public StageVideoView {
public:
    explicit SoftwarePlaneOwner(MacViewClient* client) : m_client(client) {}
    void GetStageRect(int32_t rect[4], int32_t offset[2]) const override {
        SRECT area;
        m_client->GetClientRect(&area);
        rect[0] = area.xmin, rect[1] = area.xmax, rect[2] = area.ymin, rect[3] = area.ymax;
        offset[0] = offset[1] = 0;
    }
    bool GetMovieSize(int32_t*, int32_t*) const override { return false; }

private:
    MacViewClient* m_client;
};

MacViewClient::MacViewClient(View* view, ZV_ZVWindow* window, int32_t width, int32_t height)
    : ViewClient(view), m_window(window), m_width(width), m_height(height) {
    if (m_window != nullptr) m_window->SetViewClient(this);
}

MacViewClient::~MacViewClient() { DetachWindow(); }

StageVideoSurface* MacViewClient::SoftwareStageVideoPlane(int32_t plane) {
    if (plane < 0 || plane >= static_cast<int32_t>(std::size(m_softwarePlanes))) return nullptr;
    std::unique_ptr<SoftwareFlipChain>& chain = m_softwarePlanes[plane];
    // The View decides what kind of chain a plane gets; this is asked for software planes only.
    if (chain == nullptr) {
        std::unique_ptr<BaseFlipChain> made(m_view->CreateFlipChain());
        if (auto* software = dynamic_cast<SoftwareFlipChain*>(made.get())) {
            made.release();
            chain.reset(software);
        }
    }
    return chain.get();
}

BaseFlipChain* MacViewClient::CreateSoftwareFlipChain() {
    if (m_softwarePlaneOwner == nullptr) m_softwarePlaneOwner = std::make_unique<SoftwarePlaneOwner>(this);
    return new SoftwareFlipChain(m_softwarePlaneOwner.get(), nullptr, View::s_softwareStageVideo.load());
}

void MacViewClient::DetachWindow() {
    if (m_window == nullptr) return;
    m_width = m_window->Width();
    m_height = m_window->Height();
    m_window->SetViewClient(nullptr);
    m_window = nullptr;
}

void MacViewClient::EnableIME(bool on) {
    m_imeEnabled = on;
    if (m_window != nullptr && m_window->InputContext() != nullptr) m_window->InputContext()->SetEnabled(on);
}

std::string MacViewClient::GetIMEConversionMode() {
    PlayerInputContext* input = m_window != nullptr ? m_window->InputContext() : nullptr;
    return input != nullptr ? input->ConversionMode() : InputSource::kUnknown;
}

void MacViewClient::SetHeadlessSize(int32_t width, int32_t height) {
    m_width = width;
    m_height = height;
}

bool MacViewClient::IsActive() {
    if (m_window == nullptr || m_window->GetWindow() == 0) return false;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_window->GetDisplay(), &focus, &revert);
    return focus == m_window->GetWindow();
}

bool MacViewClient::HasFullScreenSource() {
    CorePlayer* player = m_view != nullptr ? m_view->GetPlayer() : nullptr;
    return player != nullptr && !SRECT::IsEmpty(player->fullScreenRect);
}

int32_t MacViewClient::UpdateMousePosition() {
    CorePlayer* player = m_view != nullptr ? m_view->GetPlayer() : nullptr;
    int32_t x = 0, y = 0;
    if (player == nullptr || m_window == nullptr || !m_window->GlobalPointer(&x, &y)) return 0;
    SRECT client;
    GetClientRect(&client);
    player->mousePosition =
        SPOINT{std::min(std::max(x, client.xmin), client.xmax), std::min(std::max(y, client.ymin), client.ymax)};
    return 0;
}

void MacViewClient::GetClientRect(SRECT* out) {
    if (m_window != nullptr && m_window->GetWindow() == 0) {
        *out = SRECT{};
        return;
    }
    if (HasFullScreenSource() && IsFullScreen()) {
        const SRECT& source = m_view->GetPlayer()->fullScreenRect;
        *out = SRECT{0, source.xmax - source.xmin, 0, source.ymax - source.ymin};
    } else if (m_window == nullptr) {
        *out = SRECT{0, m_width, 0, m_height};
    } else {
        *out = SRECT{0, m_window->Width(), 0, m_window->Height()};
    }
}

void MacViewClient::GetClientScreenRect(SRECT* out) {
    GetClientRect(out);
    if (SRECT::IsEmpty(*out)) *out = SRECT{0, 0, 0, 0};
}

int32_t MacViewClient::GetWindowScreenRect(SRECT* out) {
    if (m_window == nullptr || m_window->GetWindow() == 0) {
        *out = SRECT{0, m_width, 0, m_height};
        return m_height;
    }
    Display* display = m_window->GetDisplay();
    const int screen = DefaultScreen(display);
    const int32_t w = DisplayWidth(display, screen);
    const int32_t h = DisplayHeight(display, screen);
    *out = SRECT{0, w, 0, h};
    return h;
}

void MacViewClient::GetWindowSize(SRECT* window, SRECT* client) {
    GetClientRect(client);
    *window = *client;
}

bool MacViewClient::SetFullScreen(bool enter, bool interactive) {
    // The window manager resizes the window; its ConfigureNotify then draws the stage at the new size.
    if (m_window != nullptr && (m_window->GetWindow() == 0 || !m_window->RequestFullScreen(enter))) return false;
    ApplyFullScreen(enter, interactive);
    return true;
}

void MacViewClient::OnManagerFullScreen(bool on) {
    if (on == m_fullScreen) return;
    ApplyFullScreen(on, false);
}

void MacViewClient::ReleaseMouse() {
    if (m_window != nullptr) m_window->SetPointerLocked(m_view->IsMouseLocked());
}

void MacViewClient::ApplyFullScreen(bool on, bool interactive) {
    if (m_view->GetScreenSurface() != nullptr) m_view->GetScreenSurface()->SetUpdateFlags(true, false);
    m_fullScreen = on;
    m_interactive = on && interactive;
    m_view->OnFullScreen(on, m_interactive);
    // Mouse lock ends with full screen.
    if (!on) m_view->SetMouseLock(false);
    m_view->UpdateBuffer(true);
}

void MacViewClient::InvalidateRect(const SRECT& rect) {
    GPUCompositor* surface = m_view->GetScreenSurface();
    if (surface == nullptr || SRECT::IsEmpty(rect)) return;
    surface->InvalidateRect(rect.xmin, rect.ymin, rect.xmax - rect.xmin, rect.ymax - rect.ymin);
}

SPOINT MacViewClient::ContentOrigin() {
    if (m_window == nullptr || m_window->GetWindow() == 0) return SPOINT{0, 0};
    Display* display = m_window->GetDisplay();
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, m_window->GetWindow(), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return SPOINT{x, y};
}

int32_t MacViewClient::ScreenToStage(uint32_t packedPoint, SPOINT* point) {
    const SPOINT origin = ContentOrigin();
    point->x = static_cast<int16_t>(packedPoint >> 16) - origin.x;
    point->y = static_cast<int16_t>(packedPoint & 0xFFFF) - origin.y;
    if (HasFullScreenSource() && IsFullScreen()) {
        const SRECT& source = m_view->GetPlayer()->fullScreenRect;
        const int32_t fw = source.xmax - source.xmin;
        const int32_t fh = source.ymax - source.ymin;
        SRECT screen{0, 0, 0, 0};
        GetWindowScreenRect(&screen);
        const int32_t sw = screen.xmax - screen.xmin;
        const int32_t sh = screen.ymax - screen.ymin;
        const float ry = static_cast<float>(sh) / static_cast<float>(fh);
        const float rx = static_cast<float>(sw) / static_cast<float>(fw);
        if (ry > rx) {
            point->y -= (sh - RoundEven(static_cast<float>(fh) * rx)) / 2;
            point->x = RoundEven(static_cast<float>(point->x) / rx);
            point->y = RoundEven(static_cast<float>(point->y) / rx);
        } else {
            point->x = RoundEven(static_cast<float>(point->x - (sw - RoundEven(static_cast<float>(fw) * ry)) / 2) / ry);
            point->y = RoundEven(static_cast<float>(point->y) / ry);
        }
    }
    return point->y;
}

void MacViewClient::ResetIMEFlag() {
    CorePlayer* player = m_view != nullptr ? m_view->GetPlayer() : nullptr;
    m_imeFlag = player != nullptr && player->GetCurrentDwzVersion() < kImeFlagVersion;
}

void MacViewClient::RedrawNow() {
    if (!m_view->UpdateBuffer(true)) return;
    m_view->PresentScreenSurface();
}

GPUCompositor* MacViewClient::CreateDisplayContext(int32_t kind, int32_t /*renderMode*/, const DisplaySize& bufferSize,
                                                   const DisplaySize& backingSize) {
    X11Target target;
    if (m_window != nullptr) {
        if (m_window->GetWindow() == 0) return nullptr;
        target = X11Target{m_window->GetDisplay(), m_window->GetWindow()};
    }
    // The GPU back-end when the view may use it; without a GL context, or with a stage the
    // driver cannot hold, the bit-buffer back-end.
    if (kind <= kLastGpuKind && m_view->AllowsGpu()) {
        auto* gl = new MacBitBufferNSOpenGL(m_view, bufferSize.width, bufferSize.height, backingSize.width,
                                            backingSize.height, target);
        if (gl->InitContext()) return gl;
        delete gl;
    }
    auto* context = new CocoaDisplayContext(m_view, bufferSize.width, bufferSize.height, target);
    if (context->InitContext()) return context;
    delete context;
    return nullptr;
}

namespace {

// The GL back-end of the view, or none.
OpenGLBitBufferBase* GpuBackEnd(View* view) {
    GPUCompositor* surface = view != nullptr ? view->GetScreenSurface() : nullptr;
    return surface != nullptr && surface->IsGPUComposited() != 0 ? static_cast<OpenGLBitBufferBase*>(surface) : nullptr;
}

}  // namespace

int32_t MacViewClient::StageVideoPlaneCount() {
    OpenGLBitBufferBase* gl = GpuBackEnd(m_view);
    return gl != nullptr ? gl->GetMaxVideoPlanes() : 0;
}

StageVideoSurface* MacViewClient::StageVideoPlaneSurface(int32_t plane) {
    OpenGLBitBufferBase* gl = GpuBackEnd(m_view);
    return gl != nullptr ? gl->StageVideoPlane(plane) : nullptr;
}

std::vector<int32_t> MacViewClient::StageVideoColorSpaces(int32_t plane) {
    std::vector<int32_t> codes;
    OpenGLBitBufferBase* gl = GpuBackEnd(m_view);
    if (gl == nullptr || plane < 0 || plane >= gl->GetMaxVideoPlanes()) return codes;
    // Every matrix of the surface formats: the conversion program takes any.
    for (int32_t format = 0, code = 0; gl->GetColorSpaceCode(format, &code); ++format) codes.push_back(code);
    return codes;
}

bool MacViewClient::EndSystemComposition(bool commit) {
    if (m_imeFlag) return false;
    m_view->EndComposition(commit);
    if (m_window != nullptr && m_window->InputContext() != nullptr) m_window->InputContext()->DiscardMarkedText();
    return true;
}

std::string MacViewClient::StageVideoDriverDescription() {
    std::string text;
    OpenGLBitBufferBase* gl = GpuBackEnd(m_view);
    if (gl == nullptr || !gl->GetDriverInfo(&text)) return {};
    return text;
}

Canvas* MacViewClient::CreateCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags) {
    auto* canvas = new MacBitBufferBase(m_view, width, height, static_cast<uint32_t>(format), flags);
    if (canvas->AllocateBits()) return canvas;
    delete canvas;
    return nullptr;
}
