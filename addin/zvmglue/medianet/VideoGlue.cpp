// Video's class object, the frames its node shows and its natives.
#include "zvmglue/medianet/VideoGlue.h"

#include <algorithm>
#include <cstring>

#include "core/PlayerHost/View.h"
#include "core/embeddedvideo/EmbeddedVideo.h"
#include "core/sdisplay/EmbeddedVideoNode.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/NativeVideo.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
#include "core/video/stagevideo/SoftwareFlipChain.h"
#include "core/videocodec/StageVideoSurface.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/CameraGlue.h"
#include "zvmglue/medianet/NetStreamGlue.h"
#include "zvmglue/medianet/StageVideoGlue.h"
#include "zvmglueNatives.h"

namespace {
constexpr int32_t kTwipsPerPixel = 20;
constexpr int16_t kScriptCharacterId = -1;
// Sides stay below this, so twips fit 32 bits.
constexpr int32_t kMaxSide = 107374182;
constexpr int32_t kMaxDeblocking = 7;
constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 240;

VideoGlue* Video(ScriptObject* self) { return reinterpret_cast<VideoGlue*>(self); }
}  // namespace

// ---- What the node shows.

SoundTimeline* ShownVideo::SoundOwner() {
    for (SObject* n = m_node != nullptr ? m_node->m_parent : nullptr; n != nullptr; n = n->m_parent) {
        if (n->m_thread != nullptr) return n->m_thread;
    }
    return nullptr;
}

bool ShownVideo::HasParent() { return m_node != nullptr && m_node->m_parent != nullptr; }

ShownVideo::ShownVideo(SObject* node, VideoGlue* owner) : m_node(node), m_owner(owner) {
    const SCharacter* placed = node->m_character;
    m_placed = placed != nullptr && placed->type == SCharacter::kVideo;
    m_character.id = kScriptCharacterId;
    m_character.type = SCharacter::kVideo;
    m_character.bounds = m_placed ? placed->bounds : SRECT{0, 0, 0, 0};
    m_character.strokeBounds = m_character.bounds;
    m_display.bounds = m_character.bounds;
    // A placed video's character is the movie's, shared by every placement.
    if (!m_placed) m_node->m_character = &m_character;
    SObjectAuxiliaryData::SetVideoDisplayData(m_node, &m_display);
}

ShownVideo::~ShownVideo() { ReleaseNode(); }

void ShownVideo::ReleaseNode() {
    AttachTo(nullptr);
    AttachCamera(nullptr);
    if (m_node == nullptr) return;
    // The node's built fills and its records go before the pixels they show.
    m_node->FreeCache();
    SObjectAuxiliaryData::SetVideoDisplayData(m_node, nullptr);
    if (!m_placed) m_node->m_character = nullptr;
    m_node = nullptr;
}

void ShownVideo::SetSize(int32_t width, int32_t height) {
    if (m_node == nullptr || m_placed) return;
    width = std::clamp(width, 0, kMaxSide);
    height = std::clamp(height, 0, kMaxSide);
    m_character.bounds = SRECT{0, width * kTwipsPerPixel, 0, height * kTwipsPerPixel};
    m_character.strokeBounds = m_character.bounds;
    m_display.bounds = m_character.bounds;
    m_node->Modify(SObject::kChangedDrawing);
}

void ShownVideo::MarkForRedraw() {
    if (m_node != nullptr) m_node->Modify(SObject::kChangedDrawing);
}

void ShownVideo::RedrawView() {
    if (m_stageVideo != nullptr) m_stageVideo->MarkLayoutDirty();
}

bool ShownVideo::ShowFrame(const FrameRecord& frame) {
    const StreamPicture* picture = StreamPictureClient::PictureOf(frame);
    if (picture == nullptr || m_node == nullptr || !ShowStreamPicture(m_node, &m_display, *picture)) return false;
    if (s_frameObserver != nullptr) s_frameObserver(m_display.bitmap);
    return true;
}

bool ShownVideo::ShowOnStageVideo(const FrameRecord& frame) {
    if (frame.width != 0 && frame.height != 0) {
        m_display.videoWidth = frame.width;
        m_display.videoHeight = frame.height;
    }
    if (m_stageVideo == nullptr) return true;
    if (frame.planeSurface == nullptr) return ShowOnGpuPlane(frame) || ShowOnSoftwarePlane(frame);
    // The decoder client makes plane surfaces as the planes' own surfaces.
    m_stageVideo->SetSurface(static_cast<StageVideoSurface*>(frame.planeSurface));
    m_stageVideo->SetShown(true);
    return true;
}

bool ShownVideo::OnSoftwarePlane() {
    View* view = m_stageVideo != nullptr ? m_stageVideo->PlaneView() : nullptr;
    // The view's software chain, or the compositor's GL chain that takes the same pictures' planes.
    return view != nullptr && dynamic_cast<BaseFlipChain*>(view->StageVideoPlaneSurface(m_stageVideo->plane()));
}

bool ShownVideo::ShowOnGpuPlane(const FrameRecord& frame) {
    const StreamPicture* picture = StreamPictureClient::PictureOf(frame);
    View* view = m_stageVideo->PlaneView();
    auto* chain =
        view != nullptr ? dynamic_cast<BaseFlipChain*>(view->StageVideoPlaneSurface(m_stageVideo->plane())) : nullptr;
    if (picture == nullptr || chain == nullptr || picture->yuv.empty()) return false;
    const uint8_t* planes[3] = {picture->Luma(), picture->Cb(), picture->Cr()};
    const int32_t strides[3] = {picture->width, picture->chromaWidth, picture->chromaWidth};
    if (!chain->ShowPlanarPicture(planes, strides, picture->width, picture->height, frame.colorSpace,
                                  frame.fullRange != 0))
        return false;
    m_stageVideo->SetSurface(chain);
    m_stageVideo->SetShown(true);
    m_stageVideo->MarkLayoutDirty();
    return true;
}

bool ShownVideo::ShowOnSoftwarePlane(const FrameRecord& frame) {
    const StreamPicture* picture = StreamPictureClient::PictureOf(frame);
    View* view = m_stageVideo->PlaneView();
    auto* chain = view != nullptr
                      ? dynamic_cast<SoftwareFlipChain*>(view->StageVideoPlaneSurface(m_stageVideo->plane()))
                      : nullptr;
    if (picture == nullptr || chain == nullptr || picture->width <= 0 || picture->height <= 0 ||
        picture->pixels.size() < size_t(picture->width) * size_t(picture->height))
        return true;
    // Two frames: the one shown and the one written next.
    const int32_t slot = chain->current == 0 ? 1 : 0;
    SoftwareVideoFrame* written = chain->FrameForSlot(slot, picture->width, picture->height);
    if (written == nullptr) return false;
    written->CopyRgb(reinterpret_cast<const uint8_t*>(picture->pixels.data()), picture->width * 4, false);
    chain->Present(written);
    m_stageVideo->SetSurface(chain);
    m_stageVideo->SetShown(true);
    // The plane's pixels changed: the stage over them is drawn again.
    m_stageVideo->MarkLayoutDirty();
    return true;
}

void ShownVideo::PresentOnPlane(StageVideoObject* plane) {
    m_stageVideo = plane;
    m_display.videoFlags = uint8_t(plane != nullptr ? m_display.videoFlags | VideoObject::kFlagStageVideo
                                                    : m_display.videoFlags & ~VideoObject::kFlagStageVideo);
}

void ShownVideo::AttachCamera(CameraInstance* camera) {
    if (camera == m_camera) return;
    if (m_camera != nullptr) m_camera->DetachPreview(this);
    m_camera = camera;
    if (camera == nullptr) return;
    AttachTo(nullptr);
    camera->AttachPreview(this);
}

void ShownVideo::ShowCameraPicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    if (m_node == nullptr) return;
    StreamPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels = pixels;
    picture.opaque = true;
    if (ShowStreamPicture(m_node, &m_display, picture) && s_frameObserver != nullptr) s_frameObserver(m_display.bitmap);
}

void ShownVideo::Clear() {
    if (m_node != nullptr) ClearStreamPicture(m_node, &m_display);
}

// ---- The object.

VideoGlue::VideoGlue(VTable* vtable, ZvmObject* delegate) : DisplayObject(vtable, delegate) {
    m_shown = new ShownVideo(m_node, this);
}

VideoGlue::~VideoGlue() {
    ShownVideo* shown = m_shown;
    m_shown = nullptr;
    m_netStream = nullptr;
    m_camera = nullptr;
    m_stageVideo = nullptr;
    delete shown;
}

void VideoGlue::PresentOnPlane(StageVideoObject* plane) {
    m_stageVideo = plane;
    if (m_shown != nullptr) m_shown->PresentOnPlane(plane);
}

void VideoGlue::ReleasingNode() {
    if (m_shown == nullptr || m_node == nullptr) return;
    m_shown->ReleaseNode();
    // The timeline's node draws its own character again.
    m_node->Modify(SObject::kChangedDrawing);
}

void VideoGlue::AttachNetStream(ZvmObject* object) {
    auto* stream = dynamic_cast<NetStreamObject*>(object);
    m_netStream = stream;
    // A stream takes the place of a camera shown; null lets either go.
    if (stream != nullptr || object == nullptr) {
        m_camera = nullptr;
        m_shown->AttachCamera(nullptr);
    }
    m_shown->AttachTo(stream != nullptr ? stream->stream() : nullptr);
}

void VideoGlue::AttachCamera(ZvmObject* object) {
    auto* camera = dynamic_cast<CameraObject*>(object);
    if (object == nullptr) {
        m_camera = nullptr;
        m_shown->AttachCamera(nullptr);
        return;
    }
    // Anything but a camera the player knows leaves the source shown in place.
    CameraInstance* instance = camera != nullptr ? camera->instance() : nullptr;
    if (instance == nullptr || instance == m_shown->camera()) return;
    m_camera = camera;
    m_netStream = nullptr;
    m_shown->AttachCamera(instance);
}

VideoClass::VideoClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* VideoClass::create(VTable* cvtable) { return createNative<VideoClass>(cvtable); }
ZvmObject* VideoClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<VideoGlue>(cls); }

namespace zvmglue {

void Video_ctor(ZvmCore*, ScriptObject* self, int32_t width, int32_t height) {
    // A side given as 0 takes the default size's side (a placed video keeps its character's).
    if (width == 0) width = kDefaultWidth;
    if (height == 0) height = kDefaultHeight;
    Video(self)->shown()->SetSize(width, height);
}

void Video_attachNetStream(ZvmCore*, ScriptObject* self, ScriptObject* stream) {
    Video(self)->AttachNetStream(reinterpret_cast<ZvmObject*>(stream));
}

void Video_attachCamera(ZvmCore*, ScriptObject* self, ScriptObject* camera) {
    Video(self)->AttachCamera(reinterpret_cast<ZvmObject*>(camera));
}

void Video_clear(ZvmCore*, ScriptObject* self) { Video(self)->shown()->Clear(); }

// The embedded frames a placed video shows are drawn and decoded with the flags script sets (the
// bits of mask).
void FollowFlags(ScriptObject* self, uint8_t mask) {
    SObject* node = Video(self)->node();
    if (node == nullptr) return;
    ShowEmbeddedVideoFrame(node);
    EmbeddedVideo* embedded = SObjectAuxiliaryData::Read(node).embeddedVideo.get();
    if (embedded == nullptr) return;
    uint8_t& flags = embedded->display().videoFlags;
    flags = uint8_t((flags & ~mask) | (Video(self)->shown()->display().videoFlags & mask));
}

bool Video_getSmoothing(ZvmCore*, ScriptObject* self) {
    return (Video(self)->shown()->display().videoFlags & VideoObject::kFlagSmoothing) != 0;
}

void Video_setSmoothing(ZvmCore*, ScriptObject* self, bool value) {
    VideoObject& display = Video(self)->shown()->display();
    display.videoFlags = uint8_t(value ? display.videoFlags | VideoObject::kFlagSmoothing
                                       : display.videoFlags & ~VideoObject::kFlagSmoothing);
    FollowFlags(self, VideoObject::kFlagSmoothing);
    if (SObject* node = Video(self)->node()) node->Modify(SObject::kChangedDrawing);
}

int32_t Video_getDeblocking(ZvmCore*, ScriptObject* self) { return Video(self)->shown()->display().DeblockingLevel(); }

void Video_setDeblocking(ZvmCore*, ScriptObject* self, int32_t value) {
    VideoObject& display = Video(self)->shown()->display();
    const int32_t level = std::clamp(value, 0, kMaxDeblocking);
    display.videoFlags =
        uint8_t((display.videoFlags & ~VideoObject::kDeblockingMask) | (level << VideoObject::kDeblockingShift));
    FollowFlags(self, VideoObject::kDeblockingMask);
}

// A placed video showing its movie's embedded frames (no picture of a stream or camera) measures
// the frame shown, decoded first when the timeline moved on since the last render.
const VideoObject* EmbeddedRecord(ScriptObject* self) {
    SObject* node = Video(self)->node();
    if (node == nullptr || Video(self)->shown()->display().frameReady) return nullptr;
    ShowEmbeddedVideoFrame(node);
    const VideoObject* drawn = DrawnVideoRecord(node);
    return drawn != &Video(self)->shown()->display() ? drawn : nullptr;
}

int32_t Video_getVideoWidth(ZvmCore*, ScriptObject* self) {
    if (const VideoObject* embedded = EmbeddedRecord(self)) {
        const int64_t width = embedded->bitmap.GetWidth() - embedded->crop[0] - embedded->crop[1];
        return embedded->aspect[1] > 0 ? int32_t(width * embedded->aspect[0] / embedded->aspect[1]) : 0;
    }
    return Video(self)->shown()->display().videoWidth;
}

int32_t Video_getVideoHeight(ZvmCore*, ScriptObject* self) {
    if (const VideoObject* embedded = EmbeddedRecord(self))
        return embedded->bitmap.GetHeight() - embedded->crop[2] - embedded->crop[3];
    return Video(self)->shown()->display().videoHeight;
}

}  // namespace zvmglue
