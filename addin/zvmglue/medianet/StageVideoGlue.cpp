// StageVideo: the plane's native state and the natives its script members call.
#include "zvmglue/medianet/StageVideoGlue.h"

#include <cstdint>
#include <iterator>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "core/video/NetStream.h"
#include "core/videocodec/StageVideoSurface.h"
#include "vm/core/Exception.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/AVSourceGlue.h"
#include "zvmglue/medianet/MediaPlayerViewSurface.h"
#include "zvmglueNatives.h"

namespace {

// Content from this version on sees the decoder's description.
constexpr int32_t kCodecInfoVersion = 13;
constexpr int32_t kFullRange = 16;
constexpr int32_t kUnlistedCode = 21;
// A decoder's description is read into this many bytes at most.
constexpr int32_t kCodecInfoBytes = 256;
const char* const kStageVideoPackage = "zorvel.media";

const char* const kLimitedNames[] = {"BT.601", "BT.709", "SMP240M", "USFCC", "Custom", "Unknown", "RGB"};
const char* const kFullNames[] = {"BT.601 full range", "BT.709 full range", "SMP240M full range", "USFCC full range",
                                  "Custom full range"};

StageVideoObject* AsStageVideo(ScriptObject* self) { return reinterpret_cast<StageVideoObject*>(self); }

}  // namespace

StageVideoObject* StageVideoObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kStageVideoClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<StageVideoObject*>(object);
}

View* StageVideoObject::PlaneView() const {
    DisplayList* display = PlayerCoreOf(core())->GetStageDisplayList();
    return display != nullptr ? display->GetView() : nullptr;
}

void StageVideoObject::MarkLayoutDirty() const {
    if (View* view = PlaneView()) view->InvalidateStageVideos(false);
}

void StageVideoObject::SetSurface(StageVideoSurface* surface) {
    m_surface = surface;
    if (surface == nullptr) SetShown(false);
}

void StageVideoObject::SetShown(bool shown) {
    if (m_shown == shown) return;
    m_shown = shown;
    MarkLayoutDirty();
}

const char* StageVideoObject::ColorSpaceName(int32_t code) {
    if (code == kUnlistedCode) return nullptr;
    if (code >= 0 && code < static_cast<int32_t>(std::size(kLimitedNames))) return kLimitedNames[code];
    if (code >= kFullRange && code < kFullRange + static_cast<int32_t>(std::size(kFullNames)))
        return kFullNames[code - kFullRange];
    return "Unknown";
}

void StageVideoObject::FireRenderState(int32_t status, int32_t colorCode, const char* decoderInfo) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return;
    const char* statusName = status == kRenderSoftware      ? "software"
                             : status == kRenderAccelerated ? "accelerated"
                                                            : "unavailable";
    const char* space = ColorSpaceName(colorCode);
    CorePlayer* player = vmHost->player();
    ScriptPlayer* root = player != nullptr ? player->RootMovie() : nullptr;
    const bool showInfo = decoderInfo != nullptr && root != nullptr && root->GetDwzVersion() >= kCodecInfoVersion;
    Atom args[6] = {vmHost->internConstantString("renderState")->toAtom(),
                    kFalseAtom,
                    kFalseAtom,
                    vmHost->internConstantString(statusName)->toAtom(),
                    vmHost->internConstantString(space != nullptr ? space : "Unknown")->toAtom(),
                    showInfo ? vmHost->newStringLatin1(decoderInfo)->toAtom() : kNullAtom};
    PlayerZvmCore::Guarded(
        vmHost, [&] { DispatchScriptEvent(vmHost, this, zvmglue::kStageVideoEventClassId, 6, args); },
        [&](Exception* exception) { vmHost->ReportUncaughtError(exception, vmHost->toplevel()); });
}

void StageVideoObject::RenderStateChanged(int32_t kind, int32_t colorCode, NetStream* playback) {
    PlayerZvmCore* vmHost = host();
    CorePlayer* player = vmHost != nullptr ? vmHost->player() : nullptr;
    const bool privileged = player != nullptr && player->IsPrivilegedContent();
    char codec[kCodecInfoBytes] = {};
    const bool hasCodec = privileged && playback != nullptr && playback->GetDecoderInfo(codec, kCodecInfoBytes - 1);
    FireRenderState(kind, colorCode, hasCodec ? codec : nullptr);
}

void StageVideoObject::Release() {
    RenderStateChanged(kRenderUnavailable, kColorUnknown);
    PlayerZvmCore* vmHost = host();
    if (vmHost != nullptr) {
        // The script side holds the sources (video, stream, camera, media stream).
        ZvmCore* vm = core();
        Namespace* ns = vm->internNamespace(vm->newNamespaceOfKind(
            vm->internConstantString(kStageVideoPackage), static_cast<uint32_t>(NamespaceKind::PackageInternal)));
        Multiname name(ns, vm->internConstantString("_detachSources"));
        Atom argv[1] = {toAtom()};
        PlayerZvmCore::Guarded(
            vmHost, [&] { toplevel()->callProperty(toAtom(), &name, 0, argv, vtable()); },
            [&](Exception* exception) { vmHost->ReportUncaughtError(exception, vmHost->toplevel()); });
    }
    DetachAVStream();
    const bool hadPicture = m_shown;
    m_shown = false;
    // Marked changed once, without a redraw of its own; then the plane leaves the back-end.
    if (hadPicture && m_surface != nullptr) MarkLayoutDirty();
    if (m_surface != nullptr) {
        if (View* view = PlaneView()) view->DetachStageVideoPlane(this);
    }
    m_surface = nullptr;
}

AVStreamObject* StageVideoObject::avStream() const {
    zvm::GCWeakRef* ref = m_avStream.get();
    return ref != nullptr ? static_cast<AVStreamObject*>(ref->get()) : nullptr;
}

void StageVideoObject::AttachAVStream(AVStreamObject* stream, const VideoSinkRect& viewPort) {
    DetachAVStream();
    m_avStream = core()->gc()->getWeakRef(stream);
    stream->videoSink().SetTargetRect(stream->RegisterStageVideo(this, viewPort));
}

void StageVideoObject::DetachAVStream() {
    AVStreamObject* stream = avStream();
    m_avStream = nullptr;
    if (stream != nullptr) stream->UnregisterStageVideo(this);
}

namespace {

VideoSinkRect SinkRect(const PlaneRect& r) { return VideoSinkRect{r.left, r.top, r.width(), r.height()}; }

// A media stream's video sink as the layout pass sees it: the stream's picture size, scaled by
// the plane's chain (so the sink scales by itself), and the destination kept in the stream.
class MediaStreamSink final : public StageVideoStreamSink {
public:
    explicit MediaStreamSink(AVStreamObject* stream) : m_stream(stream) {
        const VideoSinkRect kept = stream->videoSink().TargetRect();
        destination = PlaneRect{kept.x, kept.x + kept.width, kept.y, kept.y + kept.height};
    }
    void VideoSize(int32_t* width, int32_t* height) override {
        *width = *height = 0;
        if (const MediaPlayerViewSurface* surface = m_stream->surface()) surface->VideoSize(width, height);
    }
    int32_t Mode() override { return StageVideoStreamLayout::kSinkScales; }
    void SetTargetRects(const PlaneRect& to, const PlaneRect& source) override {
        m_stream->videoSink().SetTargetRects(SinkRect(to), SinkRect(source));
    }

private:
    AVStreamObject* m_stream;
};

}  // namespace

void StageVideoObject::UpdateStreamLayout(const int32_t windowRect[4]) {
    AVStreamObject* stream = avStream();
    if (stream == nullptr) return;
    MediaStreamSink sink(stream);
    const PlaneRect viewPort{windowRect[0], windowRect[1], windowRect[2], windowRect[3]};
    m_streamLayout.Update(viewPort, nullptr, m_placement.zoom, m_placement.pan, &sink);
}

StageVideoClass::StageVideoClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* StageVideoClass::create(VTable* cvtable) { return createNative<StageVideoClass>(cvtable); }
ZvmObject* StageVideoClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<StageVideoObject>(cls); }

namespace zvmglue {

void StageVideo_layoutChanged(ZvmCore*, ScriptObject* self, double left, double top, double width, double height,
                              double panX, double panY, double zoomX, double zoomY, int32_t depth) {
    StageVideoObject* video = AsStageVideo(self);
    video->SetPlacement(
        StageVideoPlacement{{left, top, left + width, top + height}, {panX, panY}, {zoomX, zoomY}, depth});
    video->MarkLayoutDirty();
}

namespace {

// A viewport edge or size as whole pixels (the viewport's setter keeps them within the stage's
// limits).
int32_t WholePixels(double value) { return static_cast<int32_t>(value); }

}  // namespace

void StageVideo_attachAVStream(ZvmCore*, ScriptObject* self, ScriptObject* avStream, double left, double top,
                               double width, double height) {
    AVStreamObject* stream = AVStreamObject::FromObject(reinterpret_cast<ZvmObject*>(avStream));
    if (stream == nullptr) return;
    AsStageVideo(self)->AttachAVStream(
        stream, VideoSinkRect{WholePixels(left), WholePixels(top), WholePixels(width), WholePixels(height)});
}

void StageVideo_detachAVStream(ZvmCore*, ScriptObject* self) { AsStageVideo(self)->DetachAVStream(); }

int32_t StageVideo_avStreamSurfaceSize(ZvmCore*, ScriptObject* self, bool height) {
    const StageVideoObject* video = AsStageVideo(self);
    const StageVideoSurface* surface = video->surface();
    if (video->avStream() == nullptr || surface == nullptr) return -1;
    return height ? surface->height : surface->width;
}

// The surface's source rectangle, when it has one.
int32_t StageVideo_surfaceSize(ZvmCore*, ScriptObject* self, bool height) {
    const StageVideoSurface* surface = AsStageVideo(self)->surface();
    if (surface == nullptr) return 0;
    // left, right, top, bottom
    const int32_t low = surface->srcRect[height ? 2 : 0];
    const int32_t high = surface->srcRect[height ? 3 : 1];
    return high != low ? static_cast<int32_t>(int64_t{high} - low) : 0;
}

int32_t StageVideo_colorSpaceCount(ZvmCore*, ScriptObject* self) {
    StageVideoObject* video = AsStageVideo(self);
    View* view = video->PlaneView();
    return view != nullptr ? static_cast<int32_t>(view->StageVideoColorSpaces(video->plane()).size()) : 0;
}

int32_t StageVideo_colorSpaceCode(ZvmCore*, ScriptObject* self, int32_t index) {
    StageVideoObject* video = AsStageVideo(self);
    View* view = video->PlaneView();
    if (view == nullptr) return kUnlistedCode;
    const std::vector<int32_t> codes = view->StageVideoColorSpaces(video->plane());
    return index >= 0 && static_cast<size_t>(index) < codes.size() ? codes[static_cast<size_t>(index)] : kUnlistedCode;
}

// The name of a colour-space code; null for one that lists leave out.
String* StageVideo_colorSpaceName(ZvmCore* core, ScriptObject*, int32_t code) {
    const char* name = StageVideoObject::ColorSpaceName(code);
    return name != nullptr ? core->internConstantString(name) : nullptr;
}

}  // namespace zvmglue
