// Camera's natives over the player's camera instances.
#include "zvmglue/CameraGlue.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "core/camera/CameraInstance.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

// Each player's devices, made on first use; only the player's thread reaches them.
std::map<PlayerZvmCore*, std::unique_ptr<CameraInstanceManager>> g_cameras;

CameraInstanceManager* Manager(PlayerZvmCore* host) {
    auto& manager = g_cameras[host];
    if (!manager) manager = std::make_unique<CameraInstanceManager>();
    return manager.get();
}

CameraObject* Camera(ScriptObject* self) { return reinterpret_cast<CameraObject*>(self); }

}  // namespace

CameraInstance* PlayerCamera(PlayerZvmCore* host, int32_t index) {
    return host != nullptr ? Manager(host)->GetInstance(index) : nullptr;
}

void TickCameras(PlayerZvmCore* host) {
    auto found = g_cameras.find(host);
    if (found == g_cameras.end()) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    found->second->Tick(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void CloseCameras(PlayerZvmCore* host) { g_cameras.erase(host); }

CameraInstance* CameraObject::instance() const {
    if (m_index <= 0) return nullptr;
    auto found = g_cameras.find(PlayerCoreOf(core()));
    return found != g_cameras.end() ? found->second->GetInstance(m_index - 1) : nullptr;
}

bool CameraObject::Bind(int32_t index) {
    if (PlayerCamera(PlayerCoreOf(core()), index) == nullptr) return false;
    // Stored one up: a fresh object's zeroed field means unbound.
    m_index = index + 1;
    return true;
}

CameraClass::CameraClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* CameraClass::create(VTable* cvtable) { return createNative<CameraClass>(cvtable); }
ZvmObject* CameraClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<CameraObject>(cls); }

namespace zvmglue {

ScriptObject* Camera__names(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    ArrayObject* names = ArrayClass::newArray(host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    for (const std::string& name : Manager(host)->Names())
        names->push(host->newStringUTF8(name.data(), int32_t(name.size()))->toAtom());
    return reinterpret_cast<ScriptObject*>(names);
}

bool Camera__bind(ZvmCore*, ScriptObject* self, int32_t index) { return Camera(self)->Bind(index); }

void Camera_setMode(ZvmCore*, ScriptObject* self, int32_t width, int32_t height, double fps, bool) {
    if (CameraInstance* camera = Camera(self)->instance()) camera->SetMode(width, height, fps);
}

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
    if (camera == nullptr) return nullptr;
    return core->newStringUTF8(camera->name().data(), int32_t(camera->name().size()));
}

int32_t Camera_getIndex(ZvmCore*, ScriptObject* self) {
    CameraInstance* camera = Camera(self)->instance();
    return camera ? camera->index() : -1;
}

}  // namespace zvmglue
