#pragma once
// Camera and Microphone: the script objects of the player's capture devices (the capture
// stand-in's synthetic devices). Each player keeps its devices until its streams are closed.

#include <cstdint>
#include <memory>

#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class CameraInstance;
class CameraInstanceManager;
class CameraProfile;
class MicrophoneInstance;
class MicrophoneInstanceManager;
class MicrophoneProfile;
class PlayerZvmCore;

class CameraObject : public EventDispatcherObject {
public:
    CameraObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    // The device, none before getCamera bound it or after the player let its devices go.
    CameraInstance* instance() const;
    // Binds the object to the player's instance for a device identifier (none: the default
    // camera); false without such a device.
    bool Bind(const char* name);

private:
    // The instance's serial number in the player's manager; 0 unbound.
#define CAMERA_OBJECT_FIELDS(F) F(int32_t, m_serial)
    ZVM_GC_FIELDS(EventDispatcherObject, CAMERA_OBJECT_FIELDS)
};

// A camera object bound to the screen device.
class ScreenCameraObject final : public CameraObject {
public:
    ScreenCameraObject(VTable* vtable, ZvmObject* delegate) : CameraObject(vtable, delegate) {}
};

class MicrophoneObject final : public EventDispatcherObject {
public:
    MicrophoneObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    MicrophoneInstance* instance() const;
    bool Bind(int32_t index);
    // To a new instance of the stage's microphone, which only this object stands for.
    bool BindStage();
    // Its "sampleData" listeners make the microphone capture for them.
    void ListenerAdded(String* type) override;
    void ListenerRemoved(String* type) override;
    // The array its sample data goes out in, made on first use.
    ZvmObject* SampleDataBytes();

private:
    void SyncSampleDataListeners(String* type);
#define MICROPHONE_OBJECT_FIELDS(F)                                                                                    \
    F(int32_t, m_index) F(int32_t, m_stageSerial) F(zvm::RCMember<ZvmObject>, m_sampleDataBytes)
    ZVM_GC_FIELDS(EventDispatcherObject, MICROPHONE_OBJECT_FIELDS)
};

// The classes keep the profiles their natives call, made by the player's factory on first use.
class MicrophoneClass final : public ClassClosure {
public:
    explicit MicrophoneClass(VTable* cvtable);
    ~MicrophoneClass() override;
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    MicrophoneProfile* profile();

private:
    std::unique_ptr<MicrophoneProfile> m_profile;
};

class CameraClass final : public ClassClosure {
public:
    explicit CameraClass(VTable* cvtable);
    ~CameraClass() override;
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    CameraProfile* profile();

private:
    std::unique_ptr<CameraProfile> m_profile;
};

// A player's capture instances, made on first use.
CameraInstanceManager* PlayerCameras(PlayerZvmCore* host);
MicrophoneInstanceManager* PlayerMicrophones(PlayerZvmCore* host);
// The script object that stands for a player's microphone of a device index; none before one
// was made or after the player let its devices go.
MicrophoneObject* MicrophoneScriptObject(PlayerZvmCore* host, int32_t index);
void SetMicrophoneScriptObject(PlayerZvmCore* host, int32_t index, MicrophoneObject* object);
// Whether the player's privacy settings deny the content's movie the camera and microphone
// (screen: the screen share), as the deciding check would answer now, deciding nothing.
bool PlayerMediaMuted(PlayerZvmCore* host, bool screen);

class ScreenCameraClass final : public ClassClosure {
public:
    explicit ScreenCameraClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class PlatformScreenCamera;
class PlatformCameraManager;
// The process's screen device; none until the camera manager has made it.
PlatformScreenCamera* ProcessScreenCamera();
// The process's capture devices and the screen-share dialog.
PlatformCameraManager& ProcessCameraManager();

// The player's frame step for its devices: the pictures due on the video objects showing them, and
// the microphones' "activity" and "sampleData" events.
void TickCameras(PlayerZvmCore* host);
// The user chose another default camera: the player's instances that follow the default move to
// it (nothing for a player that has made no devices).
void RebindDefaultCameras(PlayerZvmCore* host);
// Lets a player's devices go; the streams linked to them forget them.
void CloseCameras(PlayerZvmCore* host);
