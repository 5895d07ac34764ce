#include "core/saffron/SaffronLibraryGlyphs.h"

#include <algorithm>
#include <cmath>

#include "core/raster/RFill.h"
#include "core/saffron/SaffronGlyphFill.h"
#include "core/saffron/SaffronGlyphs.h"

namespace {

constexpr int32_t kOne = 65536;
constexpr int32_t kQuarter = kOne / 4;
constexpr int32_t kLibraryKeyFlag = 0x10000;
constexpr int kMetricWords = 2;  // the bitmap's origin from the rounded position, in pixels
constexpr int32_t kLargestImage = 1023;
constexpr double kUnitsToFixed = 32;  // 1/2048 to 1/65536 of a pixel

int32_t Saturated(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0));
}

// Rounds to the nearest whole pixel, a half rounding down.
int32_t WholeHalfDown(int32_t v) { return static_cast<int32_t>((int64_t{v} + kOne / 2 - 1) & ~int64_t{kOne - 1}); }

// The bitmap as a glyph image: grey bytes, or LCD words with their transparent runs marked.
DfImage* ImageOf(SaffronContext& context, const SaffronLibraryBitmap& bitmap, bool lcd, int32_t originX,
                 int32_t originY) {
    DfImage* image = DfImageCreate(context.rasterizer(), lcd, bitmap.width, bitmap.height, kMetricWords);
    if (image == nullptr) return nullptr;
    for (int32_t r = 0; r < bitmap.height; ++r) {
        const uint8_t* in = bitmap.pixels + static_cast<size_t>(r) * static_cast<size_t>(bitmap.rowBytes);
        if (!lcd) {
            std::copy(in, in + bitmap.width, image->pixels + static_cast<size_t>(r) * bitmap.width);
            continue;
        }
        auto* out = reinterpret_cast<uint32_t*>(image->pixels) + static_cast<size_t>(r) * bitmap.width;
        // The top byte says whether the pixel is covered at all, until the runs are marked.
        for (int32_t x = 0; x < bitmap.width; ++x) {
            const uint8_t* c = in + 3 * x;
            out[x] = ((c[0] | c[1] | c[2]) != 0 ? 0xFF000000u : 0) | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
        }
    }
    if (lcd) SaffronMarkTransparentRuns(image);
    image->metrics[0] = static_cast<uint32_t>(bitmap.left - (originX >> 16));
    image->metrics[1] = static_cast<uint32_t>(bitmap.top - (originY >> 16));
    return image;
}

}  // namespace

int32_t SaffronContext::GetLibraryGlyphFill(RFill& fill, SaffronGlyphFill& glyphs, bool forceGrey, bool needsGrey) {
    const int32_t lcd = lcdMode() == 1 && !forceGrey && !needsGrey ? 1 : 0;
    if (fill.GlyphList() == nullptr || fill.type != (lcd != 0 ? RFill::kGlyphLcd : RFill::kGlyphGray))
        fill.SetType(lcd != 0 ? RFill::kGlyphLcd : RFill::kGlyphGray);
    glyphs.Attach(fill.GlyphList());
    return lcd;
}

int32_t SaffronContext::DrawLibraryGlyphs(SaffronGlyphFill& glyphs, RFill& fill, const SaffronLibraryRun& run,
                                          const SaffronLibraryGlyph* list, int32_t count) {
    GlyphFillData* data = fill.GlyphList();
    const int32_t wanted = run.lcd ? RFill::kGlyphLcd : RFill::kGlyphGray;
    if (data == nullptr || fill.type != wanted || !run.rasterize || list == nullptr) return 0;
    const bool turned = run.options[1] != 0, quarterTurn = turned && run.options[0] == 0;
    // Images of glyphs at any other turn are made for their one use.
    const bool cacheable = !turned || quarterTurn;
    const uint8_t colourClass = GlyphContrastLevel(run.colour);
    int32_t recorded = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double px = list[i].x * kUnitsToFixed, py = list[i].y * kUnitsToFixed;
        int32_t x = Saturated(run.a * px + run.c * py + run.tx * kOne);
        int32_t y = Saturated(run.b * px + run.d * py + run.ty * kOne);
        // Quarter pixels, so that images are shared between many occurrences.
        x = static_cast<int32_t>((int64_t{x} + kQuarter / 2) & ~int64_t{kQuarter - 1});
        y = static_cast<int32_t>((int64_t{y} + kQuarter / 2 - 1) & ~int64_t{kQuarter - 1});
        uint8_t phase = 0;
        if (turned) {
            if (quarterTurn && run.snapY) x = WholeHalfDown(x + 1);
        } else {
            if (run.lcd) {
                // Sixths of a pixel: the glyph moves by whole thirds through its LCD phase.
                const int64_t sixths = (int64_t{x} * 6 + kOne / 2) >> 16;
                phase = static_cast<uint8_t>(((sixths % 6 + 6) % 6) >> 1);
                x = static_cast<int32_t>(((sixths - 2 * phase) << 16) / 6);
            }
            if (run.snapY) y = WholeHalfDown(y);
        }
        const uint32_t key[kImageKeyWords] = {
            static_cast<uint32_t>(kLibraryKeyFlag | (run.lcd ? 1 : 0) << 8 | (run.snapY ? 1 : 0)),
            run.fontDigest,
            list[i].code,
            static_cast<uint32_t>(x & 0xFFFF) << 16 | (static_cast<uint32_t>(y >> 14) & 3) << 14 | phase,
            static_cast<uint32_t>(run.options[0]),
            static_cast<uint32_t>(run.options[1]),
            static_cast<uint32_t>(run.options[2]),
            static_cast<uint32_t>(run.options[3]),
            0,
            static_cast<uint32_t>(run.runningVersion) << 16 | (static_cast<uint32_t>(run.movieVersion) & 0xFFFF),
        };
        DfCache* cache = GlyphImageCache();
        uint32_t bucket = 0;
        DfImage* image = nullptr;
        if (cacheable && cache != nullptr)
            image = static_cast<DfImage*>(DfCacheLookup(cache, key, true, &bucket, now()));
        if (image != nullptr) {
            ++image->refCount;
        } else {
            // The image stands at the position's fraction; the whole pixels come from the metrics.
            const int32_t transform[6] = {run.options[0], run.options[1], run.options[2],
                                          run.options[3], x & 0xFFFF,     y & 0xFFFF};
            SaffronLibraryBitmap bitmap;
            if (!run.rasterize(list[i].code, transform, run.lcd, &bitmap) || bitmap.width <= 0 || bitmap.height <= 0 ||
                bitmap.width > kLargestImage || bitmap.height > kLargestImage || bitmap.pixels == nullptr)
                continue;
            image = ImageOf(*this, bitmap, run.lcd, transform[4], transform[5]);
            if (image == nullptr) continue;
            if (cacheable && cache != nullptr) {
                ++image->refCount;
                if (!DfCacheInsert(cache, bucket, key, image, now())) --image->refCount;
            }
        }
        SaffronGlyphPlacement p{};
        p.x0 = (x >> 16) + static_cast<int32_t>(image->metrics[0]);
        p.x1 = p.x0 + image->width + (phase != 0 ? 1 : 0);
        const int32_t k = (y >> 16) + static_cast<int32_t>(image->metrics[1]) + image->height;
        p.y0 = -k;
        p.y1 = image->height - k;
        p.colour = run.colour;
        p.image = image;
        p.glyphCode = list[i].code;
        p.fontDigest = run.fontDigest;
        p.source = 1;
        p.libraryMark = 1;
        p.phase = phase;
        p.colourClass = colourClass;
        p.lcd = run.lcd ? 1 : 0;
        glyphs.AddReady(data, p);
        ++recorded;
    }
    return recorded;
}
