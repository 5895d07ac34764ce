// DisplayObject's class object, its node and the natives of its name and tree position.
#include "zvmglue/DisplayObjectGlue.h"

#include "core/sobject/SObject.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {
DisplayObject::CreationObserver s_creationObserver = nullptr;
void* s_creationContext = nullptr;
}  // namespace

void DisplayObject::SetCreationObserver(CreationObserver observer, void* context) {
    s_creationObserver = observer;
    s_creationContext = context;
}

DisplayObject::DisplayObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {
    SetDisplayObjectMark();
    m_node = new SObject(PlayerCoreOf(core())->player(), nullptr);
    m_node->SetScriptObject(this);
    if (s_creationObserver != nullptr) s_creationObserver(this, s_creationContext);
}

DisplayObject::~DisplayObject() {
    SObject* node = m_node;
    m_node = nullptr;
    m_name = nullptr;
    if (node == nullptr) return;
    node->SetScriptObject(nullptr);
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

DisplayObject* DisplayObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    ClassClosure* cls = PlayerCoreOf(object->core())->GetPlayerClass(zvmglue::kDisplayObjectClassId);
    if (cls == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(cls->itraits())) return nullptr;
    return static_cast<DisplayObject*>(object);
}

DisplayObject* DisplayObject::Parent() const {
    if (m_node == nullptr || m_node->m_parent == nullptr) return nullptr;
    return static_cast<DisplayObject*>(m_node->m_parent->GetScriptObject());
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
}  // namespace

void DisplayObject_ctor(ZvmCore*, ScriptObject*) {}

String* DisplayObject_getName(ZvmCore*, ScriptObject* self) { return AsDisplay(self)->name(); }

void DisplayObject_setName(ZvmCore*, ScriptObject* self, String* name) {
    DisplayObject* object = AsDisplay(self);
    PlayerToplevelOf(object->toplevel())->CheckNullArgument(name != nullptr ? name->toAtom() : kNullAtom, "name");
    object->SetName(name);
}

ScriptObject* DisplayObject_getParent(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsDisplay(self)->Parent());
}

}  // namespace zvmglue
