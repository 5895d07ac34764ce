#include "core/raster/testing/RasterCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/BackgroundThreadPool.h"
#include "core/raster/Gradient.h"
#include "core/raster/RRaster.h"
#include "core/sobject/ShapeEdgeCollector.h"

namespace rastertest {

namespace {
constexpr double kPi = 3.14159265358979323846;

// A coordinate in samples with the edges' bits below the sample grid.
int32_t Units(double v, int32_t aa) { return static_cast<int32_t>(std::lround(v * aa * (1 << REdge::kFineBits))); }

struct OurShape {
    RFill fill;
    REdge* edges = nullptr;
    ~OurShape() { REdge::FreeList(edges); }
};
// Device pixels in 24.8 to the gradient square (-2^22 to 2^22), 16.16.
void SetUpGradient(RFill* fill, const GradientDesc& desc) {
    GradientRecord record;
    record.count = static_cast<uint8_t>(desc.stops.size());
    for (size_t i = 0; i < desc.stops.size(); ++i) {
        record.ratio[i] = desc.stops[i].first;
        record.colour[i] = desc.stops[i].second;
    }
    const uint32_t kind = desc.radial ? (desc.focal != 0 ? GradientFillData::kFocal : GradientFillData::kRadial)
                                      : GradientFillData::kLinear;
    GradientFillData* g = fill->SetGradient(record, kind, desc.spread, desc.focal);
    const double unit = 4194304.0;
    auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    if (desc.radial) {
        const double s = unit / desc.r;
        g->inverse.a = fixed(s * 256), g->inverse.d = fixed(s * 256);
        g->inverse.tx = fixed(-s * desc.x0), g->inverse.ty = fixed(-s * desc.y0);
    } else {
        const double dx = desc.x1 - desc.x0, dy = desc.y1 - desc.y0, len2 = dx * dx + dy * dy;
        g->inverse.a = fixed(2 * unit * dx / len2 * 256), g->inverse.c = fixed(2 * unit * dy / len2 * 256);
        g->inverse.tx = fixed(-2 * unit * (dx * desc.x0 + dy * desc.y0) / len2 - unit);
    }
}

cairo_pattern_t* CairoGradient(const GradientDesc& desc) {
    cairo_pattern_t* p = desc.radial ? cairo_pattern_create_radial(desc.x0 + desc.focal / 256.0 * desc.r, desc.y0, 0,
                                                                   desc.x0, desc.y0, desc.r)
                                     : cairo_pattern_create_linear(desc.x0, desc.y0, desc.x1, desc.y1);
    for (auto [ratio, argb] : desc.stops) {
        cairo_pattern_add_color_stop_rgba(p, ratio / 256.0, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    }
    cairo_pattern_set_extend(p, desc.spread == 4   ? CAIRO_EXTEND_REFLECT
                                : desc.spread == 8 ? CAIRO_EXTEND_REPEAT
                                                   : CAIRO_EXTEND_PAD);
    // Ours are read at the pixel's corner, cairo's at its centre.
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -0.5, -0.5);
    cairo_pattern_set_matrix(p, &m);
    return p;
}
}  // namespace

Contour Rect(double x0, double y0, double x1, double y1) { return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }

Contour Polygon(const std::vector<std::pair<double, double>>& points) {
    Contour c;
    c.x0 = points[0].first, c.y0 = points[0].second;
    for (size_t i = 1; i <= points.size(); ++i) {
        const auto& p = points[i % points.size()];
        c.segments.push_back(Segment{false, 0, 0, p.first, p.second});
    }
    return c;
}

Contour QuadCircle(double cx, double cy, double r, bool reverse) {
    Contour c;
    const int n = 8;
    const double step = 2 * kPi / n * (reverse ? -1 : 1);
    const double k = r / std::cos(std::abs(step) / 2);
    c.x0 = cx + r, c.y0 = cy;
    for (int i = 0; i < n; ++i) {
        double mid = step * (i + 0.5), end = step * (i + 1);
        c.segments.push_back(Segment{true, cx + k * std::cos(mid), cy + k * std::sin(mid), cx + r * std::cos(end),
                                     cy + r * std::sin(end)});
    }
    return c;
}

Contour Star(double cx, double cy, double r) {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 5; ++i) {
        double a = -kPi / 2 + i * 4 * kPi / 5;
        pts.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return Polygon(pts);
}

// A shape's fill, built for the raster, and its edges in supersampled units.
static std::unique_ptr<OurShape> BuildShape(const Shape& s, RRaster* raster, int32_t aa) {
    auto ours = std::make_unique<OurShape>();
    ours->fill.SetColor(s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]);
    if (s.gradient != nullptr) SetUpGradient(&ours->fill, *s.gradient);
    ours->fill.BuildPaint(raster);
    ShapeEdgeCollector collector;
    collector.Init(nullptr, nullptr, &ours->edges);
    if (s.evenOdd) {
        collector.SetFills(&ours->fill, nullptr);
    } else {
        collector.SetFill(&ours->fill);
    }
    for (const Contour& c : s.contours) {
        SPOINT at{Units(c.x0, aa), Units(c.y0, aa)};
        for (const Segment& seg : c.segments) {
            SPOINT to{Units(seg.x, aa), Units(seg.y, aa)};
            QuadCurve q;
            if (seg.quad) {
                QuadCurve::Set(&q, at, SPOINT{Units(seg.cx, aa), Units(seg.cy, aa)}, to);
            } else {
                QuadCurve::SetLine(&q, at, to);
            }
            collector.AddCurve(q, REdge::kFineBits);
            at = to;
        }
    }
    return ours;
}

MemoryCanvas DrawOurs(const Scene& scene, int32_t aa, int32_t threads, int32_t* threadsUsed) {
    MemoryCanvas canvas;
    canvas.Allocate(scene.width, scene.height);
    std::unique_ptr<BackgroundThreadPool> pool;
    RRaster raster(nullptr);
    if (threads > 0) {
        SetPhysicalCoreCountForTesting(threads + 1);
        pool = std::make_unique<BackgroundThreadPool>(nullptr);
        raster.threadPool = pool.get();
        raster.bandingWork = 0;
    }
    raster.Attach(&canvas, nullptr, aa);
    raster.ResetEdgeTable();
    const uint8_t bgr[3] = {scene.background[2], scene.background[1], scene.background[0]};
    raster.SetBackground(bgr, false, nullptr, 0);
    std::vector<std::unique_ptr<OurShape>> shapes;
    // Each layer's own stack, stamped once; each shape in it pushes its own normal entry.
    std::vector<BlendLayerStack> layerStacks(scene.layers.size());
    std::vector<bool> stamped(scene.layers.size(), false);
    for (const Shape& s : scene.shapes) {
        auto ours = BuildShape(s, &raster, aa);
        if (s.layer >= 0) {
            BlendLayerStack& stack = layerStacks[static_cast<size_t>(s.layer)];
            if (!stamped[static_cast<size_t>(s.layer)]) {
                const Layer& layer = scene.layers[static_cast<size_t>(s.layer)];
                stack.Push(static_cast<uint8_t>(layer.mode), nullptr);
                stack.shaders[0] = layer.shader;
                if (layer.alpha != 256) {
                    ColorTransform t;
                    t.channel[ColorTransform::kAlpha].mul = layer.alpha;
                    t.UpdateKind();
                    stack.SetLayerTransform(0, &t);
                }
                raster.AdvanceLayerSerial(&stack);
                stamped[static_cast<size_t>(s.layer)] = true;
            }
            BlendLayerStack child(stack);
            child.Push(1, nullptr);
            raster.AddEdges(ours->edges, &ours->fill, nullptr, &child);
        } else {
            raster.AddEdges(ours->edges, &ours->fill, nullptr, nullptr);
        }
        shapes.push_back(std::move(ours));
    }
    raster.Flush();
    if (threadsUsed != nullptr) *threadsUsed = raster.lastPaintThreads;
    if (threads > 0) SetPhysicalCoreCountForTesting(0);
    return canvas;
}

void DrawOursFlushing(const Scene& scene, int32_t aa, FlushMode mode, MemoryCanvas* target) {
    RRaster raster(nullptr);
    raster.Attach(target, nullptr, aa);
    raster.ResetEdgeTable();
    // The target holds the background: every paint composes over what it holds.
    raster.hasContent = 1;
    if (mode == FlushMode::kHardwareBracket) raster.BeginHardwareSurfacePaint();
    std::vector<std::unique_ptr<OurShape>> shapes;
    for (const Shape& s : scene.shapes) {
        auto ours = BuildShape(s, &raster, aa);
        raster.AddEdges(ours->edges, &ours->fill, nullptr, nullptr);
        if (mode == FlushMode::kHardwareEachShape)
            raster.FlushToHardwareSurface();
        else
            raster.Flush();
        shapes.push_back(std::move(ours));
    }
    if (mode == FlushMode::kHardwareBracket) raster.EndHardwareSurfacePaint();
}

MemoryCanvas DrawCairoWith(int32_t width, int32_t height, const uint8_t background[3], int32_t aa, bool native,
                           const std::function<void(cairo_t*)>& draw) {
    const int32_t f = native ? 1 : aa;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * f, height * f);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, background[0] / 255.0, background[1] / 255.0, background[2] / 255.0);
    cairo_paint(cr);
    cairo_set_tolerance(cr, 0.01);
    if (!native) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        // Our sample of a subscanline lies on its top: cairo samples at the centre.
        cairo_translate(cr, 0, 0.5);
    }
    draw(cr);
    cairo_surface_flush(surface);
    MemoryCanvas out;
    out.Allocate(width, height);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int32_t stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.Bits() + int64_t{y} * out.RowBytes());
        for (int32_t x = 0; x < width; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int32_t sy = 0; sy < f; ++sy) {
                for (int32_t sx = 0; sx < f; ++sx) {
                    const uint8_t* p = data + int64_t{y * f + sy} * stride + int64_t{x * f + sx} * 4;
                    for (int i = 0; i < 4; ++i) sum[i] += p[i];
                }
            }
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) v |= (sum[i] / static_cast<uint32_t>(f * f)) << (8 * i);
            row[x] = v;
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

MemoryCanvas DrawCairo(const Scene& scene, int32_t aa, bool native) {
    return DrawCairoWith(scene.width, scene.height, scene.background, aa, native, [&](cairo_t* cr) {
        int32_t openLayer = -1;
        auto closeLayer = [&] {
            if (openLayer < 0) return;
            cairo_pop_group_to_source(cr);
            const Layer& layer = scene.layers[static_cast<size_t>(openLayer)];
            cairo_set_operator(cr, static_cast<cairo_operator_t>(layer.cairoOperator));
            cairo_paint_with_alpha(cr, layer.alpha / 256.0);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            openLayer = -1;
        };
        for (const Shape& s : scene.shapes) {
            if (s.layer != openLayer) {
                closeLayer();
                if (s.layer >= 0) {
                    cairo_push_group(cr);
                    openLayer = s.layer;
                }
            }
            // The same points as ours, in samples.
            auto u = [&](double v) { return native ? v : v * aa; };
            cairo_new_path(cr);
            for (const Contour& c : s.contours) {
                double px = u(c.x0), py = u(c.y0);
                cairo_move_to(cr, px, py);
                for (const Segment& seg : c.segments) {
                    double x = u(seg.x), y = u(seg.y);
                    if (seg.quad) {
                        double qx = u(seg.cx), qy = u(seg.cy);
                        cairo_curve_to(cr, px + 2.0 / 3 * (qx - px), py + 2.0 / 3 * (qy - py), x + 2.0 / 3 * (qx - x),
                                       y + 2.0 / 3 * (qy - y), x, y);
                    } else {
                        cairo_line_to(cr, x, y);
                    }
                    px = x, py = y;
                }
                cairo_close_path(cr);
            }
            cairo_set_fill_rule(cr, s.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            if (s.gradient != nullptr) {
                // At 1x only: our gradients take one colour a pixel.
                cairo_pattern_t* p = CairoGradient(*s.gradient);
                cairo_set_source(cr, p);
                cairo_pattern_destroy(p);
            } else {
                cairo_set_source_rgba(cr, s.rgba[0] / 255.0, s.rgba[1] / 255.0, s.rgba[2] / 255.0, s.rgba[3] / 255.0);
            }
            cairo_fill(cr);
        }
        closeLayer();
    });
}

Comparison Compare(const MemoryCanvas& a, const MemoryCanvas& b) {
    Comparison c;
    double se = 0;
    int64_t n = 0;
    for (int32_t y = 0; y < a.Height(); ++y) {
        for (int32_t x = 0; x < a.Width(); ++x) {
            uint32_t p = a.Pixel(x, y), q = b.Pixel(x, y);
            for (int i = 0; i < 4; ++i) {
                int32_t d = static_cast<int32_t>((p >> (8 * i)) & 0xFF) - static_cast<int32_t>((q >> (8 * i)) & 0xFF);
                se += double(d) * d;
                c.maxDiff = std::max(c.maxDiff, std::abs(d));
                ++n;
            }
        }
    }
    double mse = se / static_cast<double>(n);
    c.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    return c;
}

void WriteImages(const std::string& name, const MemoryCanvas& ours, const MemoryCanvas& reference) {
    std::filesystem::create_directories("drawn");
    for (auto [canvas, suffix] : {std::pair{&ours, "_ours.png"}, std::pair{&reference, "_cairo.png"}}) {
        cairo_surface_t* s = cairo_image_surface_create_for_data(canvas->Bits(), CAIRO_FORMAT_ARGB32, canvas->Width(),
                                                                 canvas->Height(), canvas->RowBytes());
        cairo_surface_write_to_png(s, ("drawn/" + name + suffix).c_str());
        cairo_surface_destroy(s);
    }
}

void PaintWholeCanvas(RRaster* raster, RFill* fill, int32_t width, int32_t height) {
    const int32_t aa = raster->aa;
    REdge edges[2];
    for (int i = 0; i < 2; ++i) {
        const int32_t x = i == 0 ? 0 : width * aa;
        edges[i].anchor1 = {x, 0}, edges[i].anchor2 = {x, height * aa}, edges[i].control = {x, height * aa / 2};
        edges[i].isLine = 1, edges[i].fill1 = fill, edges[i].rule = REdge::kRuleWinding;
        edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
    }
    edges[0].next = &edges[1];
    raster->AddEdges(edges, fill, nullptr, nullptr);
    raster->Flush();
}

void AddTrapezoid(RRaster* raster, RFill* fill, int32_t aa, double top, double bottom, double leftTop,
                  double leftBottom, double rightTop, double rightBottom, REdge edges[2]) {
    auto at = [aa](double px) { return static_cast<int32_t>(std::lround(px * aa)); };
    const double xs[2][2] = {{leftTop, leftBottom}, {rightTop, rightBottom}};
    for (int i = 0; i < 2; ++i) {
        edges[i] = REdge{};
        edges[i].anchor1 = {at(xs[i][0]), at(top)}, edges[i].anchor2 = {at(xs[i][1]), at(bottom)};
        edges[i].control = {(edges[i].anchor1.x + edges[i].anchor2.x) / 2,
                            (edges[i].anchor1.y + edges[i].anchor2.y) / 2};
        edges[i].isLine = 1, edges[i].fill1 = fill, edges[i].rule = REdge::kRuleWinding;
        edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
    }
    edges[0].next = &edges[1];
    raster->AddEdges(edges, fill, nullptr, nullptr);
}

Comparison CompareAndReport(const MemoryCanvas& ours, const MemoryCanvas& reference, const std::string& name,
                            double psnr, int32_t maxDiff) {
    const Comparison cmp = Compare(ours, reference);
    std::printf("%s: PSNR %.1f dB, max difference %d\n", name.c_str(), cmp.psnr, cmp.maxDiff);
    if (cmp.psnr < psnr || cmp.maxDiff > maxDiff) WriteImages(name, ours, reference);
    return cmp;
}

}  // namespace rastertest
