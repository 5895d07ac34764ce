#include "zvmglue/display/StageEntryEvents.h"

#include <cstdint>

#include "core/sobject/SObject.h"
#include "vm/core/Lists.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

constexpr int32_t kMaxNesting = 256;

void Collect(SObject* node, RCList<DisplayObject>* into, int32_t depth) {
    if (node == nullptr || depth >= kMaxNesting) return;
    for (SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above) {
        if (auto* object = static_cast<DisplayObject*>(child->GetScriptObject())) into->add(object);
        Collect(child, into, depth + 1);
    }
}

}  // namespace

bool IsUnderStage(const DisplayObject* object) {
    if (object == nullptr) return false;
    const StageObject* stage = PlayerCoreOf(object->core())->GetStage();
    if (stage == nullptr || stage->node() == nullptr) return false;
    for (const SObject* n = object->node(); n != nullptr; n = n->m_parent) {
        if (n == stage->node()) return true;
    }
    return false;
}

void DispatchStageEntry(DisplayObject* object, bool added) {
    if (object == nullptr || object->node() == nullptr) return;
    String* type = object->core()->internConstantString(added ? "addedToStage" : "removedFromStage");
    // Held by the list while the listeners run: one of them may drop the last reference to another.
    RCList<DisplayObject> objects(object->core()->gc());
    objects.add(object);
    Collect(object->node(), &objects, 0);
    for (uint32_t i = 0; i < objects.length(); ++i) {
        DisplayObject* next = objects.get(i);
        // A listener took it off the stage again before its turn: it is not told it is on it.
        if (added && !IsUnderStage(next)) continue;
        next->DispatchSimpleEvent(type, false, false);
    }
}
