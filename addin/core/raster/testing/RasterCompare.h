#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/raster/MemoryCanvas.h"

class RFill;
class RRaster;
struct REdge;

// Shapes in pixel units, drawn by our rasterizer and by cairo's image back end at the same
// supersampled points, and the measures that compare the two.
namespace rastertest {

struct Segment {
    bool quad = false;
    double cx = 0, cy = 0;  // control point of a quadratic
    double x = 0, y = 0;    // end point
};

struct Contour {
    double x0 = 0, y0 = 0;
    std::vector<Segment> segments;
};

// A gradient in pixel units: linear from (x0, y0) to (x1, y1), or radial around (x0, y0) with
// radius r and its focal point focal / 256 of the radius to the right.
struct GradientDesc {
    bool radial = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, r = 0;
    int16_t focal = 0;
    uint8_t spread = 0;                               // 0 pad, 4 reflect, 8 repeat
    std::vector<std::pair<uint8_t, uint32_t>> stops;  // ratio, 0xAARRGGBB
};

struct Shape {
    std::vector<Contour> contours;
    bool evenOdd = false;
    uint8_t rgba[4] = {0, 0, 0, 255};  // straight alpha
    // The scene's layer the shape is drawn in (shapes of a layer follow each other), or -1.
    int32_t layer = -1;
    // Painted with this gradient instead of the colour.
    const GradientDesc* gradient = nullptr;
};

// Drawn by itself, then blended onto what lies below in its mode (cairo's operator beside it).
struct Layer {
    int32_t mode = 1;
    int32_t cairoOperator = 0;
    // The layer's alpha multiplier in 256ths (its colour transform; 256: none).
    int16_t alpha = 256;
    // Mode 15: the blend shader (a master shader interpreter instance), or null.
    void* shader = nullptr;
};

struct Scene {
    int32_t width = 64;
    int32_t height = 48;
    uint8_t background[3] = {255, 255, 255};  // red, green, blue
    std::vector<Shape> shapes;
    std::vector<Layer> layers;
};

Contour Rect(double x0, double y0, double x1, double y1);
Contour Polygon(const std::vector<std::pair<double, double>>& points);
// Eight quadratic arcs.
Contour QuadCircle(double cx, double cy, double r, bool reverse = false);
Contour Star(double cx, double cy, double r);

// Our rasterizer at factor aa, with up to threads background threads (0: one thread).
// threadsUsed (when given) receives the background threads the paint used.
MemoryCanvas DrawOurs(const Scene& scene, int32_t aa, int32_t threads = 0, int32_t* threadsUsed = nullptr);
// How DrawOursFlushing drains the rasterizer: after every shape; after every shape inside one
// hardware bracket (the target's hardware surface takes the result at its end); or every shape
// flushed straight to the hardware surface.
enum class FlushMode { kEachShape, kHardwareBracket, kHardwareEachShape };
// The scene's shapes (no layers) drawn one flush at a time into target (of the scene's size,
// holding what lies beneath), whose hardware surface, when it has one, is what the hardware
// modes draw into.
void DrawOursFlushing(const Scene& scene, int32_t aa, FlushMode mode, MemoryCanvas* target);
// cairo at aa times the size, antialias off, shifted half a sample down, box-downsampled;
// with native true, cairo's own antialiasing at 1x.
MemoryCanvas DrawCairo(const Scene& scene, int32_t aa, bool native = false);

struct Comparison {
    double psnr = 0;
    int32_t maxDiff = 0;
};
// cairo draws at aa times the size (draw's coordinates are supersampled units), antialias off,
// shifted half a sample down, box-downsampled; with native, at 1x with its own antialiasing.
MemoryCanvas DrawCairoWith(int32_t width, int32_t height, const uint8_t background[3], int32_t aa, bool native,
                           const std::function<void(cairo_t*)>& draw);

Comparison Compare(const MemoryCanvas& a, const MemoryCanvas& b);
// Paints the fill over the whole of the rasterizer's width by height pixel canvas (two vertical
// edges winding it) and flushes.
void PaintWholeCanvas(RRaster* raster, RFill* fill, int32_t width, int32_t height);
// Adds the fill on the quadrilateral between the rows top and bottom (pixels) whose left side
// runs from x = leftTop to leftBottom and right side from rightTop to rightBottom, its two line
// edges in `edges` (which must outlive the paint), at anti-aliasing factor aa.
void AddTrapezoid(RRaster* raster, RFill* fill, int32_t aa, double top, double bottom, double leftTop,
                  double leftBottom, double rightTop, double rightBottom, REdge edges[2]);
// Writes both images to drawn/<name>_ours.png and _cairo.png beside the test.
void WriteImages(const std::string& name, const MemoryCanvas& ours, const MemoryCanvas& reference);
// Compare, the figures printed under the name, and both images written when they lie further
// apart than the bounds (at least psnr, no pixel more than maxDiff off).
Comparison CompareAndReport(const MemoryCanvas& ours, const MemoryCanvas& reference, const std::string& name,
                            double psnr, int32_t maxDiff);

}  // namespace rastertest
