// Camera's natives over the player's camera instances.
#include "zvmglue/medianet/CameraGlue.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <mutex>

#include "avcapture/CaptureDevices.h"
#include "core/capture/CameraInstance.h"
#include "core/capture/CameraInstanceManager.h"
#include "core/capture/MicrophoneInstance.h"
#include "platform/osx/Mac/camera/CameraNames.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

// Each player's devices, made on first use; only the player's thread reaches them. The map itself
// is shared by the players of every thread (workers' players run on their own).
// The process's capture devices (the platform's cameras: V4L2 devices, else the synthetic
// camera), listed on first use and kept for the process: players' instances use their cores.
PlatformCameraManager& ProcessCameras() {
    static auto* manager = new PlatformCameraManager(avcapture::ICaptureDevices::system());
    return *manager;
}

CameraInstanceManager::Devices CameraDevices() {
    CameraInstanceManager::Devices devices;
    devices.names = [] {
        std::vector<std::string> names;
        for (const auto& name : CameraNames(ProcessCameras())) names.push_back(name.value_or(std::string()));
        return names;
    };
    devices.core = [](int32_t index) {
        const std::string id = std::to_string(index);
        ProcessCameras().LazyInitialize(id.c_str());
        return ProcessCameras().FindCamera(id.c_str());
    };
    return devices;
}

struct PlayerDevices {
    CameraInstanceManager cameras{CameraDevices()};
    MicrophoneInstanceManager microphones;
};
std::mutex g_devicesLock;
std::map<PlayerZvmCore*, std::unique_ptr<PlayerDevices>> g_devices;  // guarded by g_devicesLock

PlayerDevices* Devices(PlayerZvmCore* host) {
    std::lock_guard<std::mutex> hold(g_devicesLock);
    auto& devices = g_devices[host];
    if (!devices) devices = std::make_unique<PlayerDevices>();
    return devices.get();
}

CameraInstanceManager* Manager(PlayerZvmCore* host) { return &Devices(host)->cameras; }

// The devices of a player that has made them, none otherwise.
PlayerDevices* ExistingDevices(PlayerZvmCore* host) {
    std::lock_guard<std::mutex> hold(g_devicesLock);
    auto found = g_devices.find(host);
    return found != g_devices.end() ? found->second.get() : nullptr;
}

ArrayObject* NamesArray(PlayerZvmCore* host, const std::vector<std::string>& list) {
    ArrayObject* names = ArrayClass::newArray(host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    for (const std::string& name : list) names->push(host->newStringUTF8(name.data(), int32_t(name.size()))->toAtom());
    return names;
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

CameraInstance* PlayerCamera(PlayerZvmCore* host, int32_t index) {
    return host != nullptr ? Manager(host)->GetInstance(index) : nullptr;
}

void TickCameras(PlayerZvmCore* host) {
    PlayerDevices* devices = ExistingDevices(host);
    if (devices == nullptr) return;
    devices->cameras.ProcessAll();
}

void CloseCameras(PlayerZvmCore* host) {
    std::unique_ptr<PlayerDevices> closed;
    {
        std::lock_guard<std::mutex> hold(g_devicesLock);
        auto found = g_devices.find(host);
        if (found == g_devices.end()) return;
        closed = std::move(found->second);
        g_devices.erase(found);
    }
    // The devices close without the lock.
}

CameraInstance* CameraObject::instance() const {
    PlayerDevices* devices = m_index > 0 ? ExistingDevices(PlayerCoreOf(core())) : nullptr;
    return devices != nullptr ? devices->cameras.GetInstance(m_index - 1) : nullptr;
}

bool CameraObject::Bind(int32_t index) {
    if (PlayerCamera(PlayerCoreOf(core()), index) == nullptr) return false;
    // Stored one up: a fresh object's zeroed field means unbound.
    m_index = index + 1;
    return true;
}

MicrophoneInstance* MicrophoneObject::instance() const {
    PlayerDevices* devices = m_index > 0 ? ExistingDevices(PlayerCoreOf(core())) : nullptr;
    return devices != nullptr ? devices->microphones.GetInstance(m_index - 1) : nullptr;
}

bool MicrophoneObject::Bind(int32_t index) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (host == nullptr || Devices(host)->microphones.GetInstance(index) == nullptr) return false;
    m_index = index + 1;
    return true;
}

MicrophoneClass::MicrophoneClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* MicrophoneClass::create(VTable* cvtable) { return createNative<MicrophoneClass>(cvtable); }
ZvmObject* MicrophoneClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<MicrophoneObject>(cls); }

CameraClass::CameraClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* CameraClass::create(VTable* cvtable) { return createNative<CameraClass>(cvtable); }
ZvmObject* CameraClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<CameraObject>(cls); }

namespace zvmglue {

ScriptObject* Camera__names(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    return reinterpret_cast<ScriptObject*>(NamesArray(host, Manager(host)->Names()));
}

bool Camera__bind(ZvmCore*, ScriptObject* self, int32_t index) { return Camera(self)->Bind(index); }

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
    return camera != nullptr ? TextOf(core, camera->name()) : nullptr;
}

int32_t Camera_getIndex(ZvmCore*, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera ? camera->index() : -1;
}

ScriptObject* Microphone__names(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    return reinterpret_cast<ScriptObject*>(NamesArray(host, Devices(host)->microphones.Names()));
}

bool Microphone__bind(ZvmCore*, ScriptObject* self, int32_t index) {
    return reinterpret_cast<MicrophoneObject*>(self)->Bind(index);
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
