#include "core/saffron/DfRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/saffron/DfHintOutline.h"

struct DfHandle {
    void* user;
};

namespace {

constexpr float kFarAway = -1000.0f;
constexpr uint32_t kOutlineHinting = 3;
constexpr float kMargin = 1.4f;
constexpr uint32_t kMaxFieldPoints = 214748364;  // 80 + 20 n stays below 2^32
constexpr double kRowTolerance = 1e-8;
constexpr double kRowNudge = 0.001;
// Rows of a chord's box wider than this many samples are cut to the strip around the chord.
constexpr int kStripColumns = 12;

struct Point {
    float x, y;
};

struct Normal {
    float s, offsetX, offsetY, em;
    float zoneX, zoneY, zoneWidth, zoneHeight;
    uint32_t zoneFlags;
};

Normal FromField(const DfField& f) {
    return {f.scale, f.offsetX, f.offsetY, f.em, f.zoneX, f.zoneY, f.zoneWidth, f.zoneHeight, f.zoneFlags};
}

Normal FromOutline(const SaffronGlyphOutline& o) {
    Normal n{};
    DfNormalize(o, &n.s, &n.offsetX, &n.offsetY);
    n.em = o.emSize * n.s;
    n.zoneFlags = o.zoneFlags & 3;
    if ((n.zoneFlags & 1) != 0) {
        n.zoneX = DfDecodeZoneFloat(o.zones[0]);
        n.zoneWidth = DfDecodeZoneFloat(o.zones[2]);
    }
    if ((n.zoneFlags & 2) != 0) {
        n.zoneY = DfDecodeZoneFloat(o.zones[1]);
        n.zoneHeight = DfDecodeZoneFloat(o.zones[3]);
    }
    return n;
}

// The correction that puts a zone edge on the pixel grid, wrapped into (-0.5, 0.5].
float ZoneShift(float p, bool pixelCentres, bool thirds) {
    float r = pixelCentres ? std::floor(p) + 0.5f - p : 0.495f - (p - std::floor(p));
    while (r <= -0.5f) r += 1.0f;
    while (r > 0.5f) r -= 1.0f;
    if (thirds) {
        if (r < -1.0f / 6.0f)
            r += 1.0f / 3.0f;
        else if (r >= 1.0f / 6.0f)
            r -= 1.0f / 3.0f;
    }
    return r;
}

struct Fit {
    bool grid, subpixel, thirdsX;
    float mx, my, yUnfitted;
    float zoneOriginX, zoneOriginY;  // unit-square coordinates
    float zoneYem;                   // y zone origin in unit-square units before the offset
    bool xZone, yZone;
};

// Steps 4 to 7 of the layout: translation, zone snapping, image extent, relative translation.
void Place(const Fit& fit, float offsetX, float offsetY, const DfRequest& r, bool pixelCentres, float a, float b,
           float c, float d, float* txOut, float* tyOut, DfPlacement* placement) {
    float tx = r.x - offsetX * fit.mx;
    float ty = r.y - offsetY * fit.my;
    if (pixelCentres) {
        tx -= 0.5f;
        ty -= 0.5f;
    }
    if (fit.grid) {
        if (fit.xZone) tx += ZoneShift(fit.zoneOriginX * fit.mx + tx, pixelCentres, fit.subpixel && fit.thirdsX);
        if (fit.yZone) {
            ty += fit.zoneYem * (fit.yUnfitted - fit.my);
            ty += ZoneShift(fit.zoneOriginY * fit.my + ty, pixelCentres, false);
        }
    }
    float lo = std::min({0.0f, a, c, a + c});
    float hi = std::max({0.0f, a, c, a + c});
    int width = lo < hi ? static_cast<int>(hi - lo + (fit.thirdsX ? 1.6666666f : 1.0f)) : 0;
    int ox = static_cast<int>(std::floor(lo + tx + (fit.thirdsX ? 1.0f / 6.0f : 0.5f)));
    float ylo = std::min({0.0f, b, d, b + d});
    float yhi = std::max({0.0f, b, d, b + d});
    int height = ylo < yhi ? static_cast<int>(yhi - ylo + 1.0f) : 0;
    int oy = static_cast<int>(std::floor(ylo + ty + 0.5f));
    placement->x = ox;
    placement->y = oy;
    placement->width = static_cast<int16_t>(std::clamp(width, 0, 0x7FFF));
    placement->height = static_cast<int16_t>(std::clamp(height, 0, 0x7FFF));
    *txOut = tx - static_cast<float>(ox);
    *tyOut = ty - static_cast<float>(oy);
    if (r.gridFit == 3) {
        *txOut += std::floor(r.x + 0.5f) - r.x;
        *tyOut += std::floor(r.y + 0.5f) - r.y;
    }
}

void Layout(const Normal& n, bool haveField, const DfRequest& r, DfParams* params, DfPlacement* placement,
            float scales[4], DfMetrics* metrics, bool pixelCentres) {
    float size = r.dpi != 72 && r.dpi != 0 ? r.size * static_cast<float>(r.dpi) / 72.0f : r.size;
    float p = n.em != 0 ? size / n.em : 0;
    float yScale = r.scaleY * p;
    float xScale = r.scaleX * p;
    Fit fit{};
    fit.mx = xScale;
    fit.my = yScale;
    fit.yUnfitted = yScale;
    float a = 0, b = 0, c = 0, d = 0, tx = 0, ty = 0;
    bool rotated = r.angle != 0;
    std::memset(params, 0, sizeof *params);
    if (rotated) {
        fit.thirdsX = r.lcdMode == 1;
        if (xScale != 0 && yScale != 0) {
            float sn = std::sin(r.angle), cs = std::cos(r.angle);
            a = xScale * cs;
            c = -(yScale * sn);
            b = xScale * sn;
            d = yScale * cs;
            float q = -(r.x2 - r.x) - n.offsetX * xScale;
            float w = -(r.y2 - r.y) - n.offsetY * yScale;
            tx = r.x + cs * q + (r.x2 - r.x) - sn * w;
            ty = r.y + sn * q + cs * w + (r.y2 - r.y);
        } else {
            tx = r.x;
            ty = r.y;
        }
        if (pixelCentres) {
            tx -= 0.5f;
            ty -= 0.5f;
        }
        float lo = std::min({0.0f, a, c, a + c}), hi = std::max({0.0f, a, c, a + c});
        int width = lo < hi ? static_cast<int>(hi - lo + (fit.thirdsX ? 1.6666666f : 1.0f)) : 0;
        int ox = static_cast<int>(std::floor(lo + tx + (fit.thirdsX ? 1.0f / 6.0f : 0.5f)));
        float ylo = std::min({0.0f, b, d, b + d}), yhi = std::max({0.0f, b, d, b + d});
        int height = ylo < yhi ? static_cast<int>(yhi - ylo + 1.0f) : 0;
        int oy = static_cast<int>(std::floor(ylo + ty + 0.5f));
        placement->x = ox;
        placement->y = oy;
        placement->width = static_cast<int16_t>(std::clamp(width, 0, 0x7FFF));
        placement->height = static_cast<int16_t>(std::clamp(height, 0, 0x7FFF));
        tx -= static_cast<float>(ox);
        ty -= static_cast<float>(oy);
    } else {
        fit.grid = r.gridFit == 1 || r.gridFit == 2;
        fit.subpixel = r.gridFit == 2;
        bool thirds = r.lcdMode == 1 || (r.lcdMode == 0 && fit.subpixel);
        fit.thirdsX = r.lcdMode == 1 || (r.lcdMode == 0 && fit.subpixel && fit.grid);
        fit.xZone = (n.zoneFlags & 1) != 0;
        fit.yZone = (n.zoneFlags & 2) != 0;
        if (fit.grid && fit.xZone) {
            float t = n.zoneWidth * n.em * xScale;
            if (t != 0) {
                float count = !fit.subpixel || !thirds ? static_cast<float>(static_cast<int>(0.5f + t))
                                                       : static_cast<float>(static_cast<int>(3 * t + 0.5f)) / 3.0f;
                fit.mx = count != 0 ? count / t * xScale : xScale;
            }
        }
        if (fit.grid && fit.yZone) {
            float t = n.zoneHeight * n.em * yScale;
            if (t != 0) {
                float count = static_cast<float>(static_cast<int>(0.8f + t));
                fit.my = count != 0 ? count / t * yScale : yScale;
            }
        }
        fit.zoneOriginX = fit.xZone ? n.zoneX * n.em + n.offsetX : 0;
        fit.zoneOriginY = fit.yZone ? n.zoneY * n.em + n.offsetY : 0;
        fit.zoneYem = n.zoneY * n.em;
        a = fit.mx;
        d = fit.my;
        Place(fit, n.offsetX, n.offsetY, r, pixelCentres, a, b, c, d, &tx, &ty, placement);
    }
    if (!haveField) placement->width = placement->height = 0;
    params->a = a;
    params->c = c;
    params->tx = tx;
    params->b = b;
    params->d = d;
    params->ty = ty;
    params->one0 = 1.0f;
    params->lcdMode = r.lcdMode;
    params->gridFit = rotated ? 0 : r.gridFit;
    params->outsideCutoff = r.outsideCutoff;
    params->insideCutoff = r.insideCutoff;
    params->one1 = r.one;
    params->one2 = 1;
    params->limitFringes = r.limitFringes;
    params->fringeKeep = r.fringeKeep;
    params->pixelsPerUnit = p;
    scales[0] = xScale * n.s;
    scales[1] = yScale * n.s;
    scales[2] = fit.mx * n.s;
    scales[3] = fit.my * n.s;
    if (metrics != nullptr) {
        metrics->flags = (fit.grid ? kDfGridFit : 0) | (fit.thirdsX ? kDfHorizontalThirds : 0) |
                         (fit.subpixel && fit.grid ? kDfSubpixelFit : 0) | (fit.grid && fit.xZone ? kDfXZone : 0) |
                         (fit.grid && fit.yZone ? kDfYZone : 0);
        const float words[kDfMetricWords - 1] = {fit.zoneOriginX, fit.zoneOriginY, n.offsetX, n.offsetY,
                                                 fit.mx,          fit.my,          yScale,    scales[0],
                                                 scales[1],       scales[2],       scales[3]};
        std::memcpy(metrics->words, words, sizeof words);
    }
}

using Polyline = std::vector<Point>;

// Curves into lines: n = floor(sqrt(5 |p1 - (p0 + p2) / 2|)) + 1 pieces.
void Flatten(const SaffronPoint* points, uint32_t count, const DfParams& m, std::vector<Polyline>& contours) {
    auto map = [&m](float x, float y) { return Point{m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty}; };
    Point current{0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        const SaffronPoint& sp = points[i];
        Point end = map(sp.x, sp.y);
        if (sp.type == kDfMoveTo || contours.empty()) {
            contours.emplace_back();
            contours.back().push_back(end);
        } else if (sp.type == kDfCurveTo) {
            Point p0 = current, p1 = map(sp.cx, sp.cy), p2 = end;
            float dx = p1.x - (p0.x + p2.x) / 2, dy = p1.y - (p0.y + p2.y) / 2;
            float deviation = std::sqrt(dx * dx + dy * dy);
            int n = static_cast<int>(std::floor(std::sqrt(5 * deviation))) + 1;
            n = std::min(n, 1 << 16);
            if (n == 2) {
                contours.back().push_back({((p0.x + p2.x) / 2 + p1.x) / 2, ((p0.y + p2.y) / 2 + p1.y) / 2});
            } else if (n > 2) {
                float step = 1.0f / static_cast<float>(n), t = 0;
                for (int k = 1; k < n; ++k) {
                    t += step;
                    float u = 1 - t;
                    contours.back().push_back({u * u * p0.x + 2 * t * u * p1.x + t * t * p2.x,
                                               u * u * p0.y + 2 * t * u * p1.y + t * t * p2.y});
                }
            }
            contours.back().push_back(p2);
        } else {
            contours.back().push_back(end);
        }
        current = end;
    }
    // A filled outline's contours are closed.
    for (Polyline& line : contours)
        if (line.size() > 1 && (line.front().x != line.back().x || line.front().y != line.back().y))
            line.push_back(line.front());
}

struct Grid {
    int columns, rows;
    float xStep;
    std::vector<float>& v;
    float& at(int i, int j) {
        return v[static_cast<size_t>(j) * static_cast<size_t>(columns) + static_cast<size_t>(i)];
    }
};

void DfDistanceBand(const std::vector<Polyline>& contours, float reach, Grid& g) {
    auto columnRange = [&g](float lo, float hi, int* first, int* last) {
        *first = std::max(0, static_cast<int>(std::ceil(lo / g.xStep)));
        *last = std::min(g.columns - 1, static_cast<int>(std::floor(hi / g.xStep)));
    };
    auto rowRange = [&g](float lo, float hi, int* first, int* last) {
        *first = std::max(0, static_cast<int>(std::ceil(lo)));
        *last = std::min(g.rows - 1, static_cast<int>(std::floor(hi)));
    };
    for (const Polyline& line : contours) {
        for (size_t k = 1; k < line.size(); ++k) {
            Point p = line[k - 1], q = line[k];
            double ex = q.x - p.x, ey = q.y - p.y;
            double len2 = ex * ex + ey * ey;
            if (len2 == 0) continue;
            double len = std::sqrt(len2);
            int i0, i1, j0, j1;
            columnRange(std::min(p.x, q.x) - reach, std::max(p.x, q.x) + reach, &i0, &i1);
            rowRange(std::min(p.y, q.y) - reach, std::max(p.y, q.y) + reach, &j0, &j1);
            for (int j = j0; j <= j1; ++j) {
                double sy = j;
                // The columns of this row that can lie within reach of the segment: the strip
                // around the line and the band where the foot falls on the segment.
                double lo = i0 * static_cast<double>(g.xStep), hi = i1 * static_cast<double>(g.xStep);
                bool wide = i1 - i0 > kStripColumns;
                if (wide && ey != 0) {
                    double a = p.x + ((sy - p.y) * ex - reach * len) / ey;
                    double b = p.x + ((sy - p.y) * ex + reach * len) / ey;
                    lo = std::max(lo, std::min(a, b));
                    hi = std::min(hi, std::max(a, b));
                }
                if (wide && ex != 0) {
                    double a = p.x - (sy - p.y) * ey / ex;
                    double b = p.x + (len2 - (sy - p.y) * ey) / ex;
                    lo = std::max(lo, std::min(a, b));
                    hi = std::min(hi, std::max(a, b));
                }
                if (lo > hi) continue;
                int first = wide ? std::max(i0, static_cast<int>(std::floor(lo / g.xStep)) - 1) : i0;
                int last = wide ? std::min(i1, static_cast<int>(std::ceil(hi / g.xStep)) + 1) : i1;
                for (int i = first; i <= last; ++i) {
                    double sx = i * static_cast<double>(g.xStep);
                    double t = ((sx - p.x) * ex + (sy - p.y) * ey) / len2;
                    if (t < 0 || t > 1) continue;
                    double dist = std::fabs((sx - p.x) * ey - (sy - p.y) * ex) / len;
                    if (dist <= reach) g.at(i, j) = std::max(g.at(i, j), static_cast<float>(-dist));
                }
            }
            // The segment's end point.
            columnRange(q.x - reach, q.x + reach, &i0, &i1);
            rowRange(q.y - reach, q.y + reach, &j0, &j1);
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) {
                    double dx = i * static_cast<double>(g.xStep) - q.x, dy = j - q.y;
                    double dist = std::sqrt(dx * dx + dy * dy);
                    if (dist <= reach) g.at(i, j) = std::max(g.at(i, j), static_cast<float>(-dist));
                }
        }
    }
}

// Nonzero winding per sample row; inside samples change sign.
void DfApplyInsideSign(const std::vector<Polyline>& contours, Grid& g) {
    std::vector<uint8_t> counters(static_cast<size_t>(g.columns) * static_cast<size_t>(g.rows), 0);
    auto nudge = [](double y) {
        double k = std::round(y);
        return std::fabs(y - k) < kRowTolerance ? y - kRowNudge : y;
    };
    for (const Polyline& line : contours) {
        for (size_t k = 1; k < line.size(); ++k) {
            double x0 = line[k - 1].x / g.xStep, y0 = nudge(line[k - 1].y);
            double x1 = line[k].x / g.xStep, y1 = nudge(line[k].y);
            if (y0 == y1) continue;
            int winding = y1 > y0 ? 1 : -1;
            double lo = std::min(y0, y1), hi = std::max(y0, y1);
            int first = std::max(0, static_cast<int>(std::floor(lo)) + 1);
            int last = std::min(g.rows - 1, static_cast<int>(std::floor(hi)));
            for (int row = first; row <= last; ++row) {
                double x = x0 + (row - y0) * (x1 - x0) / (y1 - y0);
                int column = x < 0 ? 0 : static_cast<int>(std::floor(x)) + 1;
                if (column >= g.columns) continue;
                uint8_t& c =
                    counters[static_cast<size_t>(row) * static_cast<size_t>(g.columns) + static_cast<size_t>(column)];
                c = static_cast<uint8_t>(c + winding);
            }
        }
    }
    for (int j = 0; j < g.rows; ++j) {
        uint8_t sum = 0;
        const uint8_t* counts = &counters[static_cast<size_t>(j) * static_cast<size_t>(g.columns)];
        float* row = &g.at(0, j);
        for (int i = 0; i < g.columns; ++i) {
            sum = static_cast<uint8_t>(sum + counts[i]);
            // The sign flips without a branch: inside and outside alternate unpredictably.
            uint32_t bits;
            std::memcpy(&bits, &row[i], sizeof bits);
            bits ^= static_cast<uint32_t>(sum != 0) << 31;
            std::memcpy(&row[i], &bits, sizeof bits);
        }
    }
}

bool Sample(const DfField* field, const DfParams& params, int columns, int rows, std::vector<float>& samples) {
    if (field == nullptr || field->tag != kDfFieldTag || columns <= 0 || rows <= 0) return false;
    samples.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), kFarAway);
    std::vector<Polyline> contours;
    if (params.gridFit == kOutlineHinting) {
        // Hinted in device pixels: the outline is transformed first, then flattened as it stands.
        std::vector<SaffronPoint> device(field->points(), field->points() + field->pointCount);
        for (SaffronPoint& p : device) {
            const float x = p.x, y = p.y, cx = p.cx, cy = p.cy;
            p.x = params.a * x + params.c * y + params.tx;
            p.y = params.b * x + params.d * y + params.ty;
            p.cx = params.a * cx + params.c * cy + params.tx;
            p.cy = params.b * cx + params.d * cy + params.ty;
        }
        if (!DfHintOutline(device, params.pixelsPerUnit)) return true;
        DfParams identity{};
        identity.a = identity.d = 1;
        Flatten(device.data(), static_cast<uint32_t>(device.size()), identity, contours);
    } else {
        Flatten(field->points(), field->pointCount, params, contours);
    }
    float reach = std::max(std::fabs(params.insideCutoff), std::fabs(params.outsideCutoff));
    Grid g{columns, rows, params.lcdMode == 1 ? 1.0f / 3.0f : 1.0f, samples};
    if (reach != 0) DfDistanceBand(contours, reach, g);
    DfApplyInsideSign(contours, g);
    return true;
}

}  // namespace

float DfDecodeZoneFloat(uint16_t value) {
    int exponent = (value >> 10) & 0x1F;
    float fraction = static_cast<float>(value & 0x3FF) / 1024.0f;
    float v = std::ldexp(fraction, exponent - 16);
    return (value & 0x8000) != 0 ? -v : v;
}

DfHandle* DfCreate(void* user) { return new (std::nothrow) DfHandle{user}; }
void* DfGetUserData(DfHandle* handle) { return handle != nullptr ? handle->user : nullptr; }
void DfDestroy(DfHandle* handle) { delete handle; }

void DfNormalize(const SaffronGlyphOutline& outline, float* scale, float* offsetX, float* offsetY) {
    float w = outline.bounds[2] - outline.bounds[0];
    float h = outline.bounds[3] - outline.bounds[1];
    float c = std::max(w, h);
    c = c == 0 ? kMargin : c * kMargin;
    float s = 1.0f / c;
    *scale = s;
    *offsetX = ((c - w) / 2 - outline.bounds[0]) * s;
    *offsetY = ((c - h) / 2 - outline.bounds[1]) * s;
}

DfField* DfBuildField(DfHandle* handle, const SaffronGlyphOutline* outline) {
    if (handle == nullptr || outline == nullptr || outline->pointCount >= kMaxFieldPoints ||
        (outline->pointCount != 0 && outline->points == nullptr))
        return nullptr;
    size_t size = sizeof(DfField) + sizeof(SaffronPoint) * outline->pointCount;
    auto* field = static_cast<DfField*>(std::calloc(1, size));
    if (field == nullptr) return nullptr;
    Normal n = FromOutline(*outline);
    field->tag = kDfFieldTag;
    field->totalSize = static_cast<uint32_t>(size);
    field->pointsOffset = sizeof(DfField);
    field->pointCount = outline->pointCount;
    field->glyphCode = outline->glyphCode;
    field->scale = n.s;
    field->em = n.em;
    field->kind = outline->kind;
    field->offsetX = n.offsetX;
    field->offsetY = n.offsetY;
    field->bounds[0] = outline->bounds[0] * n.s + n.offsetX;
    field->bounds[1] = outline->bounds[1] * n.s + n.offsetY;
    field->bounds[2] = outline->bounds[2] * n.s + n.offsetX;
    field->bounds[3] = outline->bounds[3] * n.s + n.offsetY;
    field->zoneX = n.zoneX;
    field->zoneY = n.zoneY;
    field->zoneWidth = n.zoneWidth;
    field->zoneHeight = n.zoneHeight;
    field->zoneFlags = n.zoneFlags;
    auto* points = reinterpret_cast<SaffronPoint*>(reinterpret_cast<uint8_t*>(field) + field->pointsOffset);
    for (uint32_t i = 0; i < outline->pointCount; ++i) {
        const SaffronPoint& p = outline->points[i];
        points[i] = {p.type, p.x * n.s + n.offsetX, p.y * n.s + n.offsetY, 0, 0};
        if (p.type == kDfCurveTo) {
            points[i].cx = p.cx * n.s + n.offsetX;
            points[i].cy = p.cy * n.s + n.offsetY;
        }
    }
    return field;
}

void DfFreeField(DfField* field) { std::free(field); }
size_t DfFieldSize(const DfField* field) { return field != nullptr ? field->totalSize : 0; }

void DfLayoutGlyph(DfHandle*, const DfField* field, const DfRequest& request, DfParams* params, DfPlacement* placement,
                   float scales[4], DfMetrics* metrics, bool pixelCentres) {
    Normal n = field != nullptr ? FromField(*field) : Normal{};
    Layout(n, field != nullptr, request, params, placement, scales, metrics, pixelCentres);
}

void DfLayoutOutline(DfHandle*, const SaffronGlyphOutline* outline, const DfRequest& request, DfParams* params,
                     DfPlacement* placement, float scales[4], DfMetrics* metrics, bool pixelCentres) {
    Normal n = outline != nullptr ? FromOutline(*outline) : Normal{};
    Layout(n, outline != nullptr, request, params, placement, scales, metrics, pixelCentres);
}

void DfLayoutCachedImage(DfHandle*, const DfRequest& request, const DfMetrics& metrics, DfPlacement* placement,
                         float scales[4], bool pixelCentres) {
    Fit fit{};
    fit.grid = (metrics.flags & kDfGridFit) != 0;
    fit.thirdsX = (metrics.flags & kDfHorizontalThirds) != 0;
    fit.subpixel = (metrics.flags & kDfSubpixelFit) != 0;
    fit.xZone = (metrics.flags & kDfXZone) != 0;
    fit.yZone = (metrics.flags & kDfYZone) != 0;
    fit.zoneOriginX = metrics.words[0];
    fit.zoneOriginY = metrics.words[1];
    float offsetX = metrics.words[2], offsetY = metrics.words[3];
    fit.mx = metrics.words[4];
    fit.my = metrics.words[5];
    fit.yUnfitted = metrics.words[6];
    fit.zoneYem = fit.zoneOriginY - offsetY;
    float tx = 0, ty = 0;
    Place(fit, offsetX, offsetY, request, pixelCentres, fit.mx, 0, 0, fit.my, &tx, &ty, placement);
    std::memcpy(scales, &metrics.words[7], 4 * sizeof(float));
}

bool DfSampleDistances(DfHandle*, const DfField* field, const DfParams& params, int columns, int rows, float* samples) {
    std::vector<float> grid;
    if (!Sample(field, params, columns, rows, grid)) return false;
    std::copy(grid.begin(), grid.end(), samples);
    return true;
}

void DfRenderGlyph(DfHandle*, const DfField* field, const DfParams& params, DfImage* image) {
    if (image == nullptr || image->width == 0 || image->height == 0) return;
    bool wide = image->kind == 1;
    int width = image->width, height = image->height;
    std::memset(image->pixels, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * (wide ? 4 : 1));
    bool lcd = params.lcdMode == 1;
    int columns = lcd ? 3 * width : width;
    std::vector<float> v;
    if (!Sample(field, params, columns, height, v)) return;
    float o = params.outsideCutoff, in = params.insideCutoff;
    float e = in != o ? 1.0f / (in - o) : 0.0f;
    float f = e * o;
    auto grey = [&](float s) -> int {
        if (s < o) return 0;
        if (s >= in) return 255;
        return static_cast<int>((s * e - f) * 255.0f);
    };
    auto rounded = [&](float s) -> int {
        if (s < o) return 0;
        if (s >= in) return 255;
        return static_cast<int>(std::lround((s * e - f) * 255.0f));
    };
    int keep = static_cast<int>((1.0f - params.fringeKeep) * 64.0f);
    for (int j = 0; j < height; ++j) {
        const float* row = &v[static_cast<size_t>(j) * static_cast<size_t>(columns)];
        for (int k = 0; k < width; ++k) {
            size_t index = static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(k);
            if (!lcd) {
                int g = grey(row[k]);
                if (wide)
                    reinterpret_cast<uint32_t*>(image->pixels)[index] =
                        g == 0 ? 0 : 0xFF000000u | static_cast<uint32_t>(g) * 0x010101u;
                else
                    image->pixels[index] = static_cast<uint8_t>(g);
                continue;
            }
            int red = k > 0 ? rounded(row[3 * k - 1]) : 0;
            int green = rounded(row[3 * k]);
            int blue = rounded(row[3 * k + 1]);
            uint32_t pixel;
            if (red == 0 && row[3 * k] < o && row[3 * k + 1] < o) {
                pixel = 0;
            } else if (red == 255 && row[3 * k] > in && row[3 * k + 1] > in) {
                pixel = 0xFFFFFFFFu;
            } else {
                if (params.limitFringes != 0 && !(red == green && green == blue)) {
                    int g = static_cast<int>(std::floor(0.299 * red)) + static_cast<int>(std::floor(0.587 * green)) +
                            static_cast<int>(std::floor(0.114 * blue));
                    int dr = red - g, dg = green - g, db = blue - g;
                    int total = std::abs(dr) + std::abs(dg) + std::abs(db);
                    if (total > keep) {
                        red = g + keep * dr / total;
                        green = g + keep * dg / total;
                        blue = g + keep * db / total;
                    }
                }
                pixel = 0xFF000000u | static_cast<uint32_t>(std::clamp(red, 0, 255)) << 16 |
                        static_cast<uint32_t>(std::clamp(green, 0, 255)) << 8 |
                        static_cast<uint32_t>(std::clamp(blue, 0, 255));
            }
            if (wide)
                reinterpret_cast<uint32_t*>(image->pixels)[index] = pixel;
            else
                image->pixels[index] = static_cast<uint8_t>(green);
        }
    }
}

DfImage* DfImageCreate(DfHandle*, bool is32bit, int width, int height, int metricWords) {
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF || metricWords < 0 || metricWords > 0xFFFF)
        return nullptr;
    uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * (is32bit ? 4 : 1);
    uint64_t size = pixels + 4ull * static_cast<uint64_t>(metricWords) + sizeof(DfImage);
    if (size >= 0xFFFFFFFFull) return nullptr;
    auto* image = static_cast<DfImage*>(std::calloc(1, static_cast<size_t>(size)));
    if (image == nullptr) return nullptr;
    image->kind = is32bit ? 1 : 0;
    image->width = static_cast<uint16_t>(width);
    image->height = static_cast<uint16_t>(height);
    image->metricWords = static_cast<uint16_t>(metricWords);
    image->metrics = reinterpret_cast<uint32_t*>(image + 1);
    image->pixels = reinterpret_cast<uint8_t*>(image->metrics + metricWords);
    image->refCount = 1;
    return image;
}

void DfImageFree(DfImage* image) {
    if (image == nullptr) return;
    if (--image->refCount <= 0) std::free(image);
}

size_t DfImageSize(const DfImage* image) {
    if (image == nullptr) return 0;
    return static_cast<size_t>(image->width) * image->height * (image->kind == 1 ? 4 : 1) + 4u * image->metricWords +
           sizeof(DfImage);
}
