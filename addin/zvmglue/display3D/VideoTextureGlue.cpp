// VideoTexture over the core's video texture: the attach members, the feed of pictures and the
// events it raises.
#include "zvmglue/display3D/VideoTextureGlue.h"

#include "core/Bitmap3D/Context3D.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/netconnection/StreamPictures.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"
#include "zvmglue/display3D/Context3DGlue.h"
#include "zvmglue/display3D/Context3DScriptSupport.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/CameraGlue.h"
#include "zvmglue/medianet/NetStreamGlue.h"
#include "zvmglueNatives.h"

using namespace display3d;

namespace {

constexpr int32_t kNoVideoTexture = 3684;
// The player's colour converter makes every picture the feed stores: BT.601, limited range.
constexpr int32_t kConvertedColorSpace = 0;
constexpr float kConvertedLumaOffset = 16.0f;

TextureVideo3DObject* VideoOf(ScriptObject* self) { return reinterpret_cast<TextureVideo3DObject*>(self); }

// A disposed texture, or one whose context went, refuses to attach.
void CheckAttachable(ZvmCore* core, TextureVideo3DObject* texture) {
    if (texture->video() == nullptr || texture->video()->Owner() == nullptr) Top(core)->throwError(kDisposed);
}

}  // namespace

VideoTextureHiddenObject::VideoTextureHiddenObject(CorePlayer* player, ScriptPlayer* movie)
    : m_pixels(std::make_unique<SBitmap>()) {
    m_character.player = movie;
    m_character.id = kCharacterId;
    m_character.type = SCharacter::kVideo;
    m_character.bounds = SRECT{0, kWidthTwips, 0, kHeightTwips};
    m_character.strokeBounds = m_character.bounds;
    m_node = new SObject(player, nullptr);
    m_node->m_character = &m_character;
    m_node->m_type = m_character.type;
    m_node->m_flags |= kTextureVideoNode;
    // Its own timeline, bound to the movie, with the node as its root; it places nothing.
    m_timeline = new ScriptThread(player);
    m_timeline->Reset();
    m_timeline->SetScriptPlayer(movie);
    m_timeline->BindRootObject(nullptr, m_node);
    m_timeline->StopPlay();
    // As placing a video sets it up: no frame of a character to show, and a pixel store.
    m_node->m_ratio = kNoFrameRatio;
    m_node->m_flags &= ~SObject::kVisible;
}

VideoTextureHiddenObject::~VideoTextureHiddenObject() {
    m_node->m_thread = nullptr;
    delete m_timeline;
    m_node->m_character = nullptr;
    delete m_node;
}

VideoTextureFeed::~VideoTextureFeed() { AttachCamera(nullptr); }

bool VideoTextureFeed::ShowFrame(const FrameRecord& frame) {
    const StreamPicture* picture = StreamPictureClient::PictureOf(frame);
    if (picture == nullptr) return false;
    Store(picture->width, picture->height, picture->pixels);
    return true;
}

void VideoTextureFeed::ShowCameraPicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    Store(width, height, pixels);
}

void VideoTextureFeed::AttachCamera(CameraInstance* camera) {
    if (camera == m_camera) return;
    if (m_camera != nullptr) m_camera->DetachPreview(this);
    m_camera = camera;
    if (camera != nullptr) camera->AttachPreview(this);
}

void VideoTextureFeed::Store(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    Context3DVideoTexture* texture = m_owner->video();
    if (texture == nullptr || texture->Owner() == nullptr) return;
    texture->SetColorConversion(nullptr, kConvertedColorSpace, kConvertedLumaOffset);
    if (texture->SetCurrentFrame(width, height, pixels.data(), pixels.size())) m_owner->FrameArrived();
}

TextureVideo3DObject::TextureVideo3DObject(VTable* vtable, ZvmObject* delegate)
    : TextureBaseObject(vtable, delegate), m_feed(std::make_unique<VideoTextureFeed>(this)) {}

TextureVideo3DObject::~TextureVideo3DObject() {
    // The timeline lets go of the stream or camera that feeds it (the feed's links are cleared
    // as it goes); the base lets go of the resource.
    m_feed.reset();
    m_hidden.reset();
}

void TextureVideo3DObject::MakeHiddenVideo(CorePlayer* player, ScriptPlayer* movie) {
    m_hidden = std::make_unique<VideoTextureHiddenObject>(player, movie);
    if (s_madeObserver != nullptr) s_madeObserver(this);
}

void TextureVideo3DObject::SetSourceKind(VideoTextureHiddenObject::SourceKind kind) {
    if (m_hidden != nullptr) m_hidden->SetSourceKind(kind);
}

void TextureVideo3DObject::DetachSource() {
    m_feed->AttachTo(nullptr);
    m_feed->AttachCamera(nullptr);
    m_source = nullptr;
    SetSourceKind(VideoTextureHiddenObject::kNoSource);
    if (Context3DVideoTexture* texture = video()) {
        texture->ClearCurrentFrame();
        texture->DetachSurface();
    }
}

void TextureVideo3DObject::AttachNetStream(ZvmObject* object) {
    auto* stream = dynamic_cast<NetStreamObject*>(object);
    m_source = object;
    if (stream == nullptr) {
        DetachSource();
        return;
    }
    ScriptStream* native = stream->stream();
    // A stream without its native side changes nothing; the same one stays attached.
    if (native == nullptr || native == m_feed->attached()) return;
    m_feed->AttachCamera(nullptr);
    m_feed->AttachTo(native);
    SetSourceKind(VideoTextureHiddenObject::kNetStreamSource);
    video()->AttachSurface();
}

void TextureVideo3DObject::AttachCamera(ZvmObject* object) {
    // No camera detaches whatever feeds the texture, a stream too.
    if (object == nullptr) {
        DetachSource();
        return;
    }
    auto* camera = dynamic_cast<CameraObject*>(object);
    m_source = object;
    CameraInstance* instance = camera != nullptr ? camera->instance() : nullptr;
    if (instance == nullptr || instance == m_feed->camera()) return;
    m_feed->AttachTo(nullptr);
    m_feed->AttachCamera(instance);
    SetSourceKind(VideoTextureHiddenObject::kCameraSource);
    video()->AttachSurface();
}

void TextureVideo3DObject::FrameArrived() {
    if (m_framePending) return;
    m_framePending = true;
    if (Context3DObject* context = m_contextObject) context->AddPendingUpload(this);
}

bool TextureVideo3DObject::CompleteAsyncUpload() {
    Context3DVideoTexture* texture = video();
    if (texture == nullptr) {
        NotifyRenderState(0, Context3DVideoTexture::kConversionCodeUnknown);
        return true;
    }
    m_framePending = false;
    bool updated = false;
    if (texture->Owner() == nullptr || !texture->UpdateFrame(updated) || !texture->HasFrame()) return true;
    PlayerZvmCore* player = host();
    if (player == nullptr || !CanDispatchEvents(player)) return true;
    // The pictures are converted on the decoding thread, in software.
    if (!m_stateSent) {
        m_stateSent = true;
        NotifyRenderState(1, texture->ConversionCode());
    }
    Atom args[3] = {player->internConstantString("textureReady")->toAtom(), kFalseAtom, kFalseAtom};
    PlayerZvmCore::Guarded(
        player, [&] { DispatchScriptEvent(player, this, zvmglue::kEventClassId, 3, args); },
        [&](Exception* exception) { player->ReportUncaughtError(exception, player->toplevel()); });
    return true;
}

const char* TextureVideo3DObject::ColorSpaceName(int32_t index) {
    static const char* const kNames[] = {"BT.601",
                                         "BT.709",
                                         "SMP240M",
                                         "USFCC",
                                         "Custom",
                                         "Unknown",
                                         "RGB",
                                         "Unknown",
                                         "Unknown",
                                         "Unknown",
                                         "Unknown",
                                         "Unknown",
                                         "Unknown",
                                         "Unknown",
                                         "Unknown",
                                         "Unknown",
                                         "BT.601 full range",
                                         "BT.709 full range",
                                         "SMP240M full range",
                                         "USFCC full range",
                                         "Custom full range"};
    return index >= 0 && index < int32_t(sizeof kNames / sizeof kNames[0]) ? kNames[index] : "Unknown";
}

void TextureVideo3DObject::NotifyRenderState(int32_t status, int32_t colorSpaceIndex) {
    PlayerZvmCore* player = host();
    if (player == nullptr || !CanDispatchEvents(player)) return;
    const char* text = status == 1 ? "software" : status == 2 ? "accelerated" : "unavailable";
    // The decoder's description is for privileged content only, and the feed has none to give.
    Atom args[6] = {player->internConstantString("renderState")->toAtom(),
                    kFalseAtom,
                    kFalseAtom,
                    player->internConstantString(text)->toAtom(),
                    player->newStringUTF8(ColorSpaceName(colorSpaceIndex))->toAtom(),
                    kNullAtom};
    PlayerZvmCore::Guarded(
        player, [&] { DispatchScriptEvent(player, this, zvmglue::kVideoTextureEventClassId, 6, args); },
        [&](Exception* exception) { player->ReportUncaughtError(exception, player->toplevel()); });
}

namespace zvmglue {

ScriptObject* Context3D_createVideoTexture(ZvmCore* core, ScriptObject* self) {
    Context3D* context = LiveContext(core, self);
    // The texture's video object belongs to the movie of the running code.
    PlayerZvmCore* host = PlayerCoreOf(core);
    ScriptPlayer* movie = host->playerToplevel() != nullptr ? host->playerToplevel()->GetScriptPlayer() : nullptr;
    if (movie == nullptr)
        Top(core)->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, PlayerToplevel::kNoRunningCodeError);
    Reserve(core, context, kResourceVideoTexture, 1);
    Context3DVideoTexture* texture = context->CreateVideoTexture();
    if (texture == nullptr) {
        // The back-end has no video textures.
        context->ReleaseResource(kResourceVideoTexture, 1);
        Top(core)->throwError(kNoVideoTexture);
    }
    auto* object = NewObject<TextureVideo3DObject>(core, kVideoTextureClassId);
    object->m_contextObject = reinterpret_cast<Context3DObject*>(self);
    object->MakeHiddenVideo(host->player(), movie);
    object->Attach(texture);
    texture->m_requestedFormat = kFormatBgra;
    texture->SetAccountedBytes(1);
    if (!texture->CheckLimits()) Top(core)->throwError(kNoVideoTexture);
    return reinterpret_cast<ScriptObject*>(object);
}

void VideoTexture_attachNetStream(ZvmCore* core, ScriptObject* self, ScriptObject* stream) {
    CheckAttachable(core, VideoOf(self));
    VideoOf(self)->AttachNetStream(reinterpret_cast<ZvmObject*>(stream));
}

void VideoTexture_attachCamera(ZvmCore* core, ScriptObject* self, ScriptObject* camera) {
    CheckAttachable(core, VideoOf(self));
    VideoOf(self)->AttachCamera(reinterpret_cast<ZvmObject*>(camera));
}

int32_t VideoTexture_getVideoWidth(ZvmCore*, ScriptObject* self) {
    const Context3DVideoTexture* texture = VideoOf(self)->video();
    return texture != nullptr ? texture->m_width : 0;
}

int32_t VideoTexture_getVideoHeight(ZvmCore*, ScriptObject* self) {
    const Context3DVideoTexture* texture = VideoOf(self)->video();
    return texture != nullptr ? texture->m_height : 0;
}

}  // namespace zvmglue
