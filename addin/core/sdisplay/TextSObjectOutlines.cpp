#include "core/sdisplay/TextSObjectOutlines.h"

#include <algorithm>
#include <cmath>

#include "core/QuadCurve.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/EditTextGlyphs.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sobject/CubicSubdivision.h"
#include "core/sobject/ShapeEdgeCollector.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvPathSink.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvScaler.h"

namespace {

constexpr double kTwipsPerPixel = 20;
constexpr double kUnitsPerPixel = 2048;  // the text library's positions
constexpr double kFixedOne = 65536;      // outline words are 16.16
// Outlines are asked for at 1024 pixels to the em: their words are then in the 1/1024 of the
// size that the run's outline matrix maps.
constexpr int32_t kOutlineEm = 1024 << 16;
constexpr int32_t kScalerRenderMode = 1;
constexpr int32_t kScalerRenderFlags = 0;
constexpr int32_t kOutlineMode = 1;
constexpr uint32_t kOpaqueBlack = 0xFF000000;
// The cubic's error allowed, in supersampled device units.
constexpr float kCubicTolerance = 1;

int32_t Whole(double v) {
    return std::isfinite(v) ? static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483647.0, 2147483647.0)) : 0;
}

}  // namespace

GlyphOutlineSink::GlyphOutlineSink(SkelvHostOps* ops, const GeomMatrix& matrix, const ColorTransform& cx,
                                   CorePlayer* player, DisplayList* display, REdge** edges,
                                   std::vector<std::unique_ptr<RFill>>* fills)
    : m_ops(ops), m_matrix(matrix), m_cx(cx), m_player(player), m_display(display), m_edges(edges), m_fills(fills) {}

GlyphOutlineSink::~GlyphOutlineSink() {
    for (auto& [font, scaler] : m_scalers)
        if (scaler != nullptr) SkelvScaler_Destroy(scaler);
}

SkelvScaler* GlyphOutlineSink::ScalerOf(SkelvFont* font) {
    for (auto& [f, s] : m_scalers)
        if (f == font) return s;
    SkelvError error = 0;
    SkelvScaler* scaler = SkelvScaler_Create(m_ops, &error, font, m_ops, kScalerRenderMode, kScalerRenderFlags);
    if (scaler != nullptr && error == 0) SkelvScaler_SetOutlineMode(scaler, &error, kOutlineMode);
    if (scaler != nullptr && error != 0) {
        SkelvScaler_Destroy(scaler);
        scaler = nullptr;
    }
    m_scalers.emplace_back(font, scaler);
    return scaler;
}

RFill* GlyphOutlineSink::SolidFill(uint32_t argb) {
    // Runs of one colour in a row share a fill; a later run draws above the earlier ones.
    if (!m_fills->empty() && m_lastColour == argb) return m_fills->back().get();
    m_lastColour = argb;
    return AppendSolidFill(argb, m_cx, m_fills);
}

void GlyphOutlineSink::FlushGlyphRun(const GlyphRun& run, const GlyphItem* items, int32_t count) {
    if (run.font == nullptr || run.size <= 0 || count < 1) return;
    double g[4];
    const bool italic = SkelvFont_IsSyntheticItalic(run.font) != 0;
    if (!GlyphOutlineMatrix(run.size, (run.rotation + run.rotationInForce) & 3, italic, g)) return;
    SkelvScaler* scaler = ScalerOf(run.font);
    if (scaler == nullptr) return;
    const auto* render = static_cast<const SkelvRenderRecord*>(run.renderRecord);
    RFill* fill = SolidFill(render != nullptr ? render->colour : kOpaqueBlack);
    ShapeEdgeCollector collector;
    collector.Init(m_player, m_display, m_edges);
    collector.SetFill(fill);
    // Node twips to device units.
    const double ma = m_matrix.GetA(), mb = m_matrix.GetB(), mc = m_matrix.GetC(), md = m_matrix.GetD();
    const double mtx = m_matrix.tx, mty = m_matrix.ty;
    const SkelvTransform em{kOutlineEm, 0, 0, kOutlineEm, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        SkelvGlyphOutline outline{};
        SkelvError error = 0;
        SkelvScaler_GetOutline(scaler, &error, items[i].glyph, &em, &outline);
        if (error != 0 || outline.words == nullptr) {
            if (outline.words != nullptr) m_ops->Free(m_ops, outline.words);
            continue;
        }
        // The pen in node pixels (line positions run y up, the node's y down).
        const double penX = items[i].x / kUnitsPerPixel, penY = -items[i].y / kUnitsPerPixel;
        // An outline point (y up) through the glyph's matrix (y down), at the pen, into the device.
        auto device = [&](int32_t wx, int32_t wy) {
            const double u = wx / kFixedOne, v = -wy / kFixedOne;
            const double x = (penX + g[0] * u + g[2] * v) * kTwipsPerPixel;
            const double y = (penY + g[1] * u + g[3] * v) * kTwipsPerPixel;
            return GeomPointF{static_cast<float>(ma * x + mc * y + mtx), static_cast<float>(mb * x + md * y + mty)};
        };
        auto whole = [](const GeomPointF& p) { return SPOINT{Whole(p.x), Whole(p.y)}; };
        GeomPointF start{}, pen{};
        bool open = false;
        auto line = [&](const GeomPointF& to) {
            QuadCurve q;
            QuadCurve::SetLine(&q, whole(pen), whole(to));
            collector.AddCurve(q);
            pen = to;
        };
        auto close = [&] {
            if (open && (pen.x != start.x || pen.y != start.y)) line(start);
            open = false;
        };
        const int32_t* w = outline.words;
        for (int32_t k = 0; k < outline.wordCount;) {
            const int32_t command = w[k];
            const int32_t points = OutlineCommandPoints(command);
            if (points == 0 || outline.wordCount - k < 1 + 2 * points) break;  // cut short: ends here
            GeomPointF p[3];
            for (int32_t j = 0; j < points; ++j) p[j] = device(w[k + 1 + 2 * j], w[k + 2 + 2 * j]);
            if (command == kSkelvMove) {
                close();
                start = pen = p[0];
                open = true;
            } else if (command == kSkelvLine) {
                line(p[0]);
            } else if (command == kSkelvQuadratic) {
                QuadCurve q;
                QuadCurve::Set(&q, whole(pen), whole(p[0]), whole(p[1]));
                collector.AddCurve(q);
                pen = p[1];
            } else {
                CubicSubdivision pieces;  // its error measured in device units as they are
                const GeomPointF c[4] = {pen, p[0], p[1], p[2]};
                SubdivideCubic(c, 0, kCubicTolerance, &pieces);
                for (int32_t j = 0; j + 1 < pieces.count; j += 2) {
                    QuadCurve q;
                    QuadCurve::Set(&q, whole(pen), whole(pieces.points[j]), whole(pieces.points[j + 1]));
                    collector.AddCurve(q);
                    pen = pieces.points[j + 1];
                }
                pen = p[2];
            }
            k += 1 + 2 * points;
        }
        close();
        m_ops->Free(m_ops, outline.words);
    }
}
