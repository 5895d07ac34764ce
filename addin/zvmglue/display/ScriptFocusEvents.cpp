#include "zvmglue/display/ScriptFocusEvents.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

DisplayObject* ScriptObjectOf(SObject* node) {
    return node != nullptr ? DisplayObject::FromObject(static_cast<ZvmObject*>(node->GetScriptObject())) : nullptr;
}

// The player's hooks, naming the host that installed them: another host's hooks are left alone.
struct FocusEventHook {
    PlayerZvmCore* host;
    void operator()(SObject* target, bool in, SObject* related, int32_t keyValue) const {
        DisplayObject* object = ScriptObjectOf(target);
        if (object == nullptr) return;
        object->DispatchFocusEvent(host->internConstantString(in ? "focusIn" : "focusOut"), true, false,
                                   ScriptObjectOf(related), keyValue > 0 ? static_cast<uint32_t>(keyValue) : 0);
    }
};

struct FocusChangeHook {
    PlayerZvmCore* host;
    bool operator()(SObject* focused, SObject* target, int32_t cause, int32_t modifier) const {
        EventDispatcherObject* dispatcher = ScriptObjectOf(focused);
        if (dispatcher == nullptr) dispatcher = host->GetStage();
        if (dispatcher == nullptr) return false;
        const char* type = cause == DisplayList::kFocusPointer ? "mouseFocusChange" : "keyFocusChange";
        return dispatcher->DispatchFocusEvent(host->internConstantString(type), true, true, ScriptObjectOf(target),
                                              modifier > 0 ? static_cast<uint32_t>(modifier) : 0);
    }
};

struct TabEnabledHook {
    PlayerZvmCore* host;
    bool operator()(SObject* node, bool* enabled) const {
        DisplayObject* object = ScriptObjectOf(node);
        if (object == nullptr) return false;
        *enabled = zvmglue::InteractiveObject_getTabEnabled(host, reinterpret_cast<ScriptObject*>(object));
        return true;
    }
};

struct TabChildrenHook {
    PlayerZvmCore* host;
    bool operator()(SObject* node, bool* children) const {
        DisplayObject* object = ScriptObjectOf(node);
        if (object == nullptr) return false;
        *children = zvmglue::DisplayObjectContainer_getTabChildren(host, reinterpret_cast<ScriptObject*>(object));
        return true;
    }
};

bool NeedsSoftKeyboard(SObject* node) {
    const DisplayObject* object = ScriptObjectOf(node);
    return object != nullptr && (object->GlueFlags() & DisplayObject::kNeedsSoftKeyboard) != 0;
}

}  // namespace

namespace zvmglue {

void InstallScriptFocusEvents(PlayerZvmCore* host) {
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    if (player == nullptr || player->scriptFocusEvents || player->scriptFocusChange) return;
    player->scriptFocusEvents = FocusEventHook{host};
    player->scriptFocusChange = FocusChangeHook{host};
    player->scriptTabEnabled = TabEnabledHook{host};
    player->scriptTabChildren = TabChildrenHook{host};
    player->scriptNeedsSoftKeyboard = NeedsSoftKeyboard;
}

void RemoveScriptFocusEvents(PlayerZvmCore* host) {
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    if (player == nullptr) return;
    const FocusEventHook* events = player->scriptFocusEvents.target<FocusEventHook>();
    if (events == nullptr || events->host != host) return;
    player->scriptFocusEvents = nullptr;
    player->scriptFocusChange = nullptr;
    player->scriptTabEnabled = nullptr;
    player->scriptTabChildren = nullptr;
    player->scriptNeedsSoftKeyboard = nullptr;
}

}  // namespace zvmglue
