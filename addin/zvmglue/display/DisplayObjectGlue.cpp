// DisplayObject's class object, its node and the natives of its name and tree position.
#include "zvmglue/display/DisplayObjectGlue.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/mcbmpcache/ThreeDChain.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "zvmglue/display/ContainerGlue.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptContextFrame.h"
#include "zvmglueNatives.h"

namespace {
DisplayObject::CreationObserver s_creationObserver = nullptr;
void* s_creationContext = nullptr;
DisplayObject::CreationObserver s_destructionObserver = nullptr;
void* s_destructionContext = nullptr;
}  // namespace

void DisplayObject::SetCreationObserver(CreationObserver observer, void* context) {
    s_creationObserver = observer;
    s_creationContext = context;
}

void DisplayObject::SetDestructionObserver(CreationObserver observer, void* context) {
    s_destructionObserver = observer;
    s_destructionContext = context;
}

DisplayObject::DisplayObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {
    SetDisplayObjectMark();
    m_glueFlags = kMouseEnabled | kMouseChildren;
    // The host may have a node waiting for this object (the stage's); otherwise it makes its own.
    bool owned = false;
    if (SObject* bound = PlayerCoreOf(core())->TakeBindingNode(&owned)) {
        m_node = bound;
        if (!owned) m_glueFlags |= kBorrowedNode;
        if ((bound->m_flags & SObject::kPlacedByTimeline) != 0) m_glueFlags |= kMadeByTimeline;
        // A node a timeline placed carries its instance name.
        if (bound->m_name != nullptr) m_name = core()->internStringUTF8(bound->m_name);
    } else {
        CorePlayer* player = PlayerCoreOf(core())->player();
        m_node = new SObject(player, nullptr);
        // Objects script makes are named as the player names its instances ("instance1", ...).
        if (player != nullptr) {
            player->SetInstanceName(m_node);
            if (m_node->m_name != nullptr) m_name = core()->internStringUTF8(m_node->m_name);
        }
    }
    m_node->SetScriptObject(this);
    if (s_creationObserver != nullptr) s_creationObserver(this, s_creationContext);
}

DisplayObject::~DisplayObject() {
    if (s_destructionObserver != nullptr) s_destructionObserver(this, s_destructionContext);
    SObject* node = m_node;
    m_node = nullptr;
    m_name = nullptr;
    m_contextMenu = nullptr;
    m_loaderInfo = nullptr;
    m_accessibility = nullptr;
    m_accessibilityImplementation = nullptr;
    m_softKeyboardArea = nullptr;
    m_metaData = nullptr;
    m_matrix3D = nullptr;
    ClearBlendShader();
    if (node == nullptr) return;
    node->SetScriptObject(nullptr);
    // The drawing's path data was counted as this object's memory.
    if (DrawingCommandList* drawing = DrawingCommandList::Of(node)) drawing->SetMemoryReport(nullptr);
    if ((m_glueFlags & kBorrowedNode) != 0) return;
    // A timeline that places into this node (a loaded movie's) lets go of it first; one of the
    // object's own goes with it (the host ends those first when it goes).
    if (ScriptThread* timeline = node->m_thread; timeline != nullptr && timeline->RootObject() == node) {
        if ((m_glueFlags & kOwnsTimeline) != 0) {
            PlayerCoreOf(core())->EndOwnTimeline(timeline);
        } else {
            timeline->SetDisplayList(nullptr, false, true);
        }
    }
    // The node leaves its parent's links; its children's nodes belong to their own objects.
    if (SObject* parent = node->m_parent) {
        SObject** link = &parent->m_bottomChild;
        while (*link != nullptr && *link != node) link = &(*link)->m_above;
        if (*link == node) *link = node->m_above;
    }
    for (SObject* child = node->m_bottomChild; child != nullptr;) {
        SObject* above = child->m_above;
        child->m_parent = nullptr;
        child->m_above = nullptr;
        child = above;
    }
    node->m_bottomChild = nullptr;
    node->m_parent = nullptr;
    delete node;
}

void DisplayObject::ReleaseBorrowedNode() {
    if ((m_glueFlags & kBorrowedNode) == 0 || m_node == nullptr) return;
    ReleasingNode();
    if (m_node->GetScriptObject() == this) m_node->SetScriptObject(nullptr);
    m_node = nullptr;
}

bool DisplayObject::PlacedByTimeline() const {
    return (m_glueFlags & kBorrowedNode) != 0 && m_node != nullptr &&
           (m_node->m_flags & SObject::kPlacedByTimeline) != 0;
}

void DisplayObject::ClearNameBinding(DisplayObject* parent) {
    if (parent == nullptr || m_name == nullptr) return;
    PlayerZvmCore* host = PlayerCoreOf(core());
    SObject* parentNode = parent->node();
    ExecContext* context = host->ContextOfCharacter(parentNode != nullptr ? parentNode->m_character : nullptr);
    PlayerZvmCore::Guarded(
        host,
        [&] {
            // As code of the parent's movie, as the binding was made.
            ScriptContextFrame frame(host, context);
            Toplevel* top = parent->toplevel();
            String* key = host->internString(m_name);
            // A property that names another object by now (placed under the name meanwhile) keeps it.
            if (top->getPublicProperty(parent->toAtom(), key) == toAtom())
                top->setPublicProperty(parent->toAtom(), key, kNullAtom);
            frame.Leave();
        },
        [](Exception*) {});
}

void DisplayObject::AdoptNode() {
    if (!PlacedByTimeline()) return;
    m_node->m_flags &= ~SObject::kPlacedByTimeline;
    m_glueFlags &= ~kBorrowedNode;
    // The object may outlive the display list, as the nodes script makes may.
    m_node->LeaveDisplayList();
}

DisplayObject* DisplayObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kDisplayObjectClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<DisplayObject*>(object);
}

DisplayObject* DisplayObject::Parent() const {
    if (m_node == nullptr || m_node->m_parent == nullptr) return nullptr;
    return static_cast<DisplayObject*>(m_node->m_parent->GetScriptObject());
}

double DisplayObject::GetProperty(int32_t property) const {
    if (m_node != nullptr && IsPlacementProperty(property) && FindTransform3D(m_node) != nullptr)
        return Get3DProperty(property);
    constexpr double kTwipsPerPixel = 20;
    constexpr double kAlphaOne = 256;
    constexpr double kDegreesPerRadian = 57.29577951308232;
    if (m_node == nullptr) return 0;
    const GeomMatrix& m = m_node->m_matrix;
    switch (property) {
    case kX: return m.tx / kTwipsPerPixel;
    case kY: return m.ty / kTwipsPerPixel;
    case kXScale: return std::hypot(m.GetA(), m.GetB());
    case kYScale: return std::hypot(m.GetC(), m.GetD());
    case kAlpha: return m_node->m_cxform.aMul / kAlphaOne;
    case kVisible: return (m_node->m_flags & SObject::kVisible) != 0 ? 1 : 0;
    case kRotation: return std::atan2(m.GetB(), m.GetA()) * kDegreesPerRadian;
    case kWidth:
    case kHeight: {
        SRECT r;
        m_node->CalcBounds(&r, false);
        if (SRECT::IsEmpty(r)) return 0;
        return (property == kWidth ? static_cast<double>(r.xmax) - r.xmin : static_cast<double>(r.ymax) - r.ymin) /
               kTwipsPerPixel;
    }
    case kZScale: return 1;
    default: return 0;
    }
}

void DisplayObject::SetProperty(int32_t property, double value) {
    if (m_node == nullptr) return;
    if (IsPlacementProperty(property) && (FindTransform3D(m_node) != nullptr || IsThreeDProperty(property))) {
        Set3DProperty(property, value);
        return;
    }
    CorePlayer* player = m_node->GetCorePlayer();
    if (player == nullptr) return;
    // The player's routine takes scales and alpha in percent.
    bool fraction = property == kXScale || property == kYScale || property == kAlpha;
    player->SetDisplayProperty(m_node, property, fraction ? value * 100 : value);
}

const char* InteractiveObject::LegacyBoolName(int32_t which) {
    static const char* const kNames[] = {"useHandCursor", "enabled", "trackAsMenu", "tabEnabled"};
    return which >= 0 && which < static_cast<int32_t>(std::size(kNames)) ? kNames[which] : nullptr;
}

void InteractiveObject::SetLegacyBoolProperty(DisplayObject* object, int32_t which, bool value) {
    SObject* node = object->node();
    const char* name = LegacyBoolName(which);
    if (node == nullptr || name == nullptr) return;
    node->SetBoolProperty(name, value);
    if (CorePlayer* player = node->GetCorePlayer())
        if (DisplayList* display = player->GetDisplayList()) display->ClearHitCache();
}

void DisplayObject::SetNoHandCursor(uint32_t flag, bool off) {
    if (CorePlayer* player = PlayerCoreOf(core())->player()) player->cursorObject = nullptr;
    SetGlueFlag(flag, off);
}

DisplayList* DisplayObject::GetDisplayList() { return m_node != nullptr ? m_node->GetDisplayList() : nullptr; }

DisplayObjectClass::DisplayObjectClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* DisplayObjectClass::create(VTable* cvtable) { return createNative<DisplayObjectClass>(cvtable); }

ZvmObject* DisplayObjectClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<DisplayObject>(cls); }

namespace zvmglue {

namespace {
DisplayObject* AsDisplay(ScriptObject* self) { return reinterpret_cast<DisplayObject*>(self); }
constexpr int32_t kParentAcrossContextsError = 2047;
}  // namespace

void DisplayObject_ctor(ZvmCore* core, ScriptObject* self) {
    // A class that the movie bound to a character of another kind is refused here.
    PlayerCoreOf(core)->CheckSymbolKind(reinterpret_cast<ZvmObject*>(self));
    // An object of a class bound to a character shows the character; what the timeline placed
    // inside is there by the time the subclass's constructor goes on.
    PlayerCoreOf(core)->BuildFromBoundCharacter(AsDisplay(self));
    PlayerCoreOf(core)->ConstructQueuedChildren(AsDisplay(self));
}

String* DisplayObject_getName(ZvmCore*, ScriptObject* self) { return AsDisplay(self)->name(); }

void DisplayObject_setName(ZvmCore*, ScriptObject* self, String* name) {
    DisplayObject* object = AsDisplay(self);
    constexpr int32_t kTimelineNameError = 2078;
    PlayerToplevel* top = PlayerToplevelOf(object->toplevel());
    top->CheckNullArgument(name != nullptr ? name->toAtom() : kNullAtom, "name");
    if ((object->GlueFlags() & DisplayObject::kMadeByTimeline) != 0)
        top->throwIllegalOperationError(kTimelineNameError);
    object->SetName(name);
    // The node carries the name too: target paths and the player's own lookups read it there.
    SObject* node = object->node();
    if (node == nullptr) return;
    const StringUtf8Buffer text(name);
    if (node->m_name != nullptr && std::strcmp(node->m_name, text.c_str()) == 0) return;
    const size_t size = static_cast<size_t>(text.length()) + 1;
    delete[] node->m_name;
    node->m_name = new char[size];
    std::memcpy(node->m_name, text.c_str(), size);
}

ScriptObject* DisplayObject_getParent(ZvmCore* core, ScriptObject* self) {
    // A button's shown state has the button's node above it, but no container.
    ContainerObject* parent = ContainerObject::FromObject(AsDisplay(self)->Parent());
    if (parent == nullptr) return nullptr;
    PlayerZvmCore* host = PlayerCoreOf(core);
    // The stage is every content's; another container only of code that may reach its maker's
    // (a loaded movie of another site reaching its loader). A context not known is not checked.
    if (parent == static_cast<ContainerObject*>(host->GetStage())) return reinterpret_cast<ScriptObject*>(parent);
    const SecurityContext* caller = ContextOfRunningCode(host);
    const SecurityContext* creator = ContextOfCode(host, parent->CreatorCode());
    if (caller != nullptr && creator != nullptr && !SecurityContext::CanAccess(caller, creator)) {
        host->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kParentAcrossContextsError,
                                            core->newStringUTF8(caller->GetURL() != nullptr ? caller->GetURL() : ""),
                                            core->newStringUTF8(creator->GetURL() != nullptr ? creator->GetURL() : ""));
    }
    return reinterpret_cast<ScriptObject*>(parent);
}

ScriptObject* DisplayObject_getMask(ZvmCore*, ScriptObject* self) {
    SObject* node = AsDisplay(self)->node();
    // The masked node links to its mask; the mask's own link leads back to what it masks.
    if (node == nullptr || node->m_maskPartner == nullptr || (node->m_flags & SObject::kIsMask) != 0) return nullptr;
    return reinterpret_cast<ScriptObject*>(node->m_maskPartner->GetScriptObject());
}

void DisplayObject_setMask(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    SObject* node = AsDisplay(self)->node();
    if (node == nullptr) return;
    DisplaySetters::SetMask(node, value != nullptr ? reinterpret_cast<DisplayObject*>(value)->node() : nullptr);
}

double DisplayObject_getProperty(ZvmCore*, ScriptObject* self, int32_t property) {
    return AsDisplay(self)->GetProperty(property);
}

void DisplayObject_setProperty(ZvmCore*, ScriptObject* self, int32_t property, double value) {
    AsDisplay(self)->SetProperty(property, value);
}

}  // namespace zvmglue
