// Reads drawing command lists back as styled segments of moves, lines and quadratic curves in
// twips; bitmap fills hand out their pixels. Segments follow the order their styles were set; a
// fill's subpaths are closed as the fill closes them when drawn.
#include "core/sdisplay/GraphicsDataCollection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/SPOINT.h"
#include "core/raster/Gradient.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/EdgePathBuilder.h"
#include "core/sdisplay/ShapeGraphicsData.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/MorphShapeRecords.h"
#include "core/splay/ScriptPlayer.h"

namespace {

// Record codes shared with display.zs.
constexpr double kSegment = 0;
constexpr double kMove = 1;
constexpr double kLine = 2;
constexpr double kCurve = 3;
constexpr double kSolidStyle = 0;
constexpr double kGradientStyle = 1;
constexpr double kBitmapStyle = 2;
constexpr int32_t kCubicPathVersion = 13;

// A style as the script side builds it: kind, then its values.
struct Style {
    bool valid = false;
    std::vector<double> values;
};

struct Segment {
    std::vector<double> style;  // kind and values
    double rule = 1;            // 1 even-odd, 2 non-zero
    bool stroke = false;
    double thickness = 0;  // twips
    std::vector<double> path;
};

constexpr uint32_t kPercentTimes255 = 25500;

Style SolidStyle(uint32_t colour, uint32_t alpha16) {
    // The list keeps alphas as percent x 255.
    return Style{true,
                 {kSolidStyle, static_cast<double>(colour & 0xFFFFFF),
                  std::min(alpha16, kPercentTimes255) / static_cast<double>(kPercentTimes255)}};
}

Style GradientStyle(const DrawingCommandList::Command& c, const GeomMatrix& segment) {
    const auto* matrix = static_cast<const GeomMatrix*>(c.Pointer(1));
    const auto* record = static_cast<const GradientRecord*>(c.Pointer(3));
    if (matrix == nullptr || record == nullptr) return {};
    const uint32_t flags = c.U(5);
    const bool linear = (c.U(0) >> 16) != 0;
    GeomMatrix first = *matrix;
    GeomMatrix second = segment;
    GeomMatrix m;
    GeomMatrix::Concat(&first, &second, &m);
    int32_t focal = static_cast<int32_t>(flags & 0x1FF);
    if (focal >= 256) focal -= 512;
    const double spread = (flags & DrawingCommandList::kGradientReflect) != 0  ? 1
                          : (flags & DrawingCommandList::kGradientRepeat) != 0 ? 2
                                                                               : 0;
    Style s{true,
            {kGradientStyle, linear ? 1.0 : 0.0, spread,
             (flags & DrawingCommandList::kGradientLinearRgb) != 0 ? 1.0 : 0.0, linear ? 0.0 : focal / 255.0, m.GetA(),
             m.GetB(), m.GetC(), m.GetD(), static_cast<double>(m.tx / 20), static_cast<double>(m.ty / 20),
             static_cast<double>(record->count)}};
    for (int32_t i = 0; i < record->count && i < GradientRecord::kMaxStops; ++i) {
        s.values.push_back(static_cast<double>(record->colour[i]));
        s.values.push_back(static_cast<double>(record->ratio[i]));
    }
    return s;
}

// A bitmap fill's matrix (bitmap pixels to twips) as script's (to pixels); the pixels are looked
// up by index in bitmaps. None when the fill has no pixels to copy.
Style BitmapStyle(const DrawingCommandList::Command& c, const GeomMatrix& segment, std::vector<SBitmap*>* bitmaps) {
    auto* source = static_cast<DrawingBitmap*>(const_cast<void*>(c.Pointer(0)));
    const auto* matrix = static_cast<const GeomMatrix*>(c.Pointer(2));
    SBitmap* pixels = source != nullptr ? source->Bitmap() : nullptr;
    if (pixels == nullptr || matrix == nullptr || pixels->GetWidth() <= 0 || pixels->GetHeight() <= 0) return {};
    GeomMatrix first = *matrix;
    GeomMatrix second = segment;
    GeomMatrix m;
    GeomMatrix::Concat(&first, &second, &m);
    const uint32_t flags = c.U(4);
    bitmaps->push_back(pixels);
    return Style{true,
                 {kBitmapStyle, static_cast<double>(bitmaps->size() - 1), m.GetA() / 20, m.GetB() / 20, m.GetC() / 20,
                  m.GetD() / 20, m.tx / 20.0, m.ty / 20.0,
                  (flags & DrawingCommandList::kBitmapClipped) != 0 ? 0.0 : 1.0,
                  (flags & DrawingCommandList::kBitmapSmoothed) != 0 ? 1.0 : 0.0}};
}

// A shape character's fill style as script's: solid, gradient or bitmap (its pixels by index
// in bitmaps); none for a bitmap the movie does not have.
Style ShapeStyle(const ShapeFillStyle& fill, const SCharacter* shape, const GeomMatrix& segment,
                 std::vector<SBitmap*>* bitmaps) {
    if (fill.kind == kFillSolid) return SolidStyle(fill.color & 0xFFFFFF, (fill.color >> 24) * kPercentTimes255 / 255);
    GeomMatrix first = fill.matrix;
    GeomMatrix second = segment;
    GeomMatrix m;
    GeomMatrix::Concat(&first, &second, &m);
    if (fill.kind >= kFillBitmapFirst) {
        const SCharacter* bits = shape->player != nullptr ? shape->player->FindCharacter(fill.bitmapId) : nullptr;
        SBitmap* pixels = bits != nullptr && bits->type == SCharacter::kBitmapObject ? bits->bitmap.get() : nullptr;
        if (pixels == nullptr || pixels->GetWidth() <= 0 || pixels->GetHeight() <= 0) return {};
        bitmaps->push_back(pixels);
        const uint8_t kind = fill.kind - kFillBitmapFirst;
        return Style{true,
                     {kBitmapStyle, static_cast<double>(bitmaps->size() - 1), m.GetA() / 20, m.GetB() / 20,
                      m.GetC() / 20, m.GetD() / 20, m.tx / 20.0, m.ty / 20.0, (kind & 1) != 0 ? 0.0 : 1.0,
                      (kind & 2) == 0 ? 1.0 : 0.0}};
    }
    const bool linear = fill.kind == kFillLinearGradient;
    constexpr double kFocalUnit = 256.0;
    Style s{true,
            {kGradientStyle, linear ? 1.0 : 0.0, static_cast<double>((fill.mode >> 2) & 3),
             static_cast<double>(fill.mode & 3), fill.kind == kFillFocalGradient ? fill.focal / kFocalUnit : 0.0,
             m.GetA(), m.GetB(), m.GetC(), m.GetD(), static_cast<double>(m.tx / 20), static_cast<double>(m.ty / 20),
             static_cast<double>(fill.record.count)}};
    for (int32_t i = 0; i < fill.record.count && i < GradientRecord::kMaxStops; ++i) {
        s.values.push_back(static_cast<double>(fill.record.colour[i]));
        s.values.push_back(static_cast<double>(fill.record.ratio[i]));
    }
    return s;
}

// Reads one drawing into segments: a segment per fill section and per line style (a new one when
// a path's winding changes the fill rule), empty ones dropped later.
class DrawingReader {
public:
    DrawingReader(std::vector<Segment>* out, std::vector<SBitmap*>* bitmaps, const GeomMatrix& matrix, int32_t version)
        : m_out(out), m_bitmaps(bitmaps), m_matrix(matrix), m_version(version) {}

    void Read(const DrawingCommandList& list) {
        list.ForEach([&](const DrawingCommandList::Command& c) {
            Command(list, c);
            return true;
        });
        EndFill();
        EndStroke();
    }

private:
    void Command(const DrawingCommandList& list, const DrawingCommandList::Command& c) {
        using L = DrawingCommandList;
        switch (c.kind) {
        case L::kBeginFill:
            EndFill();
            if ((c.U(0) & 1) == 0) OpenFill(SolidStyle(c.U(1), c.U(0) >> 16), 1);
            break;
        case L::kBeginGradientFill:
            if (((c.U(0) >> 8) & 0xFF) != 0) {
                EndStroke();
                if ((c.U(0) & 1) == 0 && m_lineWidth >= 0) OpenStroke(GradientStyle(c, m_matrix), m_lineWidth);
            } else {
                EndFill();
                if ((c.U(0) & 1) == 0) OpenFill(GradientStyle(c, m_matrix), 1);
            }
            break;
        case L::kBeginBitmapFill:
            if ((c.U(4) & L::kBitmapLineStyle) != 0) {
                EndStroke();
                if (m_lineWidth >= 0) OpenStroke(BitmapStyle(c, m_matrix, m_bitmaps), m_lineWidth);
            } else {
                EndFill();
                OpenFill(BitmapStyle(c, m_matrix, m_bitmaps), 1);
            }
            break;
        case L::kBeginShaderFill: EndFill(); break;
        case L::kEndFill: EndFill(); break;
        case L::kLineStyle:
            EndStroke();
            m_lineWidth = -1;
            if (c.flagA == 0) {
                m_lineWidth = static_cast<int32_t>(c.U(1) & 0xFFFF);
                OpenStroke(SolidStyle(c.U(2), c.U(1) >> 16), m_lineWidth);
            }
            break;
        case L::kMoveTo:
            // A separator (before a path or a mesh) leaves the pen where it is.
            MoveTo(c.flagA == 0 ? SPOINT{c.I(0), c.I(1)} : m_pen);
            break;
        case L::kLineTo: LineTo(SPOINT{c.I(0), c.I(1)}); break;
        case L::kCurveTo: CurveTo(SPOINT{c.I(0), c.I(1)}, SPOINT{c.I(2), c.I(3)}); break;
        case L::kCubicCurveTo: CubicTo(SPOINT{c.I(0), c.I(1)}, SPOINT{c.I(2), c.I(3)}, SPOINT{c.I(4), c.I(5)}); break;
        case L::kDrawPath: DrawPath(list, c); break;
        case L::kDrawTriangles: DrawTriangles(list, c); break;
        default: break;
        }
    }

    void DrawPath(const DrawingCommandList& list, const DrawingCommandList::Command& c) {
        const PathArray<int32_t>& commands = list.PathCommands();
        const PathArray<float>& data = list.PathData();
        const size_t first = c.U(0);
        const size_t end = std::min<size_t>(c.U(1), commands.size());
        size_t at = c.U(2);
        const size_t dataEnd = std::min<size_t>(c.U(3), data.size());
        const double rule = c.U(4) == DrawingCommandList::kWindingNonZero ? 2 : 1;
        if (m_fill >= 0 && (*m_out)[static_cast<size_t>(m_fill)].rule != rule) {
            // The same fill under another rule goes on in a segment of its own.
            std::vector<double> style = (*m_out)[static_cast<size_t>(m_fill)].style;
            EndFill();
            OpenFill(Style{true, std::move(style)}, rule);
        }
        auto point = [&](SPOINT* p) {
            if (at + 2 > dataEnd) return false;
            *p = SPOINT{static_cast<int32_t>(std::lrint(std::clamp(data[at], -1e9f, 1e9f))),
                        static_cast<int32_t>(std::lrint(std::clamp(data[at + 1], -1e9f, 1e9f)))};
            at += 2;
            return true;
        };
        for (size_t i = first; i < end; ++i) {
            SPOINT a, b, d;
            switch (commands[i]) {
            case DrawingCommandList::kPathNoOp: break;
            case DrawingCommandList::kPathMoveTo:
                if (!point(&a)) return;
                MoveTo(a);
                break;
            case DrawingCommandList::kPathLineTo:
                if (!point(&a)) return;
                LineTo(a);
                break;
            case DrawingCommandList::kPathCurveTo:
                if (!point(&a) || !point(&b)) return;
                CurveTo(a, b);
                break;
            case DrawingCommandList::kPathWideMoveTo:
                if (!point(&a) || !point(&b)) return;
                MoveTo(b);
                break;
            case DrawingCommandList::kPathWideLineTo:
                if (!point(&a) || !point(&b)) return;
                LineTo(b);
                break;
            case DrawingCommandList::kPathCubicCurveTo:
                if (!point(&a) || !point(&b) || !point(&d)) return;
                if (m_version >= kCubicPathVersion) CubicTo(a, b, d);
                break;
            default: return;
            }
        }
    }

    // A plain mesh's triangles as closed contours of the open fill and line. Texture coordinates
    // of a usable length make a textured mesh (a bitmap per triangle, or nothing under other
    // fills), which is not read back.
    void DrawTriangles(const DrawingCommandList& list, const DrawingCommandList::Command& c) {
        CloseFillSubpath();
        const PathArray<float>& vertices = list.PathData();
        const PathArray<int32_t>& indices = list.PathCommands();
        const size_t vFirst = c.U(0);
        const size_t vEnd = std::min<size_t>(c.U(1), vertices.size());
        const size_t iFirst = c.U(2);
        const size_t iEnd = std::min<size_t>(c.U(3), indices.size());
        if (vFirst >= vEnd || iFirst > iEnd) return;
        const size_t count = (vEnd - vFirst) / 2;
        const size_t textureCount = c.U(5) >= c.U(4) ? c.U(5) - c.U(4) : 0;
        if (textureCount > 0 && (textureCount == 2 * count || textureCount == 3 * count)) return;
        const size_t triangles = iEnd > iFirst ? (iEnd - iFirst) / 3 : (vEnd - vFirst) / 6;
        const int32_t culling = c.I(6);
        auto vertex = [&](size_t i) {
            return SPOINT{static_cast<int32_t>(std::lrint(std::clamp(vertices[vFirst + 2 * i], -1e9f, 1e9f))),
                          static_cast<int32_t>(std::lrint(std::clamp(vertices[vFirst + 2 * i + 1], -1e9f, 1e9f)))};
        };
        for (size_t t = 0; t < triangles; ++t) {
            size_t corner[3] = {3 * t, 3 * t + 1, 3 * t + 2};
            if (iEnd > iFirst) {
                bool inRange = true;
                for (size_t& k : corner) {
                    const int32_t index = indices[iFirst + k];
                    if (index < 0 || static_cast<size_t>(index) >= count) inRange = false;
                    k = inRange ? static_cast<size_t>(index) : 0;
                }
                if (!inRange) break;
            } else if (corner[2] >= count) {
                break;
            }
            const SPOINT p0 = vertex(corner[0]), p1 = vertex(corner[1]), p2 = vertex(corner[2]);
            const SPOINT q0 = Map(p0), q1 = Map(p1), q2 = Map(p2);
            const double winding = (static_cast<double>(q2.y) - q1.y) * (static_cast<double>(q1.x) - q0.x) -
                                   (static_cast<double>(q1.y) - q0.y) * (static_cast<double>(q2.x) - q1.x);
            if (culling != 0 && !(winding * culling < 0)) continue;
            for (int32_t target : {m_fill, m_stroke}) {
                if (target < 0) continue;
                std::vector<double>& path = (*m_out)[static_cast<size_t>(target)].path;
                Put(&path, kMove, {p0});
                Put(&path, kLine, {p1});
                Put(&path, kLine, {p2});
                Put(&path, kLine, {p0});
            }
        }
        if (m_fill >= 0) m_fillMark = (*m_out)[static_cast<size_t>(m_fill)].path.size();
        m_strokeMoved = false;
    }

    SPOINT Map(const SPOINT& p) const {
        SPOINT out;
        GeomMatrix::TransformPoint(m_matrix, p, &out);
        return out;
    }

    void OpenFill(Style style, double rule) {
        if (!style.valid) return;
        m_fill = static_cast<int32_t>(m_out->size());
        m_out->push_back(Segment{std::move(style.values), rule, false, 0, {}});
        m_fillStart = m_pen;
        m_fillDrawn = 0;
        m_fillMark = 0;
    }
    void OpenStroke(Style style, int32_t width) {
        if (!style.valid) return;
        m_stroke = static_cast<int32_t>(m_out->size());
        m_out->push_back(Segment{std::move(style.values), 1, true, static_cast<double>(width), {}});
        m_strokeMoved = false;
    }
    void EndFill() {
        CloseFillSubpath();
        m_fill = -1;
    }
    void EndStroke() { m_stroke = -1; }

    // A fill's open subpath ends with a line back to its start; a lone segment fills nothing.
    void CloseFillSubpath() {
        if (m_fill < 0) return;
        std::vector<double>& path = (*m_out)[static_cast<size_t>(m_fill)].path;
        if (m_fillDrawn == 0) {
            return;
        } else if (m_fillDrawn < 2) {
            path.resize(m_fillMark);
        } else if (m_pen.x != m_fillStart.x || m_pen.y != m_fillStart.y) {
            Put(&path, kLine, {m_fillStart});
        }
        m_fillDrawn = 0;
        m_fillMark = path.size();
    }

    void Put(std::vector<double>* path, double code, std::initializer_list<SPOINT> points) {
        path->push_back(code);
        for (const SPOINT& p : points) {
            const SPOINT q = Map(p);
            path->push_back(q.x);
            path->push_back(q.y);
        }
    }

    void MoveTo(const SPOINT& p) {
        CloseFillSubpath();
        m_pen = p;
        m_fillStart = p;
        m_strokeMoved = false;
    }

    // Before a drawing command: the subpaths' moves to where the pen is.
    void Begin() {
        if (m_fill >= 0 && m_fillDrawn == 0) {
            std::vector<double>& path = (*m_out)[static_cast<size_t>(m_fill)].path;
            m_fillMark = path.size();
            m_fillStart = m_pen;
            Put(&path, kMove, {m_pen});
        }
        if (m_stroke >= 0 && !m_strokeMoved) {
            Put(&(*m_out)[static_cast<size_t>(m_stroke)].path, kMove, {m_pen});
            m_strokeMoved = true;
        }
    }

    void Draw(double code, std::initializer_list<SPOINT> points, const SPOINT& end) {
        Begin();
        if (m_fill >= 0) {
            Put(&(*m_out)[static_cast<size_t>(m_fill)].path, code, points);
            ++m_fillDrawn;
        }
        if (m_stroke >= 0) Put(&(*m_out)[static_cast<size_t>(m_stroke)].path, code, points);
        m_pen = end;
    }

    void LineTo(const SPOINT& p) { Draw(kLine, {p}, p); }
    void CurveTo(const SPOINT& control, const SPOINT& anchor) { Draw(kCurve, {control, anchor}, anchor); }

    // Eight quadratics, each through the ends of an eighth of the cubic with the control point
    // where their end tangents meet in the mean.
    void CubicTo(const SPOINT& c1, const SPOINT& c2, const SPOINT& anchor) {
        const double p[4][2] = {{static_cast<double>(m_pen.x), static_cast<double>(m_pen.y)},
                                {static_cast<double>(c1.x), static_cast<double>(c1.y)},
                                {static_cast<double>(c2.x), static_cast<double>(c2.y)},
                                {static_cast<double>(anchor.x), static_cast<double>(anchor.y)}};
        auto at = [&](double t, int k) {
            const double u = 1 - t;
            return u * u * u * p[0][k] + 3 * u * u * t * p[1][k] + 3 * u * t * t * p[2][k] + t * t * t * p[3][k];
        };
        auto slope = [&](double t, int k) {
            const double u = 1 - t;
            return 3 * (u * u * (p[1][k] - p[0][k]) + 2 * u * t * (p[2][k] - p[1][k]) + t * t * (p[3][k] - p[2][k]));
        };
        auto twips = [](double v) { return static_cast<int32_t>(std::lrint(std::clamp(v, -1e9, 1e9))); };
        constexpr int kPieces = 8;
        for (int i = 0; i < kPieces; ++i) {
            const double t0 = static_cast<double>(i) / kPieces;
            const double t1 = static_cast<double>(i + 1) / kPieces;
            const double h = (t1 - t0) / 2;
            // The mean of the two tangent extensions: from the start forward and the end back.
            double control[2];
            for (int k = 0; k < 2; ++k) {
                control[k] = ((at(t0, k) + slope(t0, k) * h) + (at(t1, k) - slope(t1, k) * h)) / 2;
            }
            const SPOINT end = i + 1 == kPieces ? anchor : SPOINT{twips(at(t1, 0)), twips(at(t1, 1))};
            CurveTo(SPOINT{twips(control[0]), twips(control[1])}, end);
        }
    }

    std::vector<Segment>* m_out;
    std::vector<SBitmap*>* m_bitmaps;
    GeomMatrix m_matrix;
    int32_t m_version;
    int32_t m_fill = -1;
    int32_t m_stroke = -1;
    int32_t m_lineWidth = -1;
    SPOINT m_pen{0, 0};
    SPOINT m_fillStart{0, 0};
    int32_t m_fillDrawn = 0;
    size_t m_fillMark = 0;
    bool m_strokeMoved = false;
};

void SetCollecting(SObject* object, bool on) {
    DisplayList* list = object->GetDisplayList();
    if (list == nullptr) return;
    list->collectingGraphicsData = on;
    list->collectingGraphicsDataEdges = on;
}

bool Readable(const SObject* reader, const SObject* child) {
    if (child->GetScriptObject() == nullptr) return false;
    return DisplaySetters::s_hooks.mayReadDrawing == nullptr || DisplaySetters::s_hooks.mayReadDrawing(reader, child);
}

// A shape character's paths from its edges: per style, its edges joined into contours.
void ReadShape(const SObject* node, const SCharacter* shape, const GeomMatrix& matrix, std::vector<Segment>* out,
               std::vector<SBitmap*>* bitmaps) {
    ShapeGraphicsData records;
    if (!records.Collect(shape, node->GetCorePlayer())) return;
    EdgePathBuilder builder;
    EdgePathBuilder::LoadEdges(&builder, records.Edges(), records.Fills());
    EdgePathBuilder::WalkPaths(&builder);
    const PArray<SPOINT, true>& points = builder.points();
    const PArray<uint32_t>& commands = builder.commands();
    auto map = [&](uint64_t at, Segment* s) {
        SPOINT p;
        GeomMatrix::TransformPoint(matrix, points[at], &p);
        s->path.push_back(p.x);
        s->path.push_back(p.y);
    };
    for (uint64_t i = 0; i < builder.styles().count(); ++i) {
        const EdgePathStyle& taken = builder.styles()[i];
        const ShapePathStyle* style = records.StyleOf(builder.fillsTaken()[taken.fillIndex]);
        if (style == nullptr) continue;
        const Style made = ShapeStyle(style->fill, shape, matrix, bitmaps);
        if (!made.valid) continue;
        Segment s;
        s.rule = taken.rule;
        s.stroke = style->line;
        s.thickness = taken.tag;  // a line's edges carry its width
        // Past the marker pair and the (rule, tag) pair.
        uint64_t at = uint64_t{taken.pointFirst} + 2;
        const uint64_t end = uint64_t{taken.commandFirst} + taken.commandCount;
        for (uint64_t c = taken.commandFirst; c < end; ++c) {
            const uint32_t code = commands[c];
            s.path.push_back(code == EdgePathBuilder::kMoveTo   ? kMove
                             : code == EdgePathBuilder::kLineTo ? kLine
                                                                : kCurve);
            map(at++, &s);
            if (code == EdgePathBuilder::kCurveTo) map(at++, &s);
        }
        s.style = made.values;
        out->push_back(std::move(s));
    }
}

void ReadNode(const SObject* node, const GeomMatrix& matrix, bool recurse, int32_t depth, std::vector<Segment>* out,
              std::vector<SBitmap*>* bitmaps) {
    if ((node->m_flags & SObject::kVisible) == 0) return;
    if (const DrawingCommandList* list = DrawingCommandList::Of(node); list != nullptr && list->Count() > 0) {
        DrawingReader reader(out, bitmaps, matrix, node->GetDwzVersion());
        reader.Read(*list);
    } else if (const SCharacter* ch = node->m_character; ch != nullptr && ch->type == SCharacter::kShape) {
        // A drawing takes the place of a shape's records, as it does when drawn.
        ReadShape(node, ch, matrix, out, bitmaps);
    } else if (ch != nullptr && ch->type == SCharacter::kMorphShape && ch->morph != nullptr) {
        // A morph shape reads as the shape its ratio shows.
        constexpr int32_t kFloatMatrixVersion = 8;
        if (auto shape = ch->morph->ShapeAt(ch, node->m_ratio, node->GetDwzVersion() >= kFloatMatrixVersion))
            ReadShape(node, shape.get(), matrix, out, bitmaps);
    }
    // Without a script object of its own the object names no children to read.
    if (!recurse || depth >= GraphicsDataCollection::kMaxDepth || node->GetScriptObject() == nullptr) return;
    for (const SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above) {
        if (!Readable(node, child)) continue;
        GeomMatrix first = child->m_matrix;
        GeomMatrix second = matrix;
        GeomMatrix m;
        GeomMatrix::Concat(&first, &second, &m);
        ReadNode(child, m, true, depth + 1, out, bitmaps);
    }
}

}  // namespace

std::vector<double> GraphicsDataCollection::Collect(SObject* object, bool recurse, std::vector<SBitmap*>* bitmaps) {
    std::vector<double> records;
    if (object == nullptr || (object->m_flags & SObject::kVisible) == 0) return records;
    SetCollecting(object, true);
    std::vector<Segment> segments;
    std::vector<SBitmap*> unused;
    GeomMatrix identity;
    GeomMatrix::SetIdentity(&identity, nullptr);
    ReadNode(object, identity, recurse, 0, &segments, bitmaps != nullptr ? bitmaps : &unused);
    for (const Segment& s : segments) {
        if (s.path.empty()) continue;
        records.insert(records.end(), {kSegment, s.rule, s.stroke ? 1.0 : 0.0, s.thickness});
        records.insert(records.end(), s.style.begin(), s.style.end());
        records.insert(records.end(), s.path.begin(), s.path.end());
    }
    return records;
}

void GraphicsDataCollection::End(SObject* object) {
    if (object != nullptr) SetCollecting(object, false);
}
