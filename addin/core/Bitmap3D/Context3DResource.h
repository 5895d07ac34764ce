#pragma once

#include <cstdint>

#include "core/Bitmap3D/Pixasm.h"

class Context3D;

// Base of every GPU resource: reference counted (the creator holds the first reference; recorded states
// hold theirs), with a UID renewed on every upload so that caches notice changed content.
class Context3DResource {
public:
    explicit Context3DResource(Context3D* owner);
    virtual ~Context3DResource();
    Context3DResource(const Context3DResource&) = delete;
    Context3DResource& operator=(const Context3DResource&) = delete;

    // Frees device objects and forgets the owner; the object stays alive for whoever still refers to it.
    virtual void DetachFromContext();
    virtual int32_t GetType() const { return 0; }
    virtual bool IsValid() const = 0;

    void AddRef() { ++m_refCount; }
    // Drops one reference; the last one deletes the resource.
    void Release();
    // Waits until no queued command names the resource; call before changing its device contents.
    void SyncForWrite();
    void RenewUID();

    uint32_t UID() const { return m_uid; }
    int32_t RefCount() const { return m_refCount; }
    Context3D* Owner() const { return m_owner; }

protected:
    Context3D* m_owner;

private:
    uint32_t m_uid;
    int32_t m_refCount = 1;
};

// Common base of the texture kinds.
class Context3DTextureBase : public Context3DResource {
public:
    using Context3DResource::Context3DResource;
    bool IsValid() const override { return m_format >= 1 && m_format <= 15; }
    // Creates the device storage.
    virtual bool Realize() = 0;
    // The face bound as a render target now has defined content.
    virtual void MarkAllLevelsLoaded(int32_t face) = 0;

    int32_t m_width = 0, m_height = 0;
    int32_t m_format = 0;
    bool m_cleared = false;  // a clear reached it while bound as a target
    bool m_written = false;  // it was rendered into
};

class Context3DTexture : public Context3DTextureBase {
public:
    using Context3DTextureBase::Context3DTextureBase;
    int32_t GetType() const override { return 1; }
};

class Context3DCubeTexture : public Context3DTextureBase {
public:
    using Context3DTextureBase::Context3DTextureBase;
    int32_t GetType() const override { return 2; }
    int32_t GetSize() const { return m_width; }
};

class Context3DRectangleTexture : public Context3DTextureBase {
public:
    using Context3DTextureBase::Context3DTextureBase;
    int32_t GetType() const override { return 7; }
};

class Context3DProgram : public Context3DResource {
public:
    using Context3DResource::Context3DResource;
    int32_t GetType() const override { return 4; }
    // The summaries of the uploaded pair (zero before the first upload).
    PixasmSummary m_fragmentSummary = {};
    PixasmSummary m_vertexSummary = {};
};

class Context3DIndexBuffer : public Context3DResource {
public:
    using Context3DResource::Context3DResource;
    int32_t GetType() const override { return 5; }
    bool IsValid() const override { return m_numIndices != 0; }
    int32_t m_numIndices = 0;
};

class Context3DVertexBuffer : public Context3DResource {
public:
    using Context3DResource::Context3DResource;
    int32_t GetType() const override { return 6; }
    bool IsValid() const override { return m_numVertices != 0 && m_data32PerVertex != 0; }
    int32_t m_numVertices = 0, m_data32PerVertex = 0;
};
