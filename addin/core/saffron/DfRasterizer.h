#pragma once

#include <cstddef>
#include <cstdint>

// The distance-field glyph rasterizer: one glyph outline into a coverage image for a device
// transform, through the exact signed distance sampled at one or three samples per pixel. Every
// operation takes the handle first. Coordinates are floats; device y grows downwards; distances
// are device pixels.

enum DfPointType : int32_t { kDfMoveTo = 0, kDfLineTo = 1, kDfCurveTo = 2 };

// 20 bytes: the end point, then the control point of a quadratic curve.
struct SaffronPoint {
    int32_t type;
    float x, y;
    float cx, cy;
};
static_assert(sizeof(SaffronPoint) == 20);

struct SaffronGlyphOutline {
    int32_t kind;  // 0: filled outline
    uint32_t reserved;
    float bounds[4];  // xmin, ymin, xmax, ymax in font units, y down
    float emSize;     // 1024
    uint32_t glyphCode;
    uint32_t contourCount;
    uint32_t pointCount;
    const SaffronPoint* points;
    // x origin, y origin, x width, y height of the alignment zones, as 16-bit floats of the em.
    uint16_t zones[4];
    uint32_t zoneFlags;  // bit 0 x zone, bit 1 y zone
    uint8_t reserved2[8];
};

// The outline normalised into the unit square: the record the caches keep.
struct DfField {
    uint32_t tag;
    uint32_t totalSize;
    uint32_t pointsOffset;
    uint32_t pointCount;
    uint32_t glyphCode;
    float scale;
    float em;
    int32_t kind;
    float strokeWidth;
    float offsetX;
    float offsetY;
    float bounds[4];
    float zoneX, zoneY, zoneWidth, zoneHeight;
    uint32_t zoneFlags;

    const SaffronPoint* points() const {
        return reinterpret_cast<const SaffronPoint*>(reinterpret_cast<const uint8_t*>(this) + pointsOffset);
    }
};
static_assert(sizeof(DfField) == 80);
constexpr uint32_t kDfFieldTag = 0x494D5031;

struct DfRequest {
    float x, y;  // glyph origin in device pixels, y negated
    float size;  // text height in pixels
    uint32_t dpi;
    float scaleX, scaleY;
    float x2, y2;
    float angle;
    uint32_t lcdMode;  // 0 grey, 1 horizontal subpixel
    uint32_t gridFit;  // 0 none, 1 pixel, 2 subpixel, 3 outline hinting
    float outsideCutoff, insideCutoff;
    float one;
    uint32_t limitFringes;
    float fringeKeep;
};

struct DfParams {
    float a, c, tx, b, d, ty;
    float zero0, zero1, one0;
    uint32_t lcdMode, gridFit;
    float outsideCutoff, insideCutoff;
    float one1;
    uint32_t one2;
    uint32_t limitFringes;
    float fringeKeep;
    float pixelsPerUnit;
};

struct DfPlacement {
    int32_t x, y;
    int16_t width, height;
};

// The flags word of the layout metrics.
constexpr uint32_t kDfGridFit = 1u << 0;
constexpr uint32_t kDfHorizontalThirds = 1u << 1;
constexpr uint32_t kDfVerticalThirds = 1u << 2;
constexpr uint32_t kDfSubpixelFit = 1u << 3;
constexpr uint32_t kDfXZone = 1u << 4;
constexpr uint32_t kDfYZone = 1u << 5;
constexpr int kDfMetricWords = 12;
// Flags, x zone origin, y zone origin, offset x, offset y, fitted x scale, fitted y scale, unfitted
// y scale, then the four pixels-per-font-unit scales; words after the first hold floats.
struct DfMetrics {
    uint32_t flags;
    float words[kDfMetricWords - 1];
};

struct DfImage {
    int16_t kind;  // 1: 32-bit pixels, 0: 8-bit pixels
    uint16_t width;
    uint16_t height;
    uint16_t metricWords;
    uint32_t* metrics;
    uint8_t* pixels;
    int32_t refCount;
};
static_assert(sizeof(DfImage) == 32);

struct DfHandle;

DfHandle* DfCreate(void* user);
void* DfGetUserData(DfHandle* handle);
void DfDestroy(DfHandle* handle);

// The normalisation's scale and offsets of an outline.
void DfNormalize(const SaffronGlyphOutline& outline, float* scale, float* offsetX, float* offsetY);
// A new record (free with DfFreeField), or null for no outline or no memory.
DfField* DfBuildField(DfHandle* handle, const SaffronGlyphOutline* outline);
void DfFreeField(DfField* field);
size_t DfFieldSize(const DfField* field);

void DfLayoutGlyph(DfHandle* handle, const DfField* field, const DfRequest& request, DfParams* params,
                   DfPlacement* placement, float scales[4], DfMetrics* metrics, bool pixelCentres);
void DfLayoutOutline(DfHandle* handle, const SaffronGlyphOutline* outline, const DfRequest& request, DfParams* params,
                     DfPlacement* placement, float scales[4], DfMetrics* metrics, bool pixelCentres);
void DfLayoutCachedImage(DfHandle* handle, const DfRequest& request, const DfMetrics& metrics, DfPlacement* placement,
                         float scales[4], bool pixelCentres);
// Renders into an image whose kind and size come from the placement.
void DfRenderGlyph(DfHandle* handle, const DfField* field, const DfParams& params, DfImage* image);
// The signed distances of the samples before coverage mapping (tests and tools): inside positive,
// -1000 or 1000 beyond the cutoffs' reach. columns is width, or 3 x width for subpixel output.
bool DfSampleDistances(DfHandle* handle, const DfField* field, const DfParams& params, int columns, int rows,
                       float* samples);

DfImage* DfImageCreate(DfHandle* handle, bool is32bit, int width, int height, int metricWords);
// Drops one reference; the image is freed at 0.
void DfImageFree(DfImage* image);
size_t DfImageSize(const DfImage* image);

// Decodes a zone's 16-bit float: sign, five exponent bits, ten fraction bits, no hidden bit.
float DfDecodeZoneFloat(uint16_t value);
