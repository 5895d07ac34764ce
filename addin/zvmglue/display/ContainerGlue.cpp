// DisplayObjectContainer's children: adds, removes, lookups and the node links kept in step.
#include "zvmglue/display/ContainerGlue.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DrawingContainers.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/display/MovieClipGlue.h"
#include "zvmglue/display/SimpleButtonGlue.h"
#include "zvmglue/display/StageEntryEvents.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/display/ZvmBridgeMovie.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/LoaderRequest.h"
#include "zvmglueNatives.h"

ContainerObject::ContainerObject(VTable* vtable, ZvmObject* delegate)
    : DisplayObject(vtable, delegate), m_children(core()->gc()) {}

ContainerObject::~ContainerObject() { m_children.destroy(); }

bool ContainerObject::gcTrace(zvm::GC* gc, size_t cursor) {
    DisplayObject::gcTrace(gc, cursor);
    m_children.gcTrace(gc);
    return false;
}

ContainerObject* ContainerObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kDisplayObjectContainerClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<ContainerObject*>(object);
}

int32_t ContainerObject::IndexOf(const DisplayObject* child) const {
    for (uint32_t i = 0; i < m_children.length(); ++i) {
        if (m_children.get(i) == child) return static_cast<int32_t>(i);
    }
    return -1;
}

void ContainerObject::Relink() {
    SObject* parent = node();
    if (parent == nullptr) return;
    // Nodes that a timeline placed (with or without script objects) stay at the bottom with their
    // depths; the script's children follow in list order, at depths above any a timeline tag can
    // name, so that a tag never moves or removes them.
    SObject** link = &parent->m_bottomChild;
    for (SObject* child = parent->m_bottomChild; child != nullptr;) {
        SObject* above = child->m_above;
        if (child->GetScriptObject() == nullptr || (child->m_flags & SObject::kPlacedByTimeline) != 0) {
            *link = child;
            link = &child->m_above;
        }
        child = above;
    }
    for (uint32_t i = 0; i < m_children.length(); ++i) {
        SObject* child = m_children.get(i)->node();
        if (child == nullptr || m_children.get(i)->PlacedByTimeline()) continue;
        child->m_parent = parent;
        child->m_depth = kScriptChildDepth + static_cast<int32_t>(i);
        *link = child;
        link = &child->m_above;
    }
    *link = nullptr;
}

int32_t ContainerObject::PlacedChildCount() const {
    int32_t n = 0;
    while (n < NumChildren() && ChildAt(n)->PlacedByTimeline()) ++n;
    return n;
}

void ContainerObject::AddPlacedChild(DisplayObject* child) {
    if (child == nullptr || IndexOf(child) >= 0) return;
    const int32_t depth = child->node()->m_depth;
    int32_t at = 0;
    while (at < NumChildren() && ChildAt(at)->PlacedByTimeline() && ChildAt(at)->node()->m_depth < depth) ++at;
    m_children.insert(static_cast<uint32_t>(at), child);
}

void ContainerObject::DropPlacedChild(DisplayObject* child) {
    const int32_t index = IndexOf(child);
    if (index >= 0) m_children.removeAt(static_cast<uint32_t>(index));
}

bool ContainerObject::Contains(const DisplayObject* object) const {
    for (const SObject* n = object->node(); n != nullptr; n = n->m_parent) {
        if (n == node()) return true;
    }
    return false;
}

DisplayObject* ContainerObject::ChildByName(String* name) const {
    for (uint32_t i = 0; i < m_children.length(); ++i) {
        String* childName = m_children.get(i)->name();
        if (childName != nullptr && childName->equals(*name)) return m_children.get(i);
    }
    return nullptr;
}

DisplayObject* ContainerObject::AddChildAt(DisplayObject* child, int32_t index, bool checkIndex) {
    Toplevel* top = toplevel();
    PlayerToplevelOf(top)->CheckNullArgument(child != nullptr ? child->toAtom() : kNullAtom, "child");
    if (static_cast<ZvmObject*>(child) == static_cast<ZvmObject*>(PlayerCoreOf(core())->GetStage()))
        top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kAddStageError);
    if (child == this) top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kAddSelfError);
    if (CorePlayer* player = PlayerCoreOf(core())->player();
        player != nullptr && player->GetCurrentDwzVersion() >= zvmglue::kLegacyMovieParentVersion &&
        child->Parent() != nullptr && zvmglue::IsZvm1Movie(PlayerCoreOf(core()), child))
        top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, zvmglue::kLegacyMovieParentError);
    if (checkIndex && (index < 0 || index > NumChildren())) {
        top->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, kIndexError);
    }
    for (SObject* n = node() != nullptr ? node()->m_parent : nullptr; n != nullptr; n = n->m_parent) {
        if (n == child->node()) top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kAddAncestorError);
    }
    // A button's shown state leaves the button's node (the button keeps it as its state).
    if (DisplayObject* oldParent = child->Parent(); oldParent != nullptr && FromObject(oldParent) == nullptr)
        SimpleButtonObject::DetachFromButton(child->node());
    // What a timeline placed is script's to place from now on.
    child->AdoptNode();
    if (DisplayObject* oldParent = child->Parent()) {
        auto* container = static_cast<ContainerObject*>(oldParent);
        int32_t oldIndex = container->IndexOf(child);
        if (container == this && oldIndex >= 0) {
            // A move within this container: the index counts without the child.
            if (index > NumChildren() - 1) index = NumChildren() - 1;
            m_children.removeAt(static_cast<uint32_t>(oldIndex));
            index = std::max(index, PlacedChildCount());
            m_children.insert(static_cast<uint32_t>(index), child);
            Relink();
            return child;
        }
        if (oldIndex >= 0) container->RemoveChildAt(oldIndex);
    }
    if (!checkIndex) index = NumChildren();
    // Script's children stay above those the timelines placed.
    index = std::max(index, PlacedChildCount());
    m_children.insert(static_cast<uint32_t>(index), child);
    Relink();
    child->DispatchSimpleEvent(core()->internConstantString("added"), true, false);
    if (child->Parent() == this && IsUnderStage(child)) DispatchStageEntry(child, true);
    return child;
}

void ContainerObject::MoveChild(DisplayObject* child, int32_t index) {
    int32_t from = IndexOf(child);
    if (from < 0 || from == index) return;
    // The list's reference moves with the child: taken out and put back under one hold.
    child->incrementRef();
    child->AdoptNode();
    m_children.removeAt(static_cast<uint32_t>(from));
    m_children.insert(static_cast<uint32_t>(std::max(index, PlacedChildCount())), child);
    child->decrementRef();
    Relink();
}

DisplayObject* ContainerObject::RemoveChildAt(int32_t index) {
    if (index < 0 || index >= NumChildren())
        toplevel()->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, kIndexError);
    DisplayObject* child = m_children.get(static_cast<uint32_t>(index));
    // "removed" reaches the child while it is still in the tree, so its ancestors hear it bubble.
    child->DispatchSimpleEvent(core()->internConstantString("removed"), true, false);
    if (IndexOf(child) >= 0 && IsUnderStage(child)) DispatchStageEntry(child, false);
    index = IndexOf(child);
    if (index < 0) return child;
    // The list's reference goes; the caller's stack keeps the child until it returns it.
    child->AdoptNode();
    m_children.removeAt(static_cast<uint32_t>(index));
    // The links are rebuilt before the child's own go, so the walk passes over it.
    Relink();
    child->node()->m_parent = nullptr;
    child->node()->m_above = nullptr;
    // Off the stage it holds no focus and no hit (the collector may free it from now on).
    if (CorePlayer* player = PlayerCoreOf(core())->player(); player != nullptr && player->GetDisplayList() != nullptr)
        player->GetDisplayList()->ForgetSubtree(child->node());
    return child;
}

DisplayObjectContainerClass::DisplayObjectContainerClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* DisplayObjectContainerClass::create(VTable* cvtable) {
    return createNative<DisplayObjectContainerClass>(cvtable);
}

ZvmObject* DisplayObjectContainerClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<ContainerObject>(cls);
}

namespace zvmglue {

namespace {
ContainerObject* AsContainer(ScriptObject* self) { return reinterpret_cast<ContainerObject*>(self); }
DisplayObject* AsChild(ScriptObject* child) { return reinterpret_cast<DisplayObject*>(child); }
ScriptObject* ToScript(DisplayObject* object) { return reinterpret_cast<ScriptObject*>(object); }
void CheckChild(ContainerObject* container, ScriptObject* child) {
    PlayerToplevelOf(container->toplevel())
        ->CheckNullArgument(child != nullptr ? AsChild(child)->toAtom() : kNullAtom, "child");
}

// The context of the code that made the object: a loaded movie's own, else the content's.
SecurityContext* CreatorContextOf(ZvmCore* core, const DisplayObject* object) {
    return ContextOfCode(PlayerCoreOf(core), object->CreatorCode());
}

// The verdict on the caller's reading an object made in the creator's context: the same context
// (or one not known) reads it, another answers as it lets the caller in.
int32_t AccessVerdict(const SecurityContext* caller, const SecurityContext* creator) {
    if (caller == nullptr || creator == nullptr || caller == creator) return SecurityContext::kAccessAllowed;
    return SecurityContext::CheckContentAccess(caller, creator);
}

bool AccessibleToCaller(ZvmCore* core, const SecurityContext* caller, const DisplayObject* object) {
    return AccessVerdict(caller, CreatorContextOf(core, object)) == SecurityContext::kAccessAllowed;
}

// A child that code of another security context made is handed only to code it lets in; others
// get the SecurityError of the verdict, naming the member and both contexts' URLs.
void CheckChildAccess(ZvmCore* core, const DisplayObject* child, const char* member) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    const SecurityContext* caller = ContextOfRunningCode(host);
    const SecurityContext* creator = CreatorContextOf(core, child);
    const int32_t verdict = AccessVerdict(caller, creator);
    if (verdict == SecurityContext::kAccessAllowed) return;
    host->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, RequestRefusalError(verdict),
                                        core->newStringUTF8(member),
                                        core->newStringUTF8(caller->GetURL() != nullptr ? caller->GetURL() : ""),
                                        core->newStringUTF8(creator->GetURL() != nullptr ? creator->GetURL() : ""));
}
}  // namespace

int32_t DisplayObjectContainer_getNumChildren(ZvmCore*, ScriptObject* self) { return AsContainer(self)->NumChildren(); }

ScriptObject* DisplayObjectContainer_addChild(ZvmCore*, ScriptObject* self, ScriptObject* child) {
    return ToScript(AsContainer(self)->AddChildAt(AsChild(child), 0, false));
}

ScriptObject* DisplayObjectContainer_addChildAt(ZvmCore*, ScriptObject* self, ScriptObject* child, int32_t index) {
    return ToScript(AsContainer(self)->AddChildAt(AsChild(child), index, true));
}

ScriptObject* DisplayObjectContainer_removeChild(ZvmCore*, ScriptObject* self, ScriptObject* child) {
    ContainerObject* container = AsContainer(self);
    CheckChild(container, child);
    int32_t index = container->IndexOf(AsChild(child));
    if (index < 0) {
        container->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, ContainerObject::kNotAChildError);
    }
    return ToScript(container->RemoveChildAt(index));
}

namespace {
DisplayObject* CheckedChildAt(ZvmCore* core, ContainerObject* container, int32_t index, const char* member) {
    if (index < 0 || index >= container->NumChildren()) {
        container->toplevel()->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, ContainerObject::kIndexError);
    }
    DisplayObject* child = container->ChildAt(index);
    if (child != nullptr) CheckChildAccess(core, child, member);
    return child;
}
}  // namespace

ScriptObject* DisplayObjectContainer_removeChildAt(ZvmCore* core, ScriptObject* self, int32_t index) {
    ContainerObject* container = AsContainer(self);
    if (CheckedChildAt(core, container, index, "removeChildAt") == nullptr) return nullptr;
    return ToScript(container->RemoveChildAt(index));
}

ScriptObject* DisplayObjectContainer_getChildAt(ZvmCore* core, ScriptObject* self, int32_t index) {
    return ToScript(CheckedChildAt(core, AsContainer(self), index, "getChildAt"));
}

int32_t DisplayObjectContainer_getChildIndex(ZvmCore*, ScriptObject* self, ScriptObject* child) {
    ContainerObject* container = AsContainer(self);
    CheckChild(container, child);
    int32_t index = container->IndexOf(AsChild(child));
    if (index < 0) {
        container->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, ContainerObject::kNotAChildError);
    }
    return index;
}

ScriptObject* DisplayObjectContainer_getChildByName(ZvmCore* core, ScriptObject* self, String* name) {
    ContainerObject* container = AsContainer(self);
    PlayerToplevelOf(container->toplevel())->CheckNullArgument(name != nullptr ? name->toAtom() : kNullAtom, "name");
    DisplayObject* child = container->ChildByName(name);
    if (child != nullptr) CheckChildAccess(core, child, "getChildByName");
    return ToScript(child);
}

bool DisplayObjectContainer_contains(ZvmCore*, ScriptObject* self, ScriptObject* child) {
    ContainerObject* container = AsContainer(self);
    CheckChild(container, child);
    return container->Contains(AsChild(child));
}

void DisplayObjectContainer_setChildIndex(ZvmCore*, ScriptObject* self, ScriptObject* child, int32_t index) {
    ContainerObject* container = AsContainer(self);
    CheckChild(container, child);
    if (index < 0 || index >= container->NumChildren()) {
        container->toplevel()->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, ContainerObject::kIndexError);
    }
    if (container->IndexOf(AsChild(child)) < 0) {
        container->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, ContainerObject::kNotAChildError);
    }
    container->MoveChild(AsChild(child), index);
}

namespace {
void SwapAt(ContainerObject* container, int32_t i, int32_t j) {
    DisplayObject* first = container->ChildAt(i);
    DisplayObject* second = container->ChildAt(j);
    container->MoveChild(first, j);
    container->MoveChild(second, i);
}
}  // namespace

void DisplayObjectContainer_swapChildren(ZvmCore*, ScriptObject* self, ScriptObject* child1, ScriptObject* child2) {
    ContainerObject* container = AsContainer(self);
    CheckChild(container, child1);
    CheckChild(container, child2);
    int32_t i = container->IndexOf(AsChild(child1));
    int32_t j = container->IndexOf(AsChild(child2));
    if (i < 0 || j < 0) {
        container->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, ContainerObject::kNotAChildError);
    }
    SwapAt(container, i, j);
}

void DisplayObjectContainer_swapChildrenAt(ZvmCore*, ScriptObject* self, int32_t index1, int32_t index2) {
    ContainerObject* container = AsContainer(self);
    int32_t count = container->NumChildren();
    if (index1 < 0 || index1 >= count || index2 < 0 || index2 >= count) {
        container->toplevel()->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, ContainerObject::kIndexError);
    }
    SwapAt(container, index1, index2);
}

void DisplayObjectContainer_removeChildren(ZvmCore*, ScriptObject* self, int32_t beginIndex, int32_t endIndex) {
    ContainerObject* container = AsContainer(self);
    int32_t count = container->NumChildren();
    // The whole range is checked before the first removal, so a bad range removes nothing.
    if (beginIndex < 0 || endIndex < 0 || endIndex < beginIndex || (endIndex != 0x7FFFFFFF && endIndex >= count)) {
        container->toplevel()->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, ContainerObject::kIndexError);
    }
    int32_t last = std::min(endIndex, count - 1);
    for (int32_t i = beginIndex; i <= last && beginIndex < container->NumChildren(); ++i) {
        container->RemoveChildAt(beginIndex);
    }
}

namespace {

constexpr int32_t kTwipsPerWholePixel = 20;

// The display objects below this container whose shapes hold a stage point, in the order the hit
// test finds them; the point is taken in whole pixels.
std::vector<DisplayObject*> ObjectsUnderPoint(ZvmCore* core, ContainerObject* container, ScriptObject* point) {
    PlayerToplevelOf(container->toplevel())
        ->CheckNullArgument(point != nullptr ? reinterpret_cast<ZvmObject*>(point)->toAtom() : kNullAtom, "point");
    auto* p = reinterpret_cast<ZvmObject*>(point);
    auto wholePixels = [&](const char* name) {
        const double v = core->number(p->toplevel()->getPublicProperty(p->toAtom(), core->internConstantString(name)));
        return std::isfinite(v) && std::fabs(v) * kTwipsPerWholePixel < 2147483648.0
                   ? static_cast<int32_t>(v) * kTwipsPerWholePixel
                   : 0;
    };
    const SPOINT stagePoint{wholePixels("x"), wholePixels("y")};
    std::vector<DisplayObject*> objects;
    SObject* node = container->node();
    DisplayList* display = node != nullptr ? node->GetOwningDisplayList() : nullptr;
    if (display == nullptr) return objects;
    GeomMatrix stage;
    display->GetStageMatrix(&stage);
    SPOINT device;
    GeomMatrix::TransformPoint(stage, stagePoint, &device);
    const RenderState parentState = DisplayHitTest::ParentStateOnStage(node, stage);
    SObject* last = nullptr;
    std::vector<SObject*> found;
    DisplayHitTest::CollectObjectsUnderPoint(node, &last, parentState, device, false, false, &found, 0);
    for (SObject* hit : found) {
        if (auto* object = static_cast<DisplayObject*>(hit->GetScriptObject())) objects.push_back(object);
    }
    return objects;
}

}  // namespace

ScriptObject* DisplayObjectContainer_getObjectsUnderPoint(ZvmCore* core, ScriptObject* self, ScriptObject* point) {
    std::vector<DisplayObject*> objects = ObjectsUnderPoint(core, AsContainer(self), point);
    const SecurityContext* caller = ContextOfRunningCode(PlayerCoreOf(core));
    ClassClosure* arrays = PlayerCoreOf(core)->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    ArrayObject* result = ArrayClass::newArray(arrays, 0);
    for (DisplayObject* object : objects) {
        if (AccessibleToCaller(core, caller, object)) result->push(object->toAtom());
    }
    return reinterpret_cast<ScriptObject*>(result);
}

bool DisplayObjectContainer_areInaccessibleObjectsUnderPoint(ZvmCore* core, ScriptObject* self, ScriptObject* point) {
    std::vector<DisplayObject*> objects = ObjectsUnderPoint(core, AsContainer(self), point);
    const SecurityContext* caller = ContextOfRunningCode(PlayerCoreOf(core));
    return std::any_of(objects.begin(), objects.end(),
                       [&](const DisplayObject* object) { return !AccessibleToCaller(core, caller, object); });
}

// Depth first without recursion, so a deep tree cannot overflow the native stack; every clip is
// stopped after the clips below it, this container last. A child the caller may not read is
// passed over with its subtree. Beside each open container, the position of its next child.
void DisplayObjectContainer_stopAllMovieClips(ZvmCore* core, ScriptObject* self) {
    const SecurityContext* caller = ContextOfRunningCode(PlayerCoreOf(core));
    PArray<uint32_t> positions;
    ContainerObject* container = AsContainer(self);
    std::vector<ContainerObject*> open;
    open.push_back(container);
    positions.Append(0);
    while (positions.count() > 0) {
        container = open.back();
        uint32_t& position = positions[positions.count() - 1];
        if (static_cast<int32_t>(position) < container->NumChildren()) {
            DisplayObject* child = container->ChildAt(static_cast<int32_t>(position++));
            if (child == nullptr || !AccessibleToCaller(core, caller, child)) continue;
            if (ContainerObject* inner = child->AsContainer()) {
                open.push_back(inner);
                positions.Append(0);
            }
            continue;
        }
        open.pop_back();
        positions.Pop();
        if (MovieClipObject* clip = MovieClipObject::FromObject(container)) clip->StopPlay();
    }
}

}  // namespace zvmglue
