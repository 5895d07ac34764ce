#pragma once
// DisplayObjectContainer: the children of a display object in depth order, bottom first. The
// container holds its children (counted) in the order of its node's child links, which it keeps
// in step; "added" and "removed" go to a child as it joins and leaves.

#include <cstdint>

#include "vm/core/Lists.h"
#include "zvmglue/display/DisplayObjectGlue.h"

class ContainerObject : public DisplayObject {
public:
    static constexpr int32_t kIndexError = 2006;
    static constexpr int32_t kAddSelfError = 2024;
    static constexpr int32_t kNotAChildError = 2025;
    static constexpr int32_t kAddAncestorError = 2150;
    static constexpr int32_t kAddStageError = 3783;
    // The depth of a container's first script child: timeline tags name depths below it.
    static constexpr int32_t kScriptChildDepth = 0x10000;

    ContainerObject(VTable* vtable, ZvmObject* delegate);
    ~ContainerObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    static ContainerObject* FromObject(ZvmObject* object);
    ContainerObject* AsContainer() override { return this; }

    int32_t NumChildren() const { return static_cast<int32_t>(m_children.length()); }
    DisplayObject* ChildAt(int32_t index) const { return m_children.get(static_cast<uint32_t>(index)); }
    // -1 when child is not one of this container's.
    int32_t IndexOf(const DisplayObject* child) const;
    DisplayObject* AddChildAt(DisplayObject* child, int32_t index, bool checkIndex);
    DisplayObject* RemoveChildAt(int32_t index);
    bool Contains(const DisplayObject* object) const;
    DisplayObject* ChildByName(String* name) const;
    // Moves a child of this container to the index (counted without it).
    void MoveChild(DisplayObject* child, int32_t index);
    // The children a timeline placed come first, in depth order, below those script added.
    int32_t PlacedChildCount() const;
    // A child a timeline placed got its script object: it joins the list at its depth's place
    // (its node is linked already).
    void AddPlacedChild(DisplayObject* child);
    // A child's node left the tree through its timeline: it leaves the list (no events).
    void DropPlacedChild(DisplayObject* child);

private:
    // The node's child links from the list.
    void Relink();
    RCList<DisplayObject> m_children;
};

class DisplayObjectContainerClass final : public ClassClosure {
public:
    explicit DisplayObjectContainerClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
