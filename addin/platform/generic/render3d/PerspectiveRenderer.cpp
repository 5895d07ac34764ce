#include "platform/generic/render3d/PerspectiveRenderer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/QuadCurve.h"
#include "core/raster/BitmapFill.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/sobject/REdge.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kBadBitmapSize = 351;
constexpr int32_t kStillOutside = 406;
constexpr int32_t kMaxTextureSide = 32767;
constexpr int32_t kFixedOne = 65536;
constexpr int32_t kEndOutOfRangeX = 154;
constexpr int32_t kEndOutOfRangeY = 155;
constexpr int32_t kSurfaceOfAnotherPlayer = 422;
constexpr int32_t kNoTransformOfTheRenderer = 695;
constexpr double kEdgeLimit = 32767.0;
// Where the fill samples a target pixel: its centre.
constexpr float kPixelCentre = 0.5f;

struct Point3 {
    float x, y, z;
};

// The texture limit of one bitmap side: (size - 1) in 16.16, or 1 for a size without one.
int32_t TextureLimit(int32_t size) { return size >= 2 && size <= kMaxTextureSide ? (size - 1) * kFixedOne : 1; }

// Keeps the part of the polygon where keep(v) >= 0 (one Sutherland-Hodgman pass).
template <class Distance>
int32_t ClipPolygon(const Point3* in, int32_t count, Point3* out, int32_t capacity, Distance distance) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Point3& a = in[i];
        const Point3& b = in[(i + 1) % count];
        const float da = distance(a), db = distance(b);
        if (da >= 0.0f && n < capacity) out[n++] = a;
        if ((da >= 0.0f) != (db >= 0.0f) && n < capacity) {
            const float t = da / (da - db);
            out[n++] = Point3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
        }
    }
    return n;
}

struct Vec3 {
    double x, y, z;
};
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A point of the input plane (z = 0) through the matrix into eye space (scaled pixels): x and y
// from the projection centre, z the depth in front of the eye (the stage plane lies at the focal
// length; without perspective it is 0 there).
Vec3 ToEye(const PerspectiveProjection& p, const float* m, double x, double y) {
    const double k = p.scale / static_cast<double>(kTwipsPerPixel);
    const double tx = x * m[0] + y * m[4] + m[12];
    const double ty = x * m[1] + y * m[5] + m[13];
    const double tz = x * m[2] + y * m[6] + m[14];
    return {tx * k - p.scaledCentre[0], ty * k - p.scaledCentre[1], tz * k + (p.orthographic ? 0.0 : p.focalLength)};
}

// The stage map's inverse as rows over (x, y, 1); false when it has none.
bool InvertStage(const double s[6], double out[9]) {
    const double det = s[0] * s[3] - s[1] * s[2];
    if (det == 0 || !std::isfinite(det)) return false;
    out[0] = s[3] / det;
    out[1] = -s[2] / det;
    out[2] = (s[2] * s[5] - s[3] * s[4]) / det;
    out[3] = -s[1] / det;
    out[4] = s[0] / det;
    out[5] = (s[1] * s[4] - s[0] * s[5]) / det;
    out[6] = 0;
    out[7] = 0;
    out[8] = 1;
    return true;
}

// The plane point (input units) under an eye-space ray, the eye at origin looking along dir;
// false when the ray runs along the plane or meets it nearer than nearZ.
bool IntersectPlane(const PerspectiveProjection& p, const float* m, const Vec3& origin, const Vec3& dir, double nearZ,
                    double out[2]) {
    const Vec3 o = ToEye(p, m, 0, 0);
    const Vec3 u = Sub(ToEye(p, m, 1, 0), o);
    const Vec3 v = Sub(ToEye(p, m, 0, 1), o);
    const Vec3 n = Cross(u, v);
    const double nn = Dot(n, n);
    const double along = Dot(dir, n);
    if (nn == 0 || along == 0 || !std::isfinite(along)) return false;
    const double t = Dot(Sub(o, origin), n) / along;
    const Vec3 hit{origin.x + dir.x * t, origin.y + dir.y * t, origin.z + dir.z * t};
    if (!p.orthographic && !(hit.z >= nearZ)) return false;
    const Vec3 rel = Sub(hit, o);
    out[0] = Dot(Cross(rel, v), n) / nn;
    out[1] = Dot(Cross(u, rel), n) / nn;
    return std::isfinite(out[0]) && std::isfinite(out[1]);
}

}  // namespace

PerspectiveProjection::PerspectiveProjection(const PerspectiveProjection* source, float scaleFactor,
                                             const SRECT& stageTwips, double fieldOfViewDegrees) {
    if (source != nullptr) {
        *this = *source;
        built = false;
        Build();
        return;
    }
    fieldOfView = fieldOfViewDegrees * kDegreesToRadians;
    scale = scaleFactor;
    const int32_t w = stageTwips.xmax - stageTwips.xmin;
    const int32_t h = stageTwips.ymax - stageTwips.ymin;
    centre[0] = static_cast<float>(w) / 40.0f;
    centre[1] = static_cast<float>(h) / 40.0f;
    scaledCentre[0] = centre[0] * scale;
    scaledCentre[1] = centre[1] * scale;
    halfWidth = static_cast<int32_t>(static_cast<float>(w) * scale) / 40;
    halfHeight = static_cast<int32_t>(static_cast<float>(h) * scale) / 40;
    Build();
}

PerspectiveProjection PerspectiveProjection::Default() {
    return PerspectiveProjection(nullptr, kDefaultScale, SRECT{0, 10000, 0, 10000}, kDefaultFieldOfView);
}

PerspectiveProjection PerspectiveProjection::FromEye(double fieldOfViewRadians, float scaleFactor, double centreX,
                                                     double centreY, double focal) {
    PerspectiveProjection p;
    p.fieldOfView = fieldOfViewRadians;
    p.scale = scaleFactor;
    p.scaledCentre[0] = static_cast<float>(centreX);
    p.scaledCentre[1] = static_cast<float>(centreY);
    p.centre[0] = static_cast<float>(centreX / scaleFactor);
    p.centre[1] = static_cast<float>(centreY / scaleFactor);
    p.halfWidth = static_cast<int32_t>(centreX);
    p.halfHeight = static_cast<int32_t>(centreY);
    p.focalLength = static_cast<float>(focal);
    const double f = p.halfWidth != 0 ? focal / p.halfWidth : 1.0;
    p.projection[0] = static_cast<float>(f);
    p.projection[5] = static_cast<float>(p.halfHeight != 0 ? focal / p.halfHeight : f);
    p.projection[10] = p.projection[15] = 1.0f;
    p.built = true;
    return p;
}

PerspectiveProjection PerspectiveProjection::Orthographic(float scaleFactor) {
    PerspectiveProjection p;
    p.scale = scaleFactor;
    p.orthographic = true;
    p.focalLength = 1.0f;
    p.projection[0] = p.projection[5] = p.projection[10] = p.projection[15] = 1.0f;
    p.built = true;
    return p;
}

void PerspectiveProjection::Init(PerspectiveProjection* projection, const GeomMatrix& pixelMatrix,
                                 float antialiasFactor, const SRECT& frameRect, double fieldOfViewDegrees) {
    *projection = PerspectiveProjection(nullptr, antialiasFactor, frameRect, fieldOfViewDegrees);
    projection->pixelToRaster = pixelMatrix;
}

bool PerspectiveProjection::SameAs(const PerspectiveProjection& o) const {
    const GeomMatrix& m = pixelToRaster;
    const GeomMatrix& n = o.pixelToRaster;
    return fieldOfView == o.fieldOfView && scale == o.scale && halfWidth == o.halfWidth && halfHeight == o.halfHeight &&
           centre[0] == o.centre[0] && centre[1] == o.centre[1] && orthographic == o.orthographic && m.a == n.a &&
           m.b == n.b && m.c == n.c && m.d == n.d && m.tx == n.tx && m.ty == n.ty && m.kind == n.kind;
}

void PerspectiveProjection::Build() {
    const double f = std::cos(fieldOfView / 2.0) / std::sin(fieldOfView / 2.0);
    std::fill(std::begin(projection), std::end(projection), 0.0f);
    projection[0] = static_cast<float>(f);
    projection[5] = halfHeight != 0 ? static_cast<float>(f * halfWidth / halfHeight) : static_cast<float>(f);
    projection[10] = 1.0f;
    projection[15] = 1.0f;
    focalLength = static_cast<float>(f * halfWidth);
    built = true;
}

bool UnprojectPoint(const PerspectiveProjection& projection, const float matrix[16], double stageX, double stageY,
                    double out[2], const void* surfacePlayer) {
    if (surfacePlayer != projection.player) ReportAssertFailure("render3d", kSurfaceOfAnotherPlayer);
    const double sx = stageX * projection.scale - projection.scaledCentre[0];
    const double sy = stageY * projection.scale - projection.scaledCentre[1];
    double local[2];
    const bool hit = projection.orthographic
                         ? IntersectPlane(projection, matrix, Vec3{sx, sy, 0}, Vec3{0, 0, 1}, 0, local)
                         : IntersectPlane(projection, matrix, Vec3{0, 0, 0}, Vec3{sx, sy, projection.focalLength},
                                          projection.NearZ(), local);
    if (!hit) return false;
    out[0] = local[0] / kTwipsPerPixel;
    out[1] = local[1] / kTwipsPerPixel;
    return true;
}

bool ProjectPoint(const PerspectiveProjection& projection, const float matrix[16], double x, double y, double out[2]) {
    const Vec3 e = ToEye(projection, matrix, x, y);
    double px = e.x, py = e.y;
    if (!projection.orthographic) {
        if (!(e.z >= projection.NearZ())) return false;
        px = e.x * projection.focalLength / e.z;
        py = e.y * projection.focalLength / e.z;
    }
    out[0] = (px + projection.scaledCentre[0]) / projection.scale;
    out[1] = (py + projection.scaledCentre[1]) / projection.scale;
    return std::isfinite(out[0]) && std::isfinite(out[1]);
}

PerspectiveRenderer::PerspectiveRenderer() {
    std::fill(std::begin(m_matrix), std::end(m_matrix), 0.0f);
    m_matrix[0] = m_matrix[5] = m_matrix[10] = m_matrix[15] = 1.0f;
}

PerspectiveRenderer::~PerspectiveRenderer() { ReleaseDrawing(); }

void PerspectiveRenderer::SetMatrix(const float matrix[16]) {
    std::copy(matrix, matrix + 16, m_matrix);
    m_matrixSet = true;
}

void PerspectiveRenderer::SetBitmapSize(int32_t width, int32_t height) {
    m_bitmapWidth = width;
    m_bitmapHeight = height;
}

void PerspectiveRenderer::PrepareTexture(const PerspectiveProjection& projection, const double corners[4][3]) {
    m_mapped = false;
    const Vec3 p0{corners[0][0], corners[0][1], corners[0][2]};
    const Vec3 u = Sub(Vec3{corners[1][0], corners[1][1], corners[1][2]}, p0);
    const Vec3 v = Sub(Vec3{corners[3][0], corners[3][1], corners[3][2]}, p0);
    // Rows over a projected point (x, y, 1) before the stage map giving the rectangle's u and v
    // (0 to 1 across it) times the divisor.
    double rows[9];
    double det = 0;
    if (projection.orthographic) {
        // x = p0 + u U + v V in the plane itself.
        det = u.x * v.y - u.y * v.x;
        const double ox = projection.scaledCentre[0] + p0.x, oy = projection.scaledCentre[1] + p0.y;
        const double r[9] = {v.y, -v.x, v.x * oy - v.y * ox, -u.y, u.x, u.y * ox - u.x * oy, 0, 0, det};
        std::copy(std::begin(r), std::end(r), rows);
    } else {
        // The eye ray d through a point meets the plane at u = d.(V x P0) / d.N, v = d.(P0 x U) / d.N,
        // N = U x V; d = (x - centre x, y - centre y, focal length).
        const Vec3 ru = Cross(v, p0), rv = Cross(p0, u), n = Cross(u, v);
        det = Dot(p0, n);
        const double cx = projection.scaledCentre[0], cy = projection.scaledCentre[1], f = projection.focalLength;
        const Vec3* r[3] = {&ru, &rv, &n};
        for (int32_t i = 0; i < 3; ++i)
            rows[i * 3] = r[i]->x, rows[i * 3 + 1] = r[i]->y,
                     rows[i * 3 + 2] = f * r[i]->z - cx * r[i]->x - cy * r[i]->y;
    }
    if (det == 0 || !std::isfinite(det)) {
        m_limitU = m_limitV = 1;
        return;
    }
    double inverse[9];
    if (!InvertStage(projection.stage, inverse)) return;
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            double sum = 0;
            for (int32_t k = 0; k < 3; ++k) sum += rows[i * 3 + k] * inverse[k * 3 + j];
            m_gradients[i * 3 + j] = sum / det;
        }
    m_mapped = std::all_of(std::begin(m_gradients), std::end(m_gradients), [](double g) { return std::isfinite(g); });
}

bool PerspectiveRenderer::TextureMapping(double rows[9]) const {
    if (!m_mapped) return false;
    std::copy(std::begin(m_gradients), std::end(m_gradients), rows);
    return true;
}

bool PerspectiveRenderer::ProjectBounds(PerspectiveProjection* projection, const SRECT& rect, SRECT* out,
                                        bool storeVertices) {
    if (SRECT::IsEmpty(rect) || rect.xmin == rect.xmax || rect.ymin == rect.ymax) {
        *out = SRECT{};
        return false;
    }
    const double at[4][2] = {{static_cast<double>(rect.xmin), static_cast<double>(rect.ymin)},
                             {static_cast<double>(rect.xmax), static_cast<double>(rect.ymin)},
                             {static_cast<double>(rect.xmax), static_cast<double>(rect.ymax)},
                             {static_cast<double>(rect.xmin), static_cast<double>(rect.ymax)}};
    double eye[4][3];
    Point3 corners[4];
    for (int32_t i = 0; i < 4; ++i) {
        const Vec3 e = ToEye(*projection, m_matrix, at[i][0], at[i][1]);
        eye[i][0] = e.x, eye[i][1] = e.y, eye[i][2] = e.z;
        corners[i] = Point3{static_cast<float>(e.x), static_cast<float>(e.y), static_cast<float>(e.z)};
    }
    if (storeVertices) {
        if (m_bitmapWidth <= 0 || m_bitmapHeight <= 0) ReportAssertFailure("render3d", kBadBitmapSize);
        m_limitU = TextureLimit(m_bitmapWidth);
        m_limitV = TextureLimit(m_bitmapHeight);
        PrepareTexture(*projection, eye);
    }
    // The near plane, then the projection and the stage map.
    Point3 kept[kMaxVertices];
    int32_t count = 4;
    if (projection->orthographic) {
        std::copy(std::begin(corners), std::end(corners), kept);
    } else {
        const float nearZ = projection->NearZ();
        count = ClipPolygon(corners, 4, kept, kMaxVertices, [nearZ](const Point3& v) { return v.z - nearZ; });
    }
    const double* s = projection->stage;
    Point3 projected[kMaxVertices];
    for (int32_t i = 0; i < count; ++i) {
        const double k = projection->orthographic ? 1.0 : projection->focalLength / static_cast<double>(kept[i].z);
        const double x = kept[i].x * k + projection->scaledCentre[0];
        const double y = kept[i].y * k + projection->scaledCentre[1];
        projected[i] = Point3{static_cast<float>(s[0] * x + s[2] * y + s[4]),
                              static_cast<float>(s[1] * x + s[3] * y + s[5]), kept[i].z};
        projection->minZ = projection->minZ == 0.0f ? kept[i].z : std::min(projection->minZ, kept[i].z);
        projection->maxZ = std::max(projection->maxZ, kept[i].z);
    }
    // The rasterizer's coordinate limits, only for the sides some vertex crosses.
    uint32_t outcode = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (projected[i].x < -kCoordinateLimit) outcode |= 1;
        if (projected[i].x > kCoordinateLimit) outcode |= 2;
        if (projected[i].y < -kCoordinateLimit) outcode |= 4;
        if (projected[i].y > kCoordinateLimit) outcode |= 8;
    }
    const auto side = [&](uint32_t bit, auto distance) {
        if ((outcode & bit) == 0 || count == 0) return;
        Point3 next[kMaxVertices];
        count = ClipPolygon(projected, count, next, kMaxVertices, distance);
        std::copy(next, next + count, projected);
    };
    side(1, [](const Point3& v) { return v.x + kCoordinateLimit; });
    side(2, [](const Point3& v) { return kCoordinateLimit - v.x; });
    side(4, [](const Point3& v) { return v.y + kCoordinateLimit; });
    side(8, [](const Point3& v) { return kCoordinateLimit - v.y; });
    if (storeVertices) {
        m_count = static_cast<uint8_t>(count);
        m_hitBounds = SRECT{};
        m_hitBoundsSet = true;
        for (int32_t i = 0; i < count; ++i)
            m_vertices[i] = ProjectedVertex{projected[i].x, projected[i].y, projected[i].z, 1.0f};
    }
    if (count == 0) {
        *out = SRECT{0, 0, 0, 0};
        m_projectedBounds = *out;
        return true;
    }
    float xmin = projected[0].x, xmax = xmin, ymin = projected[0].y, ymax = ymin;
    for (int32_t i = 1; i < count; ++i) {
        xmin = std::min(xmin, projected[i].x);
        xmax = std::max(xmax, projected[i].x);
        ymin = std::min(ymin, projected[i].y);
        ymax = std::max(ymax, projected[i].y);
    }
    if (xmin < -kCoordinateLimit - 1 || xmax > kCoordinateLimit + 1 || ymin < -kCoordinateLimit - 1 ||
        ymax > kCoordinateLimit + 1)
        ReportAssertFailure("render3d", kStillOutside);
    const auto widen = static_cast<int32_t>(projection->scale) - 1;
    *out = SRECT{static_cast<int32_t>(std::lround(xmin)), static_cast<int32_t>(std::lround(xmax)) + widen,
                 static_cast<int32_t>(std::lround(ymin)), static_cast<int32_t>(std::lround(ymax)) + widen};
    m_projectedBounds = *out;
    if (storeVertices) m_hitBounds = *out;
    return true;
}

bool PerspectiveRenderer::DrawProjected(RRaster* raster, SBitmap* bitmap, int32_t border,
                                        const ColorTransform* transform, RFill* clip, BlendLayerStack* layers) {
    ReleaseDrawing();
    if (m_count < 3 || !m_mapped || bitmap == nullptr || raster == nullptr) return false;
    // The fill takes target pixels (plus its offsets) where the vertices are supersampled, and the
    // bitmap's coordinates normalised to 65536 across the bordered bitmap, half a pixel back so
    // that positions fall between pixel centres.
    const double aa = std::max(raster->aa, 1);
    const double full[2] = {static_cast<double>(bitmap->GetWidth()), static_cast<double>(bitmap->GetHeight())};
    const double inner[2] = {full[0] - 2.0 * border, full[1] - 2.0 * border};
    if (inner[0] <= 0 || inner[1] <= 0) return false;
    float matrix[9];
    for (int32_t i = 0; i < 9; ++i) {
        const int32_t row = i / 3, column = i % 3;
        double g = m_gradients[i];
        if (row < 2) g = (g * inner[row] + (border - kPixelCentre) * m_gradients[6 + column]) / full[row] * kFixedOne;
        if (column < 2) g *= aa;
        if (!std::isfinite(g)) return false;
        matrix[i] = static_cast<float>(g);
    }
    m_fill = std::make_unique<RFill>();
    PerspectiveBitmapFillData* data = m_fill->SetPerspectiveBitmap(bitmap, matrix, true, true, transform);
    data->offsetX = data->offsetY = kPixelCentre;
    for (int32_t i = 0; i < m_count; ++i) {
        ProjectedVertex a = m_vertices[i];
        ProjectedVertex b = m_vertices[(i + 1) % m_count];
        for (ProjectedVertex* v : {&a, &b}) {
            if (!(v->x > -kEdgeLimit && v->x < kEdgeLimit)) {
                ReportAssertFailure("render3d", kEndOutOfRangeX);
                v->x = 0;
            }
            if (!(v->y > -kEdgeLimit && v->y < kEdgeLimit)) {
                ReportAssertFailure("render3d", kEndOutOfRangeY);
                v->y = 0;
            }
        }
        SPOINT from{static_cast<int32_t>(std::lround(a.x)), static_cast<int32_t>(std::lround(a.y))};
        SPOINT to{static_cast<int32_t>(std::lround(b.x)), static_cast<int32_t>(std::lround(b.y))};
        if (from.y == to.y) continue;  // level: crossing it changes nothing
        // Top to bottom, the winding direction kept, so the polygon fills whichever way it turns.
        const bool up = to.y < from.y;
        if (up) std::swap(from, to);
        QuadCurve q;
        QuadCurve::SetLine(&q, from, to);
        auto* edge = new REdge;
        edge->anchor1 = q.anchor1;
        edge->control = q.control;
        edge->anchor2 = q.anchor2;
        edge->isLine = QuadCurve::Flatness(q) < 2 ? 1 : 0;
        edge->dir = static_cast<int8_t>(up ? -1 : 1);
        edge->rule = REdge::kRuleWinding;
        edge->fill1 = m_fill.get();
        edge->next = m_edges;
        m_edges = edge;
    }
    if (m_edges == nullptr) return false;
    m_fill->BuildPaint(raster);
    raster->AddEdges(m_edges, m_fill.get(), clip, layers);
    return true;
}

void PerspectiveRenderer::ReleaseDrawing() {
    REdge::FreeList(m_edges);
    m_edges = nullptr;
    m_fill.reset();
}

bool PerspectiveRenderer::StageToLocal(const PerspectiveProjection& projection, double stageX, double stageY,
                                       double out[2]) const {
    if (!m_matrixSet) ReportAssertFailure("render3d", kNoTransformOfTheRenderer);
    // Once drawn, only what was drawn takes the point.
    if (m_hitBoundsSet && (SRECT::IsEmpty(m_hitBounds) || stageX < m_hitBounds.xmin || stageX > m_hitBounds.xmax ||
                           stageY < m_hitBounds.ymin || stageY > m_hitBounds.ymax))
        return false;
    double inverse[9];
    if (!InvertStage(projection.stage, inverse)) return false;
    const double x = inverse[0] * stageX + inverse[1] * stageY + inverse[2];
    const double y = inverse[3] * stageX + inverse[4] * stageY + inverse[5];
    double local[2];
    if (!UnprojectPoint(projection, m_matrix, x / projection.scale, y / projection.scale, local, m_surfacePlayer))
        return false;
    out[0] = local[0] * kTwipsPerPixel;
    out[1] = local[1] * kTwipsPerPixel;
    return true;
}

void PerspectiveRenderer::AddBoundsListener(BoundsListener listener, void* context) {
    m_listeners.push_back(Listener{listener, context});
}

SRECT PerspectiveRenderer::UpdateSurfaceBounds(int32_t scale, int32_t layers) {
    SRECT rect{0, 0, 0, 0};
    if (!SRECT::IsEmpty(m_projectedBounds) && !(m_projectedBounds == SRECT{0, 0, 0, 0})) {
        rect = m_projectedBounds;
        rect.xmax += scale - 1;
        rect.ymax += scale - 1;
    }
    if (layers > 0 && rect.xmax > rect.xmin && rect.ymax > rect.ymin)
        for (const Listener& l : m_listeners) l.call(l.context, rect, scale);
    return rect;
}

void StoreRotation(RotationRecord* record, const float radians[3], const float position[3]) {
    for (int32_t i = 0; i < 3; ++i) {
        record->degrees[i] = static_cast<double>(radians[i]) * kRadiansToDegrees;
        record->position[i] = position[i];
    }
    record->set = true;
}
