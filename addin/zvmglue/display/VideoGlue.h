#pragma once
// Video: a display object that shows the frames of the stream or camera attached to it through
// the ShownVideo of its node.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/medianet/ShownVideo.h"

class SObject;

class VideoGlue final : public DisplayObject {
public:
    VideoGlue(VTable* vtable, ZvmObject* delegate);
    ~VideoGlue() override;
    ShownVideo* shown() const { return m_shown; }
    void ReleasingNode() override;
    // Shows the stream object's frames (none: stops showing a stream).
    void AttachNetStream(ZvmObject* stream);
    // Shows the camera object's pictures (none: stops showing a source).
    void AttachCamera(ZvmObject* camera);
    // The stream's frames go to the StageVideo from now on (none: to this video again); the video
    // keeps the plane alive while it shows on it.
    void PresentOnPlane(StageVideoObject* plane);

private:
#define VIDEO_GLUE_FIELDS(F)                                                                                           \
    F(ShownVideo*, m_shown)                                                                                            \
    F(zvm::RCMember<ZvmObject>, m_netStream)                                                                           \
    F(zvm::RCMember<ZvmObject>, m_camera) F(zvm::RCMember<ZvmObject>, m_stageVideo)
    ZVM_GC_FIELDS(DisplayObject, VIDEO_GLUE_FIELDS)
};

class VideoClass final : public ClassClosure {
public:
    explicit VideoClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
