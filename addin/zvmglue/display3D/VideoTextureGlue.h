#pragma once
// VideoTexture: a Stage3D texture showing the current frame of an attached NetStream or Camera.
// The feed takes the source's pictures on the script thread and stores each one in the core
// texture; the context's idle step then copies it into the back-end's surface and dispatches
// "textureReady". A texture whose back-end has no video textures only hears "renderState"
// "unavailable".

#include <cstdint>
#include <memory>
#include <vector>

#include "core/capture/CameraInstance.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "zvmglue/display3D/TextureGlue.h"
#include "zvmglue/medianet/ScriptConnection.h"

class CorePlayer;
class SObject;
class ScriptPlayer;
class ScriptThread;
class TextureVideo3DObject;

// The video object a texture shows its source through, set up as a placed video is: a node on no
// display list and not visible, of a 320 by 240 video character of its own, with a timeline of its
// own bound to the movie that made the texture and a pixel store. The texture owns it for its
// whole life; the attach methods attach its timeline to a stream or a camera.
class VideoTextureHiddenObject {
public:
    static constexpr int16_t kCharacterId = int16_t(0xFFF7);
    static constexpr int32_t kWidthTwips = 6400;
    static constexpr int32_t kHeightTwips = 4800;
    // Marks the node as a texture's video object.
    static constexpr uint32_t kTextureVideoNode = 1u << 21;
    // The ratio placing gives a video that shows no frame of its own.
    static constexpr int32_t kNoFrameRatio = 0xFFFF;

    VideoTextureHiddenObject(CorePlayer* player, ScriptPlayer* movie);
    ~VideoTextureHiddenObject();
    VideoTextureHiddenObject(const VideoTextureHiddenObject&) = delete;
    VideoTextureHiddenObject& operator=(const VideoTextureHiddenObject&) = delete;

    const SCharacter& character() const { return m_character; }
    SObject* node() const { return m_node; }
    ScriptThread* timeline() const { return m_timeline; }
    SBitmap* pixels() const { return m_pixels.get(); }
    // The source the timeline is attached to: 0 none, 1 a net stream, 2 a camera.
    enum SourceKind : int32_t { kNoSource = 0, kNetStreamSource = 1, kCameraSource = 2 };
    SourceKind sourceKind() const { return m_sourceKind; }
    void SetSourceKind(SourceKind kind) { m_sourceKind = kind; }

private:
    SCharacter m_character;
    SObject* m_node = nullptr;           // owned
    ScriptThread* m_timeline = nullptr;  // owned
    std::unique_ptr<SBitmap> m_pixels;
    SourceKind m_sourceKind = kNoSource;
};

// Carries a stream's or a camera's pictures into the texture.
class VideoTextureFeed final : public StreamVideoSink, public CameraPreview {
public:
    explicit VideoTextureFeed(TextureVideo3DObject* owner) : m_owner(owner) {}
    ~VideoTextureFeed() override;
    VideoTextureFeed(const VideoTextureFeed&) = delete;
    VideoTextureFeed& operator=(const VideoTextureFeed&) = delete;

    // Runs on the script thread, under the stream's lock: stores the picture only.
    bool ShowFrame(const FrameRecord& frame) override;
    void ShowCameraPicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) override;
    void CameraGone() override { m_camera = nullptr; }
    // Takes the camera's pictures from now on (none: stops taking a camera's).
    void AttachCamera(CameraInstance* camera);
    CameraInstance* camera() const { return m_camera; }

private:
    void Store(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);
    TextureVideo3DObject* m_owner;
    CameraInstance* m_camera = nullptr;
};

class TextureVideo3DObject final : public TextureBaseObject {
public:
    TextureVideo3DObject(VTable* vtable, ZvmObject* delegate);
    ~TextureVideo3DObject() override;

    Context3DVideoTexture* video() const { return static_cast<Context3DVideoTexture*>(resource()); }
    VideoTextureFeed* feed() { return m_feed.get(); }
    // Made once the texture is created for a movie; null before.
    VideoTextureHiddenObject* hiddenVideo() const { return m_hidden.get(); }
    void MakeHiddenVideo(CorePlayer* player, ScriptPlayer* movie);
    // Told of each texture given its video object (tests only).
    static inline void (*s_madeObserver)(TextureVideo3DObject* texture) = nullptr;
    // Lets the attached source go and clears the texture's frame.
    void DetachSource();
    void AttachNetStream(ZvmObject* stream);
    void AttachCamera(ZvmObject* camera);
    // A picture was stored: the context's idle step copies it and tells script.
    void FrameArrived();
    // The idle step: the stored frame goes to the surface, then "textureReady" when the texture
    // holds a frame; a texture without a back-end object hears "renderState" instead.
    bool CompleteAsyncUpload() override;
    // "renderState" with the status code (1 software, 2 accelerated, else unavailable) and the
    // colour space's index.
    void NotifyRenderState(int32_t status, int32_t colorSpaceIndex);
    // The colour space's name by index.
    static const char* ColorSpaceName(int32_t index);

private:
    void SetSourceKind(VideoTextureHiddenObject::SourceKind kind);
    std::unique_ptr<VideoTextureFeed> m_feed;
    std::unique_ptr<VideoTextureHiddenObject> m_hidden;
    bool m_framePending = false;
    bool m_stateSent = false;

public:
#define TEXTURE_VIDEO_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_source)
    ZVM_GC_FIELDS(TextureBaseObject, TEXTURE_VIDEO_OBJECT_FIELDS)
};

using VideoTextureClass = Texture3DClass<TextureVideo3DObject>;
