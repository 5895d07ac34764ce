#include "core/raster/RFill.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "core/raster/BitmapFill.h"
#include "core/raster/GlyphFillData.h"
#include "core/raster/GradRampHashTable.h"
#include "core/raster/Gradient.h"
#include "core/raster/PixelRoutines.h"
#include "core/raster/RRaster.h"
#include "core/raster/ShaderSpanRunner.h"
#include "core/raster/SolidFill.h"
#include "core/ssmir/ShaderInterpreter.h"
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
    FreeCache();
    DeleteTypeData();
    delete[] threadCopies;
    delete blendLayers;
}

void RFill::ClearThreadCopies() {
    for (int32_t i = 0; i < threadCopyCount; ++i) threadCopies[i] = nullptr;
}

void RFill::DeleteTypeData() {
    switch (type) {
    case kSolid: delete static_cast<SolidFillData*>(typeData); break;
    case kGradient: delete static_cast<GradientFillData*>(typeData); break;
    case kBitmap: delete static_cast<BitmapFillData*>(typeData); break;
    case kPerspectiveBitmap: delete static_cast<PerspectiveBitmapFillData*>(typeData); break;
    case kShader: delete static_cast<ShaderFillData*>(typeData); break;
    case kGlyphLcd:
    case kGlyphGray:
        if (auto* list = static_cast<GlyphFillData*>(typeData)) {
            // Its images go back to the renderer before the list goes.
            list->ReleaseGlyphs();
            delete list;
        }
        break;
    default: break;
    }
    typeData = nullptr;
    delete[] bounds;
    bounds = nullptr;
}

SRECT* RFill::GetBounds() {
    if (bounds == nullptr) bounds = new SRECT[2];
    return bounds;
}

GlyphFillData* RFill::GlyphList() const {
    return type == kGlyphLcd || type == kGlyphGray ? static_cast<GlyphFillData*>(typeData) : nullptr;
}

void RFill::SetType(uint8_t newType) {
    if (newType > kErase) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (type != newType) DeleteTypeData();
    if (newType == kErase && type != kErase) erasedType = type;
    const bool glyphs = newType == kGlyphLcd || newType == kGlyphGray;
    if (glyphs && typeData != nullptr && type != newType) DeleteTypeData();
    type = newType;
    if (glyphs && typeData == nullptr) typeData = new GlyphFillData();
}

ShaderFillData* RFill::SetShader(ShaderInterpreter* instance, const ColorTransform* transform) {
    if (IsBuilt()) ZORVEL_ASSERT_FAILED();
    SetType(kShader);
    auto* data = static_cast<ShaderFillData*>(typeData);
    if (data == nullptr) {
        data = new ShaderFillData();
        typeData = data;
    }
    if (instance == nullptr) ZORVEL_ASSERT_FAILED();
    if (instance != nullptr) {
        // Output: one row of the rasterizer's wide pixels, bound span by span.
        instance->inputs[0] = ShaderInputDesc::Make(kSpanPixels, 1, kShaderFormatWide, 4, kSpanPixels * 8, nullptr);
        for (ShaderSampler& sampler : instance->samplers) {
            sampler.dxdi = 1.0f, sampler.dydi = 0.0f, sampler.dxdj = 0.0f, sampler.dydj = 1.0f;
            sampler.offsetX = sampler.offsetY = -0.5f;
            sampler.flags &= ~kSamplerDirect;
        }
    }
    data->instance = instance;
    data->colorTransform = transform != nullptr ? *transform : ColorTransform{};
    blendMode = kBlendNormal;
    return data;
}

void RFill::SetColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    // Premultiplied by (alpha + 1) / 256, the rule every other producer of wide pixels keeps.
    auto premul = [alpha](uint8_t c) {
        return static_cast<uint16_t>(alpha == 255 ? c : (uint32_t{c} * (uint32_t{alpha} + 1)) >> 8);
    };
    color.lane[RPixel::kBlue] = premul(blue);
    color.lane[RPixel::kGreen] = premul(green);
    color.lane[RPixel::kRed] = premul(red);
    color.lane[RPixel::kAlpha] = alpha;
    blendMode = alpha == 255 ? kBlendOpaque : kBlendNormal;
}

namespace {
uint8_t BitmapStyle(bool clipped, bool smoothed) {
    return static_cast<uint8_t>(BitmapFillData::kStyleBase | (clipped ? BitmapFillData::kStyleClipped : 0) |
                                (smoothed ? 0 : BitmapFillData::kStyleNoSmooth));
}

// Purged pixels come back now: painting threads only read them.
bool BitmapUsable(SBitmap* bitmap) {
    if (bitmap == nullptr || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0) return false;
    if (bitmap->GetFormat() == SBitmap::kFormatSurface) return bitmap->GetSource() != nullptr;
    return bitmap->EnsureBits() && bitmap->GetBits() != nullptr;
}
}  // namespace

BitmapFillData* RFill::SetBitmap(SBitmap* bitmap, bool clipped, bool smoothed, const ColorTransform* transform) {
    SetType(kBitmap);
    auto* data = static_cast<BitmapFillData*>(typeData);
    if (data == nullptr) {
        data = new BitmapFillData();
        typeData = data;
    }
    data->bitmap = bitmap;
    data->video = nullptr;
    data->style = BitmapStyle(clipped, smoothed);
    data->colorTransform = transform != nullptr ? *transform : ColorTransform{};
    color = RPixel{};
    blendMode = bitmap != nullptr && BitmapFillIsOpaque(bitmap, data->colorTransform) ? kBlendOpaque : kBlendNormal;
    return data;
}

void RFill::SetVideoSource(VideoSource* source) {
    if (type == kBitmap && typeData != nullptr) static_cast<BitmapFillData*>(typeData)->video = source;
}

PerspectiveBitmapFillData* RFill::SetPerspectiveBitmap(SBitmap* bitmap, const float matrix[9], bool clipped,
                                                       bool smoothed, const ColorTransform* transform) {
    SetType(kPerspectiveBitmap);
    auto* data = static_cast<PerspectiveBitmapFillData*>(typeData);
    if (data == nullptr) {
        data = new PerspectiveBitmapFillData();
        typeData = data;
    }
    data->bitmap = bitmap;
    data->style = BitmapStyle(clipped, smoothed);
    for (int i = 0; i < 9; ++i) data->matrix[i] = matrix[i];
    data->colorTransform = transform != nullptr ? *transform : ColorTransform{};
    const int32_t w = bitmap != nullptr ? bitmap->GetWidth() : 0, h = bitmap != nullptr ? bitmap->GetHeight() : 0;
    data->uLimit = clipped ? static_cast<int32_t>(std::min<int64_t>(int64_t{w} << 16, INT32_MAX)) - 1 : w - 1;
    data->vLimit = clipped ? static_cast<int32_t>(std::min<int64_t>(int64_t{h} << 16, INT32_MAX)) - 1 : h - 1;
    return data;
}

GradientFillData* RFill::SetGradient(const GradientRecord& record, uint32_t kind, uint8_t mode, int16_t focal,
                                     const ColorTransform* transform) {
    SetType(kGradient);
    auto* data = static_cast<GradientFillData*>(typeData);
    if (data == nullptr) {
        data = new GradientFillData();
        typeData = data;
    }
    data->record = record;
    if (transform != nullptr && !transform->IsIdentity()) {
        for (int32_t i = 0; i < data->record.count && i < GradientRecord::kMaxStops; ++i) {
            uint32_t& c = data->record.colour[i];
            uint16_t lanes[4] = {static_cast<uint16_t>(c & 0xFF), static_cast<uint16_t>((c >> 8) & 0xFF),
                                 static_cast<uint16_t>((c >> 16) & 0xFF), static_cast<uint16_t>(c >> 24)};
            transform->ApplyToLanes(lanes, 1);
            c = uint32_t{lanes[3]} << 24 | uint32_t{lanes[2]} << 16 | uint32_t{lanes[1]} << 8 | lanes[0];
        }
    }
    // Only the focal painter spreads radially: a focal point, or a radial gradient reflected or
    // repeated, is painted by it (a centred focal point paints the plain radial ramp).
    const bool radialSpread = kind != GradientFillData::kLinear && (mode & GradientFillData::kSpreadMask) != 0;
    // The focal ratio is nine bits, sign and 8.8 fraction: what lies above them is not part of it.
    const int32_t focal9 = focal & 0x1FF;
    data->kind = focal9 != 0 || radialSpread ? GradientFillData::kFocal : kind;
    data->mode = mode;
    data->focal = static_cast<int16_t>(focal9 >= 0x100 ? focal9 - 0x200 : focal9);
    data->ReleaseRamps();
    color = RPixel{};
    color.lane[RPixel::kRed] = 255;
    color.lane[RPixel::kAlpha] = 255;
    blendMode = kBlendOpaque;
    for (int32_t i = 0; i < data->record.count && i < GradientRecord::kMaxStops; ++i)
        if ((data->record.colour[i] >> 24) != 255) blendMode = kBlendNormal;
    return data;
}

template <class Data>
Data* RFill::DataOrErasePaint(RRaster* target) {
    auto* data = static_cast<Data*>(typeData);
    if (data == nullptr) {
        ZORVEL_ASSERT_FAILED();
        SetType(kErase);
        BuildPaint(target);
    }
    return data;
}

void RFill::BuildPaint(RRaster* target) {
    // Without a target there is nothing to build against: the constructor's routines stay.
    if (target == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    raster = target;
    colorKey = kNoColorKey;
    flags |= kFlagBuilt;
    switch (type) {
    case kSolid: BuildSolidPaint(); break;
    case kErase: BuildErasePaint(); break;
    case kGradient: BuildGradientPaint(target); break;
    case kBitmap: BuildBitmapPaint(target); break;
    case kPerspectiveBitmap: BuildPerspectiveBitmapPaint(target); break;
    case kGlyphLcd:
    case kGlyphGray: BuildGlyphPaint(); break;
    case kShader: BuildShaderPaint(target); break;
    case kClip: break;
    default:
        // No paint of this type.
        ZORVEL_ASSERT_FAILED();
        drawRun = EraseDrawRun;
        compositeSpan = NoCompositeSpan;
        pixelColor = ErasePixelColor;
        blendMode = kBlendNormal;
        break;
    }
}

void RFill::BuildSolidPaint() {
    drawRun = SolidDrawRun;
    compositeSpan = SolidCompositeSpan;
    pixelColor = SolidPixelColor;
    auto* data = static_cast<SolidFillData*>(typeData);
    if (data == nullptr) {
        data = new SolidFillData();
        typeData = data;
    }
    data->packed = PackedColor(color);
    if (blendLayers == nullptr) blendMode = color.lane[RPixel::kAlpha] == 255 ? kBlendOpaque : kBlendNormal;
}

void RFill::BuildErasePaint() {
    drawRun = EraseDrawRun;
    compositeSpan = EraseCompositeSpan;
    pixelColor = ErasePixelColor;
    color = RPixel{};
    blendMode = kBlendOpaque;
}

void RFill::BuildGradientPaint(RRaster* target) {
    auto* data = DataOrErasePaint<GradientFillData>(target);
    if (data == nullptr) return;
    // A rebuild gives back what the last build took.
    data->ReleaseRamps();
    const int32_t interpolation = data->mode & GradientFillData::kInterpolationMask;
    if (target->gradRamps != nullptr) {
        data->ramp = target->gradRamps->Acquire(data->record, interpolation);
        data->rampOwner = target->gradRamps;
    } else {
        BuildGradientRamp(data->record, data->ownRamp, interpolation);
        data->ramp = data->ownRamp;
    }
    const bool hq = target->aa >= 8;
    if (hq) {
        data->rampHQ = std::make_unique<GradientRampHQ[]>(257);
        BuildGradientRampHQ(data->record, data->rampHQ.get(), interpolation);
    }
    drawRun = GradientDrawRun;
    compositeSpan = GradientCompositeSpan;
    pixelColor = hq ? GradientPixelColorHQ : GradientPixelColor;
    bool opaque = data->record.count > 0;
    for (int32_t i = 0; i < data->record.count; ++i) opaque = opaque && (data->record.colour[i] >> 24) == 255;
    if (blendLayers == nullptr) blendMode = opaque ? kBlendOpaque : kBlendNormal;
    if (blendMode == kBlendOpaque && blendLayers == nullptr) compositeSpan = GradientCopySpan;
}

bool RFill::HoldBitmapPixels(BitmapFillData* data) {
    // The pixels stay put while rows are painted: locked (a restore that fails for memory
    // leaves the bitmap without bits rather than ending the process) and held.
    if (SBitmap* sampled = data->sampled; sampled != nullptr && sampled->GetFormat() != SBitmap::kFormatSurface) {
        const bool soft = sampled->m_softAlloc;
        sampled->m_softAlloc = true;
        sampled->LockBits(false);
        sampled->m_softAlloc = soft;
        if (!sampled->m_isView && sampled->LockedBits() == nullptr) {
            sampled->UnlockBits();
            return false;
        }
        data->holder = sampled->AcquireHolder();
    } else if (sampled != nullptr) {
        // A surface shows the bitmap at the end of its source chain: locked and held as a
        // bitmap of its own would be, when it has pixels of the surface's size.
        // Its span sampler reads the source's pixels as they are stored: a source with a
        // transparent border or without a span sampler of its own goes pixel by pixel.
        SBitmap* source = ShownPixels(sampled);
        if (source != nullptr && source != sampled && !source->m_transparentBorder &&
            SpanSamplerFor(source->GetFormat(), false) != nullptr && source->GetWidth() == sampled->GetWidth() &&
            source->GetHeight() == sampled->GetHeight()) {
            source->LockBits(false);
            if (source->LockedBits() != nullptr) {
                data->holder = source->AcquireHolder();
                data->sourceBits = source;
            } else {
                source->UnlockBits();
            }
        }
    }
    return true;
}

void RFill::BuildBitmapPaint(RRaster* target) {
    auto* data = DataOrErasePaint<BitmapFillData>(target);
    if (data == nullptr) return;
    data->ReleaseHolder();
    ChooseMipLevel(data, target->contentVersion);
    if (data->sampled != nullptr && data->sampled != data->bitmap && !BitmapUsable(data->sampled)) {
        data->mipLevel = 0, data->sampled = data->bitmap, data->sampleInverse = data->inverse;
    }
    BitmapUsable(data->sampled);
    if (!HoldBitmapPixels(data)) {
        // Nothing to show: a transparent fill.
        SetType(kSolid);
        color = RPixel{};
        BuildPaint(target);
        blendMode = kBlendNormal;
        return;
    }
    const GeomMatrix& m = data->sampleInverse;
    // An unscaled matrix on whole pixels samples pixel centres: nearest is exact there.
    const bool unscaled = ((std::abs(int64_t{m.a}) + 15) & ~int64_t{31}) == 0x10000 && m.b == 0 && m.c == 0;
    const bool fractional = target->contentVersion >= 8 && ((m.tx | m.ty) & 0xFFFF) != 0;
    // Surfaces are sampled nearest.
    const bool surface = data->sampled != nullptr && data->sampled->GetFormat() == SBitmap::kFormatSurface;
    const bool smooth = (data->style & BitmapFillData::kStyleNoSmooth) == 0 && (target->bitmapFlags & 1) != 0 &&
                        (!unscaled || fractional) && !surface;
    data->paintFlags = smooth ? BitmapFillData::kPaintSmoothed : 0;
    if ((target->bitmapFlags & BitmapFillData::kPaintBoxFilter) != 0)
        data->paintFlags |= BitmapFillData::kPaintBoxFilter;
    data->sampling = BitmapSampler{this, data->sampled, m.a, m.b, &data->sourceBits, m.c, m.d, 0, 0, target};
    if (surface) data->sampling.video = data->video;
    SetCentreOffsets(data, target->contentVersion);
    // Pixels its producer knows to be opaque hide what lies below.
    if (blendLayers == nullptr)
        blendMode =
            BitmapFillIsOpaque(data->bitmap, data->colorTransform, data->sampling.video) ? kBlendOpaque : kBlendNormal;
    data->colorTable = BuildColorTransformTable(target->contentVersion, data->colorTransform, true);
    ChooseSpanSampler(data, blendMode == kBlendOpaque && blendLayers == nullptr, target->pixelFormat);
    drawRun = BitmapDrawRun;
    compositeSpan = blendMode == kBlendOpaque ? BitmapCopySpan : BitmapCompositeSpan;
    // Whole 32-bit pixels one for one: composed straight from the bitmap's rows.
    if (compositeSpan == BitmapCompositeSpan && m.a == 0x10000 && m.b == 0 && !smooth && data->colorTable == nullptr &&
        data->sampled != nullptr && data->sampled->GetFormat() == SBitmap::kFormat32Bit)
        compositeSpan = BitmapCompositeSpanUnscaled32;
    pixelColor = BitmapPixelColor;
}

void RFill::BuildPerspectiveBitmapPaint(RRaster* target) {
    auto* data = static_cast<PerspectiveBitmapFillData*>(typeData);
    const uint32_t format = data != nullptr && data->bitmap != nullptr ? data->bitmap->GetFormat() : 0;
    if (data == nullptr || !BitmapUsable(data->bitmap) ||
        (format != SBitmap::kFormat32Bit && format != SBitmap::kFormat16Bit)) {
        // Nothing it could sample: its own colour lanes, solid.
        ZORVEL_ASSERT_FAILED();
        const RPixel keep = color;
        SetType(kSolid);
        color = keep;
        BuildPaint(target);
        return;
    }
    data->ReleaseHolder();
    data->bitmap->LockBits(true);
    data->holder = data->bitmap->AcquireHolder();
    data->aa = static_cast<uint8_t>(target->aa);
    const bool smooth = (data->style & BitmapFillData::kStyleNoSmooth) == 0 && (target->bitmapFlags & 1) != 0 &&
                        format == SBitmap::kFormat32Bit;
    data->paintFlags = smooth ? BitmapFillData::kPaintSmoothed : 0;
    data->sampling = BitmapSampler{this, data->bitmap, 0, 0, nullptr, 0, 0, 0, 0, target};
    if (blendLayers == nullptr) blendMode = kBlendNormal;
    data->colorTable = BuildColorTransformTable(target->contentVersion, data->colorTransform, true);
    drawRun = PerspBitmapDrawRun;
    compositeSpan = PerspBitmapCompositeSpan;
    pixelColor = PerspBitmapPixelColor;
}

void RFill::BuildGlyphPaint() {
    const bool lcd = type == kGlyphLcd;
    drawRun = lcd ? GlyphLcdDrawRun : GlyphGrayDrawRun;
    compositeSpan = lcd ? GlyphLcdCompositeSpan : GlyphGrayCompositeSpan;
    pixelColor = lcd ? GlyphLcdPixelColor : GlyphGrayPixelColor;
    // Coverage never hides what lies below.
    if (blendLayers == nullptr) blendMode = kBlendNormal;
}

void RFill::BuildShaderPaint(RRaster* target) {
    auto* data = DataOrErasePaint<ShaderFillData>(target);
    if (data == nullptr) return;
    // Samples at pixel centres: half a pixel in shader units less half a shader pixel, and
    // the leftmost corner when the matrix mirrors.
    auto centre = [](int32_t p, int32_t q) {
        const double length = std::sqrt(static_cast<double>(p) * p + static_cast<double>(q) * q);
        const int32_t corner = std::min(p, q) < 0 ? std::min(p, q) : 0;
        return static_cast<int32_t>(corner - std::nearbyint((65536.0 - length) * 0.5));
    };
    data->centerX = centre(data->a, data->c);
    data->centerY = centre(data->b, data->d);
    delete data->colorTable;
    data->colorTable = BuildColorTransformTable(target->contentVersion, data->colorTransform, true).release();
    // Each paint thread runs its own instance: theirs take the fill's inputs now, while
    // nothing paints.
    if (data->instance != nullptr) {
        for (int32_t i = 1; i <= RasterThreadSlotCount(); ++i)
            ShaderInterpreter::GetInstance(data->instance, uint32_t(i));
    }
    drawRun = ShaderDrawRun;
    compositeSpan = ShaderCompositeSpan;
    pixelColor = ShaderPixelColor;
    if (blendLayers == nullptr) blendMode = kBlendNormal;
}

void RFill::FreeCache() {
    if ((flags & kFlagBuilt) != 0 && type == kSolid) {
        delete static_cast<SolidFillData*>(typeData);
        typeData = nullptr;
    }
    if ((flags & kFlagBuilt) != 0 && type == kBitmap && typeData != nullptr)
        static_cast<BitmapFillData*>(typeData)->ReleaseHolder();
    if ((flags & kFlagBuilt) != 0 && type == kPerspectiveBitmap && typeData != nullptr)
        static_cast<PerspectiveBitmapFillData*>(typeData)->ReleaseHolder();
    if ((flags & kFlagBuilt) != 0 && type == kGradient && typeData != nullptr)
        static_cast<GradientFillData*>(typeData)->ReleaseRamps();
    if ((flags & kFlagBuilt) != 0 && (type == kGlyphLcd || type == kGlyphGray) && typeData != nullptr)
        static_cast<GlyphFillData*>(typeData)->ReleaseGlyphs();
    if ((flags & kFlagBuilt) != 0 && type == kShader && typeData != nullptr) {
        auto* data = static_cast<ShaderFillData*>(typeData);
        // The instance is not owned: SetShader gives it again.
        data->instance = nullptr;
        delete data->colorTable;
        data->colorTable = nullptr;
    }
    delete blendLayers;
    blendLayers = nullptr;
    // The copies live in the paint arenas; only the slots are this fill's.
    ClearThreadCopies();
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
    if ((type == kGlyphLcd || type == kGlyphGray) && typeData != nullptr) {
        // Its own row state over the shared placements.
        copy->typeData = GlyphFillData::CopyForThread(target->tempAlloc->Alloc(sizeof(GlyphFillData), false), target,
                                                      *static_cast<const GlyphFillData*>(typeData));
    } else if (type == kShader && typeData != nullptr) {
        const auto* source = static_cast<const ShaderFillData*>(typeData);
        copy->typeData = nullptr;
        if (source->instance == nullptr) {
            ZORVEL_ASSERT_FAILED();
        } else if (void* data = target->tempAlloc->Alloc(sizeof(ShaderFillData), false)) {
            auto* own = new (data) ShaderFillData(*source);
            // The thread's instance, its inputs taken from the fill's at build.
            own->instance = ShaderInterpreter::InstanceAt(source->instance, static_cast<uint32_t>(t + 1));
            copy->typeData = own;
        }
    }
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
