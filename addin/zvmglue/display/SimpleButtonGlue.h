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
    // The node's legacy-script properties "enabled", "useHandCursor" (default true) and
    // "trackAsMenu" (default the character's flag), which the player's button and cursor code
    // read too; without a node, the defaults.
    bool Enabled() const;
    bool UsesHandCursor() const;
    bool TracksAsMenu() const;
    // The cursor memory is cleared (the player reads the object again), then the property is
    // written on the node.
    void SetUseHandCursor(bool on);
    // A button is a tab stop unless its node's legacy "tabEnabled" says otherwise; never without
    // a node.
    bool GetDefaultTabEnabled() const override;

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
