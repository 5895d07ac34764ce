// The context menu's records and the Accessibility class.
#include "zvmglue/display/ContextMenuGlue.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/MenuItem.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

// Menus belong to a top-level player; one made under another refuses them.
constexpr int32_t kNotTopLevelError = 3731;

bool IsTopLevelPlayer(ZvmCore* core) { return PlayerCoreOf(core)->settings().mainPlayer; }

bool ClipboardVersion(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr && player->GetCurrentDwzVersion() >= ContextMenuObject::kClipboardVersion;
}

constexpr const char* kBuiltInNames[] = {"save", "zoom",   "quality",        "play",
                                         "loop", "rewind", "forwardAndBack", "print"};
constexpr const char* kClipboardNames[] = {"cut", "copy", "paste", "clear", "selectAll"};
constexpr int32_t kMaxSwitches = 8;

template <size_t N>
bool Switched(ZvmObject* settings, const char* const (&names)[N], const char* name) {
    const uint32_t bits = static_cast<MenuSwitchesObject*>(settings)->bits;
    for (size_t i = 0; i < N; ++i) {
        if (std::strcmp(names[i], name) == 0) return (bits >> i) & 1;
    }
    return false;
}

}  // namespace

MenuItemObject::MenuItemObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {
    m_enabled = true;
}

MenuItemObject::~MenuItemObject() {
    m_label = nullptr;
    m_platformItem.reset();
}

namespace {
std::u16string ToUtf16(String* text) {
    std::u16string units;
    if (text == nullptr) return units;
    units.reserve(static_cast<size_t>(text->length()));
    for (int32_t i = 0; i < text->length(); ++i) units.push_back(text->charAt(i));
    return units;
}
CorePlayer* PlayerOf(ZvmCore* core) { return PlayerCoreOf(core)->player(); }
}  // namespace

PlatformMenuItem* MenuItemObject::PlatformItem(CorePlayer* player, bool separatorBefore) {
    if (m_platformItem == nullptr && player != nullptr && player->platformMenus != nullptr) {
        m_platformItem = player->platformMenus->CreateMenuItem(separatorBefore);
        if (m_platformItem != nullptr) {
            if (m_label.get() != nullptr) m_platformItem->SetLabel(ToUtf16(m_label.get()));
            m_platformItem->SetEnabled(m_enabled);
        }
    }
    return m_platformItem.get();
}

String* MenuItemObject::GetCaption(ZvmCore* core) {
    PlatformMenuItem* item = PlatformItem(PlayerOf(core), SeparatorBefore());
    if (item == nullptr) return m_label.get();
    std::optional<std::u16string> label = item->GetLabel();
    if (!label) return nullptr;
    return core->newStringUTF16(label->data(), static_cast<int32_t>(label->size()));
}

void MenuItemObject::SetCaption(ZvmCore* core, String* label) {
    m_label = label;
    PlatformMenuItem* item = PlatformItem(PlayerOf(core), SeparatorBefore());
    if (item != nullptr) item->SetLabel(ToUtf16(label));
}

bool MenuItemObject::GetEnabled(ZvmCore* core) {
    PlatformMenuItem* item = PlatformItem(PlayerOf(core), SeparatorBefore());
    return item != nullptr ? item->GetEnabled() : m_enabled;
}

void MenuItemObject::SetEnabled(ZvmCore* core, bool on) {
    m_enabled = on;
    PlatformMenuItem* item = PlatformItem(PlayerOf(core), SeparatorBefore());
    if (item != nullptr) item->SetEnabled(on);
}

ContextMenuObject::~ContextMenuObject() {
    m_builtInItems = nullptr;
    m_customItems = nullptr;
    m_link = nullptr;
    m_clipboardItems = nullptr;
}

bool ContextMenuObject::IsBuiltInItemEnabled(const char* name) {
    ZvmObject* settings = m_builtInItems.get();
    return settings == nullptr || Switched(settings, kBuiltInNames, name);
}

bool ContextMenuObject::IsClipboardItemEnabled(const char* name) {
    ZvmObject* settings = m_clipboardItems.get();
    return settings != nullptr && Switched(settings, kClipboardNames, name);
}

MenuClass::MenuClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* MenuClass::create(VTable* cvtable) { return createNative<MenuClass>(cvtable); }
ZvmObject* MenuClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<MenuObject>(cls); }

MenuItemClass::MenuItemClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* MenuItemClass::create(VTable* cvtable) { return createNative<MenuItemClass>(cvtable); }
ZvmObject* MenuItemClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<MenuItemObject>(cls); }

ContextMenuClass::ContextMenuClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ContextMenuClass::create(VTable* cvtable) { return createNative<ContextMenuClass>(cvtable); }
ZvmObject* ContextMenuClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<ContextMenuObject>(cls); }

ContextMenuItemClass::ContextMenuItemClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ContextMenuItemClass::create(VTable* cvtable) { return createNative<ContextMenuItemClass>(cvtable); }
ZvmObject* ContextMenuItemClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<ContextMenuItemObject>(cls);
}

ContextMenuBuiltInItemsClass::ContextMenuBuiltInItemsClass(VTable* cvtable)
    : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ContextMenuBuiltInItemsClass::create(VTable* cvtable) {
    return createNative<ContextMenuBuiltInItemsClass>(cvtable);
}
ZvmObject* ContextMenuBuiltInItemsClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<MenuSwitchesObject>(cls);
}

ContextMenuClipboardItemsClass::ContextMenuClipboardItemsClass(VTable* cvtable)
    : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ContextMenuClipboardItemsClass::create(VTable* cvtable) {
    return createNative<ContextMenuClipboardItemsClass>(cvtable);
}
ZvmObject* ContextMenuClipboardItemsClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<MenuSwitchesObject>(cls);
}

ClassClosure* AccessibilityClass::create(VTable* cvtable) { return createNative<AccessibilityClass>(cvtable); }

namespace zvmglue {

namespace {
MenuItemObject* AsItem(ScriptObject* self) { return reinterpret_cast<MenuItemObject*>(self); }
ContextMenuObject* AsMenu(ScriptObject* self) { return reinterpret_cast<ContextMenuObject*>(self); }
ContextMenuItemObject* AsContextItem(ScriptObject* self) { return reinterpret_cast<ContextMenuItemObject*>(self); }
ScriptObject* ToScript(ZvmObject* object) { return reinterpret_cast<ScriptObject*>(object); }
ZvmObject* FromScript(ScriptObject* object) { return reinterpret_cast<ZvmObject*>(object); }
}  // namespace

String* NativeMenuItem_getLabel(ZvmCore* core, ScriptObject* self) { return AsItem(self)->GetCaption(core); }
void NativeMenuItem_setLabel(ZvmCore* core, ScriptObject* self, String* label) {
    AsItem(self)->SetCaption(core, label);
}
bool NativeMenuItem_getEnabled(ZvmCore* core, ScriptObject* self) { return AsItem(self)->GetEnabled(core); }
void NativeMenuItem_setEnabled(ZvmCore* core, ScriptObject* self, bool on) { AsItem(self)->SetEnabled(core, on); }

void NativeMenu__checkPlayer(ZvmCore* core, ScriptObject*) {
    if (!IsTopLevelPlayer(core)) PlayerCoreOf(core)->toplevel()->throwIllegalOperationError(kNotTopLevelError);
}

bool ContextMenu__construct(ZvmCore* core, ScriptObject*) {
    if (!IsTopLevelPlayer(core)) PlayerCoreOf(core)->toplevel()->throwIllegalOperationError(kNotTopLevelError);
    return ClipboardVersion(core);
}
bool ContextMenu__checkSupported(ZvmCore* core, ScriptObject*) { return IsTopLevelPlayer(core); }
bool ContextMenu__clipboardVersion(ZvmCore* core, ScriptObject*) { return ClipboardVersion(core); }

ScriptObject* ContextMenu_getBuiltInItems(ZvmCore*, ScriptObject* self) {
    return ToScript(AsMenu(self)->m_builtInItems.get());
}
void ContextMenu_setBuiltInItems(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    AsMenu(self)->m_builtInItems = FromScript(value);
}
ScriptObject* ContextMenu_getCustomItems(ZvmCore*, ScriptObject* self) {
    return ToScript(AsMenu(self)->m_customItems.get());
}
void ContextMenu_setCustomItems(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    AsMenu(self)->m_customItems = FromScript(value);
}
ScriptObject* ContextMenu_getLink(ZvmCore*, ScriptObject* self) { return ToScript(AsMenu(self)->m_link.get()); }
void ContextMenu_setLink(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    AsMenu(self)->m_link = FromScript(value);
}
bool ContextMenu_getClipboardMenu(ZvmCore*, ScriptObject* self) { return AsMenu(self)->m_clipboardMenu; }
void ContextMenu_setClipboardMenu(ZvmCore*, ScriptObject* self, bool on) { AsMenu(self)->m_clipboardMenu = on; }
ScriptObject* ContextMenu_getClipboardItems(ZvmCore*, ScriptObject* self) {
    return ToScript(AsMenu(self)->m_clipboardItems.get());
}
void ContextMenu_setClipboardItems(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    AsMenu(self)->m_clipboardItems = FromScript(value);
}

void ContextMenuItem__construct(ZvmCore* core, ScriptObject*) {
    if (!IsTopLevelPlayer(core)) PlayerCoreOf(core)->toplevel()->throwIllegalOperationError(kNotTopLevelError);
}
bool ContextMenuItem_getSeparatorBefore(ZvmCore*, ScriptObject* self) { return AsContextItem(self)->m_separatorBefore; }
void ContextMenuItem_setSeparatorBefore(ZvmCore*, ScriptObject* self, bool on) {
    AsContextItem(self)->m_separatorBefore = on;
}
bool ContextMenuItem_getVisible(ZvmCore*, ScriptObject* self) { return AsContextItem(self)->m_visible; }
void ContextMenuItem_setVisible(ZvmCore*, ScriptObject* self, bool on) { AsContextItem(self)->m_visible = on; }

namespace {
bool MenuSwitches__get(ZvmCore*, ScriptObject* self, int32_t which) {
    if (which < 0 || which >= kMaxSwitches) return false;
    return (reinterpret_cast<MenuSwitchesObject*>(self)->bits >> which) & 1;
}
void MenuSwitches__set(ZvmCore*, ScriptObject* self, int32_t which, bool on) {
    if (which < 0 || which >= kMaxSwitches) return;
    uint32_t& bits = reinterpret_cast<MenuSwitchesObject*>(self)->bits;
    bits = on ? bits | (1u << which) : bits & ~(1u << which);
}
void MenuSwitches__setAll(ZvmCore*, ScriptObject* self, int32_t bits) {
    reinterpret_cast<MenuSwitchesObject*>(self)->bits = static_cast<uint32_t>(bits) & ((1u << kMaxSwitches) - 1);
}
int32_t MenuSwitches__bits(ZvmCore*, ScriptObject* self) {
    return static_cast<int32_t>(reinterpret_cast<MenuSwitchesObject*>(self)->bits);
}
}  // namespace

bool ContextMenuBuiltInItems__get(ZvmCore* core, ScriptObject* self, int32_t which) {
    return MenuSwitches__get(core, self, which);
}
void ContextMenuBuiltInItems__set(ZvmCore* core, ScriptObject* self, int32_t which, bool on) {
    MenuSwitches__set(core, self, which, on);
}
void ContextMenuBuiltInItems__setAll(ZvmCore* core, ScriptObject* self, int32_t bits) {
    MenuSwitches__setAll(core, self, bits);
}
int32_t ContextMenuBuiltInItems__bits(ZvmCore* core, ScriptObject* self) { return MenuSwitches__bits(core, self); }
bool ContextMenuClipboardItems__get(ZvmCore* core, ScriptObject* self, int32_t which) {
    return MenuSwitches__get(core, self, which);
}
void ContextMenuClipboardItems__set(ZvmCore* core, ScriptObject* self, int32_t which, bool on) {
    MenuSwitches__set(core, self, which, on);
}
void ContextMenuClipboardItems__setAll(ZvmCore* core, ScriptObject* self, int32_t bits) {
    MenuSwitches__setAll(core, self, bits);
}
int32_t ContextMenuClipboardItems__bits(ZvmCore* core, ScriptObject* self) { return MenuSwitches__bits(core, self); }

bool Accessibility__isTopLevelPlayer(ZvmCore* core, ScriptObject*) { return IsTopLevelPlayer(core); }

}  // namespace zvmglue
