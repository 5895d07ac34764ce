#include "core/saffron/SaffronGlyphs.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxImageSide = 1023;
constexpr double kFixedOne = 65536.0;

uint32_t Read16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

int32_t Fixed(double v) { return static_cast<int32_t>(std::lround(v * kFixedOne)); }

DfRequest MakeRequest(const SaffronGlyphPlacement& p, const CsmRow& row, int runningVersion, int movieVersion) {
    DfRequest r{};
    r.x = p.x;
    r.y = p.y;
    r.size = static_cast<float>(p.size) * 0.25f;
    r.dpi = 72;
    r.scaleX = p.scaleX;
    r.scaleY = p.scaleY;
    r.x2 = p.x;
    r.y2 = p.y;
    r.angle = p.angle;
    r.lcdMode = p.lcd;
    r.gridFit = p.angle != 0 ? 0 : p.gridFit;
    r.outsideCutoff = row.effectiveOutside;
    r.insideCutoff = row.effectiveInside;
    r.one = 1.0f;
    r.limitFringes = runningVersion > 8 ? 1 : 0;
    r.fringeKeep = runningVersion == 9 ? 1.0f : 0.5f;
    (void)movieVersion;
    return r;
}

// The glyph's distance-field record from the cache, or built and (with insert) inserted; one the
// cache refuses, or one built without insert, is returned in owned for the caller to free.
DfField* FindField(SaffronContext& context, const SaffronGlyphPlacement& placement, const SaffronImageRequest& request,
                   const SaffronOutlineSource& outline, DfField** owned, bool insert = true) {
    *owned = nullptr;
    DfCache* fields = context.DistanceFieldCache();
    const uint32_t fieldKey[SaffronContext::kFieldKeyWords] = {placement.fontDigest, placement.glyphCode,
                                                               static_cast<uint32_t>(Fixed(request.emKey))};
    uint32_t fieldBucket = 0;
    auto* field = static_cast<DfField*>(DfCacheLookup(fields, fieldKey, true, &fieldBucket, context.now()));
    if (field != nullptr) return field;
    SaffronGlyphOutline source{};
    if (!outline || !outline(&source) || source.pointCount < 2) return nullptr;
    field = DfBuildField(context.rasterizer(), &source);
    if (field == nullptr) return nullptr;
    if (!insert || !DfCacheInsert(fields, fieldBucket, fieldKey, field, context.now())) *owned = field;
    return field;
}

}  // namespace

uint32_t SaffronFontDigest(const uint8_t* data, size_t length) {
    if (data == nullptr || length == 0) return 0;
    uint32_t hash = static_cast<uint32_t>(length);
    size_t blocks = length >> 2;
    const uint8_t* p = data;
    for (; blocks > 0; --blocks, p += 4) {
        hash += Read16(p);
        uint32_t tmp = (Read16(p + 2) << 11) ^ hash;
        hash = (hash << 16) ^ tmp;
        hash += hash >> 11;
    }
    switch (length & 3) {
    case 3:
        hash += Read16(p);
        hash ^= hash << 16;
        hash ^= static_cast<uint32_t>(static_cast<int8_t>(p[2])) << 18;
        hash += hash >> 11;
        break;
    case 2:
        hash += Read16(p);
        hash ^= hash << 11;
        hash += hash >> 17;
        break;
    case 1:
        hash += static_cast<uint32_t>(static_cast<int8_t>(p[0]));
        hash ^= hash << 10;
        hash += hash >> 1;
        break;
    default: break;
    }
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 2;
    hash += hash >> 15;
    hash ^= hash << 10;
    return hash;
}

void SaffronMarkTransparentRuns(DfImage* image) {
    if (image == nullptr || image->kind != 1) return;
    auto* pixels = reinterpret_cast<uint32_t*>(image->pixels);
    for (int j = 0; j < image->height; ++j) {
        uint32_t counter = 255;
        for (int i = image->width - 1; i >= 0; --i) {
            uint32_t& p = pixels[static_cast<size_t>(j) * image->width + static_cast<size_t>(i)];
            if ((p >> 24) == 0) {
                p = (p & 0x00FFFFFFu) | counter << 24;
                if (counter != 255) ++counter;
            } else {
                p &= 0x00FFFFFFu;
                counter = 0;
            }
        }
    }
}

void SaffronSnapPosition(bool cffFont, int gridFit, int quarterTurns, float* x, float* y) {
    auto snap = [](float v, float step) { return std::round(v * step) / step; };
    bool fitted = gridFit != 0;
    bool sideways = quarterTurns % 2 != 0;
    if (cffFont && sideways) {
        *x = fitted ? std::round(*x) : snap(*x, 4);
        *y = fitted ? std::round(*y) : snap(*y, 4);
        return;
    }
    if (cffFont)
        *x = gridFit == 1 ? snap(*x, 8) : snap(*x, 4);
    else
        *x = gridFit == 1 ? snap(*x + 0.5f, 8) : snap(*x + 0.5f, 4);
    *y = fitted ? std::round(*y) : snap(*y, 4);
}

bool SaffronBuildGlyphImage(SaffronContext& context, SaffronGlyphPlacement& placement,
                            const SaffronImageRequest& request, const SaffronOutlineSource& outline) {
    DfRequest r = MakeRequest(placement, *request.row, request.runningVersion, request.movieVersion);
    bool pixelCentres = request.movieVersion >= 9;
    bool cacheable = placement.angle == 0;
    uint32_t imageKey[SaffronContext::kImageKeyWords] = {
        static_cast<uint32_t>(placement.lcd) << 8 | placement.gridFit,
        placement.fontDigest,
        placement.glyphCode,
        static_cast<uint32_t>(Fixed(placement.x)) << 16 | (static_cast<uint32_t>(Fixed(placement.y)) & 0xFFFF),
        static_cast<uint32_t>(Fixed(r.size)),
        static_cast<uint32_t>(Fixed(placement.scaleX)),
        static_cast<uint32_t>(Fixed(placement.scaleY)),
        static_cast<uint32_t>(Fixed(request.row->effectiveInside)),
        static_cast<uint32_t>(Fixed(request.row->effectiveOutside)),
        static_cast<uint32_t>(request.runningVersion) << 16 | (static_cast<uint32_t>(request.movieVersion) & 0xFFFF),
    };
    DfCache* images = context.GlyphImageCache();
    uint32_t imageBucket = 0;
    DfPlacement where{};
    float scales[4];
    if (cacheable) {
        auto* cached = static_cast<DfImage*>(DfCacheLookup(images, imageKey, true, &imageBucket, context.now()));
        if (cached != nullptr) {
            DfMetrics metrics;
            std::memcpy(&metrics, cached->metrics, sizeof metrics);
            DfLayoutCachedImage(context.rasterizer(), r, metrics, &where, scales, pixelCentres);
            ++cached->refCount;
            placement.image = cached;
            placement.x0 = where.x;
            placement.x1 = where.x + cached->width;
            placement.y0 = -where.y - cached->height;
            placement.y1 = placement.y0 + cached->height;
            return true;
        }
    }
    // A CFF font's record missing here is built for this image only; a shape font's is kept.
    DfField* owned = nullptr;
    DfField* field = FindField(context, placement, request, outline, &owned, request.emKey == 0);
    if (field == nullptr) return false;
    DfParams params;
    DfMetrics metrics;
    DfLayoutGlyph(context.rasterizer(), field, r, &params, &where, scales, &metrics, pixelCentres);
    bool ok = where.width > 0 && where.height > 0 && where.width <= kMaxImageSide && where.height <= kMaxImageSide;
    DfImage* image =
        ok ? DfImageCreate(context.rasterizer(), placement.lcd != 0, where.width, where.height, kDfMetricWords)
           : nullptr;
    if (image != nullptr) {
        DfRenderGlyph(context.rasterizer(), field, params, image);
        SaffronMarkTransparentRuns(image);
        std::memcpy(image->metrics, &metrics, sizeof metrics);
        if (cacheable) {
            // The cache's reference is taken before it can see the image, and dropped if refused.
            ++image->refCount;
            if (!DfCacheInsert(images, imageBucket, imageKey, image, context.now())) --image->refCount;
        }
        // The placement's reference is the one the image was made with.
        placement.image = image;
        placement.x0 = where.x;
        placement.x1 = where.x + where.width;
        placement.y0 = -where.y - where.height;
        placement.y1 = placement.y0 + where.height;
    }
    DfFreeField(owned);
    return image != nullptr;
}

void SaffronReleaseGlyphImage(SaffronGlyphPlacement& placement) {
    DfImageFree(placement.image);
    placement.image = nullptr;
}

bool SaffronLayoutGlyph(SaffronContext& context, SaffronGlyphPlacement& placement, const SaffronImageRequest& request,
                        const SaffronOutlineSource& outline) {
    DfField* owned = nullptr;
    DfField* field = FindField(context, placement, request, outline, &owned);
    if (field == nullptr) return false;
    DfRequest r = MakeRequest(placement, *request.row, request.runningVersion, request.movieVersion);
    DfParams params;
    DfMetrics metrics;
    DfPlacement where{};
    float scales[4];
    DfLayoutGlyph(context.rasterizer(), field, r, &params, &where, scales, &metrics, request.movieVersion >= 9);
    DfFreeField(owned);
    placement.x0 = placement.x1 = 0;
    placement.y0 = -where.y - where.height;
    placement.y1 = -where.y;
    return where.width > 0 && where.height > 0 && where.width <= kMaxImageSide && where.height <= kMaxImageSide;
}

bool SaffronFitGlyph(SaffronContext& context, const SaffronGlyphPlacement& placement,
                     const SaffronImageRequest& request, const SaffronOutlineSource& outline, float* scale,
                     float* shift) {
    *scale = 1;
    *shift = 0;
    DfField* owned = nullptr;
    DfField* field = FindField(context, placement, request, outline, &owned);
    if (field == nullptr) return false;
    const bool pixelCentres = request.movieVersion >= 9;
    DfRequest r = MakeRequest(placement, *request.row, request.runningVersion, request.movieVersion);
    DfParams params;
    DfMetrics metrics;
    DfPlacement where{};
    float scales[4];
    DfLayoutGlyph(context.rasterizer(), field, r, &params, &where, scales, &metrics, pixelCentres);
    DfFreeField(owned);
    constexpr int kOffsetX = 2, kFittedX = 4;
    // Where the origin would stand without the zone's move to the grid, against where it stands.
    const float unshifted = r.x - metrics.words[kOffsetX] * metrics.words[kFittedX] - (pixelCentres ? 0.5f : 0.0f);
    *shift = params.tx + static_cast<float>(where.x) - unshifted;
    if (scales[0] != 0) *scale = scales[2] / scales[0];
    return true;
}
