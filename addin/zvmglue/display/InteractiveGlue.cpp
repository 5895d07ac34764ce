// InteractiveObject and a container's mouseChildren: the input settings of display objects that
// take mouse, key and focus events, kept in the display object's flags and in its node.
#include <cstdint>

#include "core/PlayerHost/View.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/SimpleButtonGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kValueOutOfRangeError = 2027;
constexpr int32_t kInvalidArgumentError = 2004;
// The player-word switch of the running content under which a text line hides its children from
// the tab order (the one its line set-up reads).
constexpr int32_t kTextLineCompatBit = 1;
// Focus-rectangle modes as the node keeps them.
constexpr int32_t kFocusRectNotSet = -1;
constexpr int32_t kFocusRectHidden = 0;
constexpr int32_t kFocusRectShown = 1;

DisplayObject* AsDisplay(ScriptObject* self) { return reinterpret_cast<DisplayObject*>(self); }

void SetMouseFlag(DisplayObject* object, uint32_t flag, bool on) {
    if (((object->GlueFlags() & flag) != 0) == on) return;
    object->SetGlueFlag(flag, on);
    // The last hit may have been this object or one behind it.
    SObject* node = object->node();
    if (DisplayList* display = node != nullptr ? node->GetDisplayList() : nullptr) display->ClearHitCache();
}

bool IsTextLine(DisplayObject* object) {
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kTextLineClassId);
    return traits != nullptr && object->traits() != nullptr && object->traits()->subtypeof(traits);
}

}  // namespace

namespace zvmglue {

bool InteractiveObject_getMouseEnabled(ZvmCore*, ScriptObject* self) {
    return (AsDisplay(self)->GlueFlags() & DisplayObject::kMouseEnabled) != 0;
}

void InteractiveObject_setMouseEnabled(ZvmCore*, ScriptObject* self, bool enabled) {
    SetMouseFlag(AsDisplay(self), DisplayObject::kMouseEnabled, enabled);
}

bool DisplayObjectContainer_getMouseChildren(ZvmCore*, ScriptObject* self) {
    return (AsDisplay(self)->GlueFlags() & DisplayObject::kMouseChildren) != 0;
}

void DisplayObjectContainer_setMouseChildren(ZvmCore*, ScriptObject* self, bool enabled) {
    SetMouseFlag(AsDisplay(self), DisplayObject::kMouseChildren, enabled);
}

bool InteractiveObject_getDoubleClickEnabled(ZvmCore*, ScriptObject* self) {
    return (AsDisplay(self)->GlueFlags() & DisplayObject::kDoubleClickEnabled) != 0;
}

void InteractiveObject_setDoubleClickEnabled(ZvmCore*, ScriptObject* self, bool enabled) {
    AsDisplay(self)->SetGlueFlag(DisplayObject::kDoubleClickEnabled, enabled);
}

bool InteractiveObject_getNeedsSoftKeyboard(ZvmCore*, ScriptObject* self) {
    return (AsDisplay(self)->GlueFlags() & DisplayObject::kNeedsSoftKeyboard) != 0;
}

void InteractiveObject_setNeedsSoftKeyboard(ZvmCore*, ScriptObject* self, bool needs) {
    // A text field asks for the keyboard by being a field.
    if (AsDisplay(self)->IsTextField()) return;
    AsDisplay(self)->SetGlueFlag(DisplayObject::kNeedsSoftKeyboard, needs);
}

// Only an object that asks for a soft keyboard takes the focus for one, and only from a view that
// has one to offer; the view's answer says whether it came up.
bool InteractiveObject_requestSoftKeyboard(ZvmCore*, ScriptObject* self) {
    DisplayObject* object = AsDisplay(self);
    if ((object->GlueFlags() & DisplayObject::kNeedsSoftKeyboard) == 0) return false;
    SObject* node = object->node();
    DisplayList* display = node != nullptr ? node->GetOwningDisplayList() : nullptr;
    View* view = display != nullptr ? display->GetView() : nullptr;
    if (view == nullptr || !view->SupportsSoftKeyboard()) return false;
    display->SetFocusObject(node, DisplayList::kFocusRestore, true, 0);
    const bool shown = view->RequestSoftKeyboard(true, node);
    display->SetFocusObject(node, DisplayList::kFocusRestore, true, 0);
    return shown;
}

int32_t InteractiveObject_getTabIndex(ZvmCore*, ScriptObject* self) {
    SObject* node = AsDisplay(self)->node();
    return node != nullptr ? node->m_tabIndex : SObjectAuxiliaryData::kNoTabIndex;
}

void InteractiveObject_setTabIndex(ZvmCore* core, ScriptObject* self, int32_t index) {
    DisplayObject* object = AsDisplay(self);
    if (index < -1) {
        object->toplevel()->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, kValueOutOfRangeError,
                                              core->newStringLatin1("tabIndex"), core->intToStringNew(index));
    }
    SObject* node = object->node();
    if (node == nullptr || node->m_tabIndex == index) return;
    // The focus order reads the node's own index; the extra data keeps the script's.
    node->m_tabIndex = index;
    SObjectAuxiliaryData::SetTabIndex(node, index);
    object->DispatchSimpleEvent(core->internStringLatin1("tabIndexChange"), true, false);
}

// null when not set, else whether it is shown.
Atom InteractiveObject_getFocusRect(ZvmCore*, ScriptObject* self) {
    SObject* node = AsDisplay(self)->node();
    const int32_t mode = node != nullptr ? SObjectAuxiliaryData::GetFocusRect(node) : kFocusRectNotSet;
    if (mode == kFocusRectNotSet) return kNullAtom;
    return mode == kFocusRectShown ? kTrueAtom : kFalseAtom;
}

// null and undefined unset it, true shows it, any other value hides it.
void InteractiveObject_setFocusRect(ZvmCore*, ScriptObject* self, Atom value) {
    SObject* node = AsDisplay(self)->node();
    if (node == nullptr) return;
    int32_t mode = kFocusRectHidden;
    if (value == kNullAtom || value == kUndefinedAtom) mode = kFocusRectNotSet;
    if (value == kTrueAtom) mode = kFocusRectShown;
    SObjectAuxiliaryData::SetFocusRect(node, mode);
}

// The value script set, else the class's own rule: a sprite in button mode, an editable field and
// a button are tab stops; other objects are not.
bool InteractiveObject_getTabEnabled(ZvmCore*, ScriptObject* self) {
    DisplayObject* object = AsDisplay(self);
    if (SimpleButtonObject::FromObject(object) != nullptr && object->node() == nullptr) return false;
    if (object->GlueFlags() & DisplayObject::kTabEnabledSet)
        return (object->GlueFlags() & DisplayObject::kTabEnabled) != 0;
    return object->GetDefaultTabEnabled();
}

void InteractiveObject_setTabEnabled(ZvmCore* core, ScriptObject* self, bool enabled) {
    const bool was = InteractiveObject_getTabEnabled(core, self);
    DisplayObject* object = AsDisplay(self);
    object->SetGlueFlag(DisplayObject::kTabEnabledSet, true);
    object->SetGlueFlag(DisplayObject::kTabEnabled, enabled);
    if (was != enabled) object->DispatchSimpleEvent(core->internStringLatin1("tabEnabledChange"), true, false);
}

bool DisplayObjectContainer_getTabChildren(ZvmCore* core, ScriptObject* self) {
    DisplayObject* object = AsDisplay(self);
    if (IsTextLine(object))
        return !static_cast<const PlayerCompatFlags&>(core->currentBugCompatibility()).hasPlayerBit(kTextLineCompatBit);
    return (object->GlueFlags() & DisplayObject::kTabChildrenOff) == 0;
}

void DisplayObjectContainer_setTabChildren(ZvmCore* core, ScriptObject* self, bool enabled) {
    DisplayObject* object = AsDisplay(self);
    if (IsTextLine(object))
        object->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kInvalidArgumentError);
    const bool was = DisplayObjectContainer_getTabChildren(core, self);
    object->SetGlueFlag(DisplayObject::kTabChildrenOff, !enabled);
    if (was != enabled) object->DispatchSimpleEvent(core->internStringLatin1("tabChildrenChange"), true, false);
}

ScriptObject* InteractiveObject_getContextMenu(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsDisplay(self)->contextMenu());
}

void InteractiveObject_setContextMenu(ZvmCore*, ScriptObject* self, ScriptObject* menu) {
    AsDisplay(self)->SetContextMenu(reinterpret_cast<ZvmObject*>(menu));
}

}  // namespace zvmglue
