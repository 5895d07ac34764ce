#include "core/sdisplay/DisplaySetters.h"

#include <new>
#include <vector>

#include "core/QuadCurve.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "core/sstroker/SStroker.h"
#include "platform/PlayerTrace.h"

namespace {

// What a subtree covers on its target: a container's own bounds leave out its children, which a
// change of mask links shows or hides as a whole.
SRECT SubtreeDeviceBounds(const SObject* root) {
    SRECT covered;
    for (const SObject* o = root; o != nullptr;) {
        UnionRect(&covered, o->m_devBounds);
        if (o->m_bottomChild != nullptr) {
            o = o->m_bottomChild;
            continue;
        }
        while (o != root && o->m_above == nullptr) o = o->m_parent;
        o = o == root ? nullptr : o->m_above;
    }
    return covered;
}

// The mask links changed: the subtree is drawn again where it was.
void ModifyMaskLinks(SObject* object) {
    const SRECT covered = SubtreeDeviceBounds(object);
    object->Modify(SObject::kChangedMaskLinks, &covered);
}

// The partner loses its link and its mask role, and is drawn again.
void Release(SObject* partner) {
    partner->m_maskPartner = nullptr;
    partner->m_flags &= ~SObject::kIsMask;
    ModifyMaskLinks(partner);
}

}  // namespace

bool DisplaySetters::SetColorTransform(SObject* object, const ColorTransform& transform) {
    const ColorTransformRecord record = transform.ToRecord();
    if (record == object->m_cxform) return false;
    object->m_cxform = record;
    return true;
}

void DisplaySetters::SetTimeline(SObject* object, ScriptThread* timeline) {
    if (timeline != nullptr && timeline->GetScriptPlayer() == nullptr) ZORVEL_ASSERT_FAILED();
    object->m_thread = timeline;
    if (timeline == nullptr || timeline->GetScriptPlayer() == nullptr) return;
    if (timeline->GetScriptPlayer()->ScriptsRunInVM()) {
        object->m_flags |= SObject::kMovieRunsInVM;
    } else {
        object->m_flags &= ~SObject::kMovieRunsInVM;
    }
}

bool DisplaySetters::SetMask(SObject* object, SObject* mask) {
    if (mask == object) return false;
    if (SObject* old = object->m_maskPartner; old != nullptr && old != mask) Release(old);
    object->m_maskPartner = nullptr;
    object->m_flags &= ~SObject::kIsMask;
    object->m_clipDepth = 0;
    if (mask != nullptr) {
        if (SObject* old = mask->m_maskPartner; old != nullptr && old != object) Release(old);
        mask->m_maskPartner = object;
        mask->m_flags |= SObject::kIsMask;
        mask->m_clipDepth = 0;
        ModifyMaskLinks(mask);
    }
    object->m_maskPartner = mask;
    ModifyMaskLinks(object);
    return true;
}

void DisplaySetters::AddLineEdge(const SPOINT& from, const SPOINT& to, RFill* fill, uint8_t edgeByte, REdge** edges,
                                 SStroker* stroker, const DisplayList* list) {
    QuadCurve q;
    if (stroker != nullptr) {
        QuadCurve::SetLine(&q, from, to);
        stroker->AddCurve(q);
        return;
    }
    if (from.y == to.y && (list == nullptr || !list->collectingGraphicsData)) return;
    const bool up = to.y < from.y;
    QuadCurve::SetLine(&q, up ? to : from, up ? from : to);
    // An edge that cannot be had is left out; the drawing stays usable.
    auto* e = new (std::nothrow) REdge;
    if (e == nullptr) return;
    e->anchor1 = q.anchor1;
    e->control = q.control;
    e->anchor2 = q.anchor2;
    e->isLine = QuadCurve::Flatness(q) < 2 ? 1 : 0;
    e->dir = static_cast<int8_t>(up ? -1 : 1);
    e->tag = 0;
    e->rule = edgeByte;
    e->fill1 = fill;
    e->fill2 = nullptr;
    e->next = *edges;
    *edges = e;
}

PlayerToplevel* DisplaySetters::GetToplevel(const SObject* object) {
    for (const SObject* o = object; o != nullptr; o = o->m_parent) {
        ScriptPlayer* movie = o->m_character != nullptr ? o->m_character->player : nullptr;
        if (movie == nullptr && o->m_thread != nullptr) movie = o->m_thread->GetScriptPlayer();
        if (movie != nullptr) return movie->GetToplevel();
    }
    PlayerTrace("SObject has NULL parent pointer");
    return nullptr;
}

void* DisplaySetters::CreateLegacyMovieScriptObject(SObject* root) {
    if (root == nullptr || s_hooks.makeLegacyMovieObject == nullptr) return nullptr;
    void* object = s_hooks.makeLegacyMovieObject(root, GetToplevel(root));
    if (object == nullptr) return nullptr;
    root->SetScriptObject(object);
    root->m_flags |= SObject::kWeakScriptObject;
    return object;
}

bool DisplaySetters::IsOnChain(const SObject* object, const SObject* surfaceOwner, const SObject* candidate) {
    if (candidate == object || object->HasAncestor(candidate)) {
        ZORVEL_ASSERT_FAILED();
        return true;
    }
    if (surfaceOwner != nullptr) {
        if (candidate == surfaceOwner) {
            ZORVEL_ASSERT_FAILED();
            return true;
        }
        if (surfaceOwner->HasAncestor(candidate)) return true;
    }
    return false;
}

void DisplaySetters::CountFrameListeners(const SObject* object, int32_t* first, int32_t* second) {
    *first = *second = 0;
    // Children one level at a time from an explicit stack: a deep tree cannot exhaust the stack.
    std::vector<const SObject*> pending{object};
    while (!pending.empty()) {
        const SObject* node = pending.back();
        pending.pop_back();
        for (const SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above)
            pending.push_back(child);
        int32_t a = 0, b = 0;
        if (s_hooks.listenerCounts != nullptr && node->GetScriptObject() != nullptr)
            s_hooks.listenerCounts(node, &a, &b);
        *first += a;
        *second += b;
    }
}
