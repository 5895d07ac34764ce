// Camera's natives over the player's camera instances.
#include "zvmglue/medianet/CameraGlue.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/capture/CameraInstance.h"
#include "core/capture/CameraInstanceManager.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneInstance.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/privacyui/SettingsStore.h"
#include "core/sharedobject/SolValue.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/Mac/camera/CameraNames.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "platform/osx/Mac/camera/ProcessCameras.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/SharedObjectGlue.h"
#include "zvmglue/profiles/DeviceProfiles.h"
#include "zvmglue/profiles/PlayerProfileFactory.h"
#include "zvmglueNatives.h"

namespace {

// The user's choice of camera, kept in the player's settings when it has them.
std::string StoredDefaultCamera(PlayerZvmCore* host) {
    SharedObjectBinding* binding = SharedObjectBinding::Existing(host);
    if (binding == nullptr) return {};
    binding->settings()->SetDefaults();
    const auto value = binding->settings()->GetSetting({}, "defaultcamera");
    return value && value->marker == SolValue::kString ? value->text : std::string();
}

std::string DefaultCamera(PlayerZvmCore* host) {
    const std::string stored = StoredDefaultCamera(host);
    std::string chosen = stored;
    const std::string id = DefaultCameraName(ProcessCameras(), &chosen);
    SharedObjectBinding* binding = SharedObjectBinding::Existing(host);
    if (chosen != stored && binding != nullptr)
        binding->privacy()->SetSetting("defaultcamera", SolValue::String(chosen));
    return id;
}

CameraInstanceManager::Devices CameraDevices(PlayerZvmCore* host) {
    CameraInstanceManager::Devices devices;
    devices.names = &ProcessCameraNames;
    devices.find = &ProcessCamera;
    devices.defaultName = [host] { return DefaultCamera(host); };
    devices.rescan = &RescanProcessCameras;
    return devices;
}

// The script objects that receive each instance's events: the newest made for it. Held as a root
// of the player's heap while the player has its devices, each with a reference: the root alone keeps
// an object from the sweep but not from the zero-count reap, which would free one no script variable
// holds and leave its entry dangling. Used on the player's thread; the devices close before the
// collector does.
class CameraEventTargets {
public:
    explicit CameraEventTargets(zvm::GC* gc) : m_root(gc, m_entries, sizeof m_entries) {}
    ~CameraEventTargets() {
        for (Entry& e : m_entries) Hold(e, nullptr);
    }
    CameraEventTargets(const CameraEventTargets&) = delete;
    CameraEventTargets& operator=(const CameraEventTargets&) = delete;
    ZvmObject* Get(uint32_t serial) const {
        for (const Entry& e : m_entries) {
            if (e.serial == serial) return e.target;
        }
        return nullptr;
    }
    template <typename Visit>
    void ForEach(const Visit& visit) const {
        for (const Entry& e : m_entries) {
            if (e.target != nullptr) visit(e.target);
        }
    }
    // Past kTargets instances the oldest entry makes room.
    void Set(uint32_t serial, ZvmObject* target) {
        Entry* slot = nullptr;
        for (Entry& e : m_entries) {
            if (e.serial == serial || (slot == nullptr && e.serial == 0)) slot = &e;
            if (e.serial == serial) break;
        }
        if (slot == nullptr) {
            Hold(m_entries[0], nullptr);
            std::move(m_entries + 1, m_entries + kTargets, m_entries);
            slot = &m_entries[kTargets - 1];
            *slot = Entry{};
        }
        slot->serial = serial;
        Hold(*slot, target);
    }

private:
    static constexpr int32_t kTargets = 32;
    struct Entry {
        uint32_t serial = 0;
        ZvmObject* target = nullptr;
    };
    // The entry's target becomes target: its reference is taken before the old one goes.
    static void Hold(Entry& e, ZvmObject* target) {
        ZvmObject* old = e.target;
        if (target != nullptr) target->incrementRef();
        e.target = target;
        if (old != nullptr) old->decrementRef();
    }
    Entry m_entries[kTargets];
    zvm::GCRoot m_root;
};

struct PlayerDevices {
    explicit PlayerDevices(PlayerZvmCore* host)
        : cameras(CameraDevices(host)), targets(host->gc()), microphoneObjects(host->gc()) {
        // A frame is taken at once, not at the next frame's tick.
        cameras.SetWake([host] {
            if (CorePlayer* player = host->player()) player->WakeCoreLoop();
        });
    }
    CameraInstanceManager cameras;
    MicrophoneInstanceManager microphones;
    CameraEventTargets targets;
    // By device index + 1.
    CameraEventTargets microphoneObjects;
    // Each movie's one microphone that plays locally, by the movie (instances live as long as
    // the devices; the movie is only a key).
    std::map<const void*, MicrophoneInstance*> loopbacks;
    // The privacy decisions whose changes reach the cameras and microphones.
    PrivacyManager* relayedPrivacy = nullptr;
    // A microphone decision changed since the last step.
    bool microphonePrivacyChanged = false;
};
std::mutex g_devicesLock;
// guarded by g_devicesLock
std::map<PlayerZvmCore*, std::unique_ptr<PlayerDevices>>& Devices() {
    static std::map<PlayerZvmCore*, std::unique_ptr<PlayerDevices>> value;
    return value;
}

PlayerDevices* Devices(PlayerZvmCore* host) {
    std::lock_guard<std::mutex> hold(g_devicesLock);
    auto& devices = Devices()[host];
    if (!devices) {
        devices = std::make_unique<PlayerDevices>(host);
        // A refused microphone counts no consumers and raises no events.
        devices->microphones.SetAccessCheck([host] { return PlayerMediaMuted(host, false); });
        devices->microphones.SetPlayer(host->player());
    }
    return devices.get();
}

// The devices of a player that has made them, none otherwise.
PlayerDevices* ExistingDevices(PlayerZvmCore* host) {
    std::lock_guard<std::mutex> hold(g_devicesLock);
    auto found = Devices().find(host);
    return found != Devices().end() ? found->second.get() : nullptr;
}

// A device's change of activity, as "activity" to the script object that stands for it.
void DispatchActivityEvent(PlayerZvmCore* host, ZvmObject* target, bool active) {
    if (target == nullptr || !EventDispatcherObject::CanDispatchEvents(host)) return;
    Atom args[4] = {host->internConstantString("activity")->toAtom(), kFalseAtom, kFalseAtom,
                    active ? kTrueAtom : kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, target, zvmglue::kActivityEventClassId, 4, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

// A camera instance's change of activity goes to its newest script object.
void DispatchActivity(PlayerZvmCore* host, uint32_t serial, bool active) {
    PlayerDevices* devices = ExistingDevices(host);
    DispatchActivityEvent(host, devices != nullptr ? devices->targets.Get(serial) : nullptr, active);
}

// Stage instances' objects are kept under their serials, with this bit beside the device indices.
constexpr uint32_t kStageObjectKey = 0x80000000u;

// The script object that stands for an instance: the one made for its device, or the one bound
// to it when it is a stage instance.
MicrophoneObject* MicrophoneObjectOf(PlayerZvmCore* host, const MicrophoneInstance& instance) {
    if (instance.index() != Microphone::kStageIndex) return MicrophoneScriptObject(host, instance.index());
    PlayerDevices* devices = ExistingDevices(host);
    return devices != nullptr
               ? static_cast<MicrophoneObject*>(devices->microphoneObjects.Get(kStageObjectKey | instance.serial()))
               : nullptr;
}

// The script object a microphone instance's events go to. Script binds objects only to instances
// of a device index or of the stage, never to the default's; a closed instance's object has moved
// on to its successor.
MicrophoneObject* MicrophoneEventTarget(PlayerZvmCore* host, const MicrophoneInstance& instance) {
    if (instance.closed() || instance.defaultRequested()) return nullptr;
    return MicrophoneObjectOf(host, instance);
}

// A plain event of that type to an instance's newest script object.
void DispatchNamedEvent(PlayerZvmCore* host, uint32_t serial, const char* type) {
    PlayerDevices* devices = ExistingDevices(host);
    ZvmObject* target = devices != nullptr ? devices->targets.Get(serial) : nullptr;
    if (target == nullptr || !EventDispatcherObject::CanDispatchEvents(host)) return;
    Atom args[3] = {host->internConstantString(type)->toAtom(), kFalseAtom, kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, target, zvmglue::kEventClassId, 3, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

// Whether an instance's newest script object would hear "screencursorevent".
bool HasScreenCursorListeners(PlayerZvmCore* host, uint32_t serial) {
    PlayerDevices* devices = ExistingDevices(host);
    auto* target = devices != nullptr ? static_cast<EventDispatcherObject*>(devices->targets.Get(serial)) : nullptr;
    if (target == nullptr || !EventDispatcherObject::CanDispatchEvents(host)) return false;
    DispatchChain chain(host->gc());
    return target->WillTrigger(host->internConstantString("screencursorevent"), false, &chain);
}

void DispatchScreenCursorEvent(PlayerZvmCore* host, uint32_t serial, const CursorState& state) {
    PlayerDevices* devices = ExistingDevices(host);
    ZvmObject* target = devices != nullptr ? devices->targets.Get(serial) : nullptr;
    if (target == nullptr || !EventDispatcherObject::CanDispatchEvents(host)) return;
    Atom args[6] = {host->internConstantString("screencursorevent")->toAtom(),
                    host->uintToAtom(uint32_t(state.x)),
                    host->uintToAtom(uint32_t(state.y)),
                    host->intToAtom(state.cursorType),
                    state.leftButtonDown != 0 ? kTrueAtom : kFalseAtom,
                    state.interactable != 0 ? kTrueAtom : kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, target, zvmglue::kScreenCursorEventClassId, 6, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

// One video message the instance sent, as "cameradiag" when someone listens.
void DispatchCameraDiagEvent(PlayerZvmCore* host, uint32_t serial, bool keyFrame, uint32_t length) {
    PlayerDevices* devices = ExistingDevices(host);
    auto* target = devices != nullptr ? static_cast<EventDispatcherObject*>(devices->targets.Get(serial)) : nullptr;
    if (target == nullptr || !EventDispatcherObject::CanDispatchEvents(host)) return;
    String* type = host->internConstantString("cameradiag");
    {
        DispatchChain chain(host->gc());
        if (!target->WillTrigger(type, false, &chain)) return;
    }
    Atom args[3] = {type->toAtom(), host->doubleToAtom(double(length)), keyFrame ? kTrueAtom : kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, target, zvmglue::kCameraDiagEventClassId, 3, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

// A "status" event of that code and level "status".
void DispatchStatus(PlayerZvmCore* host, EventDispatcherObject* target, const char* code) {
    if (target == nullptr || !EventDispatcherObject::CanDispatchEvents(host)) return;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            (void)target->DispatchStatusEvent(host->internConstantString("status"), false, false,
                                              host->internConstantString(code), host->internConstantString("status"));
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

// Whether the camera is muted now, as the status event "Camera.Muted" or "Camera.Unmuted" to the
// instance's newest script object.
bool DispatchMutedStatus(PlayerZvmCore* host, uint32_t serial, bool screen) {
    PlayerDevices* devices = ExistingDevices(host);
    auto* target = devices != nullptr ? static_cast<EventDispatcherObject*>(devices->targets.Get(serial)) : nullptr;
    const bool muted = PlayerMediaMuted(host, screen);
    DispatchStatus(host, target, muted ? "Camera.Muted" : "Camera.Unmuted");
    return muted;
}

// A status event of that code to an instance's newest script object.
void DispatchCameraStatus(PlayerZvmCore* host, uint32_t serial, const char* code) {
    PlayerDevices* devices = ExistingDevices(host);
    DispatchStatus(
        host, devices != nullptr ? static_cast<EventDispatcherObject*>(devices->targets.Get(serial)) : nullptr, code);
}

// The device's new frame size as "size" to an instance's newest script object.
void DispatchSizeEvent(PlayerZvmCore* host, uint32_t serial, const CameraInstance::FrameSize& size) {
    PlayerDevices* devices = ExistingDevices(host);
    ZvmObject* target = devices != nullptr ? devices->targets.Get(serial) : nullptr;
    if (target == nullptr || !EventDispatcherObject::CanDispatchEvents(host)) return;
    Atom args[5] = {host->internConstantString("size")->toAtom(), host->intToAtom(size.width),
                    host->intToAtom(size.height), size.minimized ? kTrueAtom : kFalseAtom,
                    size.display ? kTrueAtom : kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, target, zvmglue::kScreenCameraEventClassId, 5, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

// A closed microphone instance (enhanced audio switched) tells the script object that stood for
// its device; content before version 12 is not told.
void DispatchMicrophoneUnavailable(PlayerZvmCore* host, const MicrophoneInstance& instance) {
    CorePlayer* player = host->player();
    if (player == nullptr || player->GetCurrentDwzVersion() <= 11 || instance.defaultRequested()) return;
    DispatchStatus(host, MicrophoneObjectOf(host, instance), "Microphone.Unavailable");
}

// The player's privacy decisions tell its cameras when they change (once per decision record).
void RelayPrivacyDecisions(PlayerZvmCore* host, PlayerDevices* devices) {
    SharedObjectBinding* binding = SharedObjectBinding::For(host);
    if (binding == nullptr || devices->relayedPrivacy == binding->privacy()) return;
    devices->relayedPrivacy = binding->privacy();
    devices->relayedPrivacy->AddMediaDecisionListener([host](bool screen) {
        PlayerDevices* current = ExistingDevices(host);
        if (current == nullptr) return;
        if (screen) {
            current->cameras.UpdateScreenPrivacy();
        } else {
            current->cameras.UpdateCameraPrivacy();
            current->microphonePrivacyChanged = true;
        }
    });
}

// A screen instance delivers frames only once the player's privacy settings allow it: the first
// access check opens the share dialog, whose answer they take at a later one.
void GateScreenAccess(PlayerZvmCore* host, CameraInstance* camera) {
    // The dialog's and the status item's help page: the administrator's settings host, the
    // player's language.
    const CoreGlobals* globals = CoreGlobals::Instance();
    CorePlayer* player = host->player();
    const char* language = player != nullptr ? player->PlatformUILanguage() : nullptr;
    ProcessCameras().SetHelpSettings(globals != nullptr ? globals->settings().settingsBaseUrl : std::string(),
                                     language != nullptr ? language : "");
    SharedObjectBinding* binding = SharedObjectBinding::For(host);
    if (binding == nullptr) return;
    PrivacyManager* privacy = binding->privacy();
    if (!privacy->showScreenShareDialog) {
        privacy->showScreenShareDialog = [](const std::string& type) { ProcessCameras().ShowScreenShareDialog(type); };
        privacy->takeScreenShareResult = [](int32_t* result, std::string* type) {
            return ProcessCameras().TakeScreenShareResult(result, type);
        };
    }
    CameraInstance::DeviceRequests requests;
    requests.accessReset = [host] {
        if (SharedObjectBinding* current = SharedObjectBinding::Existing(host))
            current->privacy()->ResetScreenShareDecision();
    };
    requests.sharingStopped = [host] {
        if (SharedObjectBinding* current = SharedObjectBinding::Existing(host)) current->privacy()->RefuseScreenShare();
    };
    requests.help = [host](const std::string& url) {
        CorePlayer* player = host->player();
        if (player == nullptr || url.empty()) return;
        auto* request = new URLRequest;
        request->url = url;
        request->hasTarget = true;
        request->requestorContext = player->GetRootSecurityContext();
        if (request->requestorContext == nullptr) PlayerTrace("Assert failed: SecurityContext is NULL\n");
        // A request the queue refuses is released by it.
        (void)player->QueueURLRequest(request);
    };
    const uint32_t serial = camera->serial();
    requests.stopControl = [host, serial] { DispatchNamedEvent(host, serial, "stopControl"); };
    camera->SetDeviceRequests(std::move(requests));
    camera->SetAccessCheck([host] {
        SharedObjectBinding* current = SharedObjectBinding::Existing(host);
        CorePlayer* player = host->player();
        if (current == nullptr || player == nullptr) return true;
        const PrivacyRequester requester = PrivacyRequesterOf(player->GetRootSecurityContext());
        return current->privacy()->CheckMediaAccess(&requester, true, true);
    });
}

String* TextOf(ZvmCore* core, const std::string& text) {
    return core->newStringUTF8(text.data(), int32_t(text.size()));
}

CameraObject* Camera(ScriptObject* self) { return reinterpret_cast<CameraObject*>(self); }

// The settings of the object's camera core, none while unbound.
CameraSettings* SettingsOf(ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera != nullptr ? &camera->core()->settings() : nullptr;
}

// Script's mode width goes to the nearest multiple of 16 (a remainder of 8 rounds up).
int32_t RoundedModeWidth(int32_t width) {
    const int64_t rounded = (int64_t{width} + 8) / 16 * 16;
    return int32_t(std::clamp<int64_t>(rounded, INT32_MIN, INT32_MAX));
}

}  // namespace

// What a microphone captured since the last step, as "sampleData" to its script object: the
// samples as floats from 0 of its array, and their position among the captured samples.
void DispatchSampleData(PlayerZvmCore* host, MicrophoneObject* object) {
    MicrophoneInstance* instance = object->instance();
    if (instance == nullptr || !instance->sampleDataListeners() || instance->microphone() == nullptr) return;
    std::vector<float> samples;
    double position = 0;
    if (!instance->microphone()->TakeSampleData(&samples, &position)) return;
    if (!EventDispatcherObject::CanDispatchEvents(host)) return;
    object->incrementRef();
    PlayerZvmCore::Guarded(
        host,
        [&] {
            auto* bytes = static_cast<ByteArrayObject*>(object->SampleDataBytes());
            bytes->clear();
            for (float sample : samples) bytes->writeFloat(sample);
            bytes->set_position(0);
            Atom args[5] = {host->internConstantString("sampleData")->toAtom(), kFalseAtom, kFalseAtom,
                            host->doubleToAtom(position), bytes->toAtom()};
            DispatchScriptEvent(host, object, zvmglue::kSampleDataEventClassId, 5, args);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    object->decrementRef();
}

void TickCameras(PlayerZvmCore* host) {
    PlayerDevices* devices = ExistingDevices(host);
    if (devices == nullptr) return;
    devices->cameras.ProcessAll();
    // Told here, outside the access check that took the decision; the microphones that were heard
    // go on being heard until every object has been told.
    if (std::exchange(devices->microphonePrivacyChanged, false)) {
        devices->microphones.HoldDelivery(true);
        devices->microphones.UpdateAccess();
        const char* code = PlayerMediaMuted(host, false) ? "Microphone.Muted" : "Microphone.Unmuted";
        std::vector<ZvmObject*> objects;
        devices->microphoneObjects.ForEach([&](ZvmObject* object) { objects.push_back(object); });
        for (ZvmObject* object : objects) {
            object->incrementRef();
            DispatchStatus(host, static_cast<MicrophoneObject*>(object), code);
            object->decrementRef();
        }
        devices->microphones.HoldDelivery(false);
    }
    MicrophoneInstanceManager::IdleListeners listeners;
    listeners.activity = [host](MicrophoneInstance& instance, bool activating) {
        DispatchActivityEvent(host, MicrophoneEventTarget(host, instance), activating);
    };
    listeners.unavailable = [host](MicrophoneInstance& instance) { DispatchMicrophoneUnavailable(host, instance); };
    listeners.sampleData = [host](MicrophoneInstance& instance) {
        if (MicrophoneObject* object = MicrophoneEventTarget(host, instance)) DispatchSampleData(host, object);
    };
    devices->microphones.DoIdle(listeners);
}

void RebindDefaultCameras(PlayerZvmCore* host) {
    if (PlayerDevices* devices = ExistingDevices(host)) devices->cameras.RebindDefaultInstances();
}

void CloseCameras(PlayerZvmCore* host) {
    std::unique_ptr<PlayerDevices> closed;
    {
        std::lock_guard<std::mutex> hold(g_devicesLock);
        auto found = Devices().find(host);
        if (found == Devices().end()) return;
        closed = std::move(found->second);
        Devices().erase(found);
    }
    // The devices close without the lock.
}

bool PlayerMediaMuted(PlayerZvmCore* host, bool screen) {
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    SharedObjectBinding* binding = host != nullptr ? SharedObjectBinding::For(host) : nullptr;
    if (player == nullptr || binding == nullptr) return false;
    // The content's movie asks; without one, the root movie.
    const SecurityContext* content = host->contentSecurityContext();
    const PrivacyRequester requester =
        PrivacyRequesterOf(content != nullptr ? content : player->GetRootSecurityContext());
    return binding->privacy()->PeekMediaAccess(&requester, screen);
}

CameraInstanceManager* PlayerCameras(PlayerZvmCore* host) { return &Devices(host)->cameras; }

MicrophoneInstanceManager* PlayerMicrophones(PlayerZvmCore* host) { return &Devices(host)->microphones; }

MicrophoneObject* MicrophoneScriptObject(PlayerZvmCore* host, int32_t index) {
    PlayerDevices* devices = ExistingDevices(host);
    return devices != nullptr && index >= 0 && index < INT32_MAX
               ? static_cast<MicrophoneObject*>(devices->microphoneObjects.Get(uint32_t(index) + 1))
               : nullptr;
}

void SetMicrophoneScriptObject(PlayerZvmCore* host, int32_t index, MicrophoneObject* object) {
    if (index >= 0 && index < INT32_MAX) Devices(host)->microphoneObjects.Set(uint32_t(index) + 1, object);
}

CameraInstance* CameraObject::instance() const {
    PlayerDevices* devices = m_serial != 0 ? ExistingDevices(PlayerCoreOf(core())) : nullptr;
    return devices != nullptr ? devices->cameras.FindInstance(uint32_t(m_serial)) : nullptr;
}

bool CameraObject::Bind(const char* name) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (host == nullptr) return false;
    PlayerDevices* devices = Devices(host);
    CameraInstance* camera = devices->cameras.GetCamera(name, host->contentSecurityContext());
    if (camera == nullptr) return false;
    m_serial = int32_t(camera->serial());
    // The newest script object of the instance hears its events.
    devices->targets.Set(camera->serial(), this);
    const uint32_t serial = camera->serial();
    camera->SetActivityListener([host, serial](bool active) { DispatchActivity(host, serial, active); });
    camera->SetVideoFrameListener([host, serial] { DispatchNamedEvent(host, serial, "videoFrame"); });
    camera->SetCameraDiagListener(
        [host, serial](bool keyFrame, uint32_t length) { DispatchCameraDiagEvent(host, serial, keyFrame, length); });
    camera->SetScreenCursorListener(
        {[host, serial] { return HasScreenCursorListeners(host, serial); },
         [host, serial](const CursorState& state) { DispatchScreenCursorEvent(host, serial, state); }});
    const PlatformCamera* device = camera->core()->device();
    const bool screen = device != nullptr && device->kind() == PlatformCamera::kKindScreen;
    camera->SetPrivacyListener([host, serial, screen] { return DispatchMutedStatus(host, serial, screen); });
    camera->SetSizeListener(
        [host, serial](const CameraInstance::FrameSize& size) { DispatchSizeEvent(host, serial, size); });
    camera->SetStatusListener([host, serial](const char* code) { DispatchCameraStatus(host, serial, code); });
    RelayPrivacyDecisions(host, devices);
    if (device != nullptr && device->kind() == PlatformCamera::kKindScreen) GateScreenAccess(host, camera);
    return true;
}

MicrophoneInstance* MicrophoneObject::instance() const {
    PlayerDevices* devices = m_index > 0 || m_stageSerial > 0 ? ExistingDevices(PlayerCoreOf(core())) : nullptr;
    if (devices == nullptr) return nullptr;
    if (m_stageSerial > 0) return devices->microphones.FindInstance(uint32_t(m_stageSerial));
    return devices->microphones.GetInstance(m_index - 1);
}

void MicrophoneObject::SyncSampleDataListeners(String* type) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (host == nullptr || type != host->internConstantString("sampleData")) return;
    if (MicrophoneInstance* microphone = instance()) microphone->SetSampleDataListeners(HasListeners(type, false));
}

void MicrophoneObject::ListenerAdded(String* type) { SyncSampleDataListeners(type); }

void MicrophoneObject::ListenerRemoved(String* type) { SyncSampleDataListeners(type); }

namespace zvmglue {

// One microphone a movie plays locally: turning it on for another moves it there.
void Microphone_setLoopBack(ZvmCore* core, ScriptObject* self, bool on) {
    MicrophoneInstance* instance = reinterpret_cast<MicrophoneObject*>(self)->instance();
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (instance == nullptr || host == nullptr) return;
    PlayerDevices* devices = Devices(host);
    PlayerToplevel* top = host->toplevel();
    const void* movie = top != nullptr ? static_cast<const void*>(top->GetScriptPlayer()) : nullptr;
    if (movie == nullptr && host->player() != nullptr) movie = host->player()->RootMovie();
    // A microphone plays on while another movie still plays it.
    auto letGo = [devices](MicrophoneInstance* microphone) {
        for (const auto& [other, linked] : devices->loopbacks) {
            if (linked == microphone) return;
        }
        microphone->SetLoopBack(false);
    };
    auto link = devices->loopbacks.find(movie);
    MicrophoneInstance* linked = link != devices->loopbacks.end() ? link->second : nullptr;
    if (on) {
        if (linked == instance) return;
        devices->loopbacks[movie] = instance;
        if (linked != nullptr) letGo(linked);
        instance->SetLoopBack(true);
        return;
    }
    // Another microphone the movie plays goes on: only this one stops.
    if (linked == instance) devices->loopbacks.erase(link);
    letGo(instance);
}

}  // namespace zvmglue

ZvmObject* MicrophoneObject::SampleDataBytes() {
    if (m_sampleDataBytes.get() == nullptr) {
        Toplevel* toplevel = PlayerCoreOf(core())->toplevel();
        ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kByteArrayClassIndex);
        Atom argv[1] = {cls->toAtom()};
        m_sampleDataBytes = static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv)));
    }
    return m_sampleDataBytes.get();
}

bool MicrophoneObject::Bind(int32_t index) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (host == nullptr || Devices(host)->microphones.GetInstance(index) == nullptr) return false;
    m_index = index + 1;
    RelayPrivacyDecisions(host, Devices(host));
    return true;
}

bool MicrophoneObject::BindStage() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (host == nullptr) return false;
    PlayerDevices* devices = Devices(host);
    MicrophoneInstance* stage = devices->microphones.GetInstance(Microphone::kStageIndex);
    if (stage == nullptr) return false;
    m_stageSerial = int32_t(stage->serial());
    devices->microphoneObjects.Set(kStageObjectKey | stage->serial(), this);
    RelayPrivacyDecisions(host, devices);
    return true;
}

MicrophoneClass::MicrophoneClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
MicrophoneClass::~MicrophoneClass() = default;
MicrophoneProfile* MicrophoneClass::profile() {
    if (!m_profile) m_profile = PlayerProfileFactory::For(PlayerCoreOf(core()))->CreateMicrophoneProfile(this);
    return m_profile.get();
}
ClassClosure* MicrophoneClass::create(VTable* cvtable) { return createNative<MicrophoneClass>(cvtable); }
ZvmObject* MicrophoneClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<MicrophoneObject>(cls); }

ScreenCameraClass::ScreenCameraClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ScreenCameraClass::create(VTable* cvtable) { return createNative<ScreenCameraClass>(cvtable); }
ZvmObject* ScreenCameraClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<ScreenCameraObject>(cls);
}

PlatformScreenCamera* ProcessScreenCamera() { return ProcessCameras().screenCamera(); }

PlatformCameraManager& ProcessCameraManager() { return ProcessCameras(); }

CameraClass::CameraClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
CameraClass::~CameraClass() = default;
CameraProfile* CameraClass::profile() {
    if (!m_profile) m_profile = PlayerProfileFactory::For(PlayerCoreOf(core()))->CreateCameraProfile(this);
    return m_profile.get();
}
ClassClosure* CameraClass::create(VTable* cvtable) { return createNative<CameraClass>(cvtable); }
ZvmObject* CameraClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<CameraObject>(cls); }

namespace zvmglue {

void Camera_setMode(ZvmCore*, ScriptObject* self, int32_t width, int32_t height, double fps, bool favorArea) {
    if (CameraInstance* camera = Camera(self)->instance())
        camera->SetMode(RoundedModeWidth(width), height, fps, favorArea);
}
void Camera_setMotionLevel(ZvmCore*, ScriptObject* self, int32_t level, int32_t timeout) {
    if (CameraInstance* camera = Camera(self)->instance()) camera->SetMotionLevel(level, timeout);
}
void Camera_setLoopback(ZvmCore*, ScriptObject* self, bool loopback) {
    if (CameraInstance* camera = Camera(self)->instance()) camera->core()->SetLoopback(loopback);
}
void Camera_setClipOffsets(ZvmCore*, ScriptObject* self, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    CameraSettings* settings = SettingsOf(self);
    if (settings == nullptr) return;
    settings->leftClip = left;
    settings->topClip = top;
    settings->rightClip = right;
    settings->bottomClip = bottom;
}
double Camera_getActivityLevel(ZvmCore*, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera ? camera->activityLevel() : 0;
}
double Camera_getCurrentFPS(ZvmCore*, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera ? camera->currentFps() : 0;
}
String* Camera_getPosition(ZvmCore* core, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    PlatformCamera* device = camera != nullptr ? camera->core()->device() : nullptr;
    return device != nullptr ? TextOf(core, device->GetPosition()) : nullptr;
}
bool Camera_getLoopback(ZvmCore*, ScriptObject* self) {
    const CameraSettings* settings = SettingsOf(self);
    return settings != nullptr && settings->loopback;
}
bool Camera_getSpatialResampling(ZvmCore*, ScriptObject* self) {
    const CameraSettings* settings = SettingsOf(self);
    return settings != nullptr && settings->spatialResampling;
}
void Camera_setSpatialResampling(ZvmCore*, ScriptObject* self, bool value) {
    if (CameraSettings* settings = SettingsOf(self)) settings->spatialResampling = value;
}
#define CAMERA_SETTING_GETTER(Name, field)                                                                             \
    int32_t Camera_get##Name(ZvmCore*, ScriptObject* self) {                                                           \
        const CameraSettings* settings = SettingsOf(self);                                                             \
        return settings != nullptr ? settings->field : 0;                                                              \
    }
#define CAMERA_SETTING(Name, field)                                                                                    \
    CAMERA_SETTING_GETTER(Name, field)                                                                                 \
    void Camera_set##Name(ZvmCore*, ScriptObject* self, int32_t value) {                                               \
        if (CameraSettings* settings = SettingsOf(self)) settings->field = value;                                      \
    }
CAMERA_SETTING_GETTER(MotionLevel, motionLevel)
CAMERA_SETTING_GETTER(MotionTimeout, motionTimeout)
CAMERA_SETTING_GETTER(LeftClip, leftClip)
CAMERA_SETTING_GETTER(TopClip, topClip)
CAMERA_SETTING_GETTER(RightClip, rightClip)
CAMERA_SETTING_GETTER(BottomClip, bottomClip)
CAMERA_SETTING(Performance, performance)
CAMERA_SETTING(AutoKeyframeThreshold, autoKeyframeThreshold)
CAMERA_SETTING(NoiseSensitivity, noiseSensitivity)
CAMERA_SETTING(Sharpness, sharpness)
CAMERA_SETTING(BestQuality, bestQuality)
CAMERA_SETTING(WorstQuality, worstQuality)
#undef CAMERA_SETTING
#undef CAMERA_SETTING_GETTER

void Camera_setQuality(ZvmCore*, ScriptObject* self, int32_t bandwidth, int32_t quality) {
    if (CameraInstance* camera = Camera(self)->instance()) camera->SetQuality(bandwidth, quality);
}

void Camera_setKeyFrameInterval(ZvmCore*, ScriptObject* self, int32_t frames) {
    if (CameraInstance* camera = Camera(self)->instance()) camera->SetKeyFrameInterval(frames);
}

int32_t Camera_getWidth(ZvmCore*, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera ? camera->width() : 0;
}

int32_t Camera_getHeight(ZvmCore*, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera ? camera->height() : 0;
}

double Camera_getFps(ZvmCore*, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera ? camera->fps() : 0;
}

int32_t Camera_getBandwidth(ZvmCore*, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera ? camera->bandwidth() : 0;
}

int32_t Camera_getQuality(ZvmCore*, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera ? camera->quality() : 0;
}

int32_t Camera_getKeyFrameInterval(ZvmCore*, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera ? camera->keyFrameInterval() : 0;
}

String* Camera_getName(ZvmCore* core, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    PlatformCamera* device = camera != nullptr ? camera->core()->device() : nullptr;
    return device != nullptr ? TextOf(core, device->GetName()) : nullptr;
}

// The device's identifier as a decimal number; 0 when it is not one, and unbound.
int32_t Camera_getIndex(ZvmCore*, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera != nullptr ? camera->index() : 0;
}

// The privacy settings' decision for the camera (the screen's for a screen device), read without
// deciding: the getter answers the same each time. Unbound: not muted.
bool Camera_getMuted(ZvmCore* core, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera != nullptr && PlayerMediaMuted(PlayerCoreOf(core), camera->core()->IsScreen());
}

bool Microphone_getMuted(ZvmCore* core, ScriptObject* self) {
    return reinterpret_cast<MicrophoneObject*>(self)->instance() != nullptr &&
           PlayerMediaMuted(PlayerCoreOf(core), false);
}

String* Microphone_getName(ZvmCore* core, ScriptObject* self) {
    MicrophoneInstance* microphone = reinterpret_cast<MicrophoneObject*>(self)->instance();
    return microphone != nullptr ? TextOf(core, microphone->name()) : nullptr;
}

int32_t Microphone_getIndex(ZvmCore*, ScriptObject* self) {
    MicrophoneInstance* microphone = reinterpret_cast<MicrophoneObject*>(self)->instance();
    return microphone != nullptr ? microphone->index() : -1;
}

int32_t Microphone_getRate(ZvmCore*, ScriptObject* self) {
    MicrophoneInstance* microphone = reinterpret_cast<MicrophoneObject*>(self)->instance();
    return microphone != nullptr ? microphone->rate() : 0;
}

}  // namespace zvmglue
