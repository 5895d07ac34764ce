#include "core/PlayerHost/GPUCompositor.h"

#include <cmath>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GPULock.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/View.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kScaleBelowOne = 107;
constexpr int32_t kRgbSpace = 6;

int32_t RoundEven(float value) { return static_cast<int32_t>(std::nearbyint(value)); }

}  // namespace

GPUCompositor::GPUCompositor(View* view) : m_view(view), m_gpuLock(std::make_unique<GPULock>(this)) {}

GPUCompositor::~GPUCompositor() = default;

void GPUCompositor::Setup(void* renderer3D, int32_t scale, const SRECT* clipRect) {
    m_renderer3D = renderer3D;
    if (scale < 1) ReportAssertFailure("GPUCompositor", kScaleBelowOne);
    m_scale = scale;
    m_hasClip = clipRect != nullptr;
    if (clipRect != nullptr) m_clipRect = *clipRect;
}

void GPUCompositor::SetUpdateFlags(bool forceResize, bool secondFlag) {
    m_forceResize = forceResize;
    m_secondFlag = secondFlag;
}

bool GPUCompositor::NeedsResize(const DisplaySize& bufferSize, const DisplaySize& /*backingSize*/) {
    if (m_forceResize) return true;
    Canvas* stage = GetStageBuffer();
    return stage == nullptr || stage->CanvasWidth() != bufferSize.width || stage->CanvasHeight() != bufferSize.height;
}

int32_t GPUCompositor::GetLayout(SRECT* srcRect, SRECT* dstRect, SRECT* bars, DisplaySize* screenSize) {
    Canvas* stage = GetStageBuffer();
    const int32_t width = stage != nullptr ? stage->CanvasWidth() : 0;
    const int32_t height = stage != nullptr ? stage->CanvasHeight() : 0;
    if (m_view == nullptr || !m_view->IsFullScreen()) {
        *srcRect = *dstRect = SRECT{0, width, 0, height};
        if (screenSize != nullptr) *screenSize = DisplaySize{width, height};
        return 0;
    }
    SRECT screen{0, width, 0, height};
    m_view->GetClient()->GetWindowScreenRect(&screen);
    const int32_t sw = screen.xmax - screen.xmin;
    const int32_t sh = screen.ymax - screen.ymin;
    if (screenSize != nullptr) *screenSize = DisplaySize{sw, sh};
    CorePlayer* player = m_view->GetPlayer();
    if (player == nullptr || SRECT::IsEmpty(player->fullScreenRect)) {
        *srcRect = *dstRect = SRECT{0, sw, 0, sh};
        return 0;
    }
    const int32_t fw = player->fullScreenRect.xmax - player->fullScreenRect.xmin;
    const int32_t fh = player->fullScreenRect.ymax - player->fullScreenRect.ymin;
    *srcRect = SRECT{0, fw, 0, fh};
    const float ratioW = static_cast<float>(sw) / static_cast<float>(fw);
    const float ratioH = static_cast<float>(sh) / static_cast<float>(fh);
    const bool fitWidth = ratioH > ratioW;
    if (fitWidth) {
        const int32_t h = RoundEven(static_cast<float>(fh) * ratioW);
        const int32_t top = (sh - h) / 2;
        *dstRect = SRECT{0, sw, top, top + h};
    } else {
        const int32_t w = RoundEven(static_cast<float>(fw) * ratioH);
        const int32_t left = (sw - w) / 2;
        *dstRect = SRECT{left, left + w, 0, sh};
    }
    if (bars == nullptr) return 0;
    int32_t count = 0;
    SRECT first = *dstRect;
    if (fitWidth) {
        first.ymin = 0;
        first.ymax = dstRect->ymin;
    } else {
        first.xmin = 0;
        first.xmax = dstRect->xmin;
    }
    if (first.xmin < first.xmax && first.ymin < first.ymax) bars[count++] = first;
    SRECT second = *dstRect;
    if (fitWidth) {
        second.ymin = dstRect->ymax;
        second.ymax = sh;
    } else {
        second.xmin = dstRect->xmax;
        second.xmax = sw;
    }
    if (second.xmin < second.xmax && second.ymin < second.ymax) bars[count++] = second;
    return count;
}

bool GPUCompositor::GetColorSpaceCode(int32_t surfaceFormat, int32_t* code) {
    static constexpr int32_t kCodes[] = {0, 16, 1, 17, 2, 18, 3, 19, kRgbSpace};
    if (surfaceFormat < 0 || surfaceFormat > 8) return false;
    *code = kCodes[surfaceFormat];
    return true;
}
