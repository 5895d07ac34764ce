#include "core/SRECT.h"

namespace {

enum AnchorIndex : int {
    kAnchorBottomLeft = 0,
    kAnchorBottomRight = 1,
    kAnchorTopRight = 2,
    kAnchorTopLeft = 3,
    kAnchorBottomMid = 4,
    kAnchorRightMid = 5,
    kAnchorTopMid = 6,
    kAnchorLeftMid = 7,
};

// Halves round down; formed in 64 bits so that wide rectangles do not overflow.
int32_t Mid(int32_t p, int32_t q) { return static_cast<int32_t>((int64_t{p} + q) >> 1); }

int32_t MoveEdge(int32_t edge, int32_t beforeEdge, int32_t afterEdge, int64_t size, int64_t refSize) {
    const int64_t delta = (int64_t{afterEdge} - beforeEdge) * size / refSize;
    return static_cast<int32_t>(edge + delta);
}

}  // namespace

void SRECT::SetEmpty(SRECT* r) { *r = SRECT{}; }

void SRECT::SetUnbounded(SRECT* r) {
    r->xmin = kUnboundedMin;
    r->ymin = kUnboundedMin;
    r->xmax = kUnboundedMax;
    r->ymax = kUnboundedMax;
}

void SRECT::AddPoint(SRECT* r, const SPOINT& p) {
    if (IsEmpty(*r)) {
        *r = {p.x, p.x, p.y, p.y};
        return;
    }
    if (p.x < r->xmin)
        r->xmin = p.x;
    else if (p.x > r->xmax)
        r->xmax = p.x;
    if (p.y < r->ymin)
        r->ymin = p.y;
    else if (p.y > r->ymax)
        r->ymax = p.y;
}

SPOINT SRECT::GetAnchorPoint(const SRECT& r, int index) {
    switch (index) {
    case kAnchorBottomLeft: return {r.xmin, r.ymax};
    case kAnchorBottomRight: return {r.xmax, r.ymax};
    case kAnchorTopRight: return {r.xmax, r.ymin};
    case kAnchorTopLeft: return {r.xmin, r.ymin};
    case kAnchorBottomMid: return {Mid(r.xmin, r.xmax), r.ymax};
    case kAnchorRightMid: return {r.xmax, Mid(r.ymin, r.ymax)};
    case kAnchorTopMid: return {Mid(r.xmin, r.xmax), r.ymin};
    case kAnchorLeftMid: return {r.xmin, Mid(r.ymin, r.ymax)};
    default: return {Mid(r.xmin, r.xmax), Mid(r.ymin, r.ymax)};
    }
}

void SRECT::Remap(SRECT* r, const SRECT& before, const SRECT& after) {
    const int64_t w = int64_t{r->xmax} - r->xmin;
    const int64_t h = int64_t{r->ymax} - r->ymin;
    int64_t bw = int64_t{before.xmax} - before.xmin;
    int64_t bh = int64_t{before.ymax} - before.ymin;
    if (bw == 0) bw = 1;
    if (bh == 0) bh = 1;
    r->xmin = MoveEdge(r->xmin, before.xmin, after.xmin, w, bw);
    r->xmax = MoveEdge(r->xmax, before.xmax, after.xmax, w, bw);
    r->ymin = MoveEdge(r->ymin, before.ymin, after.ymin, h, bh);
    r->ymax = MoveEdge(r->ymax, before.ymax, after.ymax, h, bh);
}
