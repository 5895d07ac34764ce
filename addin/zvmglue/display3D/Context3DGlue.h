#pragma once
// Context3D and its buffers and programs: the script objects over the Stage3D core. The context
// object owns its core context (a null one after dispose); each resource object owns one
// reference to its core resource. Script thread only; every argument is checked before data moves.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Bitmap3D/Context3D.h"
#include "core/sobject/ScaleFactorSet.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/display3D/Context3DSource.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class Context3DResource;
class PendingTextureUpload;
class TextureBaseObject;

// The last back-buffer request as the script made it (antiAlias already clamped to 0..8).
struct BackBufferSettings {
    int32_t width = 0;
    int32_t height = 0;
    int32_t antiAlias = 0;
    bool enableDepthAndStencil = false;
    bool useContentsScale = false;
    bool useBrowserZoom = false;
};

class Context3DObject final : public EventDispatcherObject {
public:
    Context3DObject(VTable* vtable, ZvmObject* delegate);
    ~Context3DObject() override;

    // Takes the core context (released first if one is held) and hands it the content's switches.
    void SetContext(Context3D* context, const uint64_t* compatFlags);
    Context3D* context() const { return m_context.get(); }
    bool disposed() const { return m_disposed; }
    void Dispose();
    // The Stage3D layer that made the context (a Stage3DObject), or none.
    ZvmObject* stage3D() const { return m_stage3D; }
    void SetStage3D(ZvmObject* layer) { m_stage3D = layer; }
    // The driverInfo text: the context's driver, with what the layer's embedding or profile adds;
    // "Disposed" once disposed. Worked out again when the context changes state.
    const std::string& DriverInfo();
    // The layer has its context: the player's telemetry hears the driver text.
    void ReportDriverInfo();

    // The textures whose asynchronous uploads await their completion step, in start order.
    void AddPendingUpload(TextureBaseObject* texture);
    // Completes every finished asynchronous upload (the Stage3D layer's idle step calls it).
    void PollPendingUploads();
    bool HasPendingUploads() const { return !m_pendingUploads.empty(); }

    bool enableErrorChecking = false;
    bool backBufferConfigured = false;
    // Made on the first configureBackBuffer; kept whichever error the request raised.
    std::unique_ptr<BackBufferSettings> backBufferSettings;
    // The display factors the back buffer was configured with (1, 1, 1 without a display scale).
    ScaleFactorSet scaleFactors;
    int32_t driverInfoState = 0;  // 0 nothing computed, 1 the live text, 2 "Disposed"
    std::string driverInfoText;

private:
    std::unique_ptr<Context3D, Context3DDelete> m_context;
    bool m_disposed = false;
    std::vector<std::unique_ptr<PendingTextureUpload>> m_pendingUploads;

public:
#define CONTEXT3D_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_stage3D)
    ZVM_GC_FIELDS(EventDispatcherObject, CONTEXT3D_OBJECT_FIELDS)
};

// A Context3D script object for a Stage3D layer, without a context of its own yet.
Context3DObject* NewStageContext3DObject(ZvmCore* core);

class Context3DClass final : public ClassClosure {
public:
    explicit Context3DClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The common body of the three resource objects: one counted reference (the back-end gives the
// bytes reserved for the resource back when its storage goes).
class Resource3DObject : public ZvmObject {
public:
    Resource3DObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    ~Resource3DObject() override;

    // Takes the resource's one reference of this object.
    void Attach(Context3DResource* resource);
    // Waits until the render thread is done with the resource and drops the reference.
    void Drop(bool wait);
    Context3DResource* resource() const { return m_resource; }

protected:
    // The collector takes an object that still holds its resource: the class's dispose record
    // (`disposeCall` of display3d::Context3DCall) goes out marked as the collector's.
    void SendCollectedDispose(int32_t disposeCall);

private:
    Context3DResource* m_resource = nullptr;
};

class IndexBuffer3DObject final : public Resource3DObject {
public:
    using Resource3DObject::Resource3DObject;
    ~IndexBuffer3DObject() override;
};
class VertexBuffer3DObject final : public Resource3DObject {
public:
    using Resource3DObject::Resource3DObject;
    ~VertexBuffer3DObject() override;
};
class Program3DObject final : public Resource3DObject {
public:
    using Resource3DObject::Resource3DObject;
    ~Program3DObject() override;
};

template <class Object>
class Resource3DClass final : public ClassClosure {
public:
    explicit Resource3DClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
    static ClassClosure* create(VTable* cvtable) { return createNative<Resource3DClass>(cvtable); }
    static ZvmObject* createInstanceProc(ClassClosure* cls) { return newNativeInstance<Object>(cls); }
};
using IndexBuffer3DClass = Resource3DClass<IndexBuffer3DObject>;
using VertexBuffer3DClass = Resource3DClass<VertexBuffer3DObject>;
using Program3DClass = Resource3DClass<Program3DObject>;
