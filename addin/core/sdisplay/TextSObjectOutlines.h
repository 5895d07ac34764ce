#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/TextSObject/GlyphBatch.h"
#include "core/sobject/ColorTransform.h"

class CorePlayer;
class DisplayList;
class RFill;
struct REdge;
struct SkelvHostOps;
struct SkelvScaler;

// Where the rasterizer's glyphs of a text line go: each run's outlines, placed through the run's
// outline matrix and the node's matrix, become edges wound by a solid fill of the run's colour
// under the colour transform. Built afresh for each drawing, so the outlines are exact at any
// scale. Player thread only.
class GlyphOutlineSink final : public GlyphRunSink {
public:
    // matrix: the node's twips to supersampled device units. The edges are prepended to *edges,
    // the fills (in drawing order, linked through next) appended to fills.
    GlyphOutlineSink(SkelvHostOps* ops, const GeomMatrix& matrix, const ColorTransform& cx, CorePlayer* player,
                     DisplayList* display, REdge** edges, std::vector<std::unique_ptr<RFill>>* fills);
    ~GlyphOutlineSink() override;
    GlyphOutlineSink(const GlyphOutlineSink&) = delete;
    GlyphOutlineSink& operator=(const GlyphOutlineSink&) = delete;

    void FlushRun(const GlyphRun& run, const GlyphItem* items, int32_t count) override {
        FlushGlyphRun(run, items, count);
    }
    void FlushGlyphRun(const GlyphRun& run, const GlyphItem* items, int32_t count);

private:
    SkelvScaler* ScalerOf(struct SkelvFont* font);
    RFill* SolidFill(uint32_t argb);

    SkelvHostOps* m_ops;
    GeomMatrix m_matrix;
    const ColorTransform& m_cx;
    CorePlayer* m_player;
    DisplayList* m_display;
    REdge** m_edges;
    std::vector<std::unique_ptr<RFill>>* m_fills;
    uint32_t m_lastColour = 0;
    std::vector<std::pair<struct SkelvFont*, SkelvScaler*>> m_scalers;
};
