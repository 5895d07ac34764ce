#pragma once

#include <cstdint>

class GPUResourceList;

// A holder of GL objects (programs, textures, frame sets) registered in its compositor's list,
// so that the compositor can drop every GL object at once when its context goes and make them
// again when a new one exists.
class GPUResource {
public:
    // list none: not registered.
    explicit GPUResource(GPUResourceList* list);
    virtual ~GPUResource();
    GPUResource(const GPUResource&) = delete;
    GPUResource& operator=(const GPUResource&) = delete;

    // Drops the GL objects (their names are no longer valid); makes them again, false on failure.
    virtual void ReleaseGL() = 0;
    virtual bool RestoreGL() = 0;
    virtual int64_t GPUMemoryUsed() { return 0; }

    GPUResourceList* List() const { return m_list; }
    GPUResource* Next() const { return m_next; }

private:
    friend class GPUResourceList;
    GPUResource* m_next = nullptr;
    GPUResource* m_previous = nullptr;
    GPUResourceList* m_list = nullptr;
};

// The holders of one compositor, newest first.
class GPUResourceList {
public:
    GPUResourceList() = default;
    virtual ~GPUResourceList();
    GPUResourceList(const GPUResourceList&) = delete;
    GPUResourceList& operator=(const GPUResourceList&) = delete;

    GPUResource* Head() const { return m_head; }
    GPUResource* Tail() const { return m_tail; }
    // Every holder drops its GL objects; every holder makes them again, stopping at the first
    // that fails (false).
    virtual void ReleaseAllGLResources();
    virtual bool RestoreAllGLResources();

private:
    friend class GPUResource;
    void Link(GPUResource* resource);
    void Unlink(GPUResource* resource);

    GPUResource* m_head = nullptr;
    GPUResource* m_tail = nullptr;
};
