// A filter list of tag bytes: read, measured and applied to a small canvas, then cloned and
// compared.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/bmpfilters/BitmapFilter.h"
#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/FilterList.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "core/splay/SParser.h"

namespace {

constexpr int32_t kSide = 12;
constexpr int64_t kMaxOutputPixels = 96 * 96;
constexpr double kMaxAppliedBlur = 24;
constexpr int32_t kMaxAppliedPasses = 3;

// What was read is kept for the comparisons; the applied copy is made cheap enough for a fuzz
// run (the largest blurs with 31 passes take seconds per input).
std::unique_ptr<BitmapFilter> CheapCopy(const BitmapFilter& f) {
    std::unique_ptr<BitmapFilter> copy = f.Clone();
    if (auto* blur = dynamic_cast<BlurBitmapFilter*>(copy.get())) {
        blur->blurX = std::min(blur->blurX, kMaxAppliedBlur);
        blur->blurY = std::min(blur->blurY, kMaxAppliedBlur);
        blur->quality = std::min(blur->quality, kMaxAppliedPasses);
    } else if (auto* shadow = dynamic_cast<ShadowBitmapFilter*>(copy.get())) {
        shadow->blurX = std::min(shadow->blurX, kMaxAppliedBlur);
        shadow->blurY = std::min(shadow->blurY, kMaxAppliedBlur);
        shadow->quality = std::min(shadow->quality, kMaxAppliedPasses);
    } else if (auto* convolution = dynamic_cast<ConvolutionBitmapFilter*>(copy.get())) {
        if (int64_t{convolution->matrixX} * convolution->matrixY > 81) return nullptr;
    }
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    // Content version 10 keeps the shadow planes within 8191 x 8191.
    SetFilterEnvironment({nullptr, nullptr, 10});
    SParser parser;
    parser.Attach(data, 0, static_cast<int32_t>(size));
    FilterList list;
    list.ReadFromParser(&parser);
    auto source = PixelCanvas::Create(kSide, kSide, Canvas::kFormatPremultipliedAlpha);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            source->SetPixel(x, y, (x + y) % 3 == 0 ? 0u : ScalePixelByAlpha(0xFF3060C0u, (x * 40 + y * 13) & 0xFF));
    for (const BitmapFilter* read = list.head; read != nullptr; read = read->next) {
        std::unique_ptr<BitmapFilter> f = CheapCopy(*read);
        if (f == nullptr) continue;
        SRECT out;
        f->CalcFilterRect(source->Bounds(), source->Bounds(), &out, 1, {});
        if (!RectIsEmptyOrDegenerate(out) && RectPixels(out) <= kMaxOutputPixels) {
            auto dst = PixelCanvas::Create(out.xmax - out.xmin, out.ymax - out.ymin, Canvas::kFormatPremultipliedAlpha);
            if (dst != nullptr) f->Apply(source.get(), source->Bounds(), dst.get(), out, source->Bounds(), {});
        } else if (!RectIsEmptyOrDegenerate(out)) {
            // Far reaching filters (long shadow offsets) drawn as a bitmap filters itself: into a
            // canvas of the source's size, the area moved back by the reach.
            SRECT reach;
            f->CalcFilterRect(source->Bounds(), MakeRect(0, 0, 100, 100), &reach, 1, {});
            auto dst = PixelCanvas::Create(kSide, kSide, Canvas::kFormatPremultipliedAlpha);
            if (dst != nullptr && !RectIsEmptyOrDegenerate(reach))
                f->Apply(source.get(), source->Bounds(), dst.get(), OffsetRect(dst->Bounds(), reach.xmin, reach.ymin),
                         source->Bounds(), {});
        }
    }
    FilterList copy;
    copy.Assign(list);
    (void)FilterList::Equals(list, copy);
    return 0;
}
