#pragma once
// Sprite and Shape: the display objects that own a drawing surface (Graphics, made on first read
// and kept for the owner's life). A sprite is also a container with the input settings of a
// button (buttonMode, the hand cursor, a hit area) and can be dragged with the pointer.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "zvmglue/display/ContainerGlue.h"

class GraphicsObject;

class SpriteObject : public ContainerObject {
public:
    // Bits of the interactive-object flag word.
    static constexpr uint32_t kButtonMode = 0x04;
    static constexpr uint32_t kChildrenConstructed = 0x08;
    // The hand cursor's setting, kept here until the legacy property store of the node exists.
    static constexpr uint32_t kNoHandCursor = 0x100;
    // Made by script for a movie older than version 10: its timeline plays no frame scripts.
    static constexpr uint32_t kNoScriptFrames = 0x800;

    SpriteObject(VTable* vtable, ZvmObject* delegate);
    ~SpriteObject() override;

    static SpriteObject* FromObject(ZvmObject* object);

    GraphicsObject* GetGraphics();
    bool buttonMode() const { return (GlueFlags() & kButtonMode) != 0; }
    void SetButtonMode(bool on);
    ZvmObject* hitArea() const { return m_hitArea; }
    void SetHitArea(ZvmObject* sprite);
    // Gives every child node without a script object its own, binds named children as public
    // properties of this sprite and marks the children constructed.
    virtual void ConstructChildren();
    // tabEnabled when script never set it: the node's legacy "tabEnabled" when legacy script
    // gave it one, else the button mode.
    bool GetDefaultTabEnabled() const override;

private:
    void ClearHitCache();

protected:
    // Subclasses with native fields of their own trace these first.
#define SPRITE_OBJECT_FIELDS(F)                                                                                        \
    F(zvm::RCMember<ZvmObject>, m_graphics)                                                                            \
    F(zvm::RCMember<ZvmObject>, m_hitArea)
    ZVM_GC_FIELDS(ContainerObject, SPRITE_OBJECT_FIELDS)
};

class SpriteClass final : public ClassClosure {
public:
    explicit SpriteClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class ShapeObject final : public DisplayObject {
public:
    ShapeObject(VTable* vtable, ZvmObject* delegate) : DisplayObject(vtable, delegate) {}
    ~ShapeObject() override;
    GraphicsObject* GetGraphics();

private:
#define SHAPE_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_graphics)
    ZVM_GC_FIELDS(DisplayObject, SHAPE_OBJECT_FIELDS)
};

class ShapeClass final : public ClassClosure {
public:
    explicit ShapeClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The bridge reads a Sprite's timeline as the legacy engine's clip through the host's hooks.
void InstallSpriteTimelines();
