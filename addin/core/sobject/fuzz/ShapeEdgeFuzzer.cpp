// Arbitrary curves (from shape data, after any matrix) through edge building and cubic
// subdivision: every edge points down, curved edges are monotonic and short, lines are straight,
// and the work stays bounded.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/QuadCurve.h"
#include "core/sobject/CubicSubdivision.h"
#include "core/sobject/ShapeEdgeCollector.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr size_t kRecord = 1 + 6 * 4;  // kind byte, three points
constexpr int32_t kMaxRecords = 4;

int32_t Read(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetPlayerTraceObserver([](const char*) {});
    REdge* head = nullptr;
    ShapeEdgeCollector c;
    c.Init(nullptr, nullptr, &head);
    RFill* const a = reinterpret_cast<RFill*>(0x10);
    RFill* const b = reinterpret_cast<RFill*>(0x20);
    int32_t records = 0;
    for (size_t at = 0; at + kRecord <= size && records < kMaxRecords; at += kRecord, ++records) {
        const uint8_t kind = data[at];
        // Most records at canvas-like sizes; one in eight across the whole 32-bit range.
        const int32_t shift = 3 * (kind >> 5);
        const SPOINT p0{Read(data + at + 1) >> shift, Read(data + at + 5) >> shift};
        const SPOINT p1{Read(data + at + 9) >> shift, Read(data + at + 13) >> shift};
        const SPOINT p2{Read(data + at + 17) >> shift, Read(data + at + 21) >> shift};
        switch (kind % 3) {
        case 0: c.SetFill(a); break;
        case 1: c.SetFills(a, (kind & 4) ? b : nullptr); break;
        default: c.SetFills(nullptr, b); break;
        }
        QuadCurve q;
        if (kind & 8)
            QuadCurve::SetLine(&q, p0, p2);
        else
            QuadCurve::Set(&q, p0, p1, p2);
        c.AddCurve(q);
        if (kind & 16) {
            // The same points as a cubic's first three, scaled down into float range.
            const GeomPointF cubic[4] = {{p0.x / 256.0f, p0.y / 256.0f},
                                         {p1.x / 256.0f, p1.y / 256.0f},
                                         {p2.x / 256.0f, p2.y / 256.0f},
                                         {p0.y / 256.0f, p2.x / 256.0f}};
            GeomMatrix m;
            m.a = m.d = 0x10000;
            CubicSubdivision buf;
            buf.Reset(m);
            SubdivideCubic(cubic, 0, 1.0f + (kind & 3), &buf);
            if (buf.count < 2 || buf.count > CubicSubdivision::kMaxPoints || (buf.count / 2 & (buf.count / 2 - 1)))
                __builtin_trap();
        }
    }
    if (c.m_depth != 0) __builtin_trap();
    int32_t n = 0;
    for (REdge* e = head; e != nullptr; e = e->next, ++n) {
        if (e->anchor1.y >= e->anchor2.y || e->fill1 == nullptr) __builtin_trap();
        if (e->isLine) {
            if (e->control.x != static_cast<int32_t>((int64_t{e->anchor1.x} + e->anchor2.x) >> 1)) __builtin_trap();
            continue;
        }
        if (int64_t{e->anchor2.y} - e->anchor1.y > ShapeEdgeCollector::kMaxCurveRows) __builtin_trap();
        if (e->control.y < e->anchor1.y || e->control.y > e->anchor2.y) __builtin_trap();
    }
    if (n != c.m_edgeCount) __builtin_trap();
    REdge::FreeList(head);
    SetPlayerTraceObserver(nullptr);
    return 0;
}
