// Rectangles and points to whole pixels.
#include "zvmglue/geometry/RectangleGlue.h"

#include <algorithm>
#include <cmath>

#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"

namespace {
// The magnitude from which a double no longer fits an int32_t.
constexpr double kInt32Bound = 2147483648.0;
}  // namespace

int32_t RectangleEdgeToInt(double edge) {
    // A NaN edge would make the conversion undefined: it counts as 0.
    if (std::isnan(edge)) return 0;
    double clamped = std::clamp(edge, -kIntRectLimit, kIntRectLimit);
    // The default rounding mode rounds ties to even.
    return static_cast<int32_t>(std::nearbyint(clamped));
}

IntRect RectangleToIntRect(Toplevel* toplevel, ZvmObject* rectangle) {
    ZvmCore* core = toplevel->core();
    Atom self = rectangle->toAtom();
    double x = core->number(toplevel->getPublicProperty(self, core->internConstantString("x")));
    double y = core->number(toplevel->getPublicProperty(self, core->internConstantString("y")));
    double width = core->number(toplevel->getPublicProperty(self, core->internConstantString("width")));
    double height = core->number(toplevel->getPublicProperty(self, core->internConstantString("height")));
    IntRect out;
    out.xmin = RectangleEdgeToInt(x);
    out.xmax = RectangleEdgeToInt(x + width);
    out.ymin = RectangleEdgeToInt(y);
    out.ymax = RectangleEdgeToInt(y + height);
    return out;
}

int32_t TruncateToInt32(double v) {
    return std::isfinite(v) && std::fabs(v) < kInt32Bound ? static_cast<int32_t>(v) : 0;
}

IntPoint PointToIntPoint(Toplevel* toplevel, ZvmObject* point) {
    ZvmCore* core = toplevel->core();
    Atom self = point->toAtom();
    IntPoint out;
    out.x = TruncateToInt32(core->number(toplevel->getPublicProperty(self, core->internConstantString("x"))));
    out.y = TruncateToInt32(core->number(toplevel->getPublicProperty(self, core->internConstantString("y"))));
    return out;
}
