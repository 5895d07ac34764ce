// Multitouch's natives over the player's input-mode state, and the gesture events' natives.
#include "zvmglue/events/GestureGlue.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/events/Twips.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kBadModeError = 2008;
constexpr int32_t kNullModeError = 2007;
constexpr double kTwipsPerPixel = 20;
constexpr uint32_t kTouchBit = 1;
constexpr uint32_t kGestureBit = 2;

// The input modes in the order the name lookup walks them.
struct ModeName {
    const char* text;
    uint8_t code;
};
constexpr ModeName kModes[] = {{"none", 0}, {"gesture", 2}, {"touchPoint", 1}};

GestureEventObject* GestureOf(ScriptObject* self) { return reinterpret_cast<GestureEventObject*>(self); }
GestureEventObject* PressAndTapOf(ScriptObject* self) { return reinterpret_cast<GestureEventObject*>(self); }

// Touch and gestures exist only for the process's own player, never a worker's.
bool SupportsInput(ZvmCore* core, uint32_t bit) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    CorePlayer* player = host->player();
    if (player == nullptr || !host->settings().mainPlayer) return false;
    if (player->PlatformSupportsTouch()) return true;
    return (player->SupportedInputMask() & bit) != 0;
}

}  // namespace

double GestureStageCoordinate(ZvmObject* event, double localX, double localY, bool wantY) {
    auto* object = static_cast<EventObject*>(event);
    EventDispatcherObject* display = EventDispatcherObject::DisplayObjectOf(object->target());
    PlayerZvmCore* host = PlayerCoreOf(event->core());
    CorePlayer* player = host->player();
    Traits* interactiveTraits = host->GetClassTraits(zvmglue::kInteractiveObjectClassId);
    SObject* node = display != nullptr ? display->DisplayNode() : nullptr;
    const bool interactive = node != nullptr && interactiveTraits != nullptr && display->traits() != nullptr &&
                             display->traits()->subtypeof(interactiveTraits);
    if (!interactive || player == nullptr) return 0;
    int32_t x = TruncatedTwips(localX);
    int32_t y = TruncatedTwips(localY);
    player->LocalToGlobal(node, &x, &y, false);
    return static_cast<double>(wantY ? y : x) / kTwipsPerPixel;
}

GestureEventClass::GestureEventClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* GestureEventClass::create(VTable* cvtable) { return createNative<GestureEventClass>(cvtable); }
ZvmObject* GestureEventClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<GestureEventObject>(cls);
}

namespace zvmglue {

String* Multitouch_getInputMode(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    const int32_t code = player != nullptr ? player->GetInputMode() : 0;
    for (const ModeName& mode : kModes)
        if (mode.code == code) return core->internConstantString(mode.text);
    PlayerCoreOf(core)->toplevel()->throwArgumentErrorNamed(kBadModeError, "inputMode");
}

void Multitouch_setInputMode(ZvmCore* core, ScriptObject*, String* value) {
    Toplevel* top = PlayerCoreOf(core)->toplevel();
    if (value == nullptr) top->throwTypeError(kNullModeError, core->newStringLatin1("inputMode"));
    const ModeName* found = nullptr;
    for (const ModeName& mode : kModes) {
        if (value->equalsLatin1(mode.text)) {
            found = &mode;
            break;
        }
    }
    if (found == nullptr) top->throwArgumentErrorNamed(kBadModeError, "inputMode");
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player == nullptr || player->GetInputMode() == found->code) return;
    // Without multitouch the player takes only the modes its support bits allow; a refused one
    // leaves "none".
    if (!player->PlatformSupportsTouch()) player->SetInputMode(0);
    player->SetInputMode(found->code);
}

bool Multitouch_getSupportsTouchEvents(ZvmCore* core, ScriptObject*) { return SupportsInput(core, kTouchBit); }

bool Multitouch_getSupportsGestureEvents(ZvmCore* core, ScriptObject*) { return SupportsInput(core, kGestureBit); }

int32_t Multitouch_getMaxTouchPoints(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr ? player->GetMaxTouchPoints() : 0;
}

bool Multitouch_getMapTouchToMouse(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player == nullptr || player->mapTouchToMouse;
}

void Multitouch_setMapTouchToMouse(ZvmCore* core, ScriptObject*, bool value) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player != nullptr) player->mapTouchToMouse = value;
}

ScriptObject* Multitouch_supportedGestures(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    std::vector<std::string> names;
    if (player == nullptr || !player->GetSupportedGestures(&names)) return nullptr;
    Toplevel* top = PlayerCoreOf(core)->toplevel();
    ArrayObject* list = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    for (const std::string& name : names) list->push(core->newStringUTF8(name.c_str())->toAtom());
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(list));
}

double GestureEvent_getLocalX(ZvmCore*, ScriptObject* self) { return GestureOf(self)->localX; }
void GestureEvent_setLocalX(ZvmCore*, ScriptObject* self, double value) { GestureOf(self)->localX = value; }
double GestureEvent_getLocalY(ZvmCore*, ScriptObject* self) { return GestureOf(self)->localY; }
void GestureEvent_setLocalY(ZvmCore*, ScriptObject* self, double value) { GestureOf(self)->localY = value; }

double GestureEvent_getStageX(ZvmCore*, ScriptObject* self) {
    GestureEventObject* e = GestureOf(self);
    return GestureStageCoordinate(e, e->localX, e->localY, false);
}
double GestureEvent_getStageY(ZvmCore*, ScriptObject* self) {
    GestureEventObject* e = GestureOf(self);
    return GestureStageCoordinate(e, e->localX, e->localY, true);
}

void GestureEvent_updateAfterEvent(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player != nullptr) player->updateAfterEventRequested = true;
}

double PressAndTapGestureEvent_getTapLocalX(ZvmCore*, ScriptObject* self) { return PressAndTapOf(self)->tapLocalX; }
void PressAndTapGestureEvent_setTapLocalX(ZvmCore*, ScriptObject* self, double value) {
    PressAndTapOf(self)->tapLocalX = value;
}
double PressAndTapGestureEvent_getTapLocalY(ZvmCore*, ScriptObject* self) { return PressAndTapOf(self)->tapLocalY; }
void PressAndTapGestureEvent_setTapLocalY(ZvmCore*, ScriptObject* self, double value) {
    PressAndTapOf(self)->tapLocalY = value;
}
double PressAndTapGestureEvent_getTapStageX(ZvmCore*, ScriptObject* self) {
    GestureEventObject* e = PressAndTapOf(self);
    return GestureStageCoordinate(e, e->tapLocalX, e->tapLocalY, false);
}
double PressAndTapGestureEvent_getTapStageY(ZvmCore*, ScriptObject* self) {
    GestureEventObject* e = PressAndTapOf(self);
    return GestureStageCoordinate(e, e->tapLocalX, e->tapLocalY, true);
}

}  // namespace zvmglue
