// AudioDeviceManager's class object, the player's side of the device manager and the natives.
#include "zvmglue/sound/AudioDeviceManagerGlue.h"

#include <vector>

#include "core/privacyui/SettingsStore.h"
#include "vm/core/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/SharedObjectGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr const char* kDefaultAudio = "defaultaudio";

// The global settings record of the player's store; none until the player's shared objects are
// bound (a store made here could land in the user's real settings).
SettingsStore* StoreOf(PlayerZvmCore* host) {
    SharedObjectBinding* binding = SharedObjectBinding::Existing(host);
    return binding != nullptr ? binding->settings() : nullptr;
}

AudioDeviceManagerClass* ClassOf(ZvmCore* core) {
    return static_cast<AudioDeviceManagerClass*>(
        PlayerCoreOf(core)->GetPlayerClass(zvmglue::kAudioDeviceManagerClassId));
}

}  // namespace

std::string ScriptAudioDevicePlayer::DefaultAudioSetting() {
    if (SettingsStore* store = StoreOf(m_host)) {
        std::shared_ptr<SolValue> value = store->GetSetting("", kDefaultAudio);
        if (value != nullptr && (value->marker == SolValue::kString || value->marker == SolValue::kLongString))
            return value->text;
        return std::string();
    }
    return m_setting;
}

void ScriptAudioDevicePlayer::StoreDefaultAudioSetting(const std::string& uid) {
    m_setting = uid;
    if (SettingsStore* store = StoreOf(m_host)) {
        store->SetSetting("", kDefaultAudio, SolValue::String(uid), true);
        store->Commit("");
    }
}

void ScriptAudioDevicePlayer::DispatchAudioOutputChange(const char* reason) {
    AudioDeviceManagerObject* target = m_target;
    if (target == nullptr || !EventDispatcherObject::CanDispatchEvents(m_host)) return;
    String* type = m_host->internConstantString("audioOutputChange");
    if (!target->HasListeners(type, false)) return;
    Atom args[4] = {type->toAtom(), kFalseAtom, kFalseAtom, m_host->internConstantString(reason)->toAtom()};
    PlayerZvmCore* host = m_host;
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, target, zvmglue::kAudioOutputChangeEventClassId, 4, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

AudioDeviceManagerClass::AudioDeviceManagerClass(VTable* cvtable)
    : ClassClosure(cvtable, &createInstanceProc), m_player(PlayerCoreOf(core())) {
    createPrototypeObject();
}

AudioDeviceManagerClass::~AudioDeviceManagerClass() { m_player.SetTarget(nullptr); }

ClassClosure* AudioDeviceManagerClass::create(VTable* cvtable) {
    return createNative<AudioDeviceManagerClass>(cvtable);
}

ZvmObject* AudioDeviceManagerClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<AudioDeviceManagerObject>(cls);
}

AudioDeviceManagerObject* AudioDeviceManagerClass::GetInstance() {
    if (m_instance == nullptr) {
        Atom argv[1] = {toAtom()};
        m_instance = reinterpret_cast<AudioDeviceManagerObject*>(atomPtr(construct(0, argv)));
        m_player.SetTarget(m_instance);
    }
    return m_instance;
}

ScriptObject* PlayerZvmCore::GetAudioDeviceManager(Toplevel* top) {
    AudioDeviceManagerClass* cls = ClassOf(this);
    if (cls == nullptr) return nullptr;
    // Only a request that comes with a toplevel makes the object.
    if (top == nullptr && cls->instance() == nullptr) return nullptr;
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(cls->GetInstance()));
}

namespace zvmglue {

void IdleAudioDevices(PlayerZvmCore* host) {
    PlayerToplevel* top = host->toplevel();
    ClassTable* classes = top != nullptr ? top->playerClasses() : nullptr;
    auto* cls = classes != nullptr
                    ? static_cast<AudioDeviceManagerClass*>(classes->peekClass(kAudioDeviceManagerClassId))
                    : nullptr;
    if (cls == nullptr || cls->instance() == nullptr) return;
    AudioDeviceManager::Get()->HandleAudioDeviceChange(cls->player());
}

ScriptObject* AudioDeviceManager_getInstance(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    return host->GetAudioDeviceManager(host->toplevel());
}

bool AudioDeviceManager_getIsSupported(ZvmCore*, ScriptObject*) { return AudioDeviceManager::Get()->supported(); }

namespace {

// The names as a script Array; null when the manager is not supported (the caller throws, after
// the copies here are gone).
ArrayObject* DeviceNamesArray(PlayerZvmCore* host, AudioDeviceManagerClass* cls) {
    AudioDeviceManager* manager = AudioDeviceManager::Get();
    if (!manager->supported()) return nullptr;
    const std::vector<std::string> names = manager->GetDeviceNames(cls->player());
    ArrayObject* array = ArrayClass::newArray(host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    for (const std::string& name : names) array->push(host->newStringUTF8(name.data(), int32_t(name.size()))->toAtom());
    return array;
}

enum class Selection { kDone, kUnsupported, kOutOfRange };

Selection SelectDevice(AudioDeviceManagerClass* cls, int32_t index) {
    AudioDeviceManager* manager = AudioDeviceManager::Get();
    if (!manager->supported()) return Selection::kUnsupported;
    const std::vector<std::string> uids = manager->GetDeviceUids();
    if (index < 0 || static_cast<size_t>(index) >= uids.size()) return Selection::kOutOfRange;
    cls->player()->StoreDefaultAudioSetting(uids[static_cast<size_t>(index)]);
    manager->HandleAudioDeviceSelection(cls->player());
    return Selection::kDone;
}

}  // namespace

ScriptObject* AudioDeviceManager_getDeviceNames(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    ArrayObject* names = DeviceNamesArray(host, ClassOf(core));
    if (names == nullptr) host->toplevel()->throwIllegalOperationError(AudioDeviceManagerClass::kUnsupportedError);
    return reinterpret_cast<ScriptObject*>(names);
}

int32_t AudioDeviceManager_getSelectedDeviceIndex(ZvmCore* core, ScriptObject*) {
    AudioDeviceManager* manager = AudioDeviceManager::Get();
    if (!manager->supported())
        PlayerCoreOf(core)->toplevel()->throwIllegalOperationError(AudioDeviceManagerClass::kUnsupportedError);
    return manager->GetSelectedIndex();
}

void AudioDeviceManager_setSelectedDeviceIndex(ZvmCore* core, ScriptObject*, int32_t index) {
    PlayerToplevel* top = PlayerCoreOf(core)->toplevel();
    switch (SelectDevice(ClassOf(core), index)) {
    case Selection::kDone: return;
    case Selection::kUnsupported: top->throwIllegalOperationError(AudioDeviceManagerClass::kUnsupportedError);
    case Selection::kOutOfRange: top->throwRangeError(AudioDeviceManagerClass::kIndexRangeError);
    }
}

}  // namespace zvmglue
