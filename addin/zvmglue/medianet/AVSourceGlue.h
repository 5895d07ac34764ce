#pragma once
// AVSource, AVSegmentedSource and AVStream: an adaptive-streaming presentation loaded into the
// media engine's streamer, and the stream whose presenter plays it into the player's mixer and a
// StageVideo plane. The engine reports on its own threads to listeners that only queue; each
// object drains its queue in the player's idle step and dispatches the script events.

#include <climits>
#include <cstdint>
#include <memory>

#include "core/video/VideoSinkShim.h"
#include "vm/core/ClassClosure.h"
#include "vm/memory/GCWeakRef.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class AVStreamObject;
class CorePlayer;
class StageVideoObject;
class MediaPlayerViewSurface;
struct AVSegmentedSourceState;
struct AVStreamState;
struct AVPipelineLink;
struct AVNotice;

namespace mediasdk {
class HTTPStreamer;
class PeriodManager;
class PresenterListener;
class Presenter;
class AudioOutput;
class CaptionControl;
}  // namespace mediasdk

class AVSourceObject : public EventDispatcherObject {
public:
    AVSourceObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~AVSourceObject() override;

    // The stream made on this source (a weak reference), or none.
    AVStreamObject* attachedStream() const;
    virtual void attachStream(AVStreamObject* stream);
    virtual void dispose();
    // The streamer the attached stream plays from, once loaded.
    virtual mediasdk::HTTPStreamer* streamer() const { return nullptr; }
    virtual void startStreaming() {}

protected:
#define AV_SOURCE_OBJECT_FIELDS(F) F(zvm::GCMember<zvm::GCWeakRef>, m_stream)
    ZVM_GC_FIELDS(EventDispatcherObject, AV_SOURCE_OBJECT_FIELDS)
};

class AVSegmentedSourceObject final : public AVSourceObject {
public:
    AVSegmentedSourceObject(VTable* vtable, ZvmObject* delegate);
    ~AVSegmentedSourceObject() override;

    static AVSegmentedSourceObject* FromObject(ZvmObject* object);

    void attachStream(AVStreamObject* stream) override;
    void dispose() override;
    mediasdk::HTTPStreamer* streamer() const override;
    void startStreaming() override;

    ZvmObject* load(String* url, String* type, int32_t userData, String* backgroundUrl);
    ZvmObject* getTimeline(bool background);
    ZvmObject* loadManifest(String* url, int32_t userData, String* type);
    ZvmObject* releaseManifest(int32_t handle);
    ZvmObject* setHoldAt(double seconds);
    // An insertion by virtual time when periodIndex is kVirtualTime.
    ZvmObject* insert(int32_t periodIndex, double time, int32_t handle, int32_t userData, double duration);
    ZvmObject* getABRProfileInfoAtIndex(int32_t periodIndex, int32_t index);
    ZvmObject* setABRParameters(ZvmObject* parameters);
    ZvmObject* setBandwidth(int32_t bitsPerSecond);
    uint32_t getPerceivedBandwidth();
    // A removal by virtual time when periodIndex is kVirtualTime.
    static constexpr int32_t kVirtualTime = INT32_MIN;
    ZvmObject* remove(int32_t periodIndex, double start, double end, bool replace);
    // With fromPeriod, the tag indexes run from the start of that period.
    ZvmObject* getPeriodInfo(int32_t periodIndex, bool background, int32_t fromPeriod = -1);
    ZvmObject* getCuePoint(int32_t periodIndex, int32_t index);
    // The period -2: the tags of the timeline.
    ZvmObject* getSubscribedTag(int32_t periodIndex, int32_t index, bool background);
    int32_t getTrackCount(int32_t periodIndex, String* type);
    ZvmObject* getTrackInfo(int32_t periodIndex, String* type, int32_t index);
    ZvmObject* selectTrack(int32_t periodIndex, String* type, int32_t index, String* value);
    int32_t getABRProfileCount(int32_t periodIndex);
    // The three tag lists: cue points and subscribed tags of the main manifest, subscribed tags
    // of the background one.
    enum class TagList : uint8_t { kCuePoints, kSubscribed, kBackgroundSubscribed };
    ZvmObject* setTags(TagList list, ZvmObject* tags);
    ZvmObject* setPauseAtPeriodEnd(int32_t periodIndex, int32_t userData, bool clear);
    void setUseRedirectedUrl(bool value);
    ZvmObject* networkingParams();
    void setNetworkingParams(ZvmObject* value);
    void setCookieHeader(String* value);
    void setMainRefreshMinutes(int32_t value);
    void addCustomHeader(String* name, ZvmObject* values);

    // The idle step: every queued report of the streamers as a script event.
    void dispatchQueuedNotifications();

private:
    int32_t startLoad(String* url, String* type, int32_t userData, String* backgroundUrl);
    void releaseStreamers(bool freeTags);
    void applySettings(mediasdk::HTTPStreamer* streamer, bool background);
    ZvmObject* result(int32_t code);
    // The period manager of the streamer, or null.
    mediasdk::PeriodManager* periods(bool background) const;

#define AV_SEGMENTED_SOURCE_OBJECT_FIELDS(F) F(AVSegmentedSourceState*, m_state)
    ZVM_GC_FIELDS(AVSourceObject, AV_SEGMENTED_SOURCE_OBJECT_FIELDS)
};

class AVStreamObject final : public EventDispatcherObject {
public:
    // Script errors of the constructor and of the hardware-decoder setter.
    static constexpr int32_t kNullArgumentError = 2007;
    static constexpr int32_t kLinkedError = 2037;

    AVStreamObject(VTable* vtable, ZvmObject* delegate);
    ~AVStreamObject() override;

    static AVStreamObject* FromObject(ZvmObject* object);

    void Construct(AVSourceObject* source);
    AVSourceObject* source() const;

    // A plane shows the stream: the rectangle the picture goes to (the plane's, in whole pixels).
    VideoSinkRect RegisterStageVideo(StageVideoObject* plane, const VideoSinkRect& planeRect);
    // The plane no longer shows the stream; nothing when another plane took it since.
    void UnregisterStageVideo(StageVideoObject* plane);
    StageVideoObject* stageVideo() const;
    VideoSinkShim& videoSink() { return m_videoSink; }

    // The presenter with its outputs and listener, made on first need; false without an engine.
    bool ensurePipeline();
    mediasdk::Presenter* presenter() const;
    // What links this stream's presenter to its source's streamer.
    std::shared_ptr<AVPipelineLink> pipelineLink() const;
    MediaPlayerViewSurface* surface() const;
    // A new load of the source stops the stream and unlinks it.
    void stop();
    // The source's first successful load makes the stream ready.
    void MarkReady();

    ZvmObject* play();
    ZvmObject* pause();
    bool resume();
    ZvmObject* seek(int32_t period, double seconds, int32_t mode);
    ZvmObject* step(int32_t frames);
    ZvmObject* trickPlay(double rate);
    int32_t playState() const;
    double time();
    double frameTime();
    double currentFPS();
    int32_t droppedFrames();
    double bufferLength();
    double backBufferLength();
    double clientLivePoint();
    void setBufferTime(double seconds, bool initial);
    void setBackBufferTime(double seconds);
    // Sound at another speed with its pitch kept (0.5 to 2), the downloads following it.
    void setPlaySpeed(double speed);
    // What plays the sound at another speed, once the pipeline is made (null without one).
    mediasdk::AudioOutput* rateProcessor() const;
    // The caption component, once the pipeline made one (null without).
    mediasdk::CaptionControl* captions() const;
    bool captionsEnabled() const;
    // Nothing changes without a caption component.
    void setCaptionsEnabled(bool value);
    void setCaptionStyle(ZvmObject* style);
    double volume() const;
    void setVolume(double value);
    bool useHardwareDecoder() const;
    void setUseHardwareDecoder(bool value);
    int32_t decoderType() const;
    int32_t renderType() const;

    // The idle step: every queued report of the presenter as a script event; the newest picture
    // onto the plane.
    void SendAVStatusEvent();
    void dispatchPlayStateEvent(int32_t state);
    // What the presenter reports to (its engine threads call it).
    mediasdk::PresenterListener* presenterListener();

private:
    void SendDataMessage(const AVNotice& notice);
    void SendDictionary(const AVNotice& notice);
    ZvmObject* result(int32_t code);

#define AV_STREAM_OBJECT_FIELDS(F)                                                                                     \
    F(zvm::GCMember<zvm::GCWeakRef>, m_source)                                                                         \
    F(zvm::GCMember<zvm::GCWeakRef>, m_stageVideo) F(VideoSinkShim, m_videoSink) F(AVStreamState*, m_state)
    ZVM_GC_FIELDS(EventDispatcherObject, AV_STREAM_OBJECT_FIELDS)
};

// Each idle step the core's sources and streams dispatch what their engine components reported.
void IdleAVSources(ZvmCore* core);

class AVSourceClass final : public ClassClosure {
public:
    explicit AVSourceClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class AVSegmentedSourceClass final : public ClassClosure {
public:
    explicit AVSegmentedSourceClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class AVStreamClass final : public ClassClosure {
public:
    explicit AVStreamClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
