#pragma once
// AVSource and AVStream: a media source and the stream that plays it through the media engine,
// shown by a StageVideo plane. Only what a plane needs is here: the stream made on its source,
// and the stream's video sink, which the plane that shows the stream registers with and leaves.

#include "core/video/VideoSinkShim.h"
#include "vm/core/ClassClosure.h"
#include "vm/memory/GCWeakRef.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class AVStreamObject;
class StageVideoObject;

class AVSourceObject : public EventDispatcherObject {
public:
    AVSourceObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}

    // The stream made on this source (a weak reference), or none.
    AVStreamObject* attachedStream() const;
    virtual void attachStream(AVStreamObject* stream);

private:
#define AV_SOURCE_OBJECT_FIELDS(F) F(zvm::GCMember<zvm::GCWeakRef>, m_stream)
    ZVM_GC_FIELDS(EventDispatcherObject, AV_SOURCE_OBJECT_FIELDS)
};

class AVStreamObject final : public EventDispatcherObject {
public:
    // Script errors of the constructor.
    static constexpr int32_t kNullArgumentError = 2007;

    AVStreamObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}

    static AVStreamObject* FromObject(ZvmObject* object);

    void Construct(AVSourceObject* source);
    AVSourceObject* source() const;

    // A plane shows the stream: the rectangle the picture goes to (the plane's, in whole pixels).
    VideoSinkRect RegisterStageVideo(StageVideoObject* plane, const VideoSinkRect& planeRect);
    // The plane no longer shows the stream; nothing when another plane took it since.
    void UnregisterStageVideo(StageVideoObject* plane);
    StageVideoObject* stageVideo() const;
    VideoSinkShim& videoSink() { return m_videoSink; }

private:
#define AV_STREAM_OBJECT_FIELDS(F)                                                                                     \
    F(zvm::GCMember<zvm::GCWeakRef>, m_source)                                                                         \
    F(zvm::GCMember<zvm::GCWeakRef>, m_stageVideo) F(VideoSinkShim, m_videoSink)
    ZVM_GC_FIELDS(EventDispatcherObject, AV_STREAM_OBJECT_FIELDS)
};

class AVSourceClass final : public ClassClosure {
public:
    explicit AVSourceClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class AVStreamClass final : public ClassClosure {
public:
    explicit AVStreamClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
