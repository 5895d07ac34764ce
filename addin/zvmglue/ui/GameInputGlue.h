#pragma once
// Game controllers for script. The GameInput class object of a main player's host owns the
// host's game-input service (made with the class, from the installed source factory); the frame
// step hands the service's news to script: "deviceAdded" and "deviceRemoved" on every live
// GameInput, "change" on the controls of enabled devices. Device and control objects are made
// only here; each holds its native device or control until that goes (then their getters give
// the absent values).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/osx/gameinput/GameInput.h"
#include "vm/core/ClassClosure.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class PlayerZvmCore;

// Script objects the natives hold from outside the heap: rooted and counted.
class GameInputHeldObjects {
public:
    explicit GameInputHeldObjects(zvm::GC* gc) : m_root(gc, nullptr, 0) {}
    ~GameInputHeldObjects();
    GameInputHeldObjects(const GameInputHeldObjects&) = delete;
    GameInputHeldObjects& operator=(const GameInputHeldObjects&) = delete;
    void Add(ZvmObject* object);
    void Remove(ZvmObject* object);

private:
    void Rescan();
    std::vector<ZvmObject*> m_objects;
    zvm::GCRoot m_root;
};

class GameInputObject final : public EventDispatcherObject {
public:
    GameInputObject(VTable* vtable, ZvmObject* delegate);
    ~GameInputObject() override;
};

class GameInputDeviceObject final : public ZvmObject {
public:
    using ZvmObject::ZvmObject;
    gameinput::Device* native = nullptr;
};

class GameInputControlObject final : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    gameinput::Control* native = nullptr;
};

class GameInputClass final : public ClassClosure, public gameinput::Announcer {
public:
    explicit GameInputClass(VTable* cvtable);
    ~GameInputClass() override;
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    // Null in a worker's player.
    gameinput::Service* service() const { return m_service.get(); }
    void AddListener(GameInputObject* instance) { m_listeners.push_back(instance); }
    void RemoveListener(GameInputObject* instance);
    bool HasListeners() const { return !m_listeners.empty(); }
    // The control's script object, made on first request.
    GameInputControlObject* ControlObject(gameinput::Control* control);
    void ProcessDeviceChanges();

    // gameinput::Announcer.
    void DeviceAdded(gameinput::Device* device) override;
    void DeviceRemoved(gameinput::Device* device) override;
    void ControlChanged(gameinput::Control* control) override;

private:
    void Dispatch(const char* type, ZvmObject* device);

    std::unique_ptr<gameinput::Service> m_service;
    std::vector<GameInputObject*> m_listeners;
    GameInputHeldObjects m_held;
};

class GameInputDeviceClass final : public ClassClosure {
public:
    explicit GameInputDeviceClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class GameInputControlClass final : public ClassClosure {
public:
    explicit GameInputControlClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

namespace zvmglue {
using GameInputSourceFactory = std::function<std::unique_ptr<gameinput::Source>()>;
// The controllers' source of services made from now on (default: the evdev nodes of /dev/input).
void SetGameInputSourceFactory(GameInputSourceFactory factory);
// The frame step of a host: its service's news reach script.
void ProcessGameInput(PlayerZvmCore* host);
}  // namespace zvmglue
