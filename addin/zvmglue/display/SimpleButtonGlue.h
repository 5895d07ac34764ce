#pragma once
// SimpleButton: a button node whose four states are display objects. One of the up, over and down
// states is the node's only child (the display list chooses which as the pointer moves); the
// hit-test state is never shown, only hit. Timeline and symbol buttons build their states from
// the button character's records once, at construction.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "zvmglue/display/DisplayObjectGlue.h"

struct SCharacter;

class SimpleButtonObject final : public DisplayObject {
public:
    // Bits of the display object's flag word.
    static constexpr uint32_t kDisabled = 0x10000;
    static constexpr uint32_t kNoHandCursor = 0x20000;
    static constexpr uint32_t kTrackAsMenuSet = 0x40000;  // script set trackAsMenu
    static constexpr uint32_t kTrackAsMenu = 0x80000;
    // The character a script-made button shows when its class is bound to none.
    static constexpr int32_t kScriptButtonCharacterId = 0xFFF6;

    enum State : int32_t { kUp = 0, kOver = 1, kDown = 2, kHitTest = 3, kStateCount = 4 };

    SimpleButtonObject(VTable* vtable, ZvmObject* delegate);
    ~SimpleButtonObject() override;

    static SimpleButtonObject* FromObject(ZvmObject* object);
    // The button bound to a display node, or null.
    static SimpleButtonObject* FromNode(SObject* node);

    // The native half of the constructor: the abort check, the node's button character, the
    // states built from its records.
    void Construct();
    DisplayObject* GetState(int32_t which) const;
    // Stores the state; shows it again when the node shows the state it replaces.
    void SetState(int32_t which, DisplayObject* object);
    // Shows the up state.
    void UpdateButton();
    bool Enabled() const { return (GlueFlags() & kDisabled) == 0; }
    bool TracksAsMenu() const;

    // What the display list calls while it changes the shown state. Script errors raised inside
    // are reported as this object's uncaught errors.
    void RemoveStateChild(int32_t index);
    void AddStateChild(DisplayObject* object);
    // Takes a node off a button node's child links (a state object joining a container).
    static void DetachFromButton(SObject* node);

private:
    void BuildStates(const SCharacter* button);
    zvm::RCMember<DisplayObject>* Slot(int32_t which);

#define SIMPLE_BUTTON_FIELDS(F)                                                                                        \
    F(zvm::RCMember<DisplayObject>, m_upState)                                                                         \
    F(zvm::RCMember<DisplayObject>, m_overState)                                                                       \
    F(zvm::RCMember<DisplayObject>, m_downState)                                                                       \
    F(zvm::RCMember<DisplayObject>, m_hitTestState)                                                                    \
    F(SCharacter*, m_ownCharacter)
    ZVM_GC_FIELDS(DisplayObject, SIMPLE_BUTTON_FIELDS)
};

class SimpleButtonClass final : public ClassClosure {
public:
    explicit SimpleButtonClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
