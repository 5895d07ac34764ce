#pragma once
// The conversion of a script Rectangle (x, y, width and height as Numbers) into whole pixels, for
// the natives that take rectangles.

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
