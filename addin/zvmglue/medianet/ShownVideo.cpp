// What a Video's node shows: its character, the display list's record and the stream's frames.
#include "zvmglue/medianet/ShownVideo.h"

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
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/StageVideoGlue.h"

namespace {
constexpr int32_t kTwipsPerPixel = 20;
constexpr int16_t kScriptCharacterId = -1;
// Sides stay below this, so twips fit 32 bits.
constexpr int32_t kMaxSide = 107374182;
}  // namespace

SoundTimeline* ShownVideo::SoundOwner() {
    for (SObject* n = m_node != nullptr ? m_node->m_parent : nullptr; n != nullptr; n = n->m_parent) {
        if (n->m_thread != nullptr) return n->m_thread;
    }
    return nullptr;
}

bool ShownVideo::HasParent() { return m_node != nullptr && m_node->m_parent != nullptr; }

ShownVideo::ShownVideo(SObject* node, ZvmObject* owner) : m_node(node), m_owner(owner) {
    const SCharacter* placed = node->m_character;
    m_placed = placed != nullptr && placed->type == SCharacter::kVideo;
    m_replacedOtherKind = placed != nullptr && !m_placed;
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
    if (m_camera != nullptr) {
        m_camera->DetachPreview(this);
        // The camera's last picture goes with it.
        Clear();
    }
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
