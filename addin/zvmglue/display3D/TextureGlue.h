#pragma once
// Texture, CubeTexture and RectangleTexture: script objects over one counted core texture each.
// The core texture knows its context (none once the context went); the object knows its kind.
// Script thread only; every argument is checked before pixels move.

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/Bitmap3D/Context3DResource.h"
#include "vm/core/ClassClosure.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/display3D/Context3DGlue.h"
#include "zvmglue/events/EventDispatcherGlue.h"

// The decode of an asynchronous compressed upload, on a thread of its own.
struct CompressedUploadJob;

class TextureBaseObject : public EventDispatcherObject {
public:
    TextureBaseObject(VTable* vtable, ZvmObject* delegate);
    ~TextureBaseObject() override;

    // Takes the texture's one reference of this object.
    void Attach(Context3DTextureBase* texture);
    // Waits until the render thread is done with the texture and drops the reference.
    void Drop(bool wait);
    Context3DTextureBase* resource() const { return m_resource; }

    // Stops a running compressed upload, waiting for its thread, and frees its decoder.
    void StopUpload();
    // Starts the decode of a copy of the container on the upload thread.
    void StartUpload(std::unique_ptr<CompressedUploadJob> job);
    CompressedUploadJob* upload() const { return m_upload.get(); }
    // The completion step of an asynchronous upload, on the script thread: false while its decode
    // runs; else the decoded levels are uploaded and "textureReady" or "error" dispatched.
    virtual bool CompleteAsyncUpload();
    // A disposal during an asynchronous upload makes it end with "error" 3677.
    void MarkUploadDisposed();

private:
    // The collector takes a texture that still holds its resource: its dispose record, as the collector's.
    void SendCollectedDispose();

    Context3DTextureBase* m_resource = nullptr;
    std::unique_ptr<CompressedUploadJob> m_upload;

public:
#define TEXTURE_BASE_OBJECT_FIELDS(F) F(zvm::RCMember<Context3DObject>, m_contextObject)
    ZVM_GC_FIELDS(EventDispatcherObject, TEXTURE_BASE_OBJECT_FIELDS)
};

// A texture object kept alive (rooted and counted) while its asynchronous upload is pending.
class PendingTextureUpload {
public:
    explicit PendingTextureUpload(TextureBaseObject* texture);
    ~PendingTextureUpload();
    PendingTextureUpload(const PendingTextureUpload&) = delete;
    PendingTextureUpload& operator=(const PendingTextureUpload&) = delete;
    TextureBaseObject* texture() const { return m_texture; }

private:
    TextureBaseObject* m_texture;
    zvm::GC* m_gc;
    zvm::GCRoot m_root;
};

class Texture3DObject final : public TextureBaseObject {
public:
    using TextureBaseObject::TextureBaseObject;
};
class TextureCube3DObject final : public TextureBaseObject {
public:
    using TextureBaseObject::TextureBaseObject;
};
class TextureRectangle3DObject final : public TextureBaseObject {
public:
    using TextureBaseObject::TextureBaseObject;
};

template <class Object>
class Texture3DClass final : public ClassClosure {
public:
    explicit Texture3DClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
    static ClassClosure* create(VTable* cvtable) { return createNative<Texture3DClass>(cvtable); }
    static ZvmObject* createInstanceProc(ClassClosure* cls) { return newNativeInstance<Object>(cls); }
};
using TextureBaseClass = Texture3DClass<TextureBaseObject>;
using TextureClass = Texture3DClass<Texture3DObject>;
using CubeTextureClass = Texture3DClass<TextureCube3DObject>;
using RectangleTextureClass = Texture3DClass<TextureRectangle3DObject>;

// Waits until no asynchronous texture decode runs in the process, at most `limit`; false when one
// still runs then (tests wait for the decodes they started).
bool WaitForTextureDecodes(std::chrono::milliseconds limit);
