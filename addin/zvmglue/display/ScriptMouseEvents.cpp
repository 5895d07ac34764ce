#include "zvmglue/display/ScriptMouseEvents.h"

#include <cstdint>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/player/MouseEventDispatcher.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "platform/osx/MacSystemServices.h"
#include "zvmglue/display/ContainerGlue.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/SimpleButtonGlue.h"
#include "zvmglue/display/SpriteGlue.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"

namespace {

DisplayObject* ObjectOf(const void* scriptObject) {
    return static_cast<DisplayObject*>(const_cast<void*>(scriptObject));
}

DisplayObject* ObjectOfNode(const SObject* node) {
    return node != nullptr ? static_cast<DisplayObject*>(node->GetScriptObject()) : nullptr;
}

// The display objects of one process's script hosts; each object finds its own host.
class ScriptMouseEvents final : public MouseEventDispatcher {
public:
    const void* GetScriptObject(SObject* object) override { return ObjectOfNode(object); }

    // The object and its ancestors up to the stage, stopping before one whose content and the
    // object's may not read each other.
    int32_t BuildAncestorChain(const void* scriptObject, const void** out) override {
        DisplayObject* object = ObjectOf(scriptObject);
        if (object == nullptr) return 0;
        const SecurityContext* own = object->GetSecurityContext();
        int32_t n = 0;
        for (SObject* node = object->node(); node != nullptr && n < kMaxChain; node = node->m_parent) {
            DisplayObject* ancestor = ObjectOfNode(node);
            if (ancestor == nullptr) continue;
            if (ancestor != object && !EventDispatcherObject::MayReadEachOther(own, ancestor->GetSecurityContext()))
                break;
            out[n++] = ancestor;
        }
        return n;
    }

    bool FindStage(const void* scriptObject) override {
        DisplayObject* object = ObjectOf(scriptObject);
        StageObject* stage = object != nullptr ? PlayerCoreOf(object->core())->GetStage() : nullptr;
        if (stage == nullptr || stage->node() == nullptr) return false;
        for (const SObject* n = object->node(); n != nullptr; n = n->m_parent) {
            if (n == stage->node()) return true;
        }
        return false;
    }

    // The user's setting, read once: it is asked on every click.
    int32_t GetDoubleClickTime() override {
        static const int32_t threshold = GetDoubleClickThresholdMs();
        return threshold;
    }

    bool DoubleClickEnabled(const void* scriptObject) override {
        DisplayObject* object = ObjectOf(scriptObject);
        return object != nullptr && (object->GlueFlags() & DisplayObject::kDoubleClickEnabled) != 0;
    }

    bool DispatchMouseEvent(const void* scriptObject, const char* name, bool bubbles, const void* related, int32_t x,
                            int32_t y, bool movement) override {
        DisplayObject* object = ObjectOf(scriptObject);
        if (object == nullptr) return false;
        PlayerZvmCore* host = PlayerCoreOf(object->core());
        bool handled = false;
        object->DispatchMouseEvent(host->internConstantString(name), bubbles, false, ObjectOf(related), 0, x, y,
                                   &handled, movement);
        return handled;
    }

    bool DispatchWheelEvent(const void* scriptObject, int32_t delta, int32_t x, int32_t y) override {
        DisplayObject* object = ObjectOf(scriptObject);
        if (object == nullptr) return false;
        PlayerZvmCore* host = PlayerCoreOf(object->core());
        bool handled = false;
        object->DispatchMouseEvent(host->internConstantString("mouseWheel"), true, false, nullptr, delta, x, y,
                                   &handled, false);
        return handled;
    }

    SecurityContext* GetScriptSecurityContext(const void* scriptObject) override {
        DisplayObject* object = ObjectOf(scriptObject);
        return object != nullptr ? object->GetSecurityContext() : nullptr;
    }

    bool DispatchDragDropEvent(const void* scriptObject, const char* type, bool bubbles, bool cancelable,
                               const ZorvelString* files, int32_t count, int32_t x, int32_t y) override {
        DisplayObject* object = ObjectOf(scriptObject);
        if (object == nullptr) return false;
        PlayerZvmCore* host = PlayerCoreOf(object->core());
        return object->DispatchDragDropEvent(host->internConstantString(type), bubbles, cancelable, files, count, x, y);
    }

    bool CanAccessRoot(const void* scriptObject) override {
        DisplayObject* object = ObjectOf(scriptObject);
        if (object == nullptr) return false;
        CorePlayer* player = PlayerCoreOf(object->core())->player();
        ScriptPlayer* root = player != nullptr ? player->RootMovie() : nullptr;
        const SecurityContext* rootContext = root != nullptr ? player->MovieSecurityContext(root) : nullptr;
        return rootContext == nullptr ||
               SecurityContext::CheckContentAccess(object->GetSecurityContext(), rootContext) == 1;
    }
};

ScriptMouseEvents& Events() {
    static ScriptMouseEvents value;
    return value;
}

// What a node's script object lets take the pointer.
bool MouseFacts(SObject* node, DisplayHitTest::ScriptMouseFacts* facts) {
    DisplayObject* object = ObjectOfNode(node);
    if (object == nullptr) return false;
    const uint32_t flags = object->GlueFlags();
    facts->mouseEnabled = (flags & DisplayObject::kMouseEnabled) != 0;
    facts->mouseChildren = (flags & DisplayObject::kMouseChildren) != 0;
    if (SimpleButtonObject* button = SimpleButtonObject::FromObject(object)) {
        facts->interactive = facts->button = true;
        DisplayObject* state = button->GetState(SimpleButtonObject::kHitTest);
        facts->hitArea = state != nullptr ? state->node() : nullptr;
        facts->handCursor = button->UsesHandCursor();
    } else if (ContainerObject* container = ContainerObject::FromObject(object)) {
        facts->interactive = facts->container = true;
        SpriteObject* sprite = SpriteObject::FromObject(container);
        DisplayObject* area = sprite != nullptr ? DisplayObject::FromObject(sprite->hitArea()) : nullptr;
        facts->hitArea = area != nullptr ? area->node() : nullptr;
        facts->buttonMode = sprite != nullptr && sprite->buttonMode();
        facts->handCursor = sprite == nullptr || (flags & SpriteObject::kNoHandCursor) == 0;
    } else if (object->IsTextField()) {
        facts->interactive = facts->textField = true;
    }
    return true;
}

// The touch and gesture listeners of a node's script object.
void ListenerCounts(const SObject* node, int32_t* touch, int32_t* gesture) {
    const DisplayObject* object = ObjectOfNode(node);
    *touch = object != nullptr ? object->GetTouchListenerCount() : 0;
    *gesture = object != nullptr ? object->GetGestureListenerCount() : 0;
}

}  // namespace

namespace zvmglue {

void InstallScriptMouseFacts() {
    DisplaySetters::s_hooks.scriptMouseFacts = MouseFacts;
    DisplaySetters::s_hooks.listenerCounts = ListenerCounts;
}

void InstallScriptMouseEvents(CorePlayer* player) {
    if (player != nullptr && player->mouseDispatcher == nullptr) player->mouseDispatcher = &Events();
}

void RemoveScriptMouseEvents(CorePlayer* player) {
    if (player != nullptr && player->mouseDispatcher == &Events()) player->mouseDispatcher = nullptr;
}

}  // namespace zvmglue
