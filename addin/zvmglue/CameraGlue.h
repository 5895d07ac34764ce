#pragma once
// Camera: the script object of one of the player's capture devices (the camera stand-in's
// synthetic device). Each player keeps its devices until its streams are closed.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "zvmglue/EventDispatcherGlue.h"

class CameraInstance;
class PlayerZvmCore;

class CameraObject final : public EventDispatcherObject {
public:
    CameraObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    // The device, none before getCamera bound it or after the player let its devices go.
    CameraInstance* instance() const;
    bool Bind(int32_t index);

private:
    // The device's index in the player's manager; -1 unbound.
#define CAMERA_OBJECT_FIELDS(F) F(int32_t, m_index)
    ZVM_GC_FIELDS(EventDispatcherObject, CAMERA_OBJECT_FIELDS)
};

class CameraClass final : public ClassClosure {
public:
    explicit CameraClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The devices of a player (made on first use); after CloseCameras they are made anew.
CameraInstance* PlayerCamera(PlayerZvmCore* host, int32_t index);
// The player's frame step for its devices: the pictures due on the video objects showing them.
void TickCameras(PlayerZvmCore* host);
// Lets a player's devices go; the streams linked to them forget them.
void CloseCameras(PlayerZvmCore* host);
