#pragma once
// The context menu's native records (ContextMenu, ContextMenuItem over the least of NativeMenu and
// NativeMenuItem) and the statics-only Accessibility class. The player core reads a menu's
// built-in and clipboard switches while it builds the real menu.

#include <cstdint>
#include <memory>

#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/host/StaticsOnlyClass.h"

class MenuObject : public EventDispatcherObject {
public:
    MenuObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    // What the platform's menu code announces before it shows the menu; nothing is dispatched.
    bool OnPreparing() { return false; }
    bool OnDisplaying() { return false; }
};

class CorePlayer;
class PlatformMenuItem;

class MenuItemObject : public EventDispatcherObject {
public:
    MenuItemObject(VTable* vtable, ZvmObject* delegate);
    ~MenuItemObject() override;

    // The platform's item, made on first need by the player's menu code with the separator flag;
    // a label and enabled switch set before then are applied when it is made. Null where the
    // platform shows no menus (the label and switch are then kept here).
    PlatformMenuItem* PlatformItem(CorePlayer* player, bool separatorBefore);
    const std::shared_ptr<PlatformMenuItem>& platformItem() const { return m_platformItem; }

    String* GetCaption(ZvmCore* core);
    void SetCaption(ZvmCore* core, String* label);
    bool GetEnabled(ZvmCore* core);
    void SetEnabled(ZvmCore* core, bool on);
    // The separator flag the platform item is made with (a context-menu item's separatorBefore).
    virtual bool SeparatorBefore() const { return false; }

private:
    std::shared_ptr<PlatformMenuItem> m_platformItem;

public:
#define MENU_ITEM_FIELDS(F) F(zvm::RCMember<String>, m_label) F(bool, m_enabled)
    ZVM_GC_FIELDS(EventDispatcherObject, MENU_ITEM_FIELDS)
};

// The switches of a menu's built-in or clipboard items, one bit each in the order of their names.
class MenuSwitchesObject final : public ZvmObject {
public:
    MenuSwitchesObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    uint32_t bits = 0;
};

class ContextMenuObject final : public MenuObject {
public:
    static constexpr int32_t kClipboardVersion = 10;

    ContextMenuObject(VTable* vtable, ZvmObject* delegate) : MenuObject(vtable, delegate) {}
    ~ContextMenuObject() override;

    // Whether the player shows a built-in item ("save", "zoom", ...): every one while the menu has
    // no built-in item settings. A clipboard item ("cut", ...) only when the menu has clipboard
    // settings that switch it on. Unknown names are off.
    bool IsBuiltInItemEnabled(const char* name);
    bool IsClipboardItemEnabled(const char* name);

#define CONTEXT_MENU_FIELDS(F)                                                                                         \
    F(zvm::RCMember<ZvmObject>, m_builtInItems)                                                                        \
    F(zvm::RCMember<ZvmObject>, m_customItems)                                                                         \
    F(zvm::RCMember<ZvmObject>, m_link)                                                                                \
    F(bool, m_clipboardMenu)                                                                                           \
    F(zvm::RCMember<ZvmObject>, m_clipboardItems)
    ZVM_GC_FIELDS(MenuObject, CONTEXT_MENU_FIELDS)
};

class ContextMenuItemObject final : public MenuItemObject {
public:
    ContextMenuItemObject(VTable* vtable, ZvmObject* delegate) : MenuItemObject(vtable, delegate) {}
    bool SeparatorBefore() const override { return m_separatorBefore; }

#define CONTEXT_MENU_ITEM_FIELDS(F) F(bool, m_separatorBefore) F(bool, m_visible)
    ZVM_GC_FIELDS(MenuItemObject, CONTEXT_MENU_ITEM_FIELDS)
};

class MenuClass final : public ClassClosure {
public:
    explicit MenuClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class MenuItemClass final : public ClassClosure {
public:
    explicit MenuItemClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class ContextMenuClass final : public ClassClosure {
public:
    explicit ContextMenuClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class ContextMenuItemClass final : public ClassClosure {
public:
    explicit ContextMenuItemClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class ContextMenuBuiltInItemsClass final : public ClassClosure {
public:
    explicit ContextMenuBuiltInItemsClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class ContextMenuClipboardItemsClass final : public ClassClosure {
public:
    explicit ContextMenuClipboardItemsClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class AccessibilityClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};
