#pragma once
// The conversion of a script Rectangle (x, y, width and height as Numbers) or Point into whole
// pixels, for the natives that take rectangles and points.

#include <cstdint>

class Toplevel;
class ZvmObject;

struct IntRect {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
};

// One edge in doubles to a whole pixel: clamped to +-kIntRectLimit, nearest with ties to even;
// NaN gives 0.
inline constexpr double kIntRectLimit = 1073741823.0;
int32_t RectangleEdgeToInt(double edge);
// Reads the four public properties (getters of a subclass run, and may throw).
IntRect RectangleToIntRect(Toplevel* toplevel, ZvmObject* rectangle);

struct IntPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// The integer part; NaN and values beyond 32 bits give 0.
int32_t TruncateToInt32(double v);
// A Point's x and y truncated toward zero (its getters run, and may throw).
IntPoint PointToIntPoint(Toplevel* toplevel, ZvmObject* point);
