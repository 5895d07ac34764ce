#pragma once
// What a Video's node shows: a video character of the object's size and the display list's video
// record; each frame the stream presents is copied into the record's bitmap, marked ready and the
// node marked changed, so the display list draws it stretched over the character's bounds at the
// next render. The Video display object (display/VideoGlue.h) owns one.

#include <cstdint>
#include <vector>

#include "core/capture/CameraInstance.h"
#include "core/sobject/SCharacter.h"
#include "core/videocodec/VideoCodec.h"
#include "zvmglue/medianet/ScriptConnection.h"

class SObject;
class StageVideoObject;
class ZvmObject;

// What the node shows: the character, the display list's record and the stream link.
class ShownVideo final : public StreamVideoSink, public CameraPreview {
public:
    ShownVideo(SObject* node, ZvmObject* owner);
    ~ShownVideo() override;
    ShownVideo(const ShownVideo&) = delete;
    ShownVideo& operator=(const ShownVideo&) = delete;

    // Whether the node is a video a timeline placed: it keeps its own character and size.
    bool placed() const { return m_placed; }
    // Whether the node came with a character of another kind, which this video took the place of.
    bool replacedOtherKind() const { return m_replacedOtherKind; }
    // Takes the record and the frames off the node; nothing is shown from then on.
    void ReleaseNode();

    // The size the video is drawn at, in pixels.
    void SetSize(int32_t width, int32_t height);
    // Copies the frame's picture into the bitmap (player thread, under the stream's lock).
    bool ShowFrame(const FrameRecord& frame) override;
    uint8_t DisplayFlags() override { return m_display.videoFlags; }
    // The timeline of the nearest clip holding the node.
    SoundTimeline* SoundOwner() override;
    bool HasParent() override;
    void DropPicture() override { Clear(); }
    // Records the decoded size and gives the frame's plane surface to the plane.
    bool ShowOnStageVideo(const FrameRecord& frame) override;
    // A picture decoded in software into the plane's software flip chain, which the view's stage
    // drawing shows beneath the stage.
    bool ShowOnSoftwarePlane(const FrameRecord& frame);
    // The same picture's planes into a plane chain that converts on the GPU (the compositor's);
    // false when the plane's chain takes no planes.
    bool ShowOnGpuPlane(const FrameRecord& frame);
    bool OnSoftwarePlane() override;
    // The frames go to the plane from now on (none: to this video again).
    void PresentOnPlane(StageVideoObject* plane);
    StageVideoObject* stageVideo() const { return m_stageVideo; }
    void MarkForRedraw() override;
    void RedrawView() override;
    // Drops the frame shown: nothing is drawn until the next one.
    void Clear();
    // Shows the camera's pictures from now on (none: stops showing one); a stream shown goes.
    void AttachCamera(CameraInstance* camera);
    CameraInstance* camera() const { return m_camera; }
    void ShowCameraPicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) override;
    void CameraGone() override { m_camera = nullptr; }
    VideoObject& display() { return m_display; }
    // The Video script object that shows the stream (its events go there).
    ZvmObject* owner() const { return m_owner; }
    // Tests only: called with the bitmap after each frame was copied into it (on the player's
    // thread, under the stream's lock: the observer only copies).
    static void SetFrameObserver(void (*observer)(const SBitmap& bitmap)) { s_frameObserver = observer; }

private:
    static inline void (*s_frameObserver)(const SBitmap&) = nullptr;
    SObject* m_node;
    ZvmObject* m_owner;
    CameraInstance* m_camera = nullptr;
    // Kept alive by the owner while set.
    StageVideoObject* m_stageVideo = nullptr;
    bool m_placed = false;
    bool m_replacedOtherKind = false;
    SCharacter m_character;
    VideoObject m_display;
};
