#include "core/player/StageHitTest.h"

#include "core/GeomMatrix.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

namespace {

bool Contains(const SRECT& r, int32_t x, int32_t y) {
    return !SRECT::IsEmpty(r) && x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax;
}

// The object's bounds in stage twips: its own bounds through every matrix up to the root.
SRECT StageBounds(const SObject* object) {
    SRECT bounds;
    object->CalcBounds(&bounds, true);
    for (const SObject* o = object; o != nullptr && o->m_parent != nullptr && !SRECT::IsEmpty(bounds);
         o = o->m_parent) {
        SRECT out;
        GeomMatrix::TransformRect(o->m_matrix, bounds, &out);
        bounds = out;
    }
    return bounds;
}

SObject* HitIn(SObject* parent, int32_t x, int32_t y) {
    SObject* hit = nullptr;
    for (SObject* child = parent->m_bottomChild; child != nullptr; child = child->m_above) {
        if ((child->m_flags & SObject::kVisible) == 0 || (child->m_flags & SObject::kIsMask) != 0) continue;
        SObject* inner = child->m_bottomChild != nullptr ? HitIn(child, x, y) : nullptr;
        // The innermost sprite holding the hit shape, or the shape outside any sprite.
        if (inner != nullptr)
            hit = inner->m_thread != nullptr || child->m_thread == nullptr ? inner : child;
        else if (child->m_bottomChild == nullptr && child->m_character != nullptr && Contains(StageBounds(child), x, y))
            hit = child;
    }
    return hit;
}

bool InTree(const SObject* root, const SObject* object) {
    for (const SObject* child = root->m_bottomChild; child != nullptr; child = child->m_above)
        if (child == object || InTree(child, object)) return true;
    return false;
}

}  // namespace

bool StageHitTest::IsLive(DisplayList* display, SObject* object) {
    return object != nullptr && display != nullptr && (object == display->Root() || InTree(display->Root(), object));
}

SObject* BoundsHitTest::HitTestPoint(DisplayList* display, int32_t x, int32_t y) {
    return display != nullptr ? HitIn(display->Root(), x, y) : nullptr;
}
