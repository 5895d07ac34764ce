#include "core/mcbmpcache/ProjectedSurface.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/GeomMatrix3D.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/mcbmpcache/ThreeDChain.h"
#include "core/player/PlayerProjection.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

namespace {

constexpr double kTwipsPerPixel = 20;
constexpr double kSurfaceUnit = 65536;
// Points this close to the viewer's plane (raster units) cannot be projected.
constexpr double kNearestDepth = 1e-3;
constexpr double kLargestPixel = 1 << 24;

// 3x3 inverse by cofactors; false when singular.
bool Invert3(const double m[9], double out[9]) {
    const double c0 = m[4] * m[8] - m[5] * m[7];
    const double c1 = m[5] * m[6] - m[3] * m[8];
    const double c2 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    if (det == 0 || !std::isfinite(det)) return false;
    const double k = 1 / det;
    out[0] = c0 * k;
    out[1] = (m[2] * m[7] - m[1] * m[8]) * k;
    out[2] = (m[1] * m[5] - m[2] * m[4]) * k;
    out[3] = c1 * k;
    out[4] = (m[0] * m[8] - m[2] * m[6]) * k;
    out[5] = (m[2] * m[3] - m[0] * m[5]) * k;
    out[6] = c2 * k;
    out[7] = (m[1] * m[6] - m[0] * m[7]) * k;
    out[8] = (m[0] * m[4] - m[1] * m[3]) * k;
    return true;
}

// The object's 3D matrix into the stage's raster units with the projection that applies, and the
// list's antialias factor.
struct Projected {
    GeomMatrix3D matrix;
    ProjectionRecord projection;
    bool perspective = false;
    double aa = 1;
};

bool ProjectionOf(const SObject* object, Projected* out) {
    out->perspective = FindPerspectiveProjection(object, &out->projection);
    if (!GetConcatenatedMatrix3D(object, &out->matrix, nullptr, out->perspective ? &out->projection : nullptr))
        return false;
    const DisplayList* display = DisplayListAbove(object);
    out->aa = display != nullptr ? std::max(display->m_antialiasFactor, 1) : 1;
    return true;
}

// A point of the object's plane (twips) to where it shows on the stage (twips); false when it lies
// on or behind the viewer.
bool ProjectToStage(const Projected& p, double x, double y, double* stageX, double* stageY) {
    GeomVector3D camera;
    GeomMatrix3D::TransformVector(p.matrix, &camera, GeomVector3D{static_cast<float>(x), static_cast<float>(y), 0, 1});
    double sx = camera.x, sy = camera.y;
    if (p.perspective) {
        if (!(camera.z > kNearestDepth)) return false;
        sx = camera.x * p.projection.focalLength / camera.z + p.projection.centerX;
        sy = camera.y * p.projection.focalLength / camera.z + p.projection.centerY;
    }
    *stageX = sx / p.aa * kTwipsPerPixel;
    *stageY = sy / p.aa * kTwipsPerPixel;
    return true;
}

// The plane of a 3D object flattened into an ancestor's pixels, taken into that ancestor's plane
// (twips) with the depth dropped: rows x and y of the 3D matrices between them.
struct Flattened {
    const SObject* holder = nullptr;
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    void Apply(double x, double y, double* ox, double* oy) const {
        *ox = a * x + b * y + tx;
        *oy = c * x + d * y + ty;
    }
    bool Unapply(double x, double y, double* ox, double* oy) const {
        const double det = a * d - b * c;
        if (det == 0 || !std::isfinite(det)) return false;
        x -= tx, y -= ty;
        *ox = (d * x - b * y) / det;
        *oy = (a * y - c * x) / det;
        return std::isfinite(*ox) && std::isfinite(*oy);
    }
};

// The nearest 3D ancestor, up through the object's chain of 3D objects, whose filters or blend
// mode keep the 3D objects below it in its own pixels; false when the object is projected onto
// the target on its own.
bool FindFlattening(const SObject* object, Flattened* out) {
    GeomMatrix3D chain;
    GeomMatrix3D::SetDiagonal(&chain, 1.0f);
    for (const SObject* o = object; o != nullptr && IsThreeD(o); o = o->m_parent) {
        GeomMatrix3D::Multiply(&chain, chain, FindTransform3D(o)->matrix);
        const SObject* up = o->m_parent;
        if (up == nullptr || !IsThreeD(up)) return false;
        if (up->m_cachedSurface->HoldsProjectedChildren(up)) {
            *out = Flattened{
                up, chain.At(0, 0), chain.At(0, 1), chain.At(1, 0), chain.At(1, 1), chain.At(0, 3), chain.At(1, 3)};
            return true;
        }
    }
    return false;
}

// A flattened object's point shows where the holder's plane point it lands on shows.
bool PlaneToStage(const SObject* object, double x, double y, double* stageX, double* stageY) {
    if (Flattened flat; FindFlattening(object, &flat)) {
        double hx = 0, hy = 0;
        flat.Apply(x, y, &hx, &hy);
        return PlaneToStage(flat.holder, hx, hy, stageX, stageY);
    }
    Projected p;
    return ProjectionOf(object, &p) && ProjectToStage(p, x, y, stageX, stageY);
}

// The point of the object's plane under the stage point: where the viewer's ray through it meets
// the plane (two linear equations in the plane's x and y).
bool StageToPlane(const SObject* object, double stageX, double stageY, double* x, double* y) {
    if (Flattened flat; FindFlattening(object, &flat)) {
        double hx = 0, hy = 0;
        return StageToPlane(flat.holder, stageX, stageY, &hx, &hy) && flat.Unapply(hx, hy, x, y);
    }
    Projected p;
    if (!ProjectionOf(object, &p)) return false;
    const GeomMatrix3D& m = p.matrix;
    const double rx = stageX / kTwipsPerPixel * p.aa, ry = stageY / kTwipsPerPixel * p.aa;
    // Without a perspective the ray runs along z: the camera point's x and y are the stage's.
    double u = 0, v = 0, w = 1;
    if (p.perspective) {
        if (p.projection.focalLength == 0) return false;
        u = (rx - p.projection.centerX) / p.projection.focalLength;
        v = (ry - p.projection.centerY) / p.projection.focalLength;
        w = 0;
    }
    // Camera x - u * camera z = w * rx, camera y - v * camera z = w * ry.
    const double a = m.At(0, 0) - u * m.At(2, 0), b = m.At(0, 1) - u * m.At(2, 1);
    const double c = m.At(1, 0) - v * m.At(2, 0), d = m.At(1, 1) - v * m.At(2, 1);
    const double e = w * rx - (m.At(0, 3) - u * m.At(2, 3));
    const double f = w * ry - (m.At(1, 3) - v * m.At(2, 3));
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return false;
    *x = (e * d - b * f) / det;
    *y = (a * f - e * c) / det;
    // The plane must lie in front of the viewer there.
    if (p.perspective) {
        const double z = m.At(2, 0) * *x + m.At(2, 1) * *y + m.At(2, 3);
        if (!(z > kNearestDepth)) return false;
    }
    return std::isfinite(*x) && std::isfinite(*y);
}

bool OwnMatrix(const SObject* object, double matrix[16]) {
    const Transform3DRecord* record = FindTransform3D(object);
    if (record == nullptr) return false;
    std::copy(std::begin(record->matrix.m), std::end(record->matrix.m), matrix);
    return true;
}

void MoveTo(SObject* object, double x, double y, double z) {
    Transform3DRecord* record = FindTransform3D(object);
    if (record == nullptr) return;
    const float at[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    std::copy(std::begin(at), std::end(at), &record->matrix.m[12]);
    // A decomposition kept for the script's angles follows the move.
    record->position.x = at[0], record->position.y = at[1], record->position.z = at[2];
    record->changed = true;
}

}  // namespace

// The player's point conversions see 3D objects.
void InstallPlayerProjection() {
    PlayerProjection::isThreeD = IsThreeD;
    PlayerProjection::toPlane = StageToPlane;
    PlayerProjection::toStage = PlaneToStage;
    PlayerProjection::matrixOf = OwnMatrix;
    PlayerProjection::moveTo = MoveTo;
}

bool ProjectSurfaceCorners(const SObject* object, const GeomMatrix& deviceMatrix, int32_t aa, const SRECT& pixels,
                           double corners[4][2]) {
    aa = std::max(aa, 1);
    // The chain's 2D matrix maps the object's plane (twips) into the target; its inverse takes the
    // surface's pixels back into that plane.
    GeomMatrix toPlane;
    if (!GeomMatrix::Invert(deviceMatrix, &toPlane, nullptr)) return false;
    const SPOINT at[4] = {
        {pixels.xmin, pixels.ymin}, {pixels.xmax, pixels.ymin}, {pixels.xmax, pixels.ymax}, {pixels.xmin, pixels.ymax}};
    // Flattened into an ancestor's pixels: its plane lands on the ancestor's flat one, laid out
    // as the ancestor's content is; the ancestor's projection comes after.
    if (Flattened flat; FindFlattening(object, &flat)) {
        GeomMatrix chain, stage, holder;
        flat.holder->GetConcatenatedMatrix(&chain);
        GeomMatrix::SetIdentity(&stage, nullptr);
        if (const DisplayList* display = DisplayListAbove(flat.holder)) display->GetStageMatrix(&stage);
        GeomMatrix::Concat(&chain, &stage, &holder);
        for (int i = 0; i < 4; ++i) {
            SPOINT local;
            GeomMatrix::TransformPoint(toPlane, SPOINT{at[i].x * aa, at[i].y * aa}, &local);
            double hx = 0, hy = 0;
            flat.Apply(local.x, local.y, &hx, &hy);
            corners[i][0] = (holder.GetA() * hx + holder.GetC() * hy + holder.tx) / aa;
            corners[i][1] = (holder.GetB() * hx + holder.GetD() * hy + holder.ty) / aa;
            if (!(std::fabs(corners[i][0]) < kLargestPixel && std::fabs(corners[i][1]) < kLargestPixel)) return false;
        }
        return true;
    }
    Projected projected;
    if (!ProjectionOf(object, &projected)) return false;
    // The 3D chain ends in the stage's raster units: the stage matrix takes them to the target.
    GeomMatrix stage;
    GeomMatrix::SetIdentity(&stage, nullptr);
    if (const DisplayList* display = DisplayListAbove(object)) display->GetStageMatrix(&stage);
    for (int i = 0; i < 4; ++i) {
        SPOINT local;
        GeomMatrix::TransformPoint(toPlane, SPOINT{at[i].x * aa, at[i].y * aa}, &local);
        double tx = 0, ty = 0;
        if (!ProjectToStage(projected, local.x, local.y, &tx, &ty)) return false;
        // Stage twips through the stage matrix to the target.
        const double dx = stage.GetA() * tx + stage.GetC() * ty + stage.tx;
        const double dy = stage.GetB() * tx + stage.GetD() * ty + stage.ty;
        corners[i][0] = dx / aa;
        corners[i][1] = dy / aa;
        if (!(std::fabs(corners[i][0]) < kLargestPixel && std::fabs(corners[i][1]) < kLargestPixel)) return false;
    }
    return true;
}

bool QuadToSurfaceMatrix(const double c[4][2], int32_t width, int32_t height, int32_t border, float matrix[9]) {
    if (width <= 0 || height <= 0) return false;
    // The unit square onto the quadrilateral (corners in the order top left, top right, bottom
    // right, bottom left), then inverted.
    const double x0 = c[0][0], y0 = c[0][1], x1 = c[1][0], y1 = c[1][1];
    const double x2 = c[2][0], y2 = c[2][1], x3 = c[3][0], y3 = c[3][1];
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    const double den = dx1 * dy2 - dx2 * dy1;
    if (den == 0 || !std::isfinite(den)) return false;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    const double square[9] = {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
    double inverse[9];
    if (!Invert3(square, inverse)) return false;
    // From the unit square to the bordered bitmap's pixels, half a pixel back so that positions
    // fall between pixel centres, then normalised to the bitmap's size.
    const double size[2] = {static_cast<double>(width), static_cast<double>(height)};
    for (int i = 0; i < 6; ++i) {
        const double full = size[i / 3] + 2.0 * border;
        inverse[i] = (inverse[i] * size[i / 3] + (border - kPixelCentre) * inverse[6 + i % 3]) / full;
    }
    for (int i = 0; i < 9; ++i) {
        const double v = i < 6 ? inverse[i] * kSurfaceUnit : inverse[i];
        if (!std::isfinite(v)) return false;
        matrix[i] = static_cast<float>(v);
    }
    return true;
}

SRECT CornerBounds(const double c[4][2]) {
    double xmin = c[0][0], xmax = c[0][0], ymin = c[0][1], ymax = c[0][1];
    for (int i = 1; i < 4; ++i) {
        xmin = std::min(xmin, c[i][0]), xmax = std::max(xmax, c[i][0]);
        ymin = std::min(ymin, c[i][1]), ymax = std::max(ymax, c[i][1]);
    }
    return SRECT{static_cast<int32_t>(std::floor(xmin)) - 1, static_cast<int32_t>(std::ceil(xmax)) + 1,
                 static_cast<int32_t>(std::floor(ymin)) - 1, static_cast<int32_t>(std::ceil(ymax)) + 1};
}

REdge* QuadEdges(const double c[4][2], int32_t aa, RFill* fill) {
    SPOINT points[4];
    for (int i = 0; i < 4; ++i)
        points[i] =
            SPOINT{static_cast<int32_t>(std::lround(c[i][0] * aa)), static_cast<int32_t>(std::lround(c[i][1] * aa))};
    return PolygonEdges(points, 4, fill);
}
