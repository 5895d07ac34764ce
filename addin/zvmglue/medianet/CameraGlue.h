#pragma once
// Camera and Microphone: the script objects of the player's capture devices (the capture
// stand-in's synthetic devices). Each player keeps its devices until its streams are closed.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class CameraInstance;
class MicrophoneInstance;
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

private:
#define MICROPHONE_OBJECT_FIELDS(F) F(int32_t, m_index)
    ZVM_GC_FIELDS(EventDispatcherObject, MICROPHONE_OBJECT_FIELDS)
};

class MicrophoneClass final : public ClassClosure {
public:
    explicit MicrophoneClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class CameraClass final : public ClassClosure {
public:
    explicit CameraClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class ScreenCameraClass final : public ClassClosure {
public:
    explicit ScreenCameraClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class PlatformScreenCamera;
// The process's screen device; none until the camera manager has made it.
PlatformScreenCamera* ProcessScreenCamera();

// The player's frame step for its devices: the pictures due on the video objects showing them.
void TickCameras(PlayerZvmCore* host);
// Lets a player's devices go; the streams linked to them forget them.
void CloseCameras(PlayerZvmCore* host);
