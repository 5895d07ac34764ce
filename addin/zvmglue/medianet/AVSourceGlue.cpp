// AVSource, AVSegmentedSource and AVStream: the media engine's streamer and presenter behind a
// movie's sources and streams, their reports queued on the engine's threads and dispatched as
// script events in the player's idle step.
#include "zvmglue/medianet/AVSourceGlue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/CorePlayer/PlayerMediaEngine.h"
#include "core/sharedobject/SolValue.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/net/RequestSettings.h"
#include "mediasdk/net/SubscribedTagConfig.h"
#include "mediasdk/playback/CaptionControl.h"
#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/sdk/TagDictionary.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/StreamerListener.h"
#include "platform/PlayerTrace.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/MediaPlayerViewSurface.h"
#include "zvmglue/medianet/MediaThreadHeapHook.h"
#include "zvmglue/medianet/NetStreamGlue.h"
#include "zvmglue/medianet/StageVideoGlue.h"
#include "zvmglueNatives.h"

// One report of an engine thread, waiting for the idle step.
struct AVNotice {
    AVNotice() = default;
    AVNotice(int32_t kind, int32_t code = 0, bool flag = false, bool hasText = false, std::string text = {})
        : kind(kind), code(code), flag(flag), hasText(hasText), text(std::move(text)) {}
    int32_t kind = 0;
    int32_t code = 0;
    bool flag = false;
    bool hasText = false;
    std::string text;
    int64_t time = 0;
    int32_t userData = 0;
    int32_t handle = 0;
    // A timed dictionary's entries: names and bytes.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
};

namespace {

using Notice = AVNotice;

// Result codes the glue answers itself.
constexpr int32_t kResultSuccess = 0;
constexpr int32_t kResultGenericError = 6;
constexpr int32_t kResultWaitingForInit = 17;
constexpr int32_t kResultContainerNotSupported = 29;
constexpr int32_t kResultInternalError = 61;
constexpr int32_t kResultIncompatibleRenderMode = 67;
constexpr int32_t kResultNoTimeline = 74;
constexpr int32_t kResultSecurityError = 82;

// Script errors of bad arguments.
constexpr int32_t kNullArgument = 2007;
constexpr int32_t kOutOfMemory = 1000;
constexpr int32_t kBadValue = 1508;
constexpr int32_t kBadHeader = 2004;
// More names than this cannot be held by a tag list.
constexpr uint32_t kMaxTagNames = 1u << 29;

// The period index of the tags that belong to the timeline rather than to a period.
constexpr int32_t kTimelineTags = -2;

constexpr int32_t kLoaderFile = 15;
constexpr int32_t kLoaderHttp = 16;

// The tracing headers a source may set: the first takes two or three values, the second none.
constexpr const char* kTracingHeader = "X-MoneyTrace";
constexpr const char* kIdHeader = "X-ID";

// Script times are any number. NaN is no time (0), as a NaN volume is silent; infinite and huge
// times stop at about 292 years either way, so that they convert inside the integer range and
// short of the presenter's "no time" mark.
constexpr double kLargestScriptSeconds = 9.2e9;

double DefinedSeconds(double seconds) {
    if (std::isnan(seconds)) return 0.0;
    return std::clamp(seconds, -kLargestScriptSeconds, kLargestScriptSeconds);
}

int64_t ToNanoseconds(double seconds) { return int64_t(DefinedSeconds(seconds) * 1e9 + 0.5); }

int64_t ToMilliseconds(double seconds) { return int64_t(DefinedSeconds(seconds) * 1000.0); }

template <class T>
T* Referent(const zvm::GCMember<zvm::GCWeakRef>& weak) {
    zvm::GCWeakRef* ref = weak.get();
    return ref != nullptr ? static_cast<T*>(ref->get()) : nullptr;
}

std::string Utf8(String* text) {
    if (text == nullptr) return {};
    StringUtf8Buffer utf8(text);
    return std::string(utf8.c_str(), size_t(utf8.length()));
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The loader of a URL: HTTP only for these exact prefixes.
int32_t LoaderFor(const std::string& url) {
    for (const char* scheme : {"http://", "https://", "HTTP://", "HTTPS://"})
        if (url.compare(0, std::strlen(scheme), scheme) == 0) return kLoaderHttp;
    return kLoaderFile;
}

// The engine's manifest kind of a type name, 0 for one it does not take. Only the exact names.
int32_t ManifestKindOf(const std::string& type) {
    if (type == "HLS") return 3;
    if (type == "ISOBMFF") return 4;
    if (type == "DASH") return 5;
    return 0;
}

// A queue that engine threads append to and the main thread drains, one record at a time.
class NoticeQueue {
public:
    void push(Notice notice) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_notices.push_back(std::move(notice));
    }
    bool pop(Notice* out) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_notices.empty()) return false;
        *out = std::move(m_notices.front());
        m_notices.pop_front();
        return true;
    }

private:
    std::mutex m_lock;
    std::deque<Notice> m_notices;
};

// Source notices: 0 load completed, 1 load information, 2 manifest updated, 3 a further manifest
// loaded, 4 period changed,
// 5 error or warning, 9 the background manifest's error or warning.
enum SourceKind : int32_t {
    kLoadComplete = 0,
    kLoadInfo = 1,
    kManifestUpdate = 2,
    kManifestLoad = 3,
    kPeriodChange = 4,
    kSourceError = 5,
    kBackgroundError = 9
};

class AVSourceListener : public mediasdk::StreamerListener {
public:
    explicit AVSourceListener(bool background) : m_background(background) {}
    NoticeQueue queue;

    void onLoaded(int32_t code, const std::string& detail) override {
        queue.push({kLoadComplete, code});
        queue.push({kManifestUpdate, m_background ? 3 : 0});
        if (code != 0) onStatus(code, &detail, 1);
    }
    void onDownloadComplete(const std::string& detail) override {
        if (!m_background) queue.push({kLoadInfo, 0, false, !detail.empty(), detail});
    }
    void onSignal(int32_t) override {}
    void onPeriodNotice1(int32_t, int64_t, int32_t, int64_t) override {}
    void onPeriodNotice2(int64_t) override {}
    void onStatus(int32_t code, const std::string* detail, uint8_t fatal) override {
        const bool text = detail != nullptr && !detail->empty();
        queue.push({m_background ? kBackgroundError : kSourceError, code, fatal != 0, text, text ? *detail : ""});
    }
    void onPeriodNotice3(int64_t, int32_t, int64_t) override {}
    void onDownloadError(int32_t, int32_t, const std::string&, int64_t) override {}
    void onPeriodNotice4(int64_t, int64_t) override {}
    void onProfileChanged(const mediasdk::StreamProfile*) override {}
    void onManifestLoad(int32_t result, int32_t userData, int32_t handle, int64_t duration) override {
        if (m_background) return;
        Notice notice(kManifestLoad, result);
        notice.userData = userData;
        notice.handle = handle;
        notice.time = duration;
        queue.push(std::move(notice));
    }

private:
    const bool m_background;
};

// The background manifest's listener: its reports are the background's kinds.
class AVBackgroundSourceListener final : public AVSourceListener {
public:
    AVBackgroundSourceListener() : AVSourceListener(true) {}
};

// Stream notices: 0 buffer state, 1 play state, 2 error or warning, 3 decoder, 4 renderer,
// 5 dimensions, 6 seek or step completed, 7 script data, 9 stream switch, 10 trick play ended,
// 11 a timed dictionary (a playlist cue or an ID3 tag), 12 paused at a period's end.
enum StreamKind : int32_t {
    kBufferState = 0,
    kPlayState = 1,
    kStreamError = 2,
    kDecoderChange = 3,
    kRendererChange = 4,
    kDimensionChange = 5,
    kSeekComplete = 6,
    kDataMessage = 7,
    kStreamSwitch = 9,
    kTrickPlayEnded = 10,
    kTimedDictionary = 11,
    kPauseAtPeriodEnd = 12
};

class StreamListener : public mediasdk::PresenterListener {
public:
    NoticeQueue queue;

    void onBufferState(int32_t state) override { queue.push({kBufferState, state}); }
    void onPlayState(int32_t state) override { queue.push({kPlayState, state}); }
    void onNotification(int32_t code, bool fatal) override { queue.push({kStreamError, code, fatal}); }
    // A decoder report tells script of what changed: the decoder, the renderer, or both the first
    // time.
    void onDecoderKinds(bool first, bool hardwareDecoding, bool hardwareRendering) override {
        std::lock_guard<std::mutex> hold(m_reportLock);
        if (m_firstReport || first != m_first || hardwareDecoding != m_decoding)
            queue.push({kDecoderChange, 0, hardwareDecoding});
        if (m_firstReport || hardwareRendering != m_rendering) queue.push({kRendererChange, 0, hardwareRendering});
        m_first = first;
        m_decoding = hardwareDecoding;
        m_rendering = hardwareRendering;
        m_firstReport = false;
    }
    void onDimensions(int32_t, int32_t) override { queue.push({kDimensionChange}); }
    void onSeekCompleted(bool wasStep, int32_t result) override { queue.push({kSeekComplete, result, wasStep}); }
    void onTrickPlayEnded(int32_t code, int64_t) override { queue.push({kTrickPlayEnded, code}); }
    // A script data message of the stream: its AMF0 bytes and its time on the timeline; an ID3
    // tag: its frames as a timed dictionary.
    void onTimedData(mediasdk::MediaSample* sample, const int64_t* timelineOffset) override {
        if (sample == nullptr || sample->data == nullptr || sample->size <= 0) return;
        const int64_t offset = timelineOffset != nullptr ? *timelineOffset : 0;
        if (sample->kind == mediasdk::kSampleID3Tag) {
            mediasdk::TagDictionary tag;
            if (mediasdk::TagDictionary::fromID3Tag(sample->data, size_t(sample->size), &tag))
                pushDictionary(tag, sample->time + offset);
            return;
        }
        if (sample->kind != mediasdk::kSampleScriptData) return;
        Notice notice(kDataMessage, 0, false, true,
                      std::string(reinterpret_cast<const char*>(sample->data), size_t(sample->size)));
        notice.time = sample->time + (timelineOffset != nullptr ? *timelineOffset : 0);
        queue.push(std::move(notice));
    }
    void onPosition(int64_t) override {}
    // A new profile starts: a reset marks a new period, anything else a bit-rate switch; the
    // record begins with the profile's bit rate.
    void onProfileSwitch(int64_t time, int32_t reset, const uint8_t* profile, int32_t, const char* detail,
                         int64_t periodKey) override {
        int32_t bitrate = 0;
        if (profile != nullptr) std::memcpy(&bitrate, profile, sizeof bitrate);
        Notice notice(kStreamSwitch, bitrate, reset != 0, detail != nullptr && *detail != 0,
                      detail != nullptr ? detail : "");
        notice.time = time;
        notice.userData = int32_t(periodKey);
        queue.push(std::move(notice));
    }
    // A playlist cue: its attributes as the entries.
    void onMetadata(mediasdk::CountedObject* object, const int64_t* time) override {
        auto* sample = dynamic_cast<mediasdk::MediaSample*>(object);
        if (sample == nullptr || sample->kind != mediasdk::kMarkerCue || time == nullptr) return;
        pushDictionary(
            mediasdk::TagDictionary::fromCueText(sample->data, sample->size > 0 ? size_t(sample->size) : size_t(0)),
            *time);
    }
    // Play stopped where a marked period ended; the value is the mark's user data.
    void onSwitchValue(int64_t value) override {
        Notice notice(kPauseAtPeriodEnd);
        notice.userData = int32_t(value);
        queue.push(std::move(notice));
    }

private:
    void pushDictionary(const mediasdk::TagDictionary& tag, int64_t time) {
        Notice notice(kTimedDictionary);
        notice.time = time;
        for (size_t i = 0; i < tag.count(); ++i) notice.entries.emplace_back(tag.entry(i).name, tag.entry(i).bytes);
        queue.push(std::move(notice));
    }

    std::mutex m_reportLock;
    bool m_firstReport = true;
    bool m_first = false;
    bool m_decoding = false;
    bool m_rendering = false;
};

}  // namespace

// The streamer and the presenter are linked through this record, which source and stream share:
// whichever goes first unlinks them under its lock, so the streamer never delivers to a presenter
// that is gone, whatever order the collector finalizes the two objects in.
struct AVPipelineLink {
    std::mutex lock;
    mediasdk::HTTPStreamer* streamer = nullptr;
    mediasdk::Presenter* presenter = nullptr;
};

struct AVSegmentedSourceState {
    CorePlayer* player = nullptr;
    mediasdk::MediaEngine* engine = nullptr;
    std::shared_ptr<AVPipelineLink> link;
    mediasdk::HTTPStreamer* background = nullptr;
    AVSourceListener listener{false};
    std::unique_ptr<AVBackgroundSourceListener> backgroundListener;
    // Per manifest, main then background: cue-point names, subscribed names.
    std::vector<std::string> cuePoints[2];
    std::vector<std::string> subscribed[2];
    int32_t masterUpdateInterval = 0;
    std::mutex cookieLock;
    mediasdk::RequestSettings network;
    bool busy = false;

    AVSegmentedSourceState() {
        network.readSetCookieHeader = true;
        network.keepAlive = true;
    }
    mediasdk::HTTPStreamer* foreground() {
        if (link == nullptr) return nullptr;
        std::lock_guard<std::mutex> hold(link->lock);
        return link->streamer;
    }
};

struct AVStreamState {
    CorePlayer* player = nullptr;
    mediasdk::MediaEngine* engine = nullptr;
    std::shared_ptr<AVPipelineLink> link = std::make_shared<AVPipelineLink>();
    MediaPlayerViewSurface* surface = nullptr;
    MediaPlayerViewSurface::Picture onPlane;
    StreamListener listener;
    // Plays the sound at the stream's speed, between the presenter and its audio output.
    mediasdk::MediaComponent* rateProcessor = nullptr;
    // The caption component, once made: it shows over the stream's picture.
    mediasdk::MediaComponent* captionDecoder = nullptr;
    bool captionsEnabled = false;
    mediasdk::CaptionControl* captions() const { return dynamic_cast<mediasdk::CaptionControl*>(captionDecoder); }
    int32_t volume = 100;
    int32_t playState = 0;
    int32_t decoderType = 0;
    int32_t renderType = 0;
    bool linked = false;
    bool useHardwareDecoder = true;
};

namespace {

mediasdk::MediaEngine* EngineOrNull() { return mediasdk::MediaEngine::instance(); }

// The live sources and streams of every core (each core's thread drains its own).
std::mutex g_liveLock;
std::vector<EventDispatcherObject*>& Live() {
    static std::vector<EventDispatcherObject*> value;
    return value;
}

void Register(EventDispatcherObject* object) {
    std::lock_guard<std::mutex> hold(g_liveLock);
    Live().push_back(object);
}

void Unregister(EventDispatcherObject* object) {
    std::lock_guard<std::mutex> hold(g_liveLock);
    Live().erase(std::remove(Live().begin(), Live().end(), object), Live().end());
}

bool IsLive(EventDispatcherObject* object) {
    std::lock_guard<std::mutex> hold(g_liveLock);
    return std::find(Live().begin(), Live().end(), object) != Live().end();
}

CorePlayer* PlayerOf(ZvmObject* object) { return PlayerCoreOf(object->core())->player(); }

// What a streamer is handed as the player's media engine: the host of its network session.
mediasdk::SessionOwner* MediaHostOf(CorePlayer* player) {
    PlayerMediaEngine* engine = player != nullptr ? player->GetMediaEngine() : nullptr;
    return engine != nullptr ? engine->mediaHost() : nullptr;
}

// A new script Dictionary (may throw, as any construction).
ZvmObject* NewDictionary(Toplevel* toplevel) {
    ClassClosure* dictionaries = toplevel->getBuiltinClass(Toplevel::kDictionaryClassIndex);
    Atom argv[1] = {dictionaries->toAtom()};
    return static_cast<ZvmObject*>(atomPtr(dictionaries->construct(0, argv)));
}

// Builds the event of the class with the arguments after the type and dispatches it on target;
// a listener's error is reported for target and the caller goes on.
void SendEvent(ZvmObject* target, uint32_t classId, const char* type, int32_t argc, Atom* args) {
    PlayerZvmCore* host = PlayerCoreOf(target->core());
    if (!EventDispatcherObject::CanDispatchEvents(host)) return;
    auto* dispatcher = static_cast<EventDispatcherObject*>(target);
    String* name = host->internConstantString(type);
    {
        DispatchChain chain(host->gc());
        if (!dispatcher->WillTrigger(name, false, &chain)) return;
    }
    args[0] = name->toAtom();
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, target, classId, argc, args); },
        [&](Exception* exception) { host->ReportUncaughtErrorForObject(exception, target); });
}

// An avStatus event: not bubbling, not cancelable, with the notification type, the code and the
// description (null without one).
void SendStatus(ZvmObject* target, const char* notificationType, int32_t code, const Notice* described) {
    PlayerZvmCore* host = PlayerCoreOf(target->core());
    Atom args[6] = {kNullAtom,
                    kFalseAtom,
                    kFalseAtom,
                    host->internStringUTF8(notificationType)->toAtom(),
                    host->intToAtom(code),
                    described != nullptr && described->hasText
                        ? host->internStringUTF8(described->text.c_str(), int32_t(described->text.size()))->toAtom()
                        : kNullAtom};
    SendEvent(target, zvmglue::kAVStatusEventClassId, "avStatus", 6, args);
}

}  // namespace

// ---- AVSourceObject.

AVSourceObject::~AVSourceObject() = default;

AVStreamObject* AVSourceObject::attachedStream() const { return Referent<AVStreamObject>(m_stream); }

void AVSourceObject::attachStream(AVStreamObject* stream) {
    if (stream == nullptr) {
        m_stream = nullptr;
        return;
    }
    m_stream = core()->gc()->getWeakRef(stream);
}

void AVSourceObject::dispose() {
    if (AVStreamObject* stream = attachedStream()) stream->stop();
}

// ---- AVSegmentedSourceObject.

AVSegmentedSourceObject::AVSegmentedSourceObject(VTable* vtable, ZvmObject* delegate)
    : AVSourceObject(vtable, delegate), m_state(new AVSegmentedSourceState) {
    m_state->player = PlayerOf(this);
    m_state->engine = EngineOrNull();
    Register(this);
}

AVSegmentedSourceObject::~AVSegmentedSourceObject() {
    Unregister(this);
    releaseStreamers(true);
    if (m_state->engine != nullptr) m_state->engine->release();
    delete m_state;
    m_state = nullptr;
}

AVSegmentedSourceObject* AVSegmentedSourceObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kAVSegmentedSourceClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<AVSegmentedSourceObject*>(object);
}

void AVSegmentedSourceObject::attachStream(AVStreamObject* stream) {
    // The stream this source fed no longer shows its captions.
    if (AVStreamObject* previous = attachedStream())
        if (mediasdk::CaptionControl* captions = previous->captions()) captions->setSource(nullptr);
    AVSourceObject::attachStream(stream);
    m_state->link = stream != nullptr ? stream->pipelineLink() : nullptr;
}

void AVSegmentedSourceObject::dispose() { releaseStreamers(true); }

mediasdk::HTTPStreamer* AVSegmentedSourceObject::streamer() const { return m_state->foreground(); }

void AVSegmentedSourceObject::startStreaming() {}

void AVSegmentedSourceObject::releaseStreamers(bool freeTags) {
    if (AVStreamObject* stream = attachedStream())
        if (mediasdk::CaptionControl* captions = stream->captions()) captions->setSource(nullptr);
    mediasdk::HTTPStreamer* foreground = nullptr;
    if (m_state->link != nullptr) {
        std::lock_guard<std::mutex> hold(m_state->link->lock);
        foreground = m_state->link->streamer;
        m_state->link->streamer = nullptr;
        if (foreground != nullptr) foreground->setSink(nullptr);
    }
    for (mediasdk::HTTPStreamer* streamer : {foreground, m_state->background}) {
        if (streamer == nullptr) continue;
        streamer->removeListener(&m_state->listener);
        if (m_state->backgroundListener != nullptr) streamer->removeListener(m_state->backgroundListener.get());
        m_state->engine->destroyComponent(streamer);
    }
    m_state->background = nullptr;
    if (!freeTags) return;
    for (int32_t i = 0; i < 2; ++i) {
        m_state->cuePoints[i].clear();
        m_state->subscribed[i].clear();
    }
    m_state->network.forceNativeNetworking = false;
    m_state->network.readSetCookieHeader = true;
}

void AVSegmentedSourceObject::applySettings(mediasdk::HTTPStreamer* streamer, bool background) {
    if (streamer == nullptr) return;
    const int32_t at = background ? 1 : 0;
    streamer->setTagConfig(mediasdk::SubscribedTagList(m_state->cuePoints[at], m_state->subscribed[at]));
    {
        std::lock_guard<std::mutex> hold(m_state->cookieLock);
        streamer->setNetworkParams(m_state->network);
    }
    streamer->setMainRefreshMinutes(m_state->masterUpdateInterval);
}

ZvmObject* AVSegmentedSourceObject::load(String* url, String* type, int32_t userData, String* backgroundUrl) {
    if (url == nullptr) toplevel()->throwTypeErrorNamed(kNullArgument, "url");
    return result(startLoad(url, type, userData, backgroundUrl));
}

// The load's steps up to the engine's answer; it throws nothing and makes no script object, so
// its texts may live on the stack.
int32_t AVSegmentedSourceObject::startLoad(String* url, String* type, int32_t userData, String* backgroundUrl) {
    AVStreamObject* stream = attachedStream();
    if (stream == nullptr || m_state->engine == nullptr) return kResultWaitingForInit;
    if (streamer() != nullptr) {
        stream->stop();
        releaseStreamers(false);
    }
    const int32_t kind = ManifestKindOf(Utf8(type));
    if (kind == 0) return kResultContainerNotSupported;
    const std::string address = Utf8(url);
    auto* made = dynamic_cast<mediasdk::HTTPStreamer*>(m_state->engine->createComponent(mediasdk::kHTTPStreamer));
    if (made == nullptr) return kResultInternalError;
    made->setMediaEngine(MediaHostOf(m_state->player));
    if (!stream->ensurePipeline()) {
        m_state->engine->destroyComponent(made);
        return kResultInternalError;
    }
    {
        std::lock_guard<std::mutex> hold(m_state->link->lock);
        m_state->link->streamer = made;
        made->setSink(m_state->link->presenter);
    }
    if (mediasdk::CaptionControl* captions = stream->captions()) captions->setSource(made);
    applySettings(made, false);
    made->addListener(&m_state->listener);
    int32_t code = made->load(address, kind, LoaderFor(address), userData);
    if (code >= 2 || backgroundUrl == nullptr) return code;
    const std::string second = Utf8(backgroundUrl);
    m_state->background =
        dynamic_cast<mediasdk::HTTPStreamer*>(m_state->engine->createComponent(mediasdk::kHTTPStreamer));
    if (m_state->background == nullptr) return kResultInternalError;
    m_state->background->setMediaEngine(MediaHostOf(m_state->player));
    applySettings(m_state->background, true);
    m_state->background->setBackgroundMode();
    m_state->backgroundListener = std::make_unique<AVBackgroundSourceListener>();
    m_state->background->addListener(m_state->backgroundListener.get());
    return m_state->background->load(second, kind, LoaderFor(second), 0);
}

ZvmObject* AVSegmentedSourceObject::getTimeline(bool background) {
    mediasdk::HTTPStreamer* from = background ? m_state->background : streamer();
    if (from == nullptr) return nullptr;
    mediasdk::PeriodManager* manager = nullptr;
    double start = 0, duration = 0;
    bool complete = false;
    int32_t firstPeriod = 0, lastPeriod = 0;
    mediasdk::PeriodManager::PeriodTagIndexes tags;
    if (from->getPeriodManager(&manager) == 0 && manager != nullptr) {
        const int64_t begin = manager->start();
        start = double(begin) / 1e9;
        duration = double(manager->end() - begin) / 1e9;
        complete = !manager->isLive();
        const auto all = manager->timelinePeriods();
        if (!all.empty()) {
            firstPeriod = all.front().index;
            lastPeriod = all.back().index;
        }
        if (!manager->periodTagIndexes(kTimelineTags, -1, &tags)) tags = {};
    }
    PlayerZvmCore* host = PlayerCoreOf(core());
    // Every manifest kind reports the type "HLS".
    Atom args[9] = {kNullAtom,
                    host->internConstantString("HLS")->toAtom(),
                    host->doubleToAtom(start),
                    host->doubleToAtom(duration),
                    host->intToAtom(firstPeriod),
                    host->intToAtom(lastPeriod),
                    host->intToAtom(tags.firstTag),
                    host->intToAtom(tags.lastTag),
                    complete ? kTrueAtom : kFalseAtom};
    ClassClosure* cls = host->GetPlayerClass(zvmglue::kAVTimelineClassId);
    args[0] = cls->toAtom();
    return static_cast<ZvmObject*>(atomPtr(cls->construct(8, args)));
}

mediasdk::PeriodManager* AVSegmentedSourceObject::periods(bool background) const {
    mediasdk::HTTPStreamer* from = background ? m_state->background : streamer();
    mediasdk::PeriodManager* manager = nullptr;
    if (from == nullptr || from->getPeriodManager(&manager) != 0) return nullptr;
    return manager;
}

namespace {

// A record of a player class built from its constructor's arguments (after the class's slot).
ZvmObject* NewRecord(ZvmObject* owner, int32_t classId, int32_t argc, Atom* args) {
    ClassClosure* cls = PlayerCoreOf(owner->core())->GetPlayerClass(classId);
    args[0] = cls->toAtom();
    return static_cast<ZvmObject*>(atomPtr(cls->construct(argc, args)));
}

// The engine's selection kind of a track type: by index, or (byString) by a text; 0 for none.
int32_t SelectionKind(String* type, bool byString) {
    const std::string name = Utf8(type);
    if (byString) return name == "audiodescription" ? 6 : name == "audiolanguage" ? 5 : 0;
    return name == "video" ? 2 : name == "audio" ? 1 : name == "data" ? 3 : name == "audiopid" ? 4 : 0;
}

// Which tracing header a name is, ignoring case: 1 the one with values, 2 the id, 0 neither.
int32_t TracingHeaderOf(String* name) {
    const std::string header = Utf8(name);
    return EqualsIgnoringCase(header, kTracingHeader) ? 1 : EqualsIgnoringCase(header, kIdHeader) ? 2 : 0;
}

// The period of the index, -1 the one being read now.
bool FindPeriod(mediasdk::PeriodManager* manager, int32_t index, mediasdk::PeriodManager::TimelinePeriod* out) {
    if (manager == nullptr) return false;
    if (index == -1) index = manager->currentPeriodIndex();
    for (const auto& period : manager->timelinePeriods()) {
        if (period.index != index) continue;
        *out = period;
        return true;
    }
    return false;
}

}  // namespace

ZvmObject* AVSegmentedSourceObject::loadManifest(String* url, int32_t userData, String* type) {
    mediasdk::HTTPStreamer* from = streamer();
    if (from == nullptr) return result(kResultWaitingForInit);
    const int32_t kind = ManifestKindOf(Utf8(type));
    if (kind == 0) return result(kResultContainerNotSupported);
    // Completion comes later, as avManifestLoad with the handle.
    return result(from->loadManifest(Utf8(url), kind, userData));
}

ZvmObject* AVSegmentedSourceObject::setHoldAt(double seconds) {
    mediasdk::HTTPStreamer* from = streamer();
    if (from == nullptr) return result(kResultWaitingForInit);
    from->setHoldAt(ToNanoseconds(seconds));
    return result(kResultSuccess);
}

ZvmObject* AVSegmentedSourceObject::insert(int32_t periodIndex, double time, int32_t handle, int32_t userData,
                                           double duration) {
    mediasdk::HTTPStreamer* from = streamer();
    if (from == nullptr) return nullptr;
    const mediasdk::HTTPStreamer::InsertionResult out =
        periodIndex == kVirtualTime
            ? from->insertByVirtualTime(ToNanoseconds(time), handle, userData, ToNanoseconds(duration))
            : from->insertByLocalTime(periodIndex, ToNanoseconds(time), handle, userData, ToNanoseconds(duration));
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[4] = {kNullAtom, host->intToAtom(out.result), host->intToAtom(out.periodIndex),
                    out.insertedBeforeReadHead ? kTrueAtom : kFalseAtom};
    return NewRecord(this, zvmglue::kAVInsertionResultClassId, 3, args);
}

ZvmObject* AVSegmentedSourceObject::getABRProfileInfoAtIndex(int32_t periodIndex, int32_t index) {
    if (streamer() == nullptr) return nullptr;
    mediasdk::PeriodManager* manager = periods(false);
    mediasdk::PeriodManager::PeriodTrackInfo tracks;
    mediasdk::PeriodManager::PeriodProfile profile;
    if (manager != nullptr && index >= 0 && manager->getPeriodTrackInfo(periodIndex, &tracks)) {
        // The profiles adaptation chooses among, in the order the profile count counts them.
        std::vector<mediasdk::PeriodManager::PeriodProfile> playable;
        for (const auto& p : tracks.profiles)
            if (!p.iframe) playable.push_back(p);
        if (size_t(index) < playable.size()) profile = playable[size_t(index)];
    }
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[4] = {kNullAtom, host->intToAtom(int32_t(profile.bandwidth)), host->intToAtom(int32_t(profile.width)),
                    host->intToAtom(int32_t(profile.height))};
    return NewRecord(this, zvmglue::kAVABRProfileInfoClassId, 3, args);
}

ZvmObject* AVSegmentedSourceObject::setABRParameters(ZvmObject* parameters) {
    if (parameters == nullptr) toplevel()->throwTypeErrorNamed(kNullArgument, "AVABRParameters");
    if (m_state->busy) {
        PlayerTrace("Assert failed: zvmglue/medianet/AVSourceGlue.cpp:%d\n", __LINE__);
        return result(kResultSecurityError);
    }
    mediasdk::HTTPStreamer* from = streamer();
    if (from == nullptr) return result(kResultGenericError);
    // Reading the properties may run script (getters), which may call back in: the flag holds
    // across it and goes down on every way out.
    mediasdk::AbrParameters record;
    PlayerZvmCore* host = PlayerCoreOf(core());
    m_state->busy = true;
    const bool good = PlayerZvmCore::Guarded(
        core(),
        [&] {
            const Atom policy =
                toplevel()->getPublicProperty(parameters->toAtom(), host->internConstantString("policy"));
            record.policy = mediasdk::AbrParameters::kModerate;
            if (atomKind(policy) == kStringType && !atomIsNull(policy)) {
                const std::string name = Utf8(core()->string(policy));
                if (name == "aggressive") record.policy = mediasdk::AbrParameters::kAggressive;
                if (name == "conservative") record.policy = mediasdk::AbrParameters::kConservative;
            }
            auto rate = [&](const char* name) {
                const Atom value =
                    toplevel()->getPublicProperty(parameters->toAtom(), host->internConstantString(name));
                return value == kUndefinedAtom ? 0 : core()->integer(value);
            };
            record.startBitrate = rate("startBitsPerSecond");
            record.minBitrate = rate("minBitsPerSecond");
            record.maxBitrate = rate("maxBitsPerSecond");
        },
        [&](Exception*) {});
    m_state->busy = false;
    if (!good) core()->throwException(core()->pendingException());
    // The streamer may have gone while script ran.
    from = streamer();
    if (from == nullptr) return result(kResultGenericError);
    return result(from->setABRParameters(record));
}

ZvmObject* AVSegmentedSourceObject::setBandwidth(int32_t bitsPerSecond) {
    mediasdk::HTTPStreamer* from = streamer();
    return result(from != nullptr ? from->setBandwidth(bitsPerSecond) : kResultGenericError);
}

uint32_t AVSegmentedSourceObject::getPerceivedBandwidth() {
    mediasdk::HTTPStreamer* from = streamer();
    return from != nullptr ? from->getPerceivedBandwidth() : 0;
}

ZvmObject* AVSegmentedSourceObject::releaseManifest(int32_t handle) {
    mediasdk::PeriodManager* manager = periods(false);
    return result(manager != nullptr ? manager->releaseManifest(handle) : kResultWaitingForInit);
}

ZvmObject* AVSegmentedSourceObject::remove(int32_t periodIndex, double start, double end, bool replace) {
    if (streamer() == nullptr) return nullptr;
    mediasdk::PeriodManager* manager = periods(false);
    if (manager == nullptr) return result(kResultNoTimeline);
    return result(periodIndex == kVirtualTime
                      ? manager->removeByVirtualTime(ToNanoseconds(start), ToNanoseconds(end), true, replace)
                      : manager->removeByLocalTime(periodIndex, ToNanoseconds(start), ToNanoseconds(end), replace));
}

ZvmObject* AVSegmentedSourceObject::getPeriodInfo(int32_t periodIndex, bool background, int32_t fromPeriod) {
    if ((background ? m_state->background : streamer()) == nullptr) return nullptr;
    mediasdk::PeriodManager* manager = periods(background);
    mediasdk::PeriodManager::TimelinePeriod period;
    const bool found = FindPeriod(manager, periodIndex, &period);
    mediasdk::PeriodManager::PeriodTagIndexes tags;
    if (found && !manager->periodTagIndexes(period.index, fromPeriod, &tags)) tags = {};
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[11] = {kNullAtom,
                     host->doubleToAtom(found ? double(period.localStart) / 1e9 : 0),
                     host->doubleToAtom(found ? double(period.virtualStart) / 1e9 : 0),
                     host->doubleToAtom(found ? double(period.duration) / 1e9 : 0),
                     host->intToAtom(tags.firstCuePoint),
                     host->intToAtom(tags.lastCuePoint),
                     host->intToAtom(tags.firstTag),
                     host->intToAtom(tags.lastTag),
                     host->intToAtom(found ? period.userData : 0),
                     found && manager->offersTrickPlay(period.virtualStart) ? kTrueAtom : kFalseAtom,
                     host->doubleToAtom(found ? double(manager->targetDurationMs()) / 1000.0 : 0)};
    return NewRecord(this, zvmglue::kAVPeriodInfoClassId, 10, args);
}

ZvmObject* AVSegmentedSourceObject::getCuePoint(int32_t periodIndex, int32_t index) {
    if (streamer() == nullptr) return nullptr;
    mediasdk::PeriodManager* manager = periods(false);
    std::vector<std::pair<std::string, std::string>> attributes;
    int64_t time = 0;
    const bool found = manager != nullptr && manager->cuePoint(periodIndex, index, &attributes, &time);
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[3] = {kNullAtom, kNullAtom, host->doubleToAtom(found ? double(time) / 1e9 : 0)};
    if (found) {
        ZvmObject* dictionary = NewDictionary(toplevel());
        for (const auto& [name, value] : attributes)
            dictionary->setAtomProperty(host->internStringUTF8(name.data(), int32_t(name.size()))->toAtom(),
                                        host->internStringUTF8(value.data(), int32_t(value.size()))->toAtom());
        args[1] = dictionary->toAtom();
    }
    return NewRecord(this, zvmglue::kAVCuePointClassId, 2, args);
}

ZvmObject* AVSegmentedSourceObject::getSubscribedTag(int32_t periodIndex, int32_t index, bool background) {
    if ((background ? m_state->background : streamer()) == nullptr) return nullptr;
    mediasdk::PeriodManager* manager = periods(background);
    std::string line;
    int64_t time = 0;
    const bool found = manager != nullptr && manager->subscribedTag(periodIndex, index, &line, &time);
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[3] = {kNullAtom, found ? host->internStringUTF8(line.data(), int32_t(line.size()))->toAtom() : kNullAtom,
                    host->doubleToAtom(found ? double(time) / 1e9 : 0)};
    return NewRecord(this, zvmglue::kAVTagDataClassId, 2, args);
}

int32_t AVSegmentedSourceObject::getTrackCount(int32_t periodIndex, String* type) {
    mediasdk::PeriodManager* manager = periods(false);
    mediasdk::PeriodManager::PeriodTrackInfo tracks;
    if (manager == nullptr || !manager->getPeriodTrackInfo(periodIndex, &tracks)) return 0;
    // The period manager lists the audio renditions a period offers.
    return Utf8(type) == "audio" ? int32_t(tracks.audio.size()) : 0;
}

ZvmObject* AVSegmentedSourceObject::getTrackInfo(int32_t periodIndex, String* type, int32_t index) {
    if (index < 0 || streamer() == nullptr) return nullptr;
    mediasdk::PeriodManager* manager = periods(false);
    mediasdk::PeriodManager::PeriodTrackInfo tracks;
    const bool found = manager != nullptr && manager->getPeriodTrackInfo(periodIndex, &tracks) &&
                       Utf8(type) == "audio" && size_t(index) < tracks.audio.size();
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[9] = {kNullAtom,  kNullAtom,  kNullAtom, kFalseAtom,        kFalseAtom,
                    kFalseAtom, kFalseAtom, kNullAtom, host->intToAtom(0)};
    if (found) {
        const auto& track = tracks.audio[size_t(index)];
        args[1] = host->newStringUTF8(track.name.c_str(), int32_t(track.name.size()))->toAtom();
        args[2] = host->newStringUTF8(track.language.c_str(), int32_t(track.language.size()))->toAtom();
        args[3] = track.isDefault ? kTrueAtom : kFalseAtom;
        args[4] = track.autoSelect ? kTrueAtom : kFalseAtom;
        args[5] = track.forced ? kTrueAtom : kFalseAtom;
    }
    return NewRecord(this, zvmglue::kAVTrackInfoClassId, 8, args);
}

ZvmObject* AVSegmentedSourceObject::selectTrack(int32_t periodIndex, String* type, int32_t index, String* value) {
    mediasdk::HTTPStreamer* from = streamer();
    if (from == nullptr) return result(kResultWaitingForInit);
    // No C++ object may be alive when a script error is thrown.
    const int32_t kind = SelectionKind(type, value != nullptr);
    if (kind == 0) toplevel()->throwArgumentErrorNamed(kBadValue, "selectTrackType");
    bool restart = false;
    return result(from->applyPeriodSelection(periodIndex, kind, index, 0, &restart));
}

int32_t AVSegmentedSourceObject::getABRProfileCount(int32_t periodIndex) {
    mediasdk::PeriodManager* manager = periods(false);
    if (manager == nullptr) return 0;
    // The record's call answers the count itself.
    mediasdk::PeriodProfileRecord record;
    (void)manager->profileRecord(periodIndex, reinterpret_cast<uint8_t*>(&record));
    return record.profileCount;
}

ZvmObject* AVSegmentedSourceObject::setTags(TagList list, ZvmObject* tags) {
    if (tags == nullptr)
        toplevel()->throwTypeErrorNamed(kNullArgument, list == TagList::kCuePoints ? "CuePointTags" : "SubscribedTags");
    if (m_state->busy) {
        PlayerTrace("Assert failed: zvmglue/medianet/AVSourceGlue.cpp:%d\n", __LINE__);
        return result(kResultSecurityError);
    }
    const uint32_t n = tags->getLengthProperty();
    if (n >= kMaxTagNames) toplevel()->throwArgumentErrorId(kOutOfMemory);
    // The names are converted first (a name's conversion runs script and may throw), into an
    // array the collector sees; the list changes only once every name is known to be good, so
    // the streamers are never handed a list with holes.
    ArrayObject* names = ArrayClass::newArray(toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    m_state->busy = true;
    bool good = PlayerZvmCore::Guarded(
        core(),
        [&] {
            for (uint32_t i = 0; i < n; ++i) {
                String* name = core()->string(tags->getUintProperty(i));
                if (name == nullptr || name->length() == 0) toplevel()->throwArgumentErrorId(kBadValue);
                names->push(name->toAtom());
            }
        },
        [&](Exception*) {});
    m_state->busy = false;
    if (!good) core()->throwException(core()->pendingException());
    const bool background = list == TagList::kBackgroundSubscribed;
    {
        std::vector<std::string> made;
        made.reserve(n);
        for (uint32_t i = 0; i < n; ++i) made.push_back(Utf8(core()->string(names->getUintProperty(i))));
        std::vector<std::string>& target = list == TagList::kCuePoints ? m_state->cuePoints[0]
                                           : background                ? m_state->subscribed[1]
                                                                       : m_state->subscribed[0];
        target.swap(made);
    }
    applySettings(background ? m_state->background : streamer(), background);
    return result(kResultSuccess);
}

ZvmObject* AVSegmentedSourceObject::setPauseAtPeriodEnd(int32_t periodIndex, int32_t userData, bool clear) {
    mediasdk::HTTPStreamer* from = streamer();
    if (from == nullptr) return result(kResultGenericError);
    return result(clear ? from->clearPauseAtPeriodEnd(periodIndex) : from->setPauseAtPeriodEnd(periodIndex, userData));
}

void AVSegmentedSourceObject::setUseRedirectedUrl(bool value) {
    {
        std::lock_guard<std::mutex> hold(m_state->cookieLock);
        m_state->network.useRedirectedUrl = value;
    }
    applySettings(streamer(), false);
    applySettings(m_state->background, true);
}

ZvmObject* AVSegmentedSourceObject::networkingParams() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    ClassClosure* cls = host->GetPlayerClass(zvmglue::kAVNetworkingParamsClassId);
    Atom args[4] = {cls->toAtom(), m_state->network.forceNativeNetworking ? kTrueAtom : kFalseAtom,
                    m_state->network.readSetCookieHeader ? kTrueAtom : kFalseAtom,
                    m_state->network.useCookieHeaderForAllRequests ? kTrueAtom : kFalseAtom};
    return static_cast<ZvmObject*>(atomPtr(cls->construct(3, args)));
}

void AVSegmentedSourceObject::setNetworkingParams(ZvmObject* value) {
    if (value == nullptr) toplevel()->throwTypeErrorNamed(kNullArgument, "AVNetworkingParams");
    auto flag = [&](const char* name, bool* into) {
        const Atom read =
            toplevel()->getPublicProperty(value->toAtom(), PlayerCoreOf(core())->internConstantString(name));
        if (read == kTrueAtom || read == kFalseAtom) *into = read == kTrueAtom;
    };
    bool force = m_state->network.forceNativeNetworking;
    bool readCookies = m_state->network.readSetCookieHeader;
    bool allRequests = m_state->network.useCookieHeaderForAllRequests;
    flag("forceNativeNetworking", &force);
    flag("readSetCookieHeader", &readCookies);
    flag("useCookieHeaderForAllRequests", &allRequests);
    {
        std::lock_guard<std::mutex> hold(m_state->cookieLock);
        m_state->network.forceNativeNetworking = force;
        m_state->network.readSetCookieHeader = readCookies;
        m_state->network.useCookieHeaderForAllRequests = allRequests;
    }
    applySettings(streamer(), false);
    applySettings(m_state->background, true);
}

void AVSegmentedSourceObject::setCookieHeader(String* value) {
    if (value == nullptr) {
        std::lock_guard<std::mutex> hold(m_state->cookieLock);
        m_state->network.cookieHeader.clear();
        return;
    }
    bool refused = false;
    {
        StringUtf8Buffer utf8(value);
        const char* text = utf8.c_str();
        const size_t length = size_t(utf8.length());
        const char* crlf = length >= 2 ? static_cast<const char*>(memmem(text, length, "\r\n", 2)) : nullptr;
        // A header is one line: a line end is allowed only as its last two bytes.
        refused = crlf != nullptr && size_t(crlf - text) != length - 2;
        if (!refused) {
            std::lock_guard<std::mutex> hold(m_state->cookieLock);
            m_state->network.cookieHeader.assign(text, crlf != nullptr ? size_t(crlf - text) : length);
        }
    }
    // No C++ object may be alive when a script error is thrown.
    if (refused) toplevel()->throwArgumentErrorId(kBadHeader);
    applySettings(streamer(), false);
    applySettings(m_state->background, true);
}

void AVSegmentedSourceObject::setMainRefreshMinutes(int32_t value) {
    m_state->masterUpdateInterval = value;
    if (mediasdk::HTTPStreamer* s = streamer()) s->setMainRefreshMinutes(value);
    if (m_state->background != nullptr) m_state->background->setMainRefreshMinutes(value);
}

void AVSegmentedSourceObject::addCustomHeader(String* name, ZvmObject* values) {
    const int32_t which = TracingHeaderOf(name);
    if (which == 0 || values == nullptr) toplevel()->throwArgumentErrorId(kBadHeader);
    if (which == 2) return;
    const uint32_t n = values->getLengthProperty();
    if (n != 2 && n != 3) toplevel()->throwArgumentErrorId(kBadHeader);
    // Vector.<String> elements are strings or null: reading them runs no script.
    std::vector<std::string> kept;
    for (uint32_t i = 0; i < n; ++i) {
        const Atom element = values->getUintProperty(i);
        if (atomIsNull(element) || element == kUndefinedAtom) continue;
        kept.push_back(Utf8(core()->string(element)));
    }
    std::lock_guard<std::mutex> hold(m_state->cookieLock);
    auto& headers = m_state->network.customHeaders;
    for (auto& entry : headers) {
        if (entry.first == kTracingHeader) {
            entry.second = std::move(kept);
            return;
        }
    }
    headers.emplace_back(kTracingHeader, std::move(kept));
}

ZvmObject* AVSegmentedSourceObject::result(int32_t code) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    ClassClosure* cls = host->GetPlayerClass(zvmglue::kAVResultClassId);
    Atom args[2] = {cls->toAtom(), host->intToAtom(code)};
    return static_cast<ZvmObject*>(atomPtr(cls->construct(1, args)));
}

void AVSegmentedSourceObject::dispatchQueuedNotifications() {
    Notice notice;
    for (;;) {
        if (!m_state->listener.queue.pop(&notice) &&
            (m_state->backgroundListener == nullptr || !m_state->backgroundListener->queue.pop(&notice)))
            return;
        PlayerZvmCore* host = PlayerCoreOf(core());
        switch (notice.kind) {
        case kLoadComplete: {
            SendStatus(this, "LoadComplete", notice.code, nullptr);
            if (notice.code != 0) break;
            if (AVStreamObject* stream = attachedStream(); stream != nullptr && stream->playState() == 0)
                stream->MarkReady();
            break;
        }
        case kLoadInfo: {
            Atom args[4] = {kNullAtom, kFalseAtom, kFalseAtom, kNullAtom};
            if (notice.hasText) {
                ZvmObject* dictionary = nullptr;
                PlayerZvmCore::Guarded(
                    host, [&] { dictionary = NewDictionary(toplevel()); }, [](Exception*) {});
                if (dictionary == nullptr) break;
                // Items "key::=value" between commas; items without a separator or with an empty
                // key are skipped.
                const std::string& text = notice.text;
                size_t at = 0;
                while (text.size() > 1 && at <= text.size()) {
                    size_t end = text.find(',', at);
                    if (end == std::string::npos) end = text.size();
                    const std::string item = text.substr(at, end - at);
                    const size_t split = item.find("::=");
                    if (split != std::string::npos && split > 0) {
                        String* key = host->internStringUTF8(item.data(), int32_t(split));
                        String* value =
                            host->internStringUTF8(item.data() + split + 3, int32_t(item.size() - split - 3));
                        dictionary->setAtomProperty(key->toAtom(), value->toAtom());
                    }
                    at = end + 1;
                }
                args[3] = dictionary->toAtom();
            }
            SendEvent(this, zvmglue::kAVLoadInfoEventClassId, "avLoadInfo", 4, args);
            break;
        }
        case kManifestUpdate: {
            static const char* const kUpdates[] = {"InitialUpdate",    "LiveUpdate",  "CaptionUpdate",
                                                   "BackgroundUpdate", "AudioUpdate", "MasterUpdate"};
            if (notice.code < 0 || notice.code > 5) break;
            Notice described{0, 0, false, true, kUpdates[notice.code]};
            SendStatus(this, "ManifestUpdate", 0, &described);
            break;
        }
        case kManifestLoad: {
            Atom args[8] = {kNullAtom,
                            kFalseAtom,
                            kFalseAtom,
                            host->intToAtom(notice.code),
                            host->intToAtom(notice.userData),
                            host->intToAtom(notice.handle),
                            host->doubleToAtom(double(notice.time) / 1e9)};
            SendEvent(this, zvmglue::kAVManifestLoadEventClassId, "avManifestLoad", 7, args);
            break;
        }
        case kPeriodChange: SendStatus(this, "PeriodChange", 0, nullptr); break;
        case kSourceError: SendStatus(this, notice.flag ? "Error" : "Warning", notice.code, &notice); break;
        case kBackgroundError:
            SendStatus(this, notice.flag ? "BackgroundManifestError" : "BackgroundManifestWarning", notice.code,
                       &notice);
            break;
        default: break;
        }
    }
}

// ---- AVStreamObject.

AVStreamObject::AVStreamObject(VTable* vtable, ZvmObject* delegate)
    : EventDispatcherObject(vtable, delegate), m_state(new AVStreamState) {
    zvmglue::InstallMediaThreadHeapHook();
    m_state->player = PlayerOf(this);
    m_state->engine = EngineOrNull();
    Register(this);
}

AVStreamObject::~AVStreamObject() {
    Unregister(this);
    // The source may be finalized in the same sweep: only the link they share is touched.
    mediasdk::Presenter* presenter = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_state->link->lock);
        presenter = m_state->link->presenter;
        m_state->link->presenter = nullptr;
        if (m_state->link->streamer != nullptr) m_state->link->streamer->setSink(nullptr);
    }
    if (presenter != nullptr) {
        presenter->reset();
        presenter->removeListener(&m_state->listener);
        m_state->engine->destroyComponent(presenter);
    }
    // After the presenter, which pulls the sound through it and feeds the captions.
    if (m_state->rateProcessor != nullptr) m_state->engine->destroyComponent(m_state->rateProcessor);
    if (m_state->captionDecoder != nullptr) m_state->engine->destroyComponent(m_state->captionDecoder);
    if (m_state->surface != nullptr) m_state->surface->release();
    if (m_state->engine != nullptr) m_state->engine->release();
    delete m_state;
    m_state = nullptr;
}

AVStreamObject* AVStreamObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kAVStreamClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<AVStreamObject*>(object);
}

void AVStreamObject::Construct(AVSourceObject* source) {
    if (source == nullptr) toplevel()->throwTypeErrorNamed(kNullArgumentError, "source");
    m_source = core()->gc()->getWeakRef(source);
    source->attachStream(this);
}

AVSourceObject* AVStreamObject::source() const { return Referent<AVSourceObject>(m_source); }

VideoSinkRect AVStreamObject::RegisterStageVideo(StageVideoObject* plane, const VideoSinkRect& planeRect) {
    m_stageVideo = core()->gc()->getWeakRef(plane);
    return planeRect;
}

void AVStreamObject::UnregisterStageVideo(StageVideoObject* plane) {
    if (stageVideo() != plane) return;
    m_stageVideo = nullptr;
    m_videoSink.Unhook();
}

StageVideoObject* AVStreamObject::stageVideo() const { return Referent<StageVideoObject>(m_stageVideo); }

mediasdk::Presenter* AVStreamObject::presenter() const {
    std::lock_guard<std::mutex> hold(m_state->link->lock);
    return m_state->link->presenter;
}

MediaPlayerViewSurface* AVStreamObject::surface() const { return m_state->surface; }

std::shared_ptr<AVPipelineLink> AVStreamObject::pipelineLink() const { return m_state->link; }

bool AVStreamObject::ensurePipeline() {
    if (presenter() != nullptr) return true;
    if (m_state->engine == nullptr) return false;
    auto* made = dynamic_cast<mediasdk::Presenter*>(m_state->engine->createComponent(mediasdk::kPresenter));
    if (made == nullptr) return false;
    if (m_state->surface == nullptr) m_state->surface = new MediaPlayerViewSurface();
    mediasdk::AudioOutput* audio = m_state->surface->AudioOutput(core());
    if (audio == nullptr || !made->setAudioOutput(audio) || !made->setVideoOutput(m_state->surface)) {
        m_state->engine->destroyComponent(made);
        return false;
    }
    if (m_state->rateProcessor == nullptr)
        m_state->rateProcessor = m_state->engine->createComponent(mediasdk::kAudioRateProcessor);
    if (auto* rate = dynamic_cast<mediasdk::AudioOutput*>(m_state->rateProcessor)) made->setAudioProcessors({rate});
    if (m_state->captionDecoder == nullptr)
        m_state->captionDecoder = m_state->engine->createComponent(mediasdk::kClosedCaptionDecoder);
    if (mediasdk::CaptionControl* captions = m_state->captions()) {
        captions->setEnabled(m_state->captionsEnabled);
        captions->setPresenter(made);
        captions->setVideoSink(m_state->surface);
    }
    made->setVolume(&m_state->volume);
    made->addListener(&m_state->listener);
    std::lock_guard<std::mutex> hold(m_state->link->lock);
    m_state->link->presenter = made;
    return true;
}

void AVStreamObject::stop() {
    if (mediasdk::Presenter* p = presenter()) p->reset();
    m_state->linked = false;
}

void AVStreamObject::MarkReady() {
    m_state->playState = 1;
    dispatchPlayStateEvent(1);
}

ZvmObject* AVStreamObject::play() {
    if (m_source.get() == nullptr) return result(kResultWaitingForInit);
    if (stageVideo() == nullptr || !m_videoSink.HasStageVideo()) return result(kResultIncompatibleRenderMode);
    AVSourceObject* from = source();
    if (from == nullptr) return nullptr;
    if (from->streamer() == nullptr || !ensurePipeline()) return result(kResultGenericError);
    if (!m_state->linked) {
        from->startStreaming();
        m_state->linked = true;
    }
    m_state->playState = 2;
    dispatchPlayStateEvent(2);
    mediasdk::Presenter* p = presenter();
    return result(p != nullptr ? p->play() : kResultGenericError);
}

ZvmObject* AVStreamObject::pause() {
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    return result(p != nullptr ? p->pause() : kResultGenericError);
}

bool AVStreamObject::resume() {
    if (ensurePipeline() && m_state->linked)
        if (mediasdk::Presenter* p = presenter()) (void)p->play();
    return true;
}

ZvmObject* AVStreamObject::seek(int32_t period, double seconds, int32_t mode) {
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    return result(p != nullptr ? p->seek(period, ToNanoseconds(seconds), mode) : kResultGenericError);
}

ZvmObject* AVStreamObject::step(int32_t frames) {
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    return result(p != nullptr ? p->step(frames) : kResultGenericError);
}

ZvmObject* AVStreamObject::trickPlay(double rate) {
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    return result(p != nullptr ? p->setTrickRate(float(rate)) : kResultGenericError);
}

int32_t AVStreamObject::playState() const { return m_state->playState; }

double AVStreamObject::time() {
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    return p != nullptr ? double(p->getPosition()) / 1e9 : 0.0;
}

double AVStreamObject::frameTime() {
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    return p != nullptr ? double(p->getCurrentFrameTime()) / 1e9 : 0.0;
}

double AVStreamObject::currentFPS() {
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    return p != nullptr ? double(p->getCurrentFps()) : 0.0;
}

int32_t AVStreamObject::droppedFrames() {
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    return p != nullptr ? p->getDroppedFrames() : 0;
}

double AVStreamObject::bufferLength() {
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    return p != nullptr ? double(p->getBufferedMs()) / 1000.0 : 0.0;
}

void AVStreamObject::setBufferTime(double seconds, bool initial) {
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    if (p == nullptr) return;
    const int64_t ms = ToMilliseconds(seconds);
    if (initial)
        p->setStartBufferTime(ms);
    else
        p->setBufferTime(ms);
}

double AVStreamObject::backBufferLength() {
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    return p != nullptr ? double(p->getPresentedMs()) / 1000.0 : 0.0;
}

double AVStreamObject::clientLivePoint() {
    if (!ensurePipeline()) return 0.0;
    AVSourceObject* from = source();
    mediasdk::HTTPStreamer* streamer = from != nullptr ? from->streamer() : nullptr;
    return streamer != nullptr ? double(streamer->clientLivePoint()) / 1e9 : 0.0;
}

void AVStreamObject::setBackBufferTime(double seconds) {
    // What the presenter keeps behind the play position, for seeks back inside the buffer.
    if (mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr) p->setLookAhead(ToMilliseconds(seconds));
}

void AVStreamObject::setPlaySpeed(double speed) {
    if (!ensurePipeline()) return;
    auto* rate = dynamic_cast<mediasdk::AudioOutput*>(m_state->rateProcessor);
    if (rate == nullptr) return;
    const float clamped = float(!(speed >= 0.5) ? 0.5 : speed > 2.0 ? 2.0 : speed);
    rate->setRate(clamped, 0.0f);
    // The downloads keep ahead of a faster play.
    AVSourceObject* from = source();
    if (mediasdk::HTTPStreamer* streamer = from != nullptr ? from->streamer() : nullptr)
        streamer->setSpeedFactor(clamped);
}

mediasdk::CaptionControl* AVStreamObject::captions() const { return m_state->captions(); }

bool AVStreamObject::captionsEnabled() const { return m_state->captionsEnabled; }

void AVStreamObject::setCaptionsEnabled(bool value) {
    mediasdk::CaptionControl* captions = ensurePipeline() ? m_state->captions() : nullptr;
    if (captions == nullptr) return;
    m_state->captionsEnabled = value;
    captions->setEnabled(value);
}

void AVStreamObject::setCaptionStyle(ZvmObject* style) {
    if (style == nullptr) toplevel()->throwTypeErrorNamed(kNullArgumentError, "AVCaptionStyle");
    mediasdk::CaptionControl* captions = ensurePipeline() ? m_state->captions() : nullptr;
    if (captions == nullptr) return;
    static const char* const kProperties[] = {
        "font",        "fontColor",         "fontEdge",    "edgeColor", "backgroundColor", "fillColor",
        "fontOpacity", "backgroundOpacity", "fillOpacity", "size",      "bottomInset"};
    // The decoder's option names, in the same order.
    static const char* const kOptions[] = {
        "font",         "font_color",         "font_edge",    "edge_color", "background_color", "fill_color",
        "font_opacity", "background_opacity", "fill_opacity", "size",       "bottomInset"};
    constexpr int32_t kCount = int32_t(sizeof kOptions / sizeof kOptions[0]);
    // Read into script strings first (a getter may run script and throw) while no C++ object
    // with an owner is alive.
    ArrayObject* read = ArrayClass::newArray(toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    PlayerZvmCore* host = PlayerCoreOf(core());
    for (const char* property : kProperties) {
        const Atom value = toplevel()->getPublicProperty(style->toAtom(), host->internConstantString(property));
        read->push(value == kUndefinedAtom ? host->internConstantString("")->toAtom()
                                           : core()->string(value)->toAtom());
    }
    std::vector<std::string> values;
    for (int32_t i = 0; i < kCount; ++i) values.push_back(Utf8(core()->string(read->getUintProperty(uint32_t(i)))));
    const char* texts[kCount];
    for (int32_t i = 0; i < kCount; ++i) texts[i] = values[size_t(i)].c_str();
    (void)captions->setStyle(kOptions, texts, kCount);
}

mediasdk::AudioOutput* AVStreamObject::rateProcessor() const {
    return dynamic_cast<mediasdk::AudioOutput*>(m_state->rateProcessor);
}

double AVStreamObject::volume() const { return double(m_state->volume) / 100.0; }

void AVStreamObject::setVolume(double value) {
    // NaN is no level: silent, as a negative one (its conversion would be undefined).
    m_state->volume = !(value > 0) ? 0 : int32_t((value > 1.0 ? 1.0 : value) * 100.0);
    if (mediasdk::Presenter* p = presenter()) p->setVolume(&m_state->volume);
}

bool AVStreamObject::useHardwareDecoder() const { return m_state->useHardwareDecoder; }

void AVStreamObject::setUseHardwareDecoder(bool value) {
    // The decoder is chosen when playback starts.
    if (m_state->linked) toplevel()->throwError(kLinkedError);
    mediasdk::Presenter* p = ensurePipeline() ? presenter() : nullptr;
    if (p == nullptr || value == m_state->useHardwareDecoder) return;
    if (p->setHardwareDecodingAllowed(value)) m_state->useHardwareDecoder = value;
}

int32_t AVStreamObject::decoderType() const { return m_state->decoderType; }
int32_t AVStreamObject::renderType() const { return m_state->renderType; }

ZvmObject* AVStreamObject::result(int32_t code) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    ClassClosure* cls = host->GetPlayerClass(zvmglue::kAVResultClassId);
    Atom args[2] = {cls->toAtom(), host->intToAtom(code)};
    return static_cast<ZvmObject*>(atomPtr(cls->construct(1, args)));
}

void AVStreamObject::dispatchPlayStateEvent(int32_t state) {
    Atom args[4] = {kNullAtom, kFalseAtom, kFalseAtom, core()->intToAtom(state)};
    SendEvent(this, zvmglue::kAVPlayStateEventClassId, "avPlayState", 4, args);
}

mediasdk::PresenterListener* AVStreamObject::presenterListener() { return &m_state->listener; }

namespace {

// The handler names of a stream's own commands: messages calling them are not the content's data.
bool IsReservedHandler(const std::string& name) {
    static const char* const kReserved[] = {
        "publish",       "play",        "receiveAudio",  "receiveVideo",  "pause",       "seek",
        "close",         "attachAudio", "attachVideo",   "send",          "call",        "onStatus",
        "setBufferTime", "play2",       "getBufferInfo", "onPeerConnect", "appendBytes", "appendBytesAction"};
    for (const char* reserved : kReserved)
        if (EqualsIgnoringCase(name, reserved)) return true;
    return false;
}

}  // namespace

void AVStreamObject::SendDataMessage(const AVNotice& notice) {
    // The handlers run in the name of the code that made the stream.
    EnterSecurityContext enter(m_state->player);
    if (SecurityContext* creator = GetSecurityContext()) enter.Enter(creator);
    // Up to 64 values, as far as they decode.
    std::vector<std::shared_ptr<SolValue>> values;
    SolAmf0Reader reader(reinterpret_cast<const uint8_t*>(notice.text.data()), notice.text.size(), 0);
    while (values.size() < 64 && !reader.AtEnd()) {
        std::shared_ptr<SolValue> value;
        if (!reader.ReadValue(&value) || value == nullptr) break;
        values.push_back(std::move(value));
    }
    if (values.empty()) return;
    const SolValue& first = *values.front();
    const bool named = first.marker == SolValue::kString || first.marker == SolValue::kLongString;
    if (named && IsReservedHandler(first.text)) return;
    PlayerZvmCore* host = PlayerCoreOf(core());
    ClassClosure* objects = toplevel()->getBuiltinClass(Toplevel::kObjectClassIndex);
    Atom objectArgs[1] = {objects->toAtom()};
    auto* info = static_cast<ZvmObject*>(atomPtr(objects->construct(0, objectArgs)));
    ArrayObject* args = ArrayClass::newArray(toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    for (const auto& value : values) args->push(StreamValueToAtom(host, value.get(), 0));
    info->setAtomProperty(host->internConstantString("handler")->toAtom(),
                          named ? host->newStringUTF8(first.text.data(), int32_t(first.text.size()))->toAtom()
                                : kUndefinedAtom);
    info->setAtomProperty(host->internConstantString("args")->toAtom(), args->toAtom());
    // Seconds, as the runtime's other sources of these events give them.
    Atom eventArgs[5] = {kNullAtom, kFalseAtom, kFalseAtom, host->doubleToAtom(double(notice.time) / 1e9),
                         info->toAtom()};
    SendEvent(this, zvmglue::kNetDataEventClassId, "mediaTypeData", 5, eventArgs);
}

void AVStreamObject::SendDictionary(const AVNotice& notice) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (!EventDispatcherObject::CanDispatchEvents(host)) return;
    EnterSecurityContext enter(m_state->player);
    if (SecurityContext* creator = GetSecurityContext()) enter.Enter(creator);
    ZvmObject* dictionary = nullptr;
    // Building the values may run out of memory: that is the dictionary's failure, not the drain's.
    PlayerZvmCore::Guarded(
        host,
        [&] {
            dictionary = NewDictionary(toplevel());
            ClassClosure* arrays = toplevel()->getBuiltinClass(Toplevel::kByteArrayClassIndex);
            for (const auto& [name, bytes] : notice.entries) {
                Atom arrayArgs[1] = {arrays->toAtom()};
                auto* array =
                    static_cast<ByteArrayObject*>(static_cast<ZvmObject*>(atomPtr(arrays->construct(0, arrayArgs))));
                if (!bytes.empty()) array->data().write(bytes.data(), uint32_t(bytes.size()));
                array->data().setPosition(0);
                dictionary->setAtomProperty(host->internStringUTF8(name.data(), int32_t(name.size()))->toAtom(),
                                            static_cast<ZvmObject*>(array)->toAtom());
            }
        },
        [&](Exception*) { dictionary = nullptr; });
    if (dictionary == nullptr) return;
    Atom args[5] = {kNullAtom, kFalseAtom, kFalseAtom, dictionary->toAtom(),
                    host->doubleToAtom(double(notice.time) / 1e9)};
    SendEvent(this, zvmglue::kAVDictionaryDataEventClassId, "avDictionaryData", 5, args);
}

void AVStreamObject::SendAVStatusEvent() {
    if (m_state->surface != nullptr)
        if (StageVideoObject* plane = stageVideo()) ShowSurfaceOnPlane(plane, m_state->surface, &m_state->onPlane);
    Notice notice;
    while (m_state->listener.queue.pop(&notice)) {
        // Status events reach script only while the stream's player is its core's.
        const bool ours = m_state->player != nullptr && m_state->player == PlayerOf(this);
        const bool status = notice.kind != kPlayState && notice.kind != kDataMessage && notice.kind != kStreamSwitch &&
                            notice.kind != kTimedDictionary && notice.kind != kPauseAtPeriodEnd;
        if (status && !ours) {
            PlayerTrace("AVStreamObject::SendAVStatusEvent error: No player\n");
            continue;
        }
        switch (notice.kind) {
        case kBufferState: {
            static const char* const kStates[] = {"Empty", "Low", "High"};
            Notice described{0, 0, false, true,
                             notice.code >= 1 && notice.code <= 3 ? kStates[notice.code - 1] : "Unknown"};
            SendStatus(this, "BufferState", 0, &described);
            break;
        }
        case kPlayState:
            m_state->playState = notice.code;
            dispatchPlayStateEvent(notice.code);
            break;
        case kStreamError: SendStatus(this, notice.flag ? "Error" : "Warning", notice.code, nullptr); break;
        case kDecoderChange:
            m_state->decoderType = notice.flag ? 1 : 2;
            SendStatus(this, "DecoderType", 0, nullptr);
            break;
        case kRendererChange:
            m_state->renderType = notice.flag ? 1 : 2;
            SendStatus(this, "RenderType", 0, nullptr);
            break;
        case kDimensionChange: SendStatus(this, "DimensionChange", 0, nullptr); break;
        case kSeekComplete:
            SendStatus(this, notice.flag ? "StepComplete" : "SeekComplete", notice.code, nullptr);
            break;
        case kTrickPlayEnded: SendStatus(this, "TrickPlayEnded", notice.code, nullptr); break;
        case kDataMessage: SendDataMessage(notice); break;
        case kTimedDictionary: SendDictionary(notice); break;
        case kPauseAtPeriodEnd: {
            Atom args[4] = {kNullAtom, kFalseAtom, kFalseAtom, core()->intToAtom(notice.userData)};
            SendEvent(this, zvmglue::kAVPauseAtPeriodEndEventClassId, "avPauseAtPeriodEnd", 4, args);
            break;
        }
        case kStreamSwitch: {
            PlayerZvmCore* host = PlayerCoreOf(core());
            Atom args[9] = {kNullAtom,
                            kFalseAtom,
                            kFalseAtom,
                            host->doubleToAtom(double(notice.time) / 1e9),
                            host->intToAtom(notice.flag ? 1 : 0),
                            host->intToAtom(notice.code),
                            host->internStringUTF8(notice.text.data(), int32_t(notice.text.size()))->toAtom(),
                            host->intToAtom(notice.userData)};
            SendEvent(this, zvmglue::kAVStreamSwitchEventClassId, "avStreamSwitch", 8, args);
            break;
        }
        default: break;
        }
    }
}

void IdleAVSources(ZvmCore* core) {
    // Only this core's objects: another core's may go on its own thread at any time.
    std::vector<EventDispatcherObject*> live;
    {
        std::lock_guard<std::mutex> hold(g_liveLock);
        for (EventDispatcherObject* object : Live())
            if (object->core() == core) live.push_back(object);
    }
    // A listener may drop another source or stream: each is looked up again before its turn.
    for (EventDispatcherObject* object : live) {
        if (!IsLive(object)) continue;
        if (auto* stream = dynamic_cast<AVStreamObject*>(object))
            stream->SendAVStatusEvent();
        else if (auto* source = dynamic_cast<AVSegmentedSourceObject*>(object))
            source->dispatchQueuedNotifications();
    }
}

// ---- Class objects.

AVSourceClass::AVSourceClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* AVSourceClass::create(VTable* cvtable) { return createNative<AVSourceClass>(cvtable); }
ZvmObject* AVSourceClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<AVSourceObject>(cls); }

AVSegmentedSourceClass::AVSegmentedSourceClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* AVSegmentedSourceClass::create(VTable* cvtable) { return createNative<AVSegmentedSourceClass>(cvtable); }
ZvmObject* AVSegmentedSourceClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<AVSegmentedSourceObject>(cls);
}

AVStreamClass::AVStreamClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* AVStreamClass::create(VTable* cvtable) { return createNative<AVStreamClass>(cvtable); }
ZvmObject* AVStreamClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<AVStreamObject>(cls); }

// ---- Natives.

namespace zvmglue {

namespace {

AVStreamObject* StreamOf(ScriptObject* self) { return reinterpret_cast<AVStreamObject*>(self); }
AVSegmentedSourceObject* SourceOf(ScriptObject* self) { return reinterpret_cast<AVSegmentedSourceObject*>(self); }
ScriptObject* Out(ZvmObject* object) { return reinterpret_cast<ScriptObject*>(object); }
ZvmObject* In(ScriptObject* object) { return reinterpret_cast<ZvmObject*>(object); }

}  // namespace

void AVSource_dispose(ZvmCore*, ScriptObject* self) { reinterpret_cast<AVSourceObject*>(self)->dispose(); }

ScriptObject* AVSegmentedSource_load(ZvmCore*, ScriptObject* self, String* url, String* type, int32_t userData) {
    return Out(SourceOf(self)->load(url, type, userData, nullptr));
}

ScriptObject* AVSegmentedSource_loadWithBackgroundManifest(ZvmCore*, ScriptObject* self, String* url, String* type,
                                                           int32_t userData, String* backgroundUrl) {
    return Out(SourceOf(self)->load(url, type, userData, backgroundUrl));
}

ScriptObject* AVSegmentedSource_loadManifest(ZvmCore*, ScriptObject* self, String* url, int32_t userData,
                                             String* type) {
    return Out(SourceOf(self)->loadManifest(url, userData, type));
}

ScriptObject* AVSegmentedSource_setHoldAt(ZvmCore*, ScriptObject* self, double time) {
    return Out(SourceOf(self)->setHoldAt(time));
}

ScriptObject* AVSegmentedSource_insertByVirtualTime(ZvmCore*, ScriptObject* self, double virtualTime, int32_t handle,
                                                    int32_t userData, double duration) {
    return Out(SourceOf(self)->insert(AVSegmentedSourceObject::kVirtualTime, virtualTime, handle, userData, duration));
}

ScriptObject* AVSegmentedSource_insertByLocalTime(ZvmCore*, ScriptObject* self, int32_t periodIndex, double localTime,
                                                  int32_t handle, int32_t userData, double duration) {
    return Out(SourceOf(self)->insert(periodIndex, localTime, handle, userData, duration));
}

ScriptObject* AVSegmentedSource_getABRProfileInfoAtIndex(ZvmCore*, ScriptObject* self, int32_t periodIndex,
                                                         int32_t index) {
    return Out(SourceOf(self)->getABRProfileInfoAtIndex(periodIndex, index));
}

ScriptObject* AVSegmentedSource_setABRParameters(ZvmCore*, ScriptObject* self, ScriptObject* parameters) {
    return Out(SourceOf(self)->setABRParameters(In(parameters)));
}

ScriptObject* AVSegmentedSource_setBandwidth(ZvmCore*, ScriptObject* self, int32_t bitsPerSecond) {
    return Out(SourceOf(self)->setBandwidth(bitsPerSecond));
}

uint32_t AVSegmentedSource_getPerceivedBandwidth(ZvmCore*, ScriptObject* self) {
    return SourceOf(self)->getPerceivedBandwidth();
}

ScriptObject* AVSegmentedSource_releaseManifest(ZvmCore*, ScriptObject* self, int32_t handle) {
    return Out(SourceOf(self)->releaseManifest(handle));
}

ScriptObject* AVSegmentedSource_removeByVirtualTime(ZvmCore*, ScriptObject* self, double start, double end) {
    return Out(SourceOf(self)->remove(AVSegmentedSourceObject::kVirtualTime, start, end, false));
}

ScriptObject* AVSegmentedSource_removeByVirtualTimeWithReplacement(ZvmCore*, ScriptObject* self, double start,
                                                                   double end, bool replace) {
    return Out(SourceOf(self)->remove(AVSegmentedSourceObject::kVirtualTime, start, end, replace));
}

ScriptObject* AVSegmentedSource_removeByLocalTime(ZvmCore*, ScriptObject* self, int32_t periodIndex, double start,
                                                  double end, bool replace) {
    return Out(SourceOf(self)->remove(periodIndex, start, end, replace));
}

ScriptObject* AVSegmentedSource_getPeriodInfo(ZvmCore*, ScriptObject* self, int32_t periodIndex) {
    return Out(SourceOf(self)->getPeriodInfo(periodIndex, false));
}

ScriptObject* AVSegmentedSource_getBackgroundPeriodInfo(ZvmCore*, ScriptObject* self, int32_t periodIndex) {
    return Out(SourceOf(self)->getPeriodInfo(periodIndex, true));
}

ScriptObject* AVSegmentedSource_getPeriodInfoWithTagsAcrossIndexes(ZvmCore*, ScriptObject* self, int32_t periodIndex,
                                                                   int32_t fromPeriodIndex) {
    return Out(SourceOf(self)->getPeriodInfo(periodIndex, false, fromPeriodIndex));
}

ScriptObject* AVSegmentedSource_getCuePoint(ZvmCore*, ScriptObject* self, int32_t periodIndex, int32_t index) {
    return Out(SourceOf(self)->getCuePoint(periodIndex, index));
}

ScriptObject* AVSegmentedSource_getSubscribedTag(ZvmCore*, ScriptObject* self, int32_t periodIndex, int32_t index) {
    return Out(SourceOf(self)->getSubscribedTag(periodIndex, index, false));
}

ScriptObject* AVSegmentedSource_getSubscribedTagForBackgroundManifest(ZvmCore*, ScriptObject* self, int32_t periodIndex,
                                                                      int32_t index) {
    return Out(SourceOf(self)->getSubscribedTag(periodIndex, index, true));
}

ScriptObject* AVSegmentedSource_getTimelineSubscribedTag(ZvmCore*, ScriptObject* self, int32_t index) {
    return Out(SourceOf(self)->getSubscribedTag(kTimelineTags, index, false));
}

ScriptObject* AVSegmentedSource_getTimelineSubscribedTagForBackgroundManifest(ZvmCore*, ScriptObject* self,
                                                                              int32_t index) {
    return Out(SourceOf(self)->getSubscribedTag(kTimelineTags, index, true));
}

int32_t AVSegmentedSource_getTrackCount(ZvmCore*, ScriptObject* self, int32_t periodIndex, String* type) {
    return SourceOf(self)->getTrackCount(periodIndex, type);
}

ScriptObject* AVSegmentedSource_getTrackInfo(ZvmCore*, ScriptObject* self, int32_t periodIndex, String* type,
                                             int32_t index) {
    return Out(SourceOf(self)->getTrackInfo(periodIndex, type, index));
}

ScriptObject* AVSegmentedSource_selectTrack(ZvmCore*, ScriptObject* self, int32_t periodIndex, String* type,
                                            int32_t index) {
    return Out(SourceOf(self)->selectTrack(periodIndex, type, index, nullptr));
}

ScriptObject* AVSegmentedSource_selectTrackString(ZvmCore* core, ScriptObject* self, int32_t periodIndex, String* type,
                                                  String* value) {
    // A null value still names the string selection.
    return Out(SourceOf(self)->selectTrack(periodIndex, type, 0,
                                           value != nullptr ? value : PlayerCoreOf(core)->internConstantString("")));
}

int32_t AVSegmentedSource_getABRProfileCount(ZvmCore*, ScriptObject* self, int32_t periodIndex) {
    return SourceOf(self)->getABRProfileCount(periodIndex);
}

ScriptObject* AVSegmentedSource_getTimeline(ZvmCore*, ScriptObject* self) {
    return Out(SourceOf(self)->getTimeline(false));
}

ScriptObject* AVSegmentedSource_getBackgroundTimeline(ZvmCore*, ScriptObject* self) {
    return Out(SourceOf(self)->getTimeline(true));
}

ScriptObject* AVSegmentedSource_setCuePointTags(ZvmCore*, ScriptObject* self, ScriptObject* tags) {
    return Out(SourceOf(self)->setTags(AVSegmentedSourceObject::TagList::kCuePoints, In(tags)));
}

ScriptObject* AVSegmentedSource_setSubscribedTags(ZvmCore*, ScriptObject* self, ScriptObject* tags) {
    return Out(SourceOf(self)->setTags(AVSegmentedSourceObject::TagList::kSubscribed, In(tags)));
}

ScriptObject* AVSegmentedSource_setSubscribedTagsForBackgroundManifest(ZvmCore*, ScriptObject* self,
                                                                       ScriptObject* tags) {
    return Out(SourceOf(self)->setTags(AVSegmentedSourceObject::TagList::kBackgroundSubscribed, In(tags)));
}

ScriptObject* AVSegmentedSource_setPauseAtPeriodEnd(ZvmCore*, ScriptObject* self, int32_t periodIndex,
                                                    int32_t userData) {
    return Out(SourceOf(self)->setPauseAtPeriodEnd(periodIndex, userData, false));
}

ScriptObject* AVSegmentedSource_clearPauseAtPeriodEnd(ZvmCore*, ScriptObject* self, int32_t periodIndex) {
    return Out(SourceOf(self)->setPauseAtPeriodEnd(periodIndex, 0, true));
}

void AVSegmentedSource_setUseRedirectedUrl(ZvmCore*, ScriptObject* self, bool value) {
    SourceOf(self)->setUseRedirectedUrl(value);
}

ScriptObject* AVSegmentedSource_getNetworkingParams(ZvmCore*, ScriptObject* self) {
    return Out(SourceOf(self)->networkingParams());
}

void AVSegmentedSource_setNetworkingParams(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    SourceOf(self)->setNetworkingParams(In(value));
}

void AVSegmentedSource_setCookieHeader(ZvmCore*, ScriptObject* self, String* value) {
    SourceOf(self)->setCookieHeader(value);
}

void AVSegmentedSource_setMasterUpdateInterval(ZvmCore*, ScriptObject* self, int32_t value) {
    SourceOf(self)->setMainRefreshMinutes(value);
}

void AVSegmentedSource_addCustomHeader(ZvmCore*, ScriptObject* self, String* name, ScriptObject* values) {
    SourceOf(self)->addCustomHeader(name, In(values));
}

void AVStream_ctor(ZvmCore*, ScriptObject* self, ScriptObject* source) {
    StreamOf(self)->Construct(source != nullptr ? static_cast<AVSourceObject*>(In(source)) : nullptr);
}

void AVStream_dispose(ZvmCore*, ScriptObject* self) { StreamOf(self)->stop(); }
ScriptObject* AVStream_play(ZvmCore*, ScriptObject* self) { return Out(StreamOf(self)->play()); }
ScriptObject* AVStream_pause(ZvmCore*, ScriptObject* self) { return Out(StreamOf(self)->pause()); }
bool AVStream_resume(ZvmCore*, ScriptObject* self) { return StreamOf(self)->resume(); }

// Seek modes: bit 0 a key frame, bit 1 from what is buffered when it can.
ScriptObject* AVStream_seek(ZvmCore*, ScriptObject* self, double time, bool inBuffer) {
    return Out(StreamOf(self)->seek(-1, time, inBuffer ? 2 : 0));
}
ScriptObject* AVStream_seekToKeyFrame(ZvmCore*, ScriptObject* self, double time, bool inBuffer) {
    return Out(StreamOf(self)->seek(-1, time, inBuffer ? 3 : 1));
}
ScriptObject* AVStream_seekToLocalTime(ZvmCore*, ScriptObject* self, int32_t periodIndex, double time) {
    return Out(StreamOf(self)->seek(periodIndex, time, 0));
}
ScriptObject* AVStream_seekToLivePoint(ZvmCore*, ScriptObject* self) { return Out(StreamOf(self)->seek(-2, 0, 0)); }
ScriptObject* AVStream_step(ZvmCore*, ScriptObject* self, int32_t frames) { return Out(StreamOf(self)->step(frames)); }
ScriptObject* AVStream_fastForward(ZvmCore*, ScriptObject* self, double rate) {
    return Out(StreamOf(self)->trickPlay(rate));
}
ScriptObject* AVStream_rewind(ZvmCore*, ScriptObject* self, double rate) {
    return Out(StreamOf(self)->trickPlay(-float(rate)));
}

ScriptObject* AVStream_getPlayState(ZvmCore* core, ScriptObject* self) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    ClassClosure* cls = host->GetPlayerClass(kAVPlayStateClassId);
    Atom args[2] = {cls->toAtom(), core->uintToAtom(uint32_t(StreamOf(self)->playState()))};
    return Out(static_cast<ZvmObject*>(atomPtr(cls->construct(1, args))));
}

double AVStream_getTime(ZvmCore*, ScriptObject* self) { return StreamOf(self)->time(); }
double AVStream_getFrameTime(ZvmCore*, ScriptObject* self) { return StreamOf(self)->frameTime(); }
double AVStream_getCurrentFPS(ZvmCore*, ScriptObject* self) { return StreamOf(self)->currentFPS(); }
int32_t AVStream_getDroppedFrames(ZvmCore*, ScriptObject* self) { return StreamOf(self)->droppedFrames(); }
double AVStream_getBufferLength(ZvmCore*, ScriptObject* self) { return StreamOf(self)->bufferLength(); }
void AVStream_setBufferTime(ZvmCore*, ScriptObject* self, double value) { StreamOf(self)->setBufferTime(value, false); }
void AVStream_setInitialBufferTime(ZvmCore*, ScriptObject* self, double value) {
    StreamOf(self)->setBufferTime(value, true);
}
double AVStream_getBackBufferLength(ZvmCore*, ScriptObject* self) { return StreamOf(self)->backBufferLength(); }
double AVStream_getClientLivePoint(ZvmCore*, ScriptObject* self) { return StreamOf(self)->clientLivePoint(); }
void AVStream_setBackBufferTime(ZvmCore*, ScriptObject* self, double value) {
    StreamOf(self)->setBackBufferTime(value);
}
void AVStream_setPlaySpeed(ZvmCore*, ScriptObject* self, double speed, double) { StreamOf(self)->setPlaySpeed(speed); }
bool AVStream_getCaptionsEnabled(ZvmCore*, ScriptObject* self) { return StreamOf(self)->captionsEnabled(); }
void AVStream_setCaptionsEnabled(ZvmCore*, ScriptObject* self, bool value) {
    StreamOf(self)->setCaptionsEnabled(value);
}
void AVStream_setCaptionStyle(ZvmCore*, ScriptObject* self, ScriptObject* style) {
    StreamOf(self)->setCaptionStyle(In(style));
}
double AVStream_getVolume(ZvmCore*, ScriptObject* self) { return StreamOf(self)->volume(); }
void AVStream_setVolume(ZvmCore*, ScriptObject* self, double value) { StreamOf(self)->setVolume(value); }

namespace {

String* DecoderName(ZvmCore* core, int32_t kind) {
    static const char* const kNames[] = {"undefined", "hardware", "software"};
    return PlayerCoreOf(core)->internConstantString(kNames[kind >= 0 && kind <= 2 ? kind : 0]);
}

}  // namespace

bool AVStream_getUseHardwareDecoder(ZvmCore*, ScriptObject* self) { return StreamOf(self)->useHardwareDecoder(); }
void AVStream_setUseHardwareDecoder(ZvmCore*, ScriptObject* self, bool value) {
    StreamOf(self)->setUseHardwareDecoder(value);
}

String* AVStream_getDecoderType(ZvmCore* core, ScriptObject* self) {
    return DecoderName(core, StreamOf(self)->decoderType());
}
String* AVStream_getRenderType(ZvmCore* core, ScriptObject* self) {
    return DecoderName(core, StreamOf(self)->renderType());
}

}  // namespace zvmglue
