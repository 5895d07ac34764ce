// AVSource and AVStream: the stream made on a source and the video sink a StageVideo plane shows.
#include "zvmglue/medianet/AVSourceGlue.h"

#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/StageVideoGlue.h"
#include "zvmglue/mediasdk/MediaThreadHeapHook.h"
#include "zvmglueNatives.h"

namespace {

template <class T>
T* Referent(const zvm::GCMember<zvm::GCWeakRef>& weak) {
    zvm::GCWeakRef* ref = weak.get();
    return ref != nullptr ? static_cast<T*>(ref->get()) : nullptr;
}

}  // namespace

AVStreamObject* AVSourceObject::attachedStream() const { return Referent<AVStreamObject>(m_stream); }

void AVSourceObject::attachStream(AVStreamObject* stream) {
    if (stream == nullptr) {
        m_stream = nullptr;
        return;
    }
    m_stream = core()->gc()->getWeakRef(stream);
}

AVStreamObject* AVStreamObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kAVStreamClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<AVStreamObject*>(object);
}

void AVStreamObject::Construct(AVSourceObject* source) {
    if (source == nullptr) toplevel()->throwTypeErrorNamed(kNullArgumentError, "source");
    zvmglue::InstallMediaThreadHeapHook();
    m_source = core()->gc()->getWeakRef(source);
    source->attachStream(this);
}

AVSourceObject* AVStreamObject::source() const { return Referent<AVSourceObject>(m_source); }

VideoSinkRect AVStreamObject::RegisterStageVideo(StageVideoObject* plane, const VideoSinkRect& planeRect) {
    m_stageVideo = core()->gc()->getWeakRef(plane);
    return planeRect;
}

void AVStreamObject::UnregisterStageVideo(StageVideoObject* plane) {
    if (stageVideo() != plane) return;
    m_stageVideo = nullptr;
    m_videoSink.Unhook();
}

StageVideoObject* AVStreamObject::stageVideo() const { return Referent<StageVideoObject>(m_stageVideo); }

AVSourceClass::AVSourceClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* AVSourceClass::create(VTable* cvtable) { return createNative<AVSourceClass>(cvtable); }
ZvmObject* AVSourceClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<AVSourceObject>(cls); }

AVStreamClass::AVStreamClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* AVStreamClass::create(VTable* cvtable) { return createNative<AVStreamClass>(cvtable); }
ZvmObject* AVStreamClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<AVStreamObject>(cls); }

namespace zvmglue {

void AVStream_ctor(ZvmCore*, ScriptObject* self, ScriptObject* source) {
    reinterpret_cast<AVStreamObject*>(self)->Construct(
        source != nullptr ? static_cast<AVSourceObject*>(reinterpret_cast<ZvmObject*>(source)) : nullptr);
}

}  // namespace zvmglue
