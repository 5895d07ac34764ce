#include "core/videocodec/StageVideoSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ShaderCode/ShaderCode.h"
#include "core/ShaderCode/ShaderTokenCodes.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr float kMinZoom = 1.0f;
constexpr float kMaxZoom = 8.0f;

enum Edge { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };

// Shader tokens: an instruction with its operand count, destination and source registers.
constexpr uint32_t Instruction(uint32_t opcode, uint32_t operands) { return opcode | operands << 24; }
constexpr uint32_t Register(uint32_t type, uint32_t number) {
    return 0x80000000u | (type & 7) << 28 | (type >> 3) << 11 | number;
}
constexpr uint32_t Destination(uint32_t type, uint32_t number, uint32_t mask) {
    return Register(type, number) | mask << 16;
}
constexpr uint32_t Source(uint32_t type, uint32_t number, uint32_t swizzle) {
    return Register(type, number) | swizzle << 16;
}
constexpr uint32_t kMaskW = 0x8;
constexpr uint32_t kMaskAll = 0xF;
constexpr uint32_t kSwizzleWWWW = 0xFF;
constexpr uint32_t kSwizzleXYZW = 0xE4;

}  // namespace

StageVideoSurface::StageVideoSurface(StageVideoView* owner) : m_owner(owner) {}

void StageVideoSurface::SetColorMatrix(const float* matrix, int32_t type, float offset) {
    if (matrix != nullptr)
        std::memcpy(colorMatrix, matrix, sizeof(colorMatrix));
    else
        std::fill(std::begin(colorMatrix), std::end(colorMatrix), 0.0f);
    lumaOffset = offset;
    colorCode = (type >= 0 && type <= 3) ? type : (type >= 16 && type <= 19) ? type - 16 : -1;
}

void StageVideoSurface::GetColorSpace(int32_t* code, bool* fullRange) const {
    *code = colorCode;
    *fullRange = lumaOffset == 0.0f;
}

bool StageVideoSurface::MapColorSpaceIndex(int32_t index, int32_t* type) {
    static constexpr int32_t kTypes[8] = {0, 16, 1, 17, 2, 18, 3, 19};
    if (index < 0 || index > 7) return false;
    *type = kTypes[index];
    return true;
}

void StageVideoSurface::SetZoomPan(const double z[2], const double p[2]) {
    zoom[0] = static_cast<float>(z[0]), zoom[1] = static_cast<float>(z[1]);
    pan[0] = static_cast<float>(p[0]), pan[1] = static_cast<float>(p[1]);
}

void StageVideoSurface::SetViewPort(const int32_t rect[4]) { std::copy(rect, rect + 4, viewPort); }

void StageVideoSurface::SetSourceRect(const int32_t rect[4]) {
    std::copy(rect, rect + 4, m_sourceRect);
    m_hasSourceRect = true;
}

void StageVideoSurface::GetVisibleRect(int32_t rect[4]) const {
    if (m_hasSourceRect) {
        std::copy(m_sourceRect, m_sourceRect + 4, rect);
        return;
    }
    rect[kLeft] = 0, rect[kRight] = width, rect[kTop] = 0, rect[kBottom] = height;
}

bool StageVideoSurface::FitAspect(const int32_t stage[4], int32_t out[4]) const {
    int32_t mw = 0, mh = 0;
    if (m_owner == nullptr || !m_owner->GetMovieSize(&mw, &mh) || mw <= 0 || mh <= 0 || !m_owner->FitsMovie())
        return false;
    const double sw = stage[kRight] - stage[kLeft], sh = stage[kBottom] - stage[kTop];
    if (sh / mh > sw / mw) {
        const int32_t h = static_cast<int32_t>(std::rint(mh * sw / mw));
        out[kLeft] = 0, out[kRight] = static_cast<int32_t>(sw);
        out[kTop] = static_cast<int32_t>((sh - h) / 2), out[kBottom] = out[kTop] + h;
    } else {
        const int32_t w = static_cast<int32_t>(std::rint(sh / mh * mw));
        out[kTop] = 0, out[kBottom] = static_cast<int32_t>(sh);
        out[kLeft] = static_cast<int32_t>((sw - w) / 2), out[kRight] = out[kLeft] + w;
    }
    return true;
}

bool StageVideoSurface::ComputeDestRect(int32_t dst[4], int32_t src[4], bool useViewPortSize) {
    geometryFlags = PrepareGeometry();
    std::copy(viewPort, viewPort + 4, dst);
    if (depth == -1 || m_owner == nullptr) return false;
    int32_t offset[2] = {0, 0};
    int32_t stage[4];
    m_owner->GetStageRect(stage, offset);
    if ((geometryFlags & kFlagKeepStageRect) == 0 && m_owner->IsFullScreen()) {
        offset[0] += stage[kLeft], offset[1] += stage[kTop];
        stage[kRight] -= stage[kLeft], stage[kBottom] -= stage[kTop];
        stage[kLeft] = stage[kTop] = 0;
    }
    std::copy(stage, stage + 4, stageRect);
    int32_t fitted[4];
    int32_t mw = 0, mh = 0;
    if ((geometryFlags & kFlagNoFit) == 0 && m_owner->GetMovieSize(&mw, &mh) && mw > 0 && mh > 0 &&
        FitAspect(stage, fitted)) {
        const double sx = static_cast<double>(fitted[kRight] - fitted[kLeft]) / mw;
        const double sy = static_cast<double>(fitted[kBottom] - fitted[kTop]) / mh;
        const int32_t width = dst[kRight] - dst[kLeft], height = dst[kBottom] - dst[kTop];
        const int32_t left = fitted[kLeft] + static_cast<int32_t>(std::lrint(dst[kLeft] * sx));
        const int32_t top = fitted[kTop] + static_cast<int32_t>(std::lrint(dst[kTop] * sy));
        if (useViewPortSize) {
            dst[kRight] = fitted[kLeft] + static_cast<int32_t>(std::lrint(dst[kRight] * sx));
            dst[kBottom] = fitted[kTop] + static_cast<int32_t>(std::lrint(dst[kBottom] * sy));
        } else {
            dst[kRight] = left + width;
            dst[kBottom] = top + height;
        }
        dst[kLeft] = left, dst[kTop] = top;
    }
    int32_t visible[4];
    GetVisibleRect(visible);
    for (int axis = 0; axis < 2; ++axis) {
        const float z = 1.0f / std::clamp(zoom[axis], kMinZoom, kMaxZoom);
        const float p = std::clamp(pan[axis], -1.0f, 1.0f);
        const int32_t lo = axis == 0 ? kLeft : kTop, hi = axis == 0 ? kRight : kBottom;
        const float size = static_cast<float>(visible[hi] - visible[lo]);
        const float centre = (visible[lo] + visible[hi]) / 2.0f;
        const float shift = size / 2.0f * (1.0f - z) * p;
        src[lo] = static_cast<int32_t>(std::lrint(centre + (visible[lo] - centre) * z + shift));
        src[hi] = static_cast<int32_t>(std::lrint(centre + (visible[hi] - centre) * z + shift));
    }
    if (src[kRight] <= src[kLeft] || src[kBottom] <= src[kTop] || dst[kRight] <= dst[kLeft] ||
        dst[kBottom] <= dst[kTop])
        return false;
    if (dst[kRight] <= stage[kLeft] || dst[kLeft] >= stage[kRight] || dst[kBottom] <= stage[kTop] ||
        dst[kTop] >= stage[kBottom])
        return false;
    if ((geometryFlags & kFlagClipToStage) != 0) {
        const double sx = static_cast<double>(src[kRight] - src[kLeft]) / (dst[kRight] - dst[kLeft]);
        const double sy = static_cast<double>(src[kBottom] - src[kTop]) / (dst[kBottom] - dst[kTop]);
        if (dst[kLeft] < stage[kLeft])
            src[kLeft] += static_cast<int32_t>((stage[kLeft] - dst[kLeft]) * sx), dst[kLeft] = stage[kLeft];
        if (dst[kRight] > stage[kRight])
            src[kRight] -= static_cast<int32_t>((dst[kRight] - stage[kRight]) * sx), dst[kRight] = stage[kRight];
        if (dst[kTop] < stage[kTop])
            src[kTop] += static_cast<int32_t>((stage[kTop] - dst[kTop]) * sy), dst[kTop] = stage[kTop];
        if (dst[kBottom] > stage[kBottom])
            src[kBottom] -= static_cast<int32_t>((dst[kBottom] - stage[kBottom]) * sy), dst[kBottom] = stage[kBottom];
    }
    if ((geometryFlags & kFlagMirror) != 0) {
        const int32_t top = dst[kTop], bottom = dst[kBottom];
        dst[kTop] = stage[kTop] + stage[kBottom] - bottom;
        dst[kBottom] = stage[kTop] + stage[kBottom] - top;
    }
    dst[kLeft] += offset[0], dst[kRight] += offset[0];
    dst[kTop] += offset[1], dst[kBottom] += offset[1];
    return true;
}

void StageVideoSurface::PlaceInWindow(const int32_t windowRect[4], const double p[2], const double z[2], int32_t at) {
    SetViewPort(windowRect);
    SetZoomPan(z, p);
    depth = at;
    UpdateGeometry(true, true);
}

void StageVideoSurface::UpdateGeometry(bool force, bool useViewPortSize) {
    int32_t dst[4] = {0, 0, 0, 0}, src[4] = {0, 0, 0, 0};
    if (!ComputeDestRect(dst, src, useViewPortSize)) std::fill(dst, dst + 4, 0), std::fill(src, src + 4, 0);
    if (!force && std::equal(dst, dst + 4, dstRect) && std::equal(src, src + 4, srcRect) && depth == appliedDepth)
        return;
    std::copy(dst, dst + 4, dstRect);
    std::copy(src, src + 4, srcRect);
    appliedDepth = depth;
    ApplyGeometry();
}

void StageVideoSurface::BuildSurfaceShader(bool hasAlpha, const std::function<uint32_t(ShaderCode&)>& sample,
                                           ShaderCode* code) {
    using namespace ShaderTokenCodes;
    const uint32_t result = sample(*code);
    if (!hasAlpha) {
        const auto one = static_cast<uint32_t>(code->NextConstant());
        code->SetNextConstant(code->NextConstant() + 1);
        code->InsertConstant(one, 1.0f, 1.0f, 1.0f, 1.0f);
        code->Append(Instruction(kMov, 2));
        code->Append(Destination(kTemp, result, kMaskW));
        code->Append(Source(kConst, one, kSwizzleWWWW));
    }
    code->Append(Instruction(kMov, 2));
    code->Append(Destination(kColorOut, 0, kMaskAll));
    code->Append(Source(kTemp, result, kSwizzleXYZW));
    code->End();
}

BaseFlipChain::BaseFlipChain(StageVideoView* owner) : StageVideoSurface(owner) {}

void* BaseFlipChain::AcquireSlot(int32_t w, int32_t h) {
    int32_t start = current + 1;
    if (start >= slotCount) start = 0;
    int32_t slot = start;
    while (slotBusy[slot] != 0) {
        slot = (slot + 1) % slotCount;
        if (slot == start) {
            if (slotCount == kMaxSlots) {
                PlayerTrace("BaseFlipChain Error: No free slots\n");
                PlayerTrace("BaseFlipChain: %d slots, slot %d, %dx%d\n", slotCount, slot, w, h);
                return nullptr;
            }
            slot = slotCount++;
            break;
        }
    }
    void* surface = slots[slot] != nullptr ? ResizeSlotSurface(slots[slot], w, h) : CreateSlotSurface(w, h);
    slots[slot] = surface;
    if (surface == nullptr) return nullptr;
    slotBusy[slot] = 1;
    return surface;
}

void* BaseFlipChain::GetSlot(int32_t index) const {
    if (index == -1) {
        index = current + 1;
        if (index >= slotCount) index = 0;
    }
    if (index < 0 || index >= slotCount) return nullptr;
    return slots[index];
}

void BaseFlipChain::ReleaseUnusedSlots() {
    for (int32_t i = 0; i < kMaxSlots; ++i) {
        if (slotBusy[i] != 0 || slots[i] == nullptr) continue;
        DestroySlotSurface(slots[i]);
        slots[i] = nullptr;
    }
}

bool BaseFlipChain::ResizeSlots(int32_t w, int32_t h) {
    for (int32_t i = 0; i < slotCount; ++i)
        slots[i] = slots[i] != nullptr ? ResizeSlotSurface(slots[i], w, h) : CreateSlotSurface(w, h);
    width = w, height = h;
    current = -1;
    return true;
}
