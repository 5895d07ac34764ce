#include "core/mcbmpcache/ProjectedSurface.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/GeomMatrix3D.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/mcbmpcache/ThreeDChain.h"
#include "core/player/PlayerProjection.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "platform/generic/render3d/PerspectiveRenderer.h"

namespace {

constexpr double kTwipsPerPixel = 20;

// The first three rows (x, y and z) multiplied by k.
void ScaleRows(GeomMatrix3D* m, float k) {
    for (int32_t column = 0; column < 4; ++column)
        for (int32_t row = 0; row < 3; ++row) m->At(row, column) *= k;
}

// The list's antialias factor.
int32_t FactorAbove(const SObject* object) {
    const DisplayList* display = DisplayListAbove(object);
    return display != nullptr ? std::max(display->m_antialiasFactor, 1) : 1;
}

// The object's 3D matrix from its plane (twips) to the stage's twips and depth, and the
// projection that applies, in the stage's raster units at the list's factor.
struct Projected {
    GeomMatrix3D matrix;
    PerspectiveProjection projection = PerspectiveProjection::Orthographic(1.0f);
};

bool ProjectionOf(const SObject* object, Projected* out) {
    ProjectionRecord record;
    const bool perspective = FindPerspectiveProjection(object, &record);
    if (!GetConcatenatedMatrix3D(object, &out->matrix, nullptr, nullptr)) return false;
    const int32_t aa = FactorAbove(object);
    // The chain ends in raster units; the renderer takes twips.
    ScaleRows(&out->matrix, static_cast<float>(kTwipsPerPixel / aa));
    out->projection = perspective ? PerspectiveProjection::FromEye(record.fieldOfView, static_cast<float>(aa),
                                                                   record.centerX, record.centerY, record.focalLength)
                                  : PerspectiveProjection::Orthographic(static_cast<float>(aa));
    out->projection.player = object->GetCorePlayer();
    return true;
}

// A 2D matrix as the x and y rows of a 3D one.
GeomMatrix3D Lift(double a, double b, double c, double d, double tx, double ty) {
    GeomMatrix3D m;
    GeomMatrix3D::SetDiagonal(&m, 1.0f);
    m.At(0, 0) = static_cast<float>(a), m.At(0, 1) = static_cast<float>(c), m.At(0, 3) = static_cast<float>(tx);
    m.At(1, 0) = static_cast<float>(b), m.At(1, 1) = static_cast<float>(d), m.At(1, 3) = static_cast<float>(ty);
    return m;
}

// The stage map from scaled pixels after the divide to the target's raster units: twips of the
// stage through matrix (twips to raster units).
void SetStageMap(PerspectiveProjection* p, const GeomMatrix& matrix, int32_t aa) {
    const double k = kTwipsPerPixel / aa;
    const double s[6] = {matrix.GetA() * k,
                         matrix.GetB() * k,
                         matrix.GetC() * k,
                         matrix.GetD() * k,
                         static_cast<double>(matrix.tx),
                         static_cast<double>(matrix.ty)};
    std::copy(std::begin(s), std::end(s), p->stage);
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
    double at[2];
    if (!ProjectionOf(object, &p) || !ProjectPoint(p.projection, p.matrix.m, x, y, at)) return false;
    *stageX = at[0] * kTwipsPerPixel;
    *stageY = at[1] * kTwipsPerPixel;
    return true;
}

// The point of the object's plane under the stage point: where the viewer's ray through it meets
// the plane.
bool StageToPlane(const SObject* object, double stageX, double stageY, double* x, double* y) {
    if (Flattened flat; FindFlattening(object, &flat)) {
        double hx = 0, hy = 0;
        return StageToPlane(flat.holder, stageX, stageY, &hx, &hy) && flat.Unapply(hx, hy, x, y);
    }
    Projected p;
    if (!ProjectionOf(object, &p)) return false;
    PerspectiveRenderer renderer;
    renderer.SetMatrix(p.matrix.m);
    renderer.SetSurfacePlayer(object->GetCorePlayer());
    const double k = p.projection.scale / kTwipsPerPixel;
    double local[2];
    if (!renderer.StageToLocal(p.projection, stageX * k, stageY * k, local)) return false;
    *x = local[0];
    *y = local[1];
    return true;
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

bool PlaceProjectedSurface(const SObject* object, const GeomMatrix& deviceMatrix, int32_t aa,
                           PerspectiveRenderer* renderer, PerspectiveProjection* projection) {
    aa = std::max(aa, 1);
    // The chain's 2D matrix maps the object's plane (twips) into the target; its inverse takes the
    // surface's pixels back into that plane.
    GeomMatrix toPlane;
    if (!GeomMatrix::Invert(deviceMatrix, &toPlane, nullptr)) return false;
    const GeomMatrix3D pixelsToPlane = Lift(toPlane.GetA() * aa, toPlane.GetB() * aa, toPlane.GetC() * aa,
                                            toPlane.GetD() * aa, toPlane.tx, toPlane.ty);
    GeomMatrix3D matrix;
    // Flattened into an ancestor's pixels: its plane lands on the ancestor's flat one, laid out
    // as the ancestor's content is, with no perspective of its own.
    if (Flattened flat; FindFlattening(object, &flat)) {
        GeomMatrix chain, stage, holder;
        flat.holder->GetConcatenatedMatrix(&chain);
        GeomMatrix::SetIdentity(&stage, nullptr);
        if (const DisplayList* display = DisplayListAbove(flat.holder)) display->GetStageMatrix(&stage);
        GeomMatrix::Concat(&chain, &stage, &holder);
        GeomMatrix3D::Multiply(&matrix, pixelsToPlane, Lift(flat.a, flat.c, flat.b, flat.d, flat.tx, flat.ty));
        *projection = PerspectiveProjection::Orthographic(static_cast<float>(aa));
        SetStageMap(projection, holder, aa);
        renderer->SetMatrix(matrix.m);
        return true;
    }
    Projected projected;
    if (!ProjectionOf(object, &projected)) return false;
    GeomMatrix3D::Multiply(&matrix, pixelsToPlane, projected.matrix);
    *projection = projected.projection;
    // The 3D chain ends in the stage's raster units: the stage matrix takes them to the target.
    GeomMatrix stage;
    GeomMatrix::SetIdentity(&stage, nullptr);
    if (const DisplayList* display = DisplayListAbove(object)) display->GetStageMatrix(&stage);
    SetStageMap(projection, stage, aa);
    renderer->SetMatrix(matrix.m);
    return true;
}
