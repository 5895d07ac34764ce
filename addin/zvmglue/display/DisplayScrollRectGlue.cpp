// DisplayObject's opaque background and scroll rectangle: both are cache settings of the node's
// surface, made when one is first set (never only to clear one).
#include <algorithm>
#include <cstdint>

#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/sobject/SObject.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;
// Pixel values whose twips fit 32 bits.
constexpr int64_t kMaxPixels = INT32_MAX / kTwipsPerPixel;

CachedDisplaySurface* SurfaceOf(SObject* node) { return static_cast<CachedDisplaySurface*>(node->m_cachedSurface); }

bool Has(SObject* node, uint32_t reason) {
    const CachedDisplaySurface* surface = node != nullptr ? SurfaceOf(node) : nullptr;
    return surface != nullptr && (surface->Surface().reasons & reason) != 0;
}

int32_t Twips(int64_t pixels) {
    return static_cast<int32_t>(std::clamp(pixels, -kMaxPixels, kMaxPixels) * kTwipsPerPixel);
}

}  // namespace

namespace zvmglue {

Atom DisplayObject_getOpaqueBackground(ZvmCore*, ScriptObject* self) {
    SObject* node = reinterpret_cast<DisplayObject*>(self)->node();
    if (!Has(node, RenderSurface::kReasonOpaqueBackground)) return kNullAtom;
    return ZvmCore::uintToAtom(SurfaceOf(node)->OpaqueColor() & 0xFFFFFFu);
}

// null and undefined clear the background; any other value is a colour 0xRRGGBB.
void DisplayObject_setOpaqueBackground(ZvmCore* core, ScriptObject* self, Atom value) {
    SObject* node = reinterpret_cast<DisplayObject*>(self)->node();
    if (node == nullptr) return;
    const bool on = value != kNullAtom && value != kUndefinedAtom;
    CachedDisplaySurface* surface = SurfaceOf(node);
    if (surface == nullptr && !on) return;
    const uint32_t rgb = on ? static_cast<uint32_t>(core->integer(value)) & 0xFFFFFFu : 0;
    if (surface == nullptr) surface = CachedDisplaySurface::Attach(node);
    surface->SetOpaqueBackground(node, on, rgb);
}

ScriptObject* DisplayObject_getScrollRect(ZvmCore* core, ScriptObject* self) {
    SObject* node = reinterpret_cast<DisplayObject*>(self)->node();
    if (!Has(node, RenderSurface::kReasonScrollRect)) return nullptr;
    const CachedDisplaySurface* s = SurfaceOf(node);
    return PlayerCoreOf(core)->toplevel()->CreateRectangle(s->scrollX / kTwipsPerPixel, s->scrollY / kTwipsPerPixel,
                                                           s->scrollWidth / kTwipsPerPixel,
                                                           s->scrollHeight / kTwipsPerPixel);
}

// null clears the rectangle; a rectangle is taken in whole pixels, a negative size as 0.
void DisplayObject_setScrollRect(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    DisplayObject* object = reinterpret_cast<DisplayObject*>(self);
    SObject* node = object->node();
    if (node == nullptr) return;
    CachedDisplaySurface* surface = SurfaceOf(node);
    if (value == nullptr) {
        if (surface != nullptr) surface->SetScrollRect(node, false, 0, 0, 0, 0);
        return;
    }
    const IntRect r = RectangleToIntRect(object->toplevel(), reinterpret_cast<ZvmObject*>(value));
    const int64_t width = std::max<int64_t>(0, int64_t{r.xmax} - r.xmin);
    const int64_t height = std::max<int64_t>(0, int64_t{r.ymax} - r.ymin);
    if (surface == nullptr) surface = CachedDisplaySurface::Attach(node);
    surface->SetScrollRect(node, true, Twips(r.xmin), Twips(r.ymin), Twips(width), Twips(height));
}

}  // namespace zvmglue
