#pragma once
// Video of legacy movies (class 667): the script object of a placed video character. Its node
// carries the display list's video record; each frame the attached stream presents is copied into
// the record's bitmap and the node marked changed, so the display list draws it over the
// character's bounds at the next render.

#include <cstdint>
#include <memory>

#include "core/capture/CameraInstance.h"
#include "core/netconnection/StreamPictures.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObjectHolds.h"
#include "core/video/NetStream.h"
#include "core/videocodec/VideoCodec.h"

class ActionInterpreter;
class DisplayList;
class LegacyStream;
struct LegacyStreamLink;
class SObject;
class ScriptObject;
class ScriptThread;
struct NativeCallInfo;
struct ScriptString;

// Class 667: 0 constructor, 1 attachVideo(source), 2 clear; accessors width (32, 33), height
// (34, 35), smoothing (36, 37) and deblocking (38, 39), whose width and height setters do nothing.
constexpr uint32_t kNativeVideoClass = 667;
constexpr uint8_t kObjectVideo = 17;
void VideoDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

// The picture of a decoded frame into the node's video record (a new bitmap when the size
// changed); false when it has no picture or no bitmap could be had. Shared by the video objects
// of both script engines.
bool ShowStreamPicture(SObject* node, VideoObject* display, const StreamPicture& picture);
// Drops the picture shown: nothing is drawn until the next one.
void ClearStreamPicture(SObject* node, VideoObject* display);

// What a placed video character shows: the node's record and the stream attached to it. It holds
// the node's Video object, which loses its link to the record when the record goes, and finds its
// stream through the stream's handle, which finds nothing once the stream went. It shows a
// stream's frames or a camera's pictures, not both.
class LegacyVideo final : public StreamVideoOutput, public CameraPreview {
public:
    LegacyVideo(DisplayList* display, SObject* node, ScriptObject* object, std::shared_ptr<ScriptObjectHolds> holds);
    ~LegacyVideo() override;
    LegacyVideo(const LegacyVideo&) = delete;
    LegacyVideo& operator=(const LegacyVideo&) = delete;

    // On the player's thread, under the stream's lock.
    bool ShowFrame(const FrameRecord& frame) override;
    uint8_t DisplayFlags() override { return m_display.videoFlags; }
    void ShowCameraPicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) override;
    void CameraGone() override { m_camera = nullptr; }
    bool HasParent() override;
    void DropPicture() override { Clear(); }

    SObject* node() const { return m_node; }
    ScriptObject* object() const { return m_object.get(); }
    VideoObject& display() { return m_display; }
    LegacyStream* source() const;
    // Shows the stream's frames from now on (none: shows none).
    void Attach(LegacyStream* stream);
    // Shows the camera's pictures from now on (none: shows none).
    void AttachCamera(CameraInstance* camera);
    CameraInstance* camera() const { return m_camera; }
    void Clear();
    // The node went (or goes): nothing is shown on it any more.
    void ForgetNode();
    // Whether the node is still in the display list with this record (else it is forgotten).
    bool Alive();

private:
    DisplayList* m_list;
    SObject* m_node;
    ScriptObjectHold m_object;
    VideoObject m_display;
    std::shared_ptr<LegacyStreamLink> m_source;
    CameraInstance* m_camera = nullptr;
};

// The Video object of a clip's child video character of the name, made on first use; null when
// the clip has no such child.
ScriptObject* NamedVideoObject(ActionInterpreter* in, ScriptThread* clip, const ScriptString* name);
