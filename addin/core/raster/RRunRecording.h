#pragma once

// Recording a span's stack into the runs it covers, shared by the scan's recorders.
#include <cstring>

#include "core/raster/RRaster.h"
#include "core/sobject/LinearLight.h"
#include "platform/PlayerTrace.h"

// The scan converter's checks: each names its own place, and the paint goes on.
inline void RasterCheck(bool holds, int line) {
    if (!holds) ReportAssertFailure("core/raster", line);
}

// A stack of plain colours as the row resolve composes it.
inline RPixel PlainStackColor(RFill* const* stack, int32_t depth, bool linear) {
    RPixel c = stack[depth - 1]->color;
    for (int32_t h = depth - 2; h >= 0; --h) c = PixelOver(stack[h]->color, c);
    if (linear) PixelToLinear(c.lane);
    return c;
}

// Records the span's stack as the run's next subscanline.
inline void RRaster::RecordCollected(RRun* run, const RSpanStack& span) {
    const int32_t i = run->count;
    if (i >= aa) {
        RasterCheck(false, 6438);
        return;
    }
    const int32_t h = span.depth;
    if (h == 0) return;
    RFill** stack = run->Stack(i);
    std::memcpy(stack, span.fills, sizeof(RFill*) * static_cast<size_t>(h));
    // An overflowed walk wrote several fills into its deepest entry, so it differs from any
    // stack above it.
    if (i > 0 && span.overflowed) run->stacksDiffer = 1;
    if (i > 0) {
        const RFill* const* above = run->Stack(i - 1);
        bool same = h == run->depths[i - 1];
        for (int32_t k = 0; k < h && same; ++k) same = above[k] == stack[k];
        run->NoteSameAsAbove(i, same);
    }
    run->hasPattern |= span.hasPattern;
    run->hasBlended |= span.hasBlended;
    run->needsBelow |= span.needsBelow;
    run->depths[i] = static_cast<uint8_t>(h);
    run->count = i + 1;
    run->recordedAt = static_cast<uint8_t>(subscanline + 1);
}

// Most spans show one opaque, unclipped fill: its stack needs no walk of the fill list.
inline void RRaster::RecordOpaque(RRun* run, RFill* f) {
    const int32_t i = run->count;
    if (i >= aa) {
        RasterCheck(false, 6438);
        return;
    }
    run->Stack(i)[0] = f;
    if (i > 0) run->NoteSameAsAbove(i, run->depths[i - 1] == 1 && run->Stack(i - 1)[0] == f);
    if (f->type != RFill::kSolid) run->hasPattern = 1;
    run->depths[i] = 1;
    run->count = i + 1;
    run->recordedAt = static_cast<uint8_t>(subscanline + 1);
}

template <typename Record>
inline void RRaster::RecordRuns(RRun* run, int32_t x, Record record) {
    while (run != nullptr && run->start < x) {
        if (run->end > x) {
            RRun* tail = SplitRun(run, x);
            record(run);
            runCursor = tail;
            return;
        }
        record(run);
        run = run->next;
        runCursor = run;
    }
}

// Marks that the subscanline's colour changes to `to` at sample x (unless it is that already).
inline void RRaster::MarkCell(int32_t x, const RPixel& to) {
    uint16_t delta[4];
    uint32_t any = 0;
    for (int k = 0; k < 4; ++k) {
        delta[k] = static_cast<uint16_t>(to.lane[k] - m_cellColor.lane[k]);
        any |= delta[k];
    }
    m_cellColor = to;
    if (any == 0) return;
    if (static_cast<size_t>(m_cellMarkCount) == m_cellMarks.size()) {
        // More spans than the edges allow for: the counts are off.
        ZORVEL_ASSERT_FAILED();
        m_cellMarks.resize(m_cellMarks.size() * 2 + 4);
    }
    RCellMark& mark = m_cellMarks[static_cast<size_t>(m_cellMarkCount++)];
    mark.x = x;
    std::memcpy(mark.delta, delta, sizeof(delta));
}
