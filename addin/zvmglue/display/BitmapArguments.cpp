#include "zvmglue/display/BitmapArguments.h"

#include <algorithm>
#include <cmath>

#include "core/bmpfilters/PixelCanvas.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerToplevel.h"

namespace {
constexpr int32_t kWrongObjectError = 2005;
}  // namespace

void CheckBitmapArgument(ZvmObject* self, const void* value, const char* name) {
    if (value == nullptr) PlayerToplevelOf(self->toplevel())->CheckNullArgument(kNullAtom, name);
}

double BitmapNumberProperty(ZvmCore* core, ZvmObject* object, const char* name) {
    return core->number(object->toplevel()->getPublicProperty(object->toAtom(), core->internConstantString(name)));
}

SRECT BitmapRectArgument(ZvmObject* self, ScriptObject* rect) {
    const IntRect r = RectangleToIntRect(self->toplevel(), reinterpret_cast<ZvmObject*>(rect));
    SRECT out;
    out.xmin = r.xmin;
    out.xmax = r.xmax;
    out.ymin = r.ymin;
    out.ymax = r.ymax;
    return out;
}

SPOINT BitmapPointArgument(ZvmCore*, ScriptObject* point) {
    auto* object = reinterpret_cast<ZvmObject*>(point);
    const IntPoint p = PointToIntPoint(object->toplevel(), object);
    SPOINT out;
    out.x = p.x;
    out.y = p.y;
    return out;
}

PixelCanvas* BitmapSourceArgument(BitmapDataObject* self, ScriptObject* source) {
    BitmapDataObject* other = BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(source));
    if (other == nullptr) self->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kWrongObjectError);
    return other->CheckValid();
}

SRECT ClipRectToCanvas(const SRECT& r, PixelCanvas* canvas) {
    SRECT out;
    if (SRECT::IsEmpty(r)) return out;
    out.xmin = std::max(r.xmin, 0);
    out.xmax = std::min(r.xmax, canvas->CanvasWidth());
    out.ymin = std::max(r.ymin, 0);
    out.ymax = std::min(r.ymax, canvas->CanvasHeight());
    if (out.xmax < out.xmin || out.ymax < out.ymin) SRECT::SetEmpty(&out);
    return out;
}

SRECT PlacedArea(const SRECT& source, const SPOINT& point) {
    const int32_t w = source.xmax - source.xmin, h = source.ymax - source.ymin;
    SRECT out;
    out.xmin = point.x + std::min(w, 0);
    out.xmax = point.x + std::max(w, 0);
    out.ymin = point.y + std::min(h, 0);
    out.ymax = point.y + std::max(h, 0);
    return out;
}
