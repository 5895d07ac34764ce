#pragma once
// The platform object behind WorkerDomain: it answers whether workers run here, makes a domain's
// workers from a movie's bytes and lists the group's workers. One made without an owner answers
// only whether workers run.

class ScriptObject;
class ZvmObject;

class WorkerFactory {
public:
    // The owner is the worker domain that holds the factory (none: only IsSupported answers).
    explicit WorkerFactory(ZvmObject* owner) : m_owner(owner) {}
    virtual ~WorkerFactory() = default;
    WorkerFactory(const WorkerFactory&) = delete;
    WorkerFactory& operator=(const WorkerFactory&) = delete;

    virtual bool IsSupported();
    // A new Worker for the movie in dwz (a ByteArray; null raises 2007 "dwz"), without an isolate
    // while the group shuts down. The privilege flag is not used.
    virtual ScriptObject* CreateWorker(ScriptObject* dwz, bool giveAppPrivileges);
    // A Vector.<Worker> of the group's running workers, made in the owner's toplevel.
    virtual ScriptObject* ListWorkers();

private:
    ZvmObject* m_owner;
};
