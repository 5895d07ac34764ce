#pragma once
// StageVideo: one video plane of the stage below the display list. The view has the planes; the
// stage holds one object for each (Stage.stageVideos), made again when the view's number of planes
// changes. Script places the plane
// (viewPort, pan, zoom, depth: the view lays the planes out again on a change) and attaches a
// stream, which decodes into a video of the object's own that is never on the display list; the
// picture itself comes from the surface the view or a codec puts behind the plane.

#include <cstdint>

#include "core/video/VideoSinkShim.h"
#include "core/videocodec/StageVideoStreamLayout.h"
#include "vm/core/ClassClosure.h"
#include "vm/memory/GCWeakRef.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class AVStreamObject;
class CorePlayer;
class NetStream;
class StageVideoSurface;
class View;

// Where script placed a plane: the viewport {left, top, right, bottom} in stage pixels, the pan
// and zoom of the picture in it, and the depth among the planes.
struct StageVideoPlacement {
    double viewport[4] = {0, 0, 0, 0};
    double pan[2] = {0, 0};
    double zoom[2] = {1, 1};
    int32_t depth = 0;
};

class StageVideoObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kNoPlane = -1;
    // renderState's status codes.
    static constexpr int32_t kRenderUnavailable = 0;
    static constexpr int32_t kRenderSoftware = 1;
    static constexpr int32_t kRenderAccelerated = 2;
    // The colour-space code of a plane whose colour space is not known.
    static constexpr int32_t kColorUnknown = 5;

    StageVideoObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {
        m_plane = kNoPlane;
        m_shown = false;
        m_surface = nullptr;
    }

    static StageVideoObject* FromObject(ZvmObject* object);

    int32_t plane() const { return m_plane; }
    void SetPlane(int32_t plane) { m_plane = plane; }
    // The view of the stage's display list, or null.
    View* PlaneView() const;
    // Tells the view to lay the planes out again.
    void MarkLayoutDirty() const;

    // The surface that shows the picture (not owned); none also takes the plane out of the layout.
    StageVideoSurface* surface() const { return m_surface; }
    void SetSurface(StageVideoSurface* surface);
    bool shown() const { return m_shown; }
    const StageVideoPlacement& placement() const { return m_placement; }
    void SetPlacement(const StageVideoPlacement& placement) { m_placement = placement; }
    void SetShown(bool shown);
    // "renderState" with the status, the colour space's name and the decoder's description (none:
    // left out); a script error of a listener is reported as uncaught.
    void FireRenderState(int32_t status, int32_t colorCode, const char* decoderInfo);

    // The name of a colour-space code ("Unknown" for codes without one); null for code 21, which
    // lists leave out.
    static const char* ColorSpaceName(int32_t code);

    // The plane's render state changed: "renderState", with the decoder's description of the
    // stream playback that presents into the plane (none: no description) for privileged content
    // only. The playback is asked at once and not kept: a stream may go while the plane stays.
    void RenderStateChanged(int32_t kind, int32_t colorCode, NetStream* playback = nullptr);
    // The view drops its planes: listeners hear "unavailable", the sources let go of the plane,
    // and the plane leaves the view's layout and its back-end.
    void Release();

    // The media stream the plane shows (a weak reference), or none.
    AVStreamObject* avStream() const;
    // Registers the plane with the stream, whose answer goes to the stream's video sink as its
    // target rectangle.
    void AttachAVStream(AVStreamObject* stream, const VideoSinkRect& viewPort);
    // Unhooks the plane from the attached stream's video sink and from the stream.
    void DetachAVStream();
    // The view's layout pass for an attached media stream, which renders by itself: the part of
    // its picture that zoom and pan show and the viewport in window pixels {left, right, top,
    // bottom} go to its video sink when either moved.
    void UpdateStreamLayout(const int32_t windowRect[4]);
    const StageVideoStreamLayout& streamLayout() const { return m_streamLayout; }

private:
#define STAGE_VIDEO_OBJECT_FIELDS(F)                                                                                   \
    F(int32_t, m_plane)                                                                                                \
    F(bool, m_shown)                                                                                                   \
    F(StageVideoSurface*, m_surface)                                                                                   \
    F(zvm::GCMember<zvm::GCWeakRef>, m_avStream)                                                                       \
    F(StageVideoPlacement, m_placement) F(StageVideoStreamLayout, m_streamLayout)
    ZVM_GC_FIELDS(EventDispatcherObject, STAGE_VIDEO_OBJECT_FIELDS)
};

class StageVideoClass final : public ClassClosure {
public:
    explicit StageVideoClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
