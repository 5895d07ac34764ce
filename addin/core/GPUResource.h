#pragma once

#include <cstdint>

#include "core/TrackedObjectList.h"

class GPUResourceList;

// A holder of GL objects (programs, textures, frame sets) registered in its compositor's list,
// so that the compositor can drop every GL object at once when its context goes and make them
// again when a new one exists.
class GPUResource : public TrackedObject {
public:
    // list none: not registered.
    explicit GPUResource(GPUResourceList* list);

    // Drops the GL objects (their names are no longer valid); makes them again, false on failure.
    virtual void ReleaseGL() = 0;
    virtual bool RestoreGL() = 0;
    virtual int64_t GPUMemoryUsed() { return 0; }

    void Apply() final { ReleaseGL(); }
    bool Test() final { return RestoreGL(); }
    int64_t Count() final { return GPUMemoryUsed(); }

    GPUResourceList* List() const;
    GPUResource* Next() const { return static_cast<GPUResource*>(next()); }
};

// The holders of one compositor, newest first.
class GPUResourceList : public TrackedObjectList {
public:
    GPUResource* Head() const { return static_cast<GPUResource*>(head()); }
    GPUResource* Tail() const { return static_cast<GPUResource*>(tail()); }
    // Every holder drops its GL objects; every holder makes them again, stopping at the first
    // that fails (false).
    virtual void ReleaseAllGLResources() { CallOnAll(); }
    virtual bool RestoreAllGLResources() { return AllTrue(); }
};
