// The context menu the player shows for script content, and what its custom items run.
#include "zvmglue/display/ContextMenuActions.h"

#include <optional>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Atom.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/display/ContextMenuGlue.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

// A ContextMenuEvent of the type on target (item or menu), inside the engine's guard: listeners'
// errors are reported as uncaught.
void DispatchContextMenuEvent(PlayerZvmCore* host, ZvmObject* target, const char* type, DisplayObject* owner,
                              DisplayObject* mouseTarget) {
    PlayerZvmCore::Guarded(
        host,
        [&] {
            Atom args[5] = {host->internConstantString(type)->toAtom(), kFalseAtom, kFalseAtom,
                            mouseTarget != nullptr ? mouseTarget->toAtom() : kNullAtom,
                            owner != nullptr ? owner->toAtom() : kNullAtom};
            DispatchScriptEvent(host, target, zvmglue::kContextMenuEventClassId, 5, args);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

bool IsOfClass(ZvmObject* object, PlayerZvmCore* host, uint32_t classId) {
    ClassClosure* cls = host->GetPlayerClass(classId);
    return object != nullptr && cls != nullptr && object->traits() != nullptr &&
           object->traits()->subtypeof(cls->itraits());
}

ContextMenuItemObject* AsContextMenuItem(Atom atom, PlayerZvmCore* host) {
    if (atomKind(atom) != kObjectType || atomIsNull(atom)) return nullptr;
    auto* object = static_cast<ZvmObject*>(atomPtr(atom));
    return IsOfClass(object, host, zvmglue::kContextMenuItemClassId) ? static_cast<ContextMenuItemObject*>(object)
                                                                     : nullptr;
}

}  // namespace

ScriptMenuItemAction::ScriptMenuItemAction(CorePlayer* player, PlayerZvmCore* host, ContextMenuItemObject* item,
                                           DisplayObject* owner, DisplayObject* mouseTarget)
    : MenuItemAction(player), m_host(host), m_objects{item, owner, mouseTarget},
      m_root(host->gc(), m_objects, sizeof m_objects) {
    if (player == nullptr || item == nullptr || owner == nullptr || mouseTarget == nullptr) ZORVEL_ASSERT_FAILED();
    for (ZvmObject* object : m_objects) {
        if (object != nullptr) object->incrementRef();
    }
}

ScriptMenuItemAction::~ScriptMenuItemAction() {
    for (ZvmObject*& object : m_objects) {
        if (object != nullptr) object->decrementRef();
        object = nullptr;
    }
}

bool ScriptMenuItemAction::Invoke(bool userInitiated) {
    CorePlayer* owner = player();
    if (owner == nullptr || m_objects[0] == nullptr || m_objects[1] == nullptr || m_objects[2] == nullptr) return false;
    {
        std::optional<CorePlayer::UserEventScope> user;
        if (userInitiated) user.emplace(owner);
        DispatchContextMenuEvent(m_host, m_objects[0], "menuItemSelect", static_cast<DisplayObject*>(m_objects[1]),
                                 static_cast<DisplayObject*>(m_objects[2]));
    }
    owner->DoURLRequests(0);
    return true;
}

std::unique_ptr<ShownContextMenu> BuildContextMenu(PlayerZvmCore* host, DisplayObject* mouseTarget) {
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    if (player == nullptr || player->platformMenus == nullptr) return nullptr;
    DisplayObject* owner = mouseTarget;
    while (owner != nullptr && owner->contextMenu() == nullptr) owner = owner->Parent();
    auto* menu = owner != nullptr ? static_cast<ContextMenuObject*>(owner->contextMenu()) : nullptr;
    // Any other object script stored is no menu of ours: the player's own then.
    if (owner != nullptr && !IsOfClass(owner->contextMenu(), host, zvmglue::kContextMenuClassId)) menu = nullptr;
    auto shown = std::make_unique<ShownContextMenu>();
    if (menu != nullptr) {
        DispatchContextMenuEvent(host, menu, "menuSelect", owner, mouseTarget);
        // Listeners may have changed the items: read them afterwards.
        ZvmObject* custom = menu->m_customItems.get();
        ArrayObject* items = custom != nullptr ? custom->asArrayObject() : nullptr;
        PlayerZvmCore::Guarded(
            host,
            [&] {
                if (items == nullptr) return;
                const uint32_t count = items->getLengthProperty();
                for (uint32_t i = 0; i < count; ++i) {
                    ContextMenuItemObject* item = AsContextMenuItem(items->getUintProperty(i), host);
                    if (item == nullptr || !item->m_visible) continue;
                    std::shared_ptr<PlatformMenuItem> entry;
                    if (item->PlatformItem(player, item->m_separatorBefore) != nullptr) entry = item->platformItem();
                    if (entry == nullptr) continue;
                    entry->SetAction(std::make_shared<ScriptMenuItemAction>(player, host, item, owner, mouseTarget));
                    shown->entries.push_back({entry, item->m_separatorBefore});
                }
            },
            [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    }
    for (int32_t command = 0; command < kMenuCommandCount; ++command) {
        if (menu == nullptr || menu->IsBuiltInItemEnabled(BuiltInMenuName(command)))
            AppendBuiltInMenuEntry(player, command, shown.get());
    }
    return shown;
}

void InstallScriptContextMenus() {
    // Once for the process, whichever host (the stage's or a worker's) comes first.
    [[maybe_unused]] static const bool installed = [] {
        CorePlayer::s_hooks.buildScriptContextMenu = [](CorePlayer* player,
                                                        SObject* under) -> std::unique_ptr<ShownContextMenu> {
            auto* object = under != nullptr ? static_cast<DisplayObject*>(under->GetScriptObject()) : nullptr;
            PlayerZvmCore* host = object != nullptr ? PlayerCoreOf(object->core()) : nullptr;
            if (host == nullptr || host->player() != player) return nullptr;
            return BuildContextMenu(host, object);
        };
        return true;
    }();
}
