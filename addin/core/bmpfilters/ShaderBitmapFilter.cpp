#include "core/bmpfilters/ShaderBitmapFilter.h"

#include <algorithm>

#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/hbc/ShaderProgram.h"
#include "core/ssmir/ShaderInterpreter.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kMaxImageSide = 65535;
constexpr int32_t kMaxStride = 0xFFFFFF;
constexpr uint32_t kEightBitFormat = 0;

enum Side { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };

}  // namespace

ShaderBitmapFilter::ShaderBitmapFilter(const ShaderBitmapFilter& other) : BitmapFilter(other) { *this = other; }

ShaderBitmapFilter& ShaderBitmapFilter::operator=(const ShaderBitmapFilter& other) {
    if (this == &other) return *this;
    ShaderProgram* copy = other.m_program != nullptr ? other.m_program->Clone() : nullptr;
    if (copy != nullptr) copy->AddRef();
    if (m_program != nullptr) m_program->Release();
    m_program = copy;
    std::copy(other.extension, other.extension + 4, extension);
    shaderObject = other.shaderObject;
    return *this;
}

ShaderBitmapFilter::~ShaderBitmapFilter() {
    if (m_program != nullptr) m_program->Release();
    m_program = nullptr;
}

void ShaderBitmapFilter::SetShader(ShaderObject* shader, ShaderProgram* program) {
    if (program != m_program) {
        if (program != nullptr) program->AddRef();
        if (m_program != nullptr) m_program->Release();
        m_program = program;
    }
    shaderObject = shader;
}

int32_t ShaderBitmapFilter::GetScriptObjectType() const {
    ZORVEL_ASSERT_FAILED();
    return 0;
}

bool ShaderBitmapFilter::Equals(const BitmapFilter& other) const {
    return other.GetKind() == kShader && static_cast<const ShaderBitmapFilter&>(other).shaderObject == shaderObject;
}

void ShaderBitmapFilter::CalcFilterRect(const SRECT& clip, const SRECT&, SRECT* out, int32_t multiplier,
                                        const FilterScale&) const {
    if (SRECT::IsEmpty(clip)) {
        *out = clip;
        return;
    }
    *out = MakeRect(clip.xmin - extension[kLeft] * multiplier, clip.ymin - extension[kTop] * multiplier,
                    clip.xmax + extension[kRight] * multiplier, clip.ymax + extension[kBottom] * multiplier);
}

bool ShaderBitmapFilter::Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                               const SRECT& clip, const FilterScale& scale) const {
    if (src == nullptr || dst == nullptr) return false;
    const int32_t w = src->CanvasWidth(), h = src->CanvasHeight();
    // A transparent frame around the source: the shader sees 0 just outside it.
    auto padded = PixelCanvas::Create(w + 2, h + 2, src->PixelFormat());
    if (padded == nullptr) return false;
    CopyCanvasArea(src, src->Bounds(), padded.get(), 1, 1, true);
    if (!padded->LockBits()) return false;
    if (!dst->LockBits()) {
        padded->UnlockBits(false);
        return false;
    }
    ApplyFilterBands(*this, padded.get(), srcRect, dst, dstRect, clip, scale, nullptr, srcRect);
    dst->UnlockBits(true);
    padded->UnlockBits(false);
    return true;
}

bool ShaderBitmapFilter::ApplyBand(PixelCanvas* src, const SRECT&, PixelCanvas* dst, const SRECT& dstRect, const SRECT&,
                                   const FilterScale&, void*, const SRECT&) const {
    if (src == nullptr || dst == nullptr) return false;
    const SRECT area = IntersectRects(OffsetRect(dstRect, extension[kLeft], extension[kTop]), dst->Bounds());
    if (RectIsEmptyOrDegenerate(area)) return true;
    const int32_t srcFormat = src->PixelFormat(), dstFormat = dst->PixelFormat();
    if ((srcFormat != 0 && srcFormat != 1) || (dstFormat != 0 && dstFormat != 1)) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (m_program == nullptr || m_program->RecordCount() == 0 || m_program->Records() == nullptr) return false;
    if (!dst->PreparePixels() || !src->PreparePixels()) return true;
    ShaderInterpreter* instance = ShaderInterpreter::CreateInstances(m_program->Records(), m_program->Inputs(), 0);
    if (instance == nullptr) return true;
    auto bind = [](PixelCanvas* canvas, const SRECT& first, ShaderInputDesc* desc) {
        int32_t stride = 0;
        uint8_t* bits = GetPixelAddress(canvas, first, &stride);
        if (canvas->CanvasWidth() > kMaxImageSide || canvas->CanvasHeight() > kMaxImageSide ||
            std::abs(stride) > kMaxStride)
            ZORVEL_ASSERT_FAILED();
        *desc = ShaderInputDesc::Make(canvas->CanvasWidth(), canvas->CanvasHeight(), kEightBitFormat, 4, stride, bits);
        return bits != nullptr;
    };
    // The input: the padded source from its top row.
    const bool input = bind(src, MakeRect(0, 0, 1, 1), &instance->inputs[1]);
    ShaderSampler& in = instance->samplers[1];
    in.dxdi = 1, in.dydi = 0, in.dxdj = 0, in.dydj = 1;
    in.offsetX = in.offsetY = 0.5f;
    const int32_t width = area.xmax - area.xmin, rows = area.ymax - area.ymin;
    const int32_t whole = width / 4 * 4;
    auto runColumns = [&](int32_t x, int32_t columns, int32_t lanes) {
        if (!bind(dst, MakeRect(area.xmin + x, area.ymin, area.xmin + x + columns, area.ymin + 1),
                  &instance->inputs[0]))
            return;
        ShaderSampler& out = instance->samplers[0];
        out.dxdi = 1, out.dydi = 0, out.dxdj = 0, out.dydj = 1;
        out.offsetX = out.offsetY = -0.5f;
        out.flags &= ~kSamplerDirect;
        // Shader coordinates are relative to the unextended source, at pixel centres.
        out.SetRow(static_cast<float>(area.xmin + x - extension[kLeft]),
                   static_cast<float>(area.ymin - extension[kTop]));
        ShaderInterpreter::Run(instance, columns, rows, lanes);
    };
    if (input) {
        if (whole > 0) runColumns(0, whole, 4);
        if (width > whole) runColumns(whole, width - whole, width - whole);
    }
    ShaderInterpreter::DestroyInstances(instance);
    return true;
}
