// Legacy Video's natives, the frames its node shows and the pictures both engines' videos copy.
#include "core/sdoactions/NativeVideo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeCamera.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"

namespace {

constexpr int64_t kConstruct = 0;
constexpr int64_t kAttachVideo = 1;
constexpr int64_t kClear = 2;
constexpr int64_t kGetWidth = 32;
constexpr int64_t kGetHeight = 34;
constexpr int64_t kGetSmoothing = 36;
constexpr int64_t kSetSmoothing = 37;
constexpr int64_t kGetDeblocking = 38;
constexpr int64_t kSetDeblocking = 39;
constexpr int32_t kMaxDeblocking = 7;

// The native record of a kind-17 object: the video it shows, owned by the player's stream host
// (none for a Video made by script, which has no node).
class VideoData final : public ScriptNativeData {
public:
    LegacyVideo* video = nullptr;
};

ScriptAtom Argument(const NativeCallInfo* call, int32_t index) {
    return index < call->argc ? call->args[index] : ScriptAtom::Undefined();
}

// The accessors a Video prototype gets once, by getter number.
struct VideoProperty {
    const char* name;
    int32_t getter;
};
constexpr VideoProperty kVideoProperties[] = {
    {"width", kGetWidth},
    {"height", kGetHeight},
    {"smoothing", kGetSmoothing},
    {"deblocking", kGetDeblocking},
};

void AddVideoProperties(ActionInterpreter* in, ScriptObject* proto) {
    if (proto == nullptr || proto->FindOwn(in->Intern("deblocking"), true) != nullptr) return;
    for (const VideoProperty& property : kVideoProperties) {
        proto->AddProperty(in, property.name, &VideoDispatchProc, property.getter, property.getter + 1,
                           kVarDontEnum | kVarDontDelete);
    }
}

// The constructor's work on a plain object: the type and the prototype's accessors.
void MakeVideoObject(ActionInterpreter* in, ScriptObject* object) {
    object->m_type = kObjectVideo;
    object->SetNativeData(new VideoData);
    AddVideoProperties(in, object->GetProto());
}

// Deeper trees are not searched (the display list draws no deeper either).
constexpr int32_t kMaxTreeDepth = 256;

bool InTree(const SObject* at, const SObject* node, int32_t depth) {
    if (at == node) return true;
    if (depth > kMaxTreeDepth) return false;
    for (const SObject* c = at->m_bottomChild; c != nullptr; c = c->m_above)
        if (InTree(c, node, depth + 1)) return true;
    return false;
}

// The width or height the video shows: the attached stream's decoded frame while it decodes,
// else the picture's, without its crops, the width at its pixel aspect; undefined without one.
ScriptAtom PictureSide(ActionInterpreter* in, LegacyVideo* video, bool width) {
    if (LegacyStream* stream = video->source()) {
        TMutexLocker hold(&stream->streamLock);
        if (stream->decoder != nullptr && stream->currentFrame.width > 0 && stream->currentFrame.height > 0)
            return in->NewNumber(width ? stream->currentFrame.width : stream->currentFrame.height);
    }
    VideoObject& display = video->display();
    SBitmap& bitmap = display.bitmap;
    if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return ScriptAtom::Undefined();
    if (!width) return in->NewNumber(bitmap.GetHeight() - display.crop[2] - display.crop[3]);
    const int64_t cropped = int64_t(bitmap.GetWidth()) - display.crop[0] - display.crop[1];
    const int64_t denominator = display.aspect[1] != 0 ? display.aspect[1] : 1;
    return in->NewNumber(double(cropped * display.aspect[0] / denominator));
}

}  // namespace

// ---- Pictures on a node.

bool ShowStreamPicture(SObject* node, VideoObject* display, const StreamPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    SBitmap& bitmap = display->bitmap;
    // A cleared video has its size but no pixels left to draw into.
    const bool freed = !bitmap.HasBits() && !bitmap.IsPurged();
    if (freed || bitmap.GetWidth() != picture.width || bitmap.GetHeight() != picture.height) {
        // The built fills point at the old pixels: they go first.
        node->FreeCache();
        bitmap.FreeBits();
        bitmap.m_softAlloc = true;
        if (!bitmap.AllocBits(SBitmap::kFormat32Bit, picture.width, picture.height)) {
            display->frameReady = false;
            node->Modify(SObject::kChangedDrawing);
            return false;
        }
        bitmap.m_hasTransparency = false;
    }
    const size_t rowBytes = size_t(picture.width) * 4;
    uint8_t* to = bitmap.GetBits();
    const auto* from = reinterpret_cast<const uint8_t*>(picture.pixels.data());
    for (int32_t y = 0; y < picture.height; ++y) {
        std::memcpy(to, from, rowBytes);
        to += bitmap.GetRowBytes();
        from += rowBytes;
    }
    bitmap.m_allOpaque = picture.opaque;
    bitmap.UpdateMipmapRect(picture.width, picture.height);
    display->videoWidth = picture.width;
    display->videoHeight = picture.height;
    display->frameReady = true;
    node->Modify(SObject::kChangedDrawing);
    return true;
}

void ClearStreamPicture(SObject* node, VideoObject* display) {
    node->FreeCache();
    display->bitmap.FreeBits();
    display->frameReady = false;
    node->Modify(SObject::kChangedDrawing);
}

// ---- The video of a placed character.

LegacyVideo::LegacyVideo(DisplayList* display, SObject* node, ScriptObject* object,
                         std::shared_ptr<ScriptObjectHolds> holds)
    : m_list(display), m_node(node), m_object(object, std::move(holds)) {
    m_display.bounds = node->m_character->bounds;
    SObjectAuxiliaryData::SetVideoDisplayData(node, &m_display);
}

LegacyVideo::~LegacyVideo() {
    Attach(nullptr);
    AttachCamera(nullptr);
    ForgetNode();
    // Held until now, so still there; script may keep it, and it then shows nothing.
    ScriptObject* object = m_object.get();
    auto* data = object != nullptr ? dynamic_cast<VideoData*>(object->NativeData()) : nullptr;
    if (data != nullptr && data->video == this) data->video = nullptr;
}

bool LegacyVideo::Alive() {
    if (m_node == nullptr) return false;
    // A node the timeline removed is freed with its records: one that is not in the tree any
    // more, or whose record is another's, is not ours.
    const bool alive = m_list != nullptr && m_list->Root() != nullptr && InTree(m_list->Root(), m_node, 0) &&
                       SObjectAuxiliaryData::Read(m_node).videoDisplay == &m_display;
    if (!alive) m_node = nullptr;
    return alive;
}

void LegacyVideo::ForgetNode() {
    if (!Alive()) return;
    // The node's built fills and its record go before the pixels they show.
    m_node->FreeCache();
    SObjectAuxiliaryData::SetVideoDisplayData(m_node, nullptr);
    m_node = nullptr;
}

bool LegacyVideo::ShowFrame(const FrameRecord& frame) {
    const StreamPicture* picture = StreamPictureClient::PictureOf(frame);
    if (picture == nullptr || !Alive()) return false;
    return ShowStreamPicture(m_node, &m_display, *picture);
}

LegacyStream* LegacyVideo::source() const { return m_source != nullptr ? m_source->stream : nullptr; }

void LegacyVideo::Attach(LegacyStream* stream) {
    LegacyStream* current = source();
    if (current == stream) return;
    if (current != nullptr) current->RemoveOutput(this);
    m_source = stream != nullptr ? stream->handle() : nullptr;
    if (stream == nullptr) return;
    AttachCamera(nullptr);
    stream->AddOutput(this);
}

void LegacyVideo::AttachCamera(CameraInstance* camera) {
    if (camera == m_camera) return;
    if (m_camera != nullptr) {
        m_camera->DetachPreview(this);
        // The camera's last picture goes with it.
        Clear();
    }
    m_camera = camera;
    if (camera == nullptr) return;
    Attach(nullptr);
    camera->AttachPreview(this);
}

void LegacyVideo::ShowCameraPicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    if (!Alive()) return;
    StreamPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels = pixels;
    picture.opaque = true;
    ShowStreamPicture(m_node, &m_display, picture);
}

bool LegacyVideo::HasParent() { return Alive() && m_node->m_parent != nullptr; }

void LegacyVideo::Clear() {
    if (Alive() && m_display.bitmap.GetWidth() > 0) ClearStreamPicture(m_node, &m_display);
}

// ---- Lookup and natives.

namespace {

// The video of a kind-17 object whose node is still in the display list; null otherwise. A node
// the timeline removed is forgotten here.
LegacyVideo* LiveVideo(ScriptAtom self) {
    ScriptObject* object = self.IsObject() ? self.GetObject() : nullptr;
    if (object == nullptr || object->m_type != kObjectVideo) return nullptr;
    auto* data = dynamic_cast<VideoData*>(object->NativeData());
    if (data == nullptr || data->video == nullptr) return nullptr;
    return data->video->Alive() ? data->video : nullptr;
}

}  // namespace

ScriptObject* NamedVideoObject(ActionInterpreter* in, ScriptThread* clip, const ScriptString* name) {
    auto* player = dynamic_cast<ActionPlayer*>(in->Player());
    SObject* root = clip != nullptr ? clip->RootObject() : nullptr;
    if (player == nullptr || root == nullptr || name == nullptr) return nullptr;
    SObject* node = nullptr;
    for (SObject* c = root->m_bottomChild; c != nullptr; c = c->m_above) {
        if (c->m_name == nullptr || c->m_character == nullptr || c->m_character->type != SCharacter::kVideo) continue;
        const bool same =
            in->CaseSensitive() ? name->text == c->m_name : strcasecmp(name->text.c_str(), c->m_name) == 0;
        if (same) {
            node = c;
            break;
        }
    }
    if (node == nullptr) return nullptr;
    LegacyStreamHost* host = LegacyStreamHost::For(player);
    if (LegacyVideo* video = host->FindVideo(node)) return video->object();
    // The placed video's object, as Video's constructor makes it.
    ScriptObject* object = in->NewObject();
    if (ScriptObject* proto = in->ClassPrototype("Video")) object->SetProto(proto);
    MakeVideoObject(in, object);
    // Script's, held by the record while the record lasts.
    in->Heap().MakeScriptOnly(object);
    static_cast<VideoData*>(object->NativeData())->video = host->AddVideo(clip->GetDisplayList(), node, object);
    return object;
}

LegacyVideo* LegacyStreamHost::AddVideo(DisplayList* display, SObject* node, ScriptObject* object) {
    // A record whose node went stays gone: a timeline placing videos again and again would pile
    // them up.
    std::erase_if(m_videos, [](const std::unique_ptr<LegacyVideo>& video) { return !video->Alive(); });
    m_videos.push_back(std::make_unique<LegacyVideo>(display, node, object, m_player->Interpreter().NativeHolds()));
    return m_videos.back().get();
}

bool LegacyStreamHost::ShowsOrPlays(const LegacyStream* stream) const {
    if (stream->AudioClip() != nullptr) return true;
    for (const auto& video : m_videos)
        if (video->source() == stream && video->Alive()) return true;
    return false;
}

LegacyVideo* LegacyStreamHost::FindVideo(SObject* node) {
    for (const auto& video : m_videos)
        if (video->node() == node && video->Alive()) return video.get();
    return nullptr;
}

void VideoDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    const int64_t method = call->methodId;
    if (method == kSetDeblocking && call->argc > 0) CoerceObjectToNumber(in, &call->args[0]);
    if (method == kConstruct) {
        ScriptObject* object = call->thisAtom.IsObject() ? call->thisAtom.GetObject() : nullptr;
        if (call->construct && object != nullptr && IsPlainObject(object)) MakeVideoObject(in, object);
        return;
    }
    if (method > kSetDeblocking) return;
    LegacyVideo* video = LiveVideo(call->thisAtom);
    if (video == nullptr) return;
    VideoObject& display = video->display();
    switch (method) {
    case kAttachVideo: {
        const ScriptAtom source = Argument(call, 0);
        if (!source.IsObject()) {
            video->Attach(nullptr);
            video->AttachCamera(nullptr);
            return;
        }
        // A stream gives its frames, a camera its pictures.
        if (LegacyStream* stream = LegacyStreamOf(source)) {
            video->Attach(stream);
        } else if (CameraInstance* camera =
                       LegacyCameraHost::InstanceOf(dynamic_cast<ActionPlayer*>(in->Player()), source)) {
            video->AttachCamera(camera);
        }
        return;
    }
    case kClear: video->Clear(); return;
    case kGetWidth: call->result = PictureSide(in, video, true); return;
    case kGetHeight: call->result = PictureSide(in, video, false); return;
    case kGetSmoothing:
        call->result = ScriptAtom::FromBoolean((display.videoFlags & VideoObject::kFlagSmoothing) != 0);
        return;
    case kSetSmoothing:
        if (call->argc < 1) return;
        display.videoFlags = uint8_t(in->ToBoolean(call->args[0]) ? display.videoFlags | VideoObject::kFlagSmoothing
                                                                  : display.videoFlags & ~VideoObject::kFlagSmoothing);
        video->node()->Modify(SObject::kChangedDrawing);
        return;
    case kGetDeblocking: call->result = in->NewNumber(display.DeblockingLevel()); return;
    case kSetDeblocking: {
        if (call->argc < 1) return;
        const double number = in->ToNumber(call->args[0]);
        const int32_t level = std::isnan(number) ? 0 : int32_t(std::clamp(number, 0.0, double(kMaxDeblocking)));
        display.videoFlags =
            uint8_t((display.videoFlags & ~VideoObject::kDeblockingMask) | (level << VideoObject::kDeblockingShift));
        return;
    }
    default: return;
    }
}
