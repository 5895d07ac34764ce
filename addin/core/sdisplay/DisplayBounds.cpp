#include "core/sdisplay/DisplayBounds.h"

#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sobject/SObject.h"
#include "core/splay/MorphShapeRecords.h"
#include "core/splay/SCharacter.h"

namespace {

constexpr int32_t kMaxNesting = 256;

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
            InSpace(c, ThenMatrix(c->m_matrix, m), &child, withoutStrokes, nesting + 1);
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
