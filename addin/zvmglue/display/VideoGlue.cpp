// Video's class object and its natives, and StageVideo's native that puts a Video on a plane.
#include "zvmglue/display/VideoGlue.h"

#include <algorithm>
#include <cstring>

#include "core/PlayerHost/View.h"
#include "core/bmpfilters/PixelHelpers.h"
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
constexpr int32_t kMaxDeblocking = 7;
constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 240;
constexpr int32_t kSizeError = 2006;

VideoGlue* Video(ScriptObject* self) { return reinterpret_cast<VideoGlue*>(self); }
}  // namespace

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

void Video_ctor(ZvmCore* core, ScriptObject* self, int32_t width, int32_t height) {
    // A side given as 0 takes the default size's side (a placed video keeps its character's).
    if (width == 0) width = kDefaultWidth;
    if (height == 0) height = kDefaultHeight;
    // A video is as large as a bitmap of its content version may be.
    if (!IsBitmapSizeAllowed(width, height)) {
        PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, kSizeError);
    }
    Video(self)->shown()->SetSize(width, height);
    // A video over a character of another kind (placed, or bound to the class) is content that
    // cannot be shown: the player stops.
    PlayerZvmCore* host = PlayerCoreOf(core);
    Traits* traits = reinterpret_cast<ZvmObject*>(self)->traits();
    const int32_t bound = traits != nullptr ? host->FindSymbolDefinitionType(traits) : -1;
    if (Video(self)->shown()->replacedOtherKind() || (bound >= 0 && bound != SCharacter::kVideo))
        host->ThrowInvalidSymbolKind();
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

// An embedded frame drawn straight from its decoder's planes (a bitmap without pixels) is not
// smoothed: smoothing gives the bitmap pixels of its own, converted from the picture shown; the
// decoder fills them from then on.
void GiveEmbeddedFramePixels(ScriptObject* self) {
    SObject* node = Video(self)->node();
    EmbeddedVideo* embedded = node != nullptr ? SObjectAuxiliaryData::Read(node).embeddedVideo.get() : nullptr;
    if (embedded == nullptr) return;
    VideoObject& record = embedded->display();
    VideoCodec* codec = record.videoCodec();
    SBitmap& bitmap = record.bitmap;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    if (codec == nullptr || bitmap.GetFormat() != SBitmap::kFormatSurface || width <= 0 || height <= 0) return;
    if (!bitmap.AllocBits(SBitmap::kFormat32Bit, width, height)) return;
    if (record.source == codec->videoSource()) record.source = nullptr;
    bitmap.LockBits(false);
    std::memset(bitmap.GetBits(), 0, 8);
    const bool converted = codec->ConvertToBitmap32(&bitmap);
    bitmap.UnlockBits();
    if (converted) record.frameReady = record.changed = true;
    node->FreeCache();
}

void Video_setSmoothing(ZvmCore*, ScriptObject* self, bool value) {
    VideoObject& display = Video(self)->shown()->display();
    display.videoFlags = uint8_t(value ? display.videoFlags | VideoObject::kFlagSmoothing
                                       : display.videoFlags & ~VideoObject::kFlagSmoothing);
    FollowFlags(self, VideoObject::kFlagSmoothing);
    if (value) GiveEmbeddedFramePixels(self);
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

void StageVideo_presentOnPlane(ZvmCore*, ScriptObject* self, ScriptObject* video, bool on) {
    if (video != nullptr)
        reinterpret_cast<VideoGlue*>(video)->PresentOnPlane(on ? reinterpret_cast<StageVideoObject*>(self) : nullptr);
}

}  // namespace zvmglue
