#pragma once
// StaticText (a display object over a static text node the timeline placed) and TextSnapshot
// (the static text below a container, as one character sequence) for script.

#include <memory>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/display/DisplayObjectGlue.h"

class PlayerZvmCore;
class SObject;
class TextSnapshot;

// A display object over a static text node; it adds nothing of its own.
class StaticTextObject final : public DisplayObject {
public:
    StaticTextObject(VTable* vtable, ZvmObject* delegate) : DisplayObject(vtable, delegate) {}
};

class StaticTextClass final : public ClassClosure {
public:
    explicit StaticTextClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// Holds the snapshot record of a container and the container's object, which keeps the node the
// record reads alive.
class TextSnapshotObject final : public ZvmObject {
public:
    TextSnapshotObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    ~TextSnapshotObject() override;

    TextSnapshot* snapshot() const { return m_snapshot; }
    // Takes the record over; the container object is held with it.
    void SetSnapshot(ZvmObject* container, std::unique_ptr<TextSnapshot> snapshot);

private:
#define TEXT_SNAPSHOT_OBJECT_FIELDS(F)                                                                                 \
    F(zvm::RCMember<ZvmObject>, m_container)                                                                           \
    F(TextSnapshot*, m_snapshot)
    ZVM_GC_FIELDS(ZvmObject, TEXT_SNAPSHOT_OBJECT_FIELDS)
};

class TextSnapshotClass final : public ClassClosure {
public:
    explicit TextSnapshotClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
