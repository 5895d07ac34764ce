#pragma once

#include <cstdint>

namespace mediasdk {

// A rectangle of the caption surface; right and bottom are exclusive.
struct CaptionRect {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

    int64_t area() const { return int64_t(right - left) * (bottom - top); }
    bool isEmpty() const { return left == right || top == bottom; }
    bool operator==(const CaptionRect&) const = default;
    bool intersects(const CaptionRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    CaptionRect unite(const CaptionRect& o) const;
};

// At most four rectangles of a caption surface that changed or must be cleared. Adding merges
// pairs when that saves area or when a fifth would be needed.
class RegionList {
public:
    static constexpr uint32_t kMaxRegions = 4;

    void add(const CaptionRect& r);
    bool merge(bool force);
    void addAll(const RegionList& other);
    void offset(int32_t dx, int32_t dy);
    // Afterwards no two rectangles overlap and together they cover what they covered before.
    void removeOverlaps();

    uint32_t count() const { return m_count; }
    const CaptionRect& at(uint32_t i) const { return m_rects[i]; }
    int32_t areaAt(uint32_t i) const { return m_areas[i]; }
    const CaptionRect& bounds() const { return m_bounds; }
    void clear() { m_count = 0, m_bounds = CaptionRect(); }

private:
    void removeAt(uint32_t i);
    // Splits an overlapping pair into two that do not overlap and cover both.
    void separate(uint32_t i, uint32_t j);

    uint32_t m_count = 0;
    int32_t m_areas[kMaxRegions] = {};
    CaptionRect m_rects[kMaxRegions];
    CaptionRect m_bounds;
};

// What the owner of a caption surface hears when part of it was cleared.
struct RegionChange {
    uint8_t* pixels;
    int64_t stride;
    int32_t surfaceFixed[4];  // left, right, top, bottom in 16.16 fixed point
    int32_t format;           // kRegionFormatBGRA
    CaptionRect rect;
};
constexpr int32_t kRegionFormatBGRA = 11;

class CaptionSurfaceOwner {
public:
    virtual ~CaptionSurfaceOwner() = default;
    virtual void regionChanged(const RegionChange& change) = 0;
};

// Zeroes each rectangle of the list, clipped to the surface, in a 32-bit buffer whose first pixel
// is the surface's top left, and tells the owner of each.
void clearRegions(uint8_t* pixels, int64_t stride, const CaptionRect& surface, CaptionSurfaceOwner* owner,
                  const RegionList& list);

}  // namespace mediasdk
