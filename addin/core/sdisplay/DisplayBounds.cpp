#include "core/sdisplay/DisplayBounds.h"

#include <cmath>

#include "core/player/PlayerProjection.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/MorphShapeRecords.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kMaxNesting = 256;
constexpr char kNonInvertible[] = "Non-invertible matrix in MatrixInvert (see geom for details)\n";

bool ShowsProjected(const SObject* object) {
    return PlayerProjection::toStage != nullptr && object->m_cachedSurface != nullptr &&
           object->m_cachedSurface->ProjectsPixels();
}

void InSpace(const SObject* object, const GeomMatrix& m, SRECT* out, bool withoutStrokes, int32_t nesting);
void Projected(const SObject* object, SRECT* out, bool withoutStrokes, int32_t nesting);

// The children of object, united into local (object's space) and, for those drawn through a 3D
// projection, into stage (twips of the stage).
void ChildrenInto(const SObject* object, SRECT* local, SRECT* stage, bool withoutStrokes, int32_t nesting) {
    if (nesting >= kMaxNesting) return;
    for (const SObject* c = object->m_bottomChild; c != nullptr; c = c->m_above) {
        SRECT child;
        if (ShowsProjected(c)) {
            Projected(c, stage, withoutStrokes, nesting + 1);
            continue;
        }
        InSpace(c, c->m_matrix, &child, withoutStrokes, nesting + 1);
        UnionRect(local, child);
    }
}

void Projected(const SObject* object, SRECT* out, bool withoutStrokes, int32_t nesting) {
    SRECT local;
    if (const SObjectCachedSurface* surface = object->m_cachedSurface; surface != nullptr && surface->scrolls) {
        local = SRECT{0, surface->scrollWidth, 0, surface->scrollHeight};
    } else {
        DisplayBounds::GetBounds(object, !withoutStrokes, &local);
        ChildrenInto(object, &local, out, withoutStrokes, nesting);
    }
    if (SRECT::IsEmpty(local)) return;
    const double corners[4][2] = {
        {double(local.xmin), double(local.ymin)},
        {double(local.xmax), double(local.ymin)},
        {double(local.xmax), double(local.ymax)},
        {double(local.xmin), double(local.ymax)},
    };
    SRECT shown;
    for (const auto& corner : corners) {
        double x = 0, y = 0;
        // A corner on or behind the viewer shows nowhere.
        if (!PlayerProjection::toStage(object, corner[0], corner[1], &x, &y)) continue;
        SRECT::AddPoint(&shown, SPOINT{static_cast<int32_t>(std::lrint(static_cast<float>(x))),
                                       static_cast<int32_t>(std::lrint(static_cast<float>(y)))});
    }
    UnionRect(out, shown);
}

// Stage rectangle (twips) back into object's space, then through m.
void FromStage(const SObject* object, const GeomMatrix& m, const SRECT& stage, SRECT* out) {
    GeomMatrix toStage;
    object->GetConcatenatedMatrix(&toStage);
    GeomMatrix back;
    if (!GeomMatrix::Invert(toStage, &back, nullptr)) {
        PlayerTrace(kNonInvertible);
        GeomMatrix::SetIdentity(&back, nullptr);
    }
    SRECT local;
    GeomMatrix::TransformRect(back, stage, &local);
    GeomMatrix::TransformRect(m, local, out);
}

void InSpace(const SObject* object, const GeomMatrix& m, SRECT* out, bool withoutStrokes, int32_t nesting) {
    // A scroll rectangle shows nothing beyond itself, whatever its content covers.
    if (const SObjectCachedSurface* surface = object->m_cachedSurface; surface != nullptr && surface->scrolls) {
        GeomMatrix::TransformRect(m, SRECT{0, surface->scrollWidth, 0, surface->scrollHeight}, out);
        return;
    }
    SRECT own;
    DisplayBounds::GetBounds(object, !withoutStrokes, &own);
    SRECT r;
    if (!SRECT::IsEmpty(own)) GeomMatrix::TransformRect(m, own, &r);
    if (nesting < kMaxNesting) {
        for (const SObject* c = object->m_bottomChild; c != nullptr; c = c->m_above) {
            SRECT child;
            if (ShowsProjected(c)) {
                // Measured where the projection shows it, then brought back into this space.
                SRECT stage;
                Projected(c, &stage, withoutStrokes, nesting + 1);
                if (!SRECT::IsEmpty(stage)) FromStage(object, m, stage, &child);
            } else {
                InSpace(c, ThenMatrix(c->m_matrix, m), &child, withoutStrokes, nesting + 1);
            }
            UnionRect(&r, child);
        }
    }
    *out = r;
}

}  // namespace

void DisplayBounds::GetBounds(const SObject* object, bool withStrokes, SRECT* out) {
    const SCharacter* ch = object->m_character;
    const DrawingCommandList* drawing = DrawingCommandList::Of(object);
    const bool drawable = ch == nullptr || ch->type == SCharacter::kShape || ch->type == SCharacter::kSprite;
    if (TextSObject::DeviceLineBounds(object, withStrokes, out)) return;
    if (drawing != nullptr && drawing->Count() > 0 && drawable) {
        *out = withStrokes ? drawing->StrokeBounds(object) : drawing->GeometryBounds();
        return;
    }
    if (ch == nullptr) {
        SRECT::SetEmpty(out);
        return;
    }
    if (ch->type == SCharacter::kButton) {
        *out = OwnContentBounds(object, false);
        return;
    }
    if (ch->type == SCharacter::kMorphShape && ch->morph != nullptr) {
        *out = ch->morph->BoundsAt(object->m_ratio);
        return;
    }
    if (ch->type == SCharacter::kEditText) {
        // Without a field the caller's rectangle stays.
        EditTextObject::GetBounds(object, out);
        return;
    }
    if (withStrokes) {
        *out = ch->strokeBounds;
        return;
    }
    // Movies before the edge bounds have only the bounds with strokes.
    const int32_t version = object->GetDwzVersion();
    *out = object->m_thread == nullptr || version >= kEdgeBoundsVersion ? ch->bounds : ch->strokeBounds;
}

void DisplayBounds::CalcBoundsInSpace(const SObject* object, const GeomMatrix& parentMatrix, SRECT* out,
                                      bool identityBase, bool withoutStrokes, const GeomMatrix* explicitMatrix) {
    GeomMatrix m;
    if (explicitMatrix != nullptr) {
        m = *explicitMatrix;
    } else if (identityBase) {
        GeomMatrix::SetIdentity(&m, nullptr);
    } else {
        m = ThenMatrix(object->m_matrix, parentMatrix);
    }
    InSpace(object, m, out, withoutStrokes, 0);
}

void DisplayBounds::CalcBounds3D(const SObject* object, SRECT* out, bool withoutStrokes) {
    if (!ShowsProjected(object)) return;
    Projected(object, out, withoutStrokes, 0);
}

void DisplayBounds::BoundsIn(const SObject* object, const SObject* target, SRECT* out, bool withoutStrokes) {
    // Up to the root, then down into the target's space.
    GeomMatrix toRoot;
    object->GetConcatenatedMatrix(&toRoot);
    if (object->m_cachedSurface != nullptr && object->m_cachedSurface->scrolls) {
        // The scroll rectangle stands where the object does, before its content is moved.
        GeomMatrix above;
        GeomMatrix::SetIdentity(&above, nullptr);
        if (object->m_parent != nullptr) object->m_parent->GetConcatenatedMatrix(&above);
        toRoot = ThenMatrix(object->m_matrix, above);
    }
    GeomMatrix m = toRoot;
    if (target != nullptr) {
        GeomMatrix targetToRoot;
        target->GetConcatenatedMatrix(&targetToRoot);
        GeomMatrix inverse;
        GeomMatrix::Invert(targetToRoot, &inverse, nullptr);
        m = ThenMatrix(toRoot, inverse);
    } else if (object->m_parent != nullptr) {
        m = object->m_matrix;
    }
    CalcBoundsInSpace(object, m, out, false, withoutStrokes, &m);
}
