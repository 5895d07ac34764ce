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
#include "zvmglue/display3D/TextureGlue.h"
#include "zvmglue/medianet/ScriptConnection.h"

class TextureVideo3DObject;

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
    std::unique_ptr<VideoTextureFeed> m_feed;
    bool m_framePending = false;
    bool m_stateSent = false;

public:
#define TEXTURE_VIDEO_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_source)
    ZVM_GC_FIELDS(TextureBaseObject, TEXTURE_VIDEO_OBJECT_FIELDS)
};

using VideoTextureClass = Texture3DClass<TextureVideo3DObject>;
