#include "core/mcbmpcache/ThreeDChain.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/CorePlayer/CorePlayer.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/render3d/PerspectiveRenderer.h"

namespace {

constexpr double kDefaultFieldOfViewDegrees = 55.0;
constexpr double kDefaultFieldOfView = kDefaultFieldOfViewDegrees * M_PI / 180.0;
constexpr int32_t kTwipsPerPixel = 20;

CachedDisplaySurface* SurfaceOf(const SObject* object) {
    return static_cast<CachedDisplaySurface*>(object->m_cachedSurface);
}

int32_t FactorOf(const SObject* object) {
    const DisplayList* display = DisplayListAbove(object);
    return display != nullptr ? std::max(display->m_antialiasFactor, 1) : 1;
}

// The first three rows (x, y and z) multiplied by s.
void ScaleRows(GeomMatrix3D* m, float s) {
    for (int32_t column = 0; column < 4; ++column)
        for (int32_t row = 0; row < 3; ++row) m->At(row, column) *= s;
}

// The object's matrix and its parents' up to the root: twips in the space of the surface it
// draws into (the stage's).
GeomMatrix MatrixIntoSurface(const SObject* object) {
    GeomMatrix m;
    object->GetConcatenatedMatrix(&m);
    return m;
}

// How far (stage twips) the scroll rectangles of the object's containers, up to and including the
// one whose projection applies, move what it draws.
SPOINT ScrollShift(const SObject* object, const SObject* owner) {
    int64_t x = 0, y = 0;
    for (const SObject* up = object->m_parent; up != nullptr; up = up->m_parent) {
        if (up->m_cachedSurface != nullptr && up->m_cachedSurface->scrolls) {
            SPOINT inParent, onStage;
            GeomMatrix::TransformVector(up->m_matrix,
                                        SPOINT{up->m_cachedSurface->scrollX, up->m_cachedSurface->scrollY}, &inParent);
            onStage = inParent;
            if (up->m_parent != nullptr) {
                GeomMatrix above;
                up->m_parent->GetConcatenatedMatrix(&above);
                GeomMatrix::TransformVector(above, inParent, &onStage);
            }
            x += onStage.x;
            y += onStage.y;
        }
        if (up == owner) break;
    }
    return SPOINT{static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                  static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX))};
}

}  // namespace

const DisplayList* DisplayListAbove(const SObject* object) {
    for (const SObject* o = object; o != nullptr; o = o->m_parent)
        if (const DisplayList* display = o->GetDisplayList()) return display;
    return nullptr;
}

ProjectionRecord MakeDefaultPerspectiveProjection(const DisplayList* display, int32_t stageWidth, int32_t stageHeight) {
    ProjectionRecord p;
    p.fieldOfView = kDefaultFieldOfView;
    p.antialias = display != nullptr ? std::max(display->m_antialiasFactor, 1) : 1;
    p.centerX = stageWidth / 2.0 * p.antialias;
    p.centerY = stageHeight / 2.0 * p.antialias;
    p.focalLength = p.centerX / std::tan(p.fieldOfView / 2);
    return p;
}

bool IsThreeD(const SObject* object) {
    const CachedDisplaySurface* surface = SurfaceOf(object);
    return surface != nullptr && surface->ProjectsPixels();
}

Transform3DRecord* FindTransform3D(const SObject* object) {
    const CachedDisplaySurface* surface = SurfaceOf(object);
    return surface != nullptr ? surface->transform3D.get() : nullptr;
}

ProjectionRecord* FindProjection(const SObject* object) {
    const CachedDisplaySurface* surface = SurfaceOf(object);
    return surface != nullptr ? surface->projection.get() : nullptr;
}

void RemoveTransform3D(SObject* object) {
    CachedDisplaySurface* surface = SurfaceOf(object);
    if (surface == nullptr || surface->transform3D == nullptr) return;
    surface->transform3D.reset();
    surface->ClearReasons(object, RenderSurface::kReason3D);
}

void RemoveProjection(SObject* object) {
    CachedDisplaySurface* surface = SurfaceOf(object);
    if (surface == nullptr || surface->projection == nullptr) return;
    surface->projection.reset();
    object->Modify(SObject::kChangedDrawing);
}

Transform3DRecord* EnsureTransform3D(SObject* object) {
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(object);
    if (surface->transform3D == nullptr) surface->transform3D = std::make_unique<Transform3DRecord>();
    return surface->transform3D.get();
}

ProjectionRecord* EnsureProjection(SObject* object) {
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(object);
    if (surface->projection == nullptr) surface->projection = std::make_unique<ProjectionRecord>();
    return surface->projection.get();
}

void GetPixelToRasterMatrix(const SObject* object, GeomMatrix* out) {
    GeomMatrix scale;
    GeomMatrix::SetScaleFixed(kTwipsPerPixel << 16, kTwipsPerPixel << 16, &scale);
    const DisplayList* display = DisplayListAbove(object);
    if (display == nullptr) {
        *out = scale;
        return;
    }
    GeomMatrix stage;
    display->GetStageMatrix(&stage);
    GeomMatrix::Concat(&scale, &stage, out);
    const int32_t aa = std::max(display->m_antialiasFactor, 1);
    out->tx *= aa;
    out->ty *= aa;
}

void EnsurePerspectiveProjection(SObject* object) {
    const ScriptPlayer* movie = object->m_character != nullptr ? object->m_character->player : nullptr;
    if (movie == nullptr && object->m_thread != nullptr) movie = object->m_thread->GetScriptPlayer();
    if (movie == nullptr) return;
    const int32_t aa = std::max(CachedDisplaySurface::Attach(object)->Surface().antialias, 1);
    GeomMatrix pixelMatrix;
    GetPixelToRasterMatrix(object, &pixelMatrix);
    auto built = std::make_unique<PerspectiveProjection>(PerspectiveProjection::Orthographic(1.0f));
    PerspectiveProjection::Init(built.get(), pixelMatrix, static_cast<float>(aa), movie->FrameRect(),
                                kDefaultFieldOfViewDegrees);
    const PerspectiveProjection* current = SObjectAuxiliaryData::Read(object).perspectiveProjection.get();
    if (current != nullptr && current->SameAs(*built)) return;
    SObjectAuxiliaryData::MakePrivate(object)->perspectiveProjection = std::move(built);
    object->Modify(SObject::kChangedDrawing);
}

bool FindPerspectiveProjection(const SObject* object, ProjectionRecord* out) {
    for (const SObject* o = object; o != nullptr; o = o->m_parent) {
        bool found = false;
        const PerspectiveProjection* stage = SObjectAuxiliaryData::Read(o).perspectiveProjection.get();
        if (const CachedDisplaySurface* s = SurfaceOf(o); s != nullptr && s->projection != nullptr) {
            *out = *s->projection;
            found = true;
        } else if (stage != nullptr) {
            out->fieldOfView = stage->fieldOfView;
            out->antialias = static_cast<int32_t>(stage->scale);
            out->centerX = stage->scaledCentre[0];
            out->centerY = stage->scaledCentre[1];
            out->focalLength = stage->focalLength;
            found = true;
        } else if (const DisplayList* display = DisplayListAbove(o); display != nullptr && display->Root() == o) {
            const SRECT& stage = display->m_stageRect;
            *out = MakeDefaultPerspectiveProjection(display, (stage.xmax - stage.xmin) / 20,
                                                    (stage.ymax - stage.ymin) / 20);
            found = true;
        }
        if (!found) continue;
        // The centre moves with the scrolled content, so that a scroll moves what the object
        // shows by whole pixels instead of turning it again.
        const SPOINT shift = ScrollShift(object, o);
        const int32_t aa = FactorOf(object);
        const auto toRaster = [aa](int32_t twips) {
            const auto t = static_cast<int64_t>(std::llround(twips * (aa / 20.0)));
            return static_cast<double>(t - t % aa);
        };
        out->centerX -= toRaster(shift.x);
        out->centerY -= toRaster(shift.y);
        return true;
    }
    return false;
}

bool GetPerspectiveMatrix3D(const SObject* object, GeomMatrix3D* out, const SPOINT* point,
                            const ProjectionRecord* projection) {
    GeomMatrix3D::SetDiagonal(out, 1.0f);
    if (object->m_parent != nullptr) return GetConcatenatedMatrix3D(object, out, point, projection);
    if (!IsThreeD(object)) return false;
    *out = SurfaceOf(object)->transform3D->matrix;
    ScaleRows(out, static_cast<float>(FactorOf(object)) / 20.0f);
    return true;
}

bool GetConcatenatedMatrix3D(const SObject* object, GeomMatrix3D* out, const SPOINT* point,
                             const ProjectionRecord* projection) {
    const int32_t aa = FactorOf(object);
    if (IsThreeD(object)) {
        if (object->m_parent == nullptr) return false;
        if (!GetConcatenatedMatrix3D(object->m_parent, out, point, projection)) return false;
        const CachedDisplaySurface* surface = SurfaceOf(object);
        GeomMatrix3D::Multiply(out, surface->transform3D->matrix, *out);
        // The point must lie on the pixels the surface laid out (raster units, edges included).
        const SRECT& pixels = surface->ContentPixels();
        if (point != nullptr && pixels.xmax > pixels.xmin && pixels.ymax > pixels.ymin) {
            const SRECT b{pixels.xmin * aa, pixels.xmax * aa, pixels.ymin * aa, pixels.ymax * aa};
            if (point->x < b.xmin || point->x > b.xmax || point->y < b.ymin || point->y > b.ymax) {
                PlayerTrace("GetConcatenatedMatrix3D: point (%d, %d) outside the surface's bounds\n", point->x,
                            point->y);
                return false;
            }
        }
        return true;
    }
    // The top of the chain: its 2D place in raster units (scroll rectangles above included).
    const GeomMatrix m = MatrixIntoSurface(object);
    // Twips of the stage to its raster units (the view's own scaling comes after the projection,
    // so that the projection's centre and focal length stay in the stage's raster units).
    GeomMatrix::ToFloatMatrix(out, m, 1.0f);
    ScaleRows(out, static_cast<float>(aa) / 20.0f);
    if (projection != nullptr)
        GeomMatrix3D::Translation(out, false, static_cast<float>(-projection->centerX),
                                  static_cast<float>(-projection->centerY),
                                  static_cast<float>(projection->focalLength));
    return true;
}

SObject* FindThreeDAncestor(const SObject* object) {
    for (SObject* o = object->m_parent; o != nullptr; o = o->m_parent)
        if (IsThreeD(o)) return o;
    return nullptr;
}

void PromoteToThreeD(SObject* object) {
    if (IsThreeD(object)) return;
    Transform3DRecord* record = EnsureTransform3D(object);
    CachedDisplaySurface* surface = SurfaceOf(object);
    surface->AddReasons(object, RenderSurface::kReasonFilters | RenderSurface::kReason3D);
    GeomMatrix::ToFloatMatrix(&record->matrix, object->m_matrix, 1.0f);
    record->changed = false;
    GeomMatrix::SetIdentity(&object->m_matrix, nullptr);
    object->Modify(SObject::kChangedDrawing);
}

bool FillThreeDGaps(SObject* object, SObject* ancestor) {
    const bool self = IsThreeD(object);
    bool below = false;
    for (SObject* child = object->m_bottomChild; child != nullptr; child = child->m_above)
        below = FillThreeDGaps(child, self ? object : ancestor) || below;
    if (!self && ancestor != nullptr && below) PromoteToThreeD(object);
    return self || below;
}

void LinkThreeDChain(SObject* object, SObject* stop) {
    FillThreeDGaps(object, stop);
    if (!IsThreeD(object) || stop == nullptr) return;
    for (SObject* o = object->m_parent; o != nullptr && o != stop; o = o->m_parent)
        if (!IsThreeD(o)) PromoteToThreeD(o);
}
