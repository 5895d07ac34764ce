#include "mediasdk/engine/captions/RegionList.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace mediasdk {

CaptionRect CaptionRect::unite(const CaptionRect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    return {std::min(left, o.left), std::max(right, o.right), std::min(top, o.top), std::max(bottom, o.bottom)};
}

void RegionList::removeAt(uint32_t i) {
    for (uint32_t k = i; k + 1 < m_count; ++k) {
        m_rects[k] = m_rects[k + 1];
        m_areas[k] = m_areas[k + 1];
    }
    --m_count;
}

void RegionList::add(const CaptionRect& r) {
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_rects[i] == r) return;
    if (m_count == kMaxRegions) merge(true);  // never the case after an add; kept for safety of the arrays
    m_rects[m_count] = r;
    m_areas[m_count] = int32_t(r.area());
    if (m_bounds.isEmpty())
        m_bounds = r;
    else if (!r.isEmpty())
        m_bounds = m_bounds.unite(r);
    ++m_count;
    merge(m_count == kMaxRegions);
}

bool RegionList::merge(bool force) {
    if (m_count < 2) return false;
    const int64_t threshold = force ? std::numeric_limits<int32_t>::max() : 0;
    int64_t best = threshold;
    uint32_t bi = 0, bj = 0;
    bool found = false;
    for (uint32_t i = 0; i < m_count; ++i)
        for (uint32_t j = i + 1; j < m_count; ++j) {
            const int64_t cost = m_rects[i].unite(m_rects[j]).area() - m_areas[i] - m_areas[j];
            if (cost < best) best = cost, bi = i, bj = j, found = true;
        }
    if (!found) return false;
    m_rects[bi] = m_rects[bi].unite(m_rects[bj]);
    m_areas[bi] = int32_t(m_rects[bi].area());
    removeAt(bj);
    return true;
}

void RegionList::addAll(const RegionList& other) {
    if (m_count == 0) {
        *this = other;
        return;
    }
    for (uint32_t i = 0; i < other.m_count; ++i) add(other.m_rects[i]);
}

void RegionList::offset(int32_t dx, int32_t dy) {
    if (m_count == 0) return;
    auto move = [&](CaptionRect& r) { r.left += dx, r.right += dx, r.top += dy, r.bottom += dy; };
    move(m_bounds);
    for (uint32_t i = 0; i < m_count; ++i) {
        move(m_rects[i]);
        m_areas[i] = int32_t(m_rects[i].area());
    }
}

void RegionList::separate(uint32_t i, uint32_t j) {
    const CaptionRect a = m_rects[i], b = m_rects[j];
    const CaptionRect& higher = a.top <= b.top ? a : b;
    const CaptionRect& lower = b.bottom >= a.bottom ? b : a;
    const int32_t top1 = std::min(a.top, b.top), top2 = std::max(a.top, b.top);
    const int32_t bottom1 = std::min(a.bottom, b.bottom), bottom2 = std::max(a.bottom, b.bottom);
    const int32_t wideLeft = std::min(a.left, b.left), wideRight = std::max(a.right, b.right);
    // A: the middle rows join the upper band; B: they join the lower band.
    const CaptionRect upperA{wideLeft, wideRight, top1, bottom1};
    const CaptionRect lowerA{lower.left, lower.right, bottom1, bottom2};
    const CaptionRect upperB{higher.left, higher.right, top1, top2};
    const CaptionRect lowerB{wideLeft, wideRight, top2, bottom2};
    const bool pickA = upperA.area() + lowerA.area() < upperB.area() + lowerB.area();
    m_rects[i] = pickA ? upperA : upperB;
    m_rects[j] = pickA ? lowerA : lowerB;
    m_areas[i] = int32_t(m_rects[i].area());
    m_areas[j] = int32_t(m_rects[j].area());
}

void RegionList::removeOverlaps() {
    while (merge(false)) {
    }
    // Widening a pair can make it overlap a rectangle already passed, so passes repeat until
    // one finds nothing. Each split leaves the pair apart; with at most three rectangles a few
    // passes settle, and the bound keeps a pathological input from spinning.
    for (int pass = 0; pass < 16; ++pass) {
        bool split = false;
        for (uint32_t i = 0; i < m_count; ++i)
            for (uint32_t j = i + 1; j < m_count; ++j)
                if (m_rects[i].intersects(m_rects[j])) {
                    separate(i, j);
                    split = true;
                }
        if (!split) return;
    }
    // Still overlapping: the union of everything is one rectangle that overlaps nothing.
    while (m_count > 1) {
        m_rects[0] = m_rects[0].unite(m_rects[1]);
        m_areas[0] = int32_t(m_rects[0].area());
        removeAt(1);
    }
}

void clearRegions(uint8_t* pixels, int64_t stride, const CaptionRect& surface, CaptionSurfaceOwner* owner,
                  const RegionList& list) {
    for (uint32_t i = 0; i < list.count(); ++i) {
        CaptionRect r = list.at(i);
        r.left = std::max(r.left, surface.left);
        r.top = std::max(r.top, surface.top);
        r.right = std::min(r.right, surface.right);
        r.bottom = std::min(r.bottom, surface.bottom);
        if (r.right <= r.left || r.bottom <= r.top) continue;  // nothing of it on the surface
        for (int32_t y = r.top; y < r.bottom; ++y)
            std::memset(pixels + int64_t(y - surface.top) * stride + int64_t(r.left - surface.left) * 4, 0,
                        size_t(r.right - r.left) * 4);
        if (owner == nullptr) continue;
        RegionChange change{pixels,
                            stride,
                            {surface.left * 65536, surface.right * 65536, surface.top * 65536, surface.bottom * 65536},
                            kRegionFormatBGRA,
                            r};
        owner->regionChanged(change);
    }
}

}  // namespace mediasdk
