#include "core/raster/RFill.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "core/raster/BitmapFill.h"
#include "core/raster/Gradient.h"
#include "core/raster/PixelRoutines.h"
#include "core/raster/RRaster.h"
#include "platform/PlayerTrace.h"

namespace {
std::atomic<int32_t> g_slotCount{1};

void UnbuiltDrawRun(RFill*, int32_t, int32_t, bool) { ZORVEL_ASSERT_FAILED(); }
void UnbuiltCompositeSpan(RFill*, int32_t, int32_t, RPixel*) { ZORVEL_ASSERT_FAILED(); }
}  // namespace

int32_t RasterThreadSlotCount() { return g_slotCount.load(std::memory_order_relaxed); }

void SetRasterThreadSlotCount(int32_t count) {
    g_slotCount.store(std::clamp(count, 1, RRaster::kMaxChildren), std::memory_order_relaxed);
}

RFill::RFill() {
    drawRun = UnbuiltDrawRun;
    compositeSpan = UnbuiltCompositeSpan;
    pixelColor = SolidPixelColor;
    // Every slot a child may have, whatever the slot count is when the fill is made.
    threadCopyCount = RRaster::kMaxChildren;
    threadCopies = new RFill*[static_cast<size_t>(threadCopyCount)]();
}

RFill::~RFill() {
    if (type == kGradient) delete static_cast<GradientFillData*>(typeData);
    if (type == kBitmap) delete static_cast<BitmapFillData*>(typeData);
    delete[] threadCopies;
    delete blendLayers;
}

void RFill::ClearThreadCopies() {
    for (int32_t i = 0; i < threadCopyCount; ++i) threadCopies[i] = nullptr;
}

void RFill::SetType(uint8_t newType) {
    if (newType > kErase) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (type == kGradient && newType != kGradient) {
        delete static_cast<GradientFillData*>(typeData);
        typeData = nullptr;
    }
    if (type == kBitmap && newType != kBitmap) {
        delete static_cast<BitmapFillData*>(typeData);
        typeData = nullptr;
    }
    if (newType == kErase && type != kErase) erasedType = type;
    type = newType;
}

void RFill::SetColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    auto premul = [alpha](uint8_t c) { return static_cast<uint16_t>((c * alpha + 127) / 255); };
    color.lane[RPixel::kBlue] = premul(blue);
    color.lane[RPixel::kGreen] = premul(green);
    color.lane[RPixel::kRed] = premul(red);
    color.lane[RPixel::kAlpha] = alpha;
    blendMode = alpha == 255 ? kBlendOpaque : kBlendNormal;
}

BitmapFillData* RFill::SetBitmap(SBitmap* bitmap, bool clipped, bool smoothed) {
    SetType(kBitmap);
    auto* data = static_cast<BitmapFillData*>(typeData);
    if (data == nullptr) {
        data = new BitmapFillData();
        typeData = data;
    }
    data->bitmap = bitmap;
    data->style = static_cast<uint8_t>(BitmapFillData::kStyleBase | (clipped ? BitmapFillData::kStyleClipped : 0) |
                                       (smoothed ? 0 : BitmapFillData::kStyleNoSmooth));
    return data;
}

GradientFillData* RFill::SetGradient(const GradientRecord& record, uint32_t kind, uint8_t mode, int16_t focal) {
    SetType(kGradient);
    auto* data = static_cast<GradientFillData*>(typeData);
    if (data == nullptr) {
        data = new GradientFillData();
        typeData = data;
    }
    data->record = record;
    data->kind = kind;
    data->mode = mode;
    data->focal = focal;
    data->rampBuilt = false;
    return data;
}

void RFill::BuildPaint(RRaster* target) {
    raster = target;
    colorKey = kNoColorKey;
    flags |= kFlagBuilt;
    switch (type) {
    case kSolid:
        drawRun = SolidDrawRun;
        compositeSpan = SolidCompositeSpan;
        pixelColor = SolidPixelColor;
        if (blendLayers == nullptr) blendMode = color.lane[RPixel::kAlpha] == 255 ? kBlendOpaque : kBlendNormal;
        break;
    case kErase:
        drawRun = EraseDrawRun;
        compositeSpan = EraseCompositeSpan;
        pixelColor = ErasePixelColor;
        color = RPixel{};
        blendMode = kBlendOpaque;
        break;
    case kGradient: {
        auto* data = static_cast<GradientFillData*>(typeData);
        if (data == nullptr) {
            ZORVEL_ASSERT_FAILED();
            SetType(kErase);
            BuildPaint(target);
            return;
        }
        if (!data->rampBuilt) {
            BuildGradientRamp(data->record, data->ramp, data->mode & GradientFillData::kInterpolationMask);
            data->rampBuilt = true;
        }
        drawRun = GradientDrawRun;
        compositeSpan = GradientCompositeSpan;
        pixelColor = GradientPixelColor;
        bool opaque = data->record.count > 0;
        for (int32_t i = 0; i < data->record.count; ++i) opaque = opaque && (data->record.colour[i] >> 24) == 255;
        if (blendLayers == nullptr) blendMode = opaque ? kBlendOpaque : kBlendNormal;
        break;
    }
    case kBitmap: {
        auto* data = static_cast<BitmapFillData*>(typeData);
        if (data == nullptr) {
            ZORVEL_ASSERT_FAILED();
            SetType(kErase);
            BuildPaint(target);
            return;
        }
        // Purged pixels come back now: painting threads only read them.
        if (data->bitmap != nullptr) data->bitmap->EnsureBits();
        const bool smooth = (data->style & BitmapFillData::kStyleNoSmooth) == 0 && (target->bitmapFlags & 1) != 0;
        data->paintFlags = smooth ? BitmapFillData::kPaintSmoothed : 0;
        drawRun = BitmapDrawRun;
        compositeSpan = BitmapCompositeSpan;
        pixelColor = BitmapPixelColor;
        if (blendLayers == nullptr) blendMode = kBlendNormal;
        break;
    }
    case kClip: break;
    default:
        // Glyph, shader and perspective bitmap paints are not carried yet: they paint nothing.
        ZORVEL_ASSERT_FAILED();
        drawRun = EraseDrawRun;
        compositeSpan = NoCompositeSpan;
        pixelColor = ErasePixelColor;
        blendMode = kBlendNormal;
        break;
    }
}

void RFill::FreeCache() {
    raster = nullptr;
    flags &= static_cast<uint8_t>(~kFlagBuilt);
}

RFill* RFill::GetThreadFill(RRaster* target) {
    int32_t t = target->threadIndex;
    if (t < 0) return this;
    if (t >= threadCopyCount) {
        ZORVEL_ASSERT_FAILED();
        return this;
    }
    RFill* have = threadCopies[t];
    if (have != nullptr) {
        auto* copy = static_cast<RFillThreadCopy*>(have);
        if (copy->generation() == target->tempAlloc->generation()) return copy;
        // A copy of an earlier paint: its memory went with the trim.
        ZORVEL_ASSERT_FAILED();
    }
    void* block = target->tempAlloc->Alloc(sizeof(RFillThreadCopy), false);
    if (block == nullptr) return this;
    auto* copy = new (block) RFillThreadCopy(target->tempAlloc->generation());
    copy->raster = target;
    copy->clipLink = IsChainFill(clipLink) ? clipLink->GetThreadFill(target) : clipLink;
    copy->colorKey = kNoColorKey;
    copy->typeData = typeData;
    // While bands are painted the owner's rasterizer changes a layered fill's mode and its
    // stack's cursor for each composition: neither is read here.
    if (blendLayers != nullptr) {
        void* block = target->tempAlloc->Alloc(sizeof(BlendLayerStack), false);
        if (block != nullptr) {
            auto* stack = new (block) BlendLayerStack();
            stack->count = blendLayers->count;
            for (int32_t i = 0; i < stack->count; ++i) {
                stack->serials[i] = blendLayers->serials[i];
                stack->modes[i] = blendLayers->modes[i];
                // The thread's own entries (its tables are built into them), in its arena.
                const BlendLayerStack::LayerTransform* from = blendLayers->transforms[i];
                if (from != nullptr) {
                    void* entry = target->tempAlloc->Alloc(sizeof(BlendLayerStack::LayerTransform), false);
                    if (entry != nullptr) {
                        auto* own = new (entry) BlendLayerStack::LayerTransform();
                        own->transform = from->transform;
                        stack->transforms[i] = own;
                    }
                }
                stack->shaders[i] = blendLayers->shaders[i];
            }
            copy->blendLayers = stack;
        }
        copy->blendMode = kBlendNormal;
        copy->layerShader = nullptr;
    } else {
        copy->blendMode = blendMode;
        copy->layerShader = layerShader;
    }
    copy->type = type;
    // Only a solid fill's colour is fixed: the others write theirs per pixel while bands paint.
    if (type == kSolid) copy->color = color;
    copy->flags = flags & kFlagBuilt;
    copy->drawRun = drawRun;
    copy->compositeSpan = compositeSpan;
    copy->depthKey = depthKey;
    copy->pixelColor = pixelColor;
    copy->bounds = bounds;
    threadCopies[t] = copy;
    return copy;
}

RFillThreadCopy::~RFillThreadCopy() {
    // The stack's memory belongs to the arena.
    blendLayers = nullptr;
    ZORVEL_ASSERT_FAILED();
}

RFill* RFillThreadCopy::GetThreadFill(RRaster*) {
    ZORVEL_ASSERT_FAILED();
    return this;
}
