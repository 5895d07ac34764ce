#include "core/sdisplay/BitmapFastPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/GeomMatrix.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/sdisplay/RenderState.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"

namespace {

constexpr uint8_t kSnapAlways = 1;
constexpr uint8_t kSnapAuto = 2;
// How far a scale may be from one bitmap pixel a device pixel and still count as 1:1.
constexpr double kOneToOneTolerance = 0.000152587890625;

// Premultiplied source over destination, a row, as a blit of cached pixels composes it: each
// channel d' = s + ((256 - sa) * d >> 8), at most 255.
void BlendRowOver(uint32_t* to, const uint32_t* from, int32_t count) {
    for (int32_t x = 0; x < count; ++x) {
        const uint32_t s = from[x];
        const uint32_t sa = s >> 24;
        if (sa == 0xFF) {
            to[x] = s;
            continue;
        }
        if (s == 0) continue;
        const uint32_t d = to[x];
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t c = ((s >> shift) & 0xFF) + (((256 - sa) * ((d >> shift) & 0xFF)) >> 8);
            out |= std::min<uint32_t>(255, c) << shift;
        }
        to[x] = out;
    }
}

}  // namespace

bool IsOneToOneBitmapMatrix(const GeomMatrix& m, int32_t aa) {
    if (!m.IsPositiveAxisAligned()) return false;
    const double unit = aa / 20.0;
    return std::abs(m.GetA() - unit) <= kOneToOneTolerance && std::abs(m.GetD() - unit) <= kOneToOneTolerance;
}

void SnapBitmapTranslation(GeomMatrix* m, uint8_t pixelSnapping, bool oneToOne, int32_t aa) {
    if (aa <= 1 || !(pixelSnapping == kSnapAlways || (pixelSnapping == kSnapAuto && oneToOne))) return;
    m->tx = (m->tx + aa / 2) & -aa;
    m->ty = (m->ty + aa / 2) & -aa;
}

bool DrawBitmapObjectFast(SObject* object, RRaster* raster, const RenderState& state, const RFill* clip,
                          const SRECT* pixelClip) {
    const SCharacter* ch = object->m_character;
    if (ch == nullptr || ch->type != SCharacter::kBitmapObject) return false;
    SBitmap* bitmap = ch->bitmap.get();
    if (bitmap == nullptr) return true;  // nothing to show
    if (bitmap->GetFormat() != SBitmap::kFormat32Bit || raster->canvas == nullptr) return false;
    const int32_t aa = std::max(raster->aa, 1);
    const int32_t width = bitmap->GetWidth(), height = bitmap->GetHeight();
    // The object shows exactly its pixels, twenty twips each.
    if (width <= 0 || height <= 0 || !(ch->bounds == SRECT{0, width * 20, 0, height * 20})) return false;
    GeomMatrix m = state.matrix;
    const bool oneToOne = IsOneToOneBitmapMatrix(m, aa);
    SnapBitmapTranslation(&m, ch->pixelSnapping, oneToOne, aa);
    if (!oneToOne || m.tx % aa != 0 || m.ty % aa != 0 || !state.cxform.IsIdentity() || state.layers.count != 0 ||
        clip != nullptr || (object->m_flags & SObject::kIsMask) != 0)
        return false;

    const SRECT paint{raster->clip.xmin / aa, raster->clip.xmax / aa, raster->clip.ymin / aa, raster->clip.ymax / aa};
    SRECT pixels = paint;
    if (pixelClip != nullptr) {
        pixels = SRECT{std::max(paint.xmin, pixelClip->xmin), std::min(paint.xmax, pixelClip->xmax),
                       std::max(paint.ymin, pixelClip->ymin), std::min(paint.ymax, pixelClip->ymax)};
    }
    const int32_t x0 = m.tx / aa, y0 = m.ty / aa;
    const SRECT dest{std::max(x0, pixels.xmin), std::min(x0 + width, pixels.xmax), std::max(y0, pixels.ymin),
                     std::min(y0 + height, pixels.ymax)};
    if (dest.xmin >= dest.xmax || dest.ymin >= dest.ymax) return true;  // nothing visible
    const bool opaque = !bitmap->m_hasTransparency;
    if (opaque && x0 <= paint.xmin && y0 <= paint.ymin && x0 + width >= paint.xmax && y0 + height >= paint.ymax &&
        pixels == paint) {
        // Everything queued so far lies under the bitmap.
        raster->ResetEdgeTable();
        raster->hasContent = 1;
    } else {
        raster->Flush();
    }
    bitmap->LockBits(false);
    const uint8_t* src = bitmap->GetBits();
    if (src == nullptr) {
        bitmap->UnlockBits();
        return false;
    }
    MemoryCanvas* canvas = raster->canvas;
    const int32_t count = dest.xmax - dest.xmin;
    for (int32_t y = dest.ymin; y < dest.ymax; ++y) {
        const auto* from =
            reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y - y0) * bitmap->GetRowBytes()) +
            (dest.xmin - x0);
        auto* to =
            reinterpret_cast<uint32_t*>(canvas->Bits() + static_cast<size_t>(y) * canvas->RowBytes()) + dest.xmin;
        if (opaque) {
            std::memcpy(to, from, static_cast<size_t>(count) * 4);
            continue;
        }
        BlendRowOver(to, from, count);
    }
    bitmap->UnlockBits();
    return true;
}
