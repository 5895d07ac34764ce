#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mediasdk/kernel/DispatchTimer.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/DeferredOperation.h"
#include "mediasdk/sdk/EngineListenerBridge.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/MediaPlayerStatus.h"
#include "mediasdk/sdk/MediaPlayerView.h"
#include "mediasdk/sdk/PlayerNotification.h"
#include "mediasdk/sdk/PlayerSettings.h"
#include "mediasdk/sdk/ReservationSchedule.h"

namespace mediasdk {

class AudioOutput;
class HTTPStreamer;
class NetworkSession;
class SessionOwner;
class MediaComponent;
class MediaEngine;
class MediaPlayerCore;
class MediaPlayerItem;
class AdPlaybackTracker;
class AdManager;
class CustomAdPlaybackHandler;
class AdBreakTimelineItem;
class PlaybackMetrics;
class Timeline;
class StreamerTimelineSource;
class AdAssetLoader;
class PeriodManager;
class Presenter;
class StringTable;
class ServerAdTracker;
class TagDictionary;

// The tags the playlist parser must report for a resource: the ad tags (always with the default
// cue tag) and every tag of interest, ad tags and subscribed tags once each.
struct TagSubscription {
    std::vector<std::string> adTags;
    std::vector<std::string> allTags;
};

// The engine's manifest kind for a resource type (0 for types it cannot load).
int32_t engineFormatId(int32_t resourceType);
// 16 for a url with an HTTP scheme written all in lower or all in upper case, else 15.
int32_t urlKind(const kernel::UTF8String& url);
// The cookie header text: "name=value; " for every cookie, in key-set order.
kernel::UTF8String cookieHeaderText(MetadataInterface* cookieHeaders);
// A copy of a configuration's tag list (empty for none), and the tag appended unless present.
std::vector<std::string> copyTagList(const KSDKStringVector* list);
void ensureTag(std::vector<std::string>* list, const char* tag);

// The types of the events the core posts to itself; the application never sees them.
enum CoreEventType : int32_t {
    kCorePeriodChanged = 141,
    kCoreContentLoaded = 142,
    kCoreBackgroundTracksReady = 167,
    kCoreBackgroundContentLoaded = 168,
    kCoreTrickPlayEnded = 174,
    kCoreTimeTick = 175,
    kCoreItemUpdated = 176,
    kCoreEngineState = 177,
    kCoreTracksChanged = 178,
    kCoreSeekResult = 179,
    kCoreCustomAdNotification = 181,
    kCoreCustomAdPlayback = 182,
    kCoreContentComplete = 183,
    kCoreStreamNotification = 136,
    kCoreAdoptItem = 154,
    kCoreClick = 153,
};

class KSDKMediaListener;

// An event the core posts to itself from an engine thread: up to two numbers, a time in
// milliseconds, the listener that reported it and a pointer of the reporting component.
class CoreEvent final : public KSDKEvent {
public:
    CoreEvent(int32_t type, KSDKEventTargetInterface* target, int64_t value, int64_t second = 0, double time = 0.0,
              KSDKMediaListener* listener = nullptr, void* data = nullptr)
        : KSDKEvent(type, target), value(value), second(second), time(time), listener(listener), data(data) {}
    const int64_t value;
    const int64_t second;
    const double time;
    KSDKMediaListener* const listener;
    void* const data;
};

// What the engine components of one playback report to, on their own threads. The main listener
// turns each report into an event for the core's queue; the background listener (the background
// item's source) only reports that its content loaded or its tracks are ready.
class KSDKMediaListener {
public:
    KSDKMediaListener(MediaPlayerCore* core, bool background) : m_core(core), m_background(background) {}
    KSDKMediaListener(const KSDKMediaListener&) = delete;
    KSDKMediaListener& operator=(const KSDKMediaListener&) = delete;

    void onBufferNotification(int32_t kind);
    void onPlaybackState(int32_t state);
    void onErrorCode(int32_t code, bool isError);
    void onSizeAvailable(int32_t width, int32_t height);
    void onSeekResult(int32_t code);
    void onTrickPlayEnd(int64_t timeNs);
    // The engine switched to another rendition, or playback entered another period.
    void onProfileChange(int64_t timeNs, bool noProfileEvent, const Profile& profile, int32_t value,
                         const char* description, int32_t periodIndex);
    void onCustomAdNotification(int32_t value);
    void onNotification(int32_t code, const char* description, bool isError);
    void onLoadComplete(int32_t code, const char* description);
    void onLoadInformation(const char* description);
    void onTracksChanged(int32_t kind);
    void onStreamNotification(int32_t engineCode, void* data, int32_t value, int64_t timeNs);
    // Tags the stream carried at a media time: an ID3 tag's frames, or an ad marker's attributes.
    void onTimedMetadata(const TagDictionary& dictionary, int64_t timeNs);

    // The last engine playback state the core applied (-1 before any).
    int32_t lastAppliedState() const { return m_lastState; }

private:
    friend class MediaPlayerCore;
    MediaPlayerCore* m_core;
    const bool m_background;
    int32_t m_lastState = -1;  // event-queue thread only
};

// The object behind a media player or an item loader: the status machine, the buffering and
// time-update state driven by the engine's reports, and the lifecycle (reset, release). Public
// operations and the handlers of its own events run on the thread that flushes the player's
// queue; engine threads only reach its two listeners.
class MediaPlayerCore final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    // Takes a reference to the dispatcher (null allowed: every operation then fails its thread
    // check only when the dispatcher has no queue).
    explicit MediaPlayerCore(KSDKEventDispatcher* dispatcher);
    ~MediaPlayerCore() override;
    MediaPlayerCore(const MediaPlayerCore&) = delete;
    MediaPlayerCore& operator=(const MediaPlayerCore&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, false, nullptr);
    }
    int32_t interfaceId() const override { return 0; }

    // The facade or loader the core's events name as their target (not referenced: it owns the core).
    void setOwner(KSDKEventTargetInterface* owner) { m_owner = owner; }

    MediaPlayerStatus status() const { return m_status.load(); }
    // The status the player reports: while a custom ad is the active playback, PLAYING or
    // PAUSED as that ad is; else status().
    MediaPlayerStatus playerStatus() const;
    // The usage reporter of the loaded item (none before a load, after a release, or when no
    // usage settings could be had).
    std::shared_ptr<const UsageReporter> usageReporter();
    KSDKEventDispatcher* dispatcher() const { return m_dispatcher.load(); }
    KSDKEventTargetInterface* owner() const { return m_owner.load(); }
    const MediaPlayerView* view() const { return m_hasView ? &m_view : nullptr; }
    // The loader's wish that live content keeps buffering until its buffer is full.
    void setKeepBufferingForLive(bool keep) { m_keepBufferingForLive = keep; }
    // A preloading core holding a live item in PREPARED that its loader keeps buffering.
    bool keepsBufferingLive(MediaPlayerStatus status);
    // Changes the status and posts STATUS_CHANGED with the details (null allowed). Staying in a
    // status posts nothing, except IDLE which is announced again. 3, with nothing changed, for a
    // change the status machine does not allow.
    int32_t setStatus(MediaPlayerStatus status, MetadataInterface* metadata);

    // -32767 in ERROR or RELEASED, 17 when the thread check fails, else the start position (0
    // without one).
    double currentTime();
    // The current time on the played clock (seeks and breaks are timed on it).
    double playedTime();
    // 3 in RELEASED or SUSPENDED; else tears down and goes to IDLE.
    int32_t reset();
    // 0 when already RELEASED; else tears down and goes to RELEASED (the player's release; the
    // counted release is the reference count's).
    int32_t releasePlayer();

    // Registers (and unregisters) the handlers of the core's own events on its dispatcher; done
    // when a resource is loaded and undone on reset and release.
    void registerHandlers();
    void unregisterHandlers();

    KSDKMediaListener* mainListener() { return &m_mainListener; }
    KSDKMediaListener* backgroundListener() { return &m_backgroundListener; }

    // State the engine threads also read.
    bool isBuffering() const { return m_buffering.load(); }
    void setBufferPrepareRequested(bool requested) { m_bufferPrepareRequested.store(requested); }
    void setTrickPlayActive(bool active) { m_trickPlayActive.store(active); }
    double trickPlayEndPosition() const { return m_trickPlayEndPosition.load(); }
    bool isTimerRunning();
    // The interval of the time-update timer in milliseconds.
    double currentTimeUpdateInterval() const { return m_currentTimeUpdateInterval; }
    void setStartPosition(double ms) { m_startPosition.store(ms); }
    int32_t currentPeriodIndex() const { return m_currentPeriodIndex.load(); }
    uint32_t currentBitRate() const { return m_currentBitRate.load(); }

    // Loads a resource: builds the pipeline when none is ready, opens the streaming source and
    // starts loading; the content-loaded report later creates the item and reaches INITIALIZED.
    // 1 for a resource the source cannot read, 3 outside IDLE, 5 when a component is missing.
    int32_t load(const MediaResource& resource, MediaPlayerItemConfig* config, int32_t resourceId, bool preload);
    // The view the pipeline shows its pictures on; set before a load.
    void setView(const MediaPlayerView& view);
    // The resource a background source preloads beside the main one (type UNKNOWN: none).
    void setBackgroundResource(const MediaResource& resource) { m_backgroundResource = resource; }

    // Takes over an item a loader's core (this one) prepared, for a player whose events go through
    // dispatcher: the move to that dispatcher and the new pipeline follow on the next flush. 1 for
    // null, 3 unless INITIALIZED, PREPARED or PAUSED.
    int32_t adoptItem(MediaPlayerItem* item, KSDKEventDispatcher* dispatcher);

    // Playback control; results are SDK codes (3 in a status that does not allow the call).
    int32_t prepareToPlay(double position);
    int32_t prepareBuffer(double position);
    int32_t play();
    int32_t pause();
    // Selects a rate: 1.0 and 0.0 play and pause; others are clamped to [-128, -1] or [1, 128],
    // and need trick play from the source (6 without); rates between 0 and 1 need slow motion (9).
    int32_t applyRate(float rate);
    float rate() const { return m_rate; }
    // Times in milliseconds of content time (seekToLocal: local time of the current resource).
    int32_t seek(double time);
    int32_t seekToLocal(double time);
    // A seek the ad policy has already decided (a skipped break's end, the target of a seek after
    // the breaks it played): the selector is not asked again.
    int32_t seekDirect(double time);
    // The breaks (item ids, in play order) a seek plays before it goes on to its target; the
    // evaluation of the seek's ad policy sets them.
    void playAdBreaksBeforeSeek(std::vector<int32_t> breakIds, double target);
    // A break played or skipped: when it is the next one a seek waits for, the seek goes on (to
    // the next break or its target) and true; else false.
    bool continueSeekAfterAdBreak(const AdBreakTimelineItem* item);
    // A time on the played clock: the period that holds it and the position inside that period
    // (ms); (-1, time) when no period holds it.
    void resolvePeriodPosition(double time, int32_t* period, double* position);
    // The seekable range of the loaded content in milliseconds (updated now); false without one.
    bool contentRange(double* begin, double* end);
    // The metrics with a reference for the caller: 3 in ERROR, RELEASED or SUSPENDED.
    int32_t playbackMetrics(PlaybackMetrics** out);
    // The metrics read afresh, for an edit of the timeline that moved the ranges.
    void updateMetrics();
    // What the metrics read of the core.
    bool seekInProgress() const { return m_seekInProgress; }
    double pendingSeekTime() const { return m_pendingSeekTime; }
    // The period of the pending seek's time (-1: the time is on the presentation's timeline).
    int32_t pendingSeekPeriod() const { return m_pendingSeekPeriod; }
    double playBufferTime() const { return m_bufferControlParameters.playBufferTime; }

    // Settings, kept by the core and handed to the pipeline's components whenever they exist.
    // Bad statuses (ERROR, RELEASED; SUSPENDED for the volume) give 3, or the getters' marks.
    float volume();
    int32_t setVolume(float volume);
    int32_t getABRControlParameters(ABRControlParameters* out);
    int32_t setABRControlParameters(const ABRControlParameters& parameters);
    int32_t getBufferControlParameters(BufferControlParameters* out);
    // 1 unless both times are positive and the initial one is not above the play one.
    int32_t setBufferControlParameters(const BufferControlParameters& parameters);
    int32_t getCCVisibility();
    int32_t setCCVisibility(int32_t visibility);
    int32_t getCCStyle(TextFormat* out);
    int32_t setCCStyle(const TextFormat& style);
    // A player taking over an item hands the item's core the renderer drawing on its view, so
    // one surface never has two renderers; the giving core stops showing through it.
    MediaComponent* takeVideoRenderer();
    void adoptVideoRenderer(MediaComponent* renderer);
    MediaComponent* videoRenderer() const { return m_videoRenderer; }
    // -32767 before any rate was applied and in ERROR or RELEASED.
    float currentRate();
    // The playback, seekable and buffered ranges in milliseconds: 3 in ERROR or RELEASED, 7
    // without loaded content.
    int32_t playbackRange(TimeRange* out);
    int32_t seekableRange(TimeRange* out);
    int32_t bufferedRange(TimeRange* out);
    bool isLive();

    // Rate, suspension, view and settings by name.
    // The rate an application selects: refused outside PREPARED..COMPLETED (in COMPLETED only 0
    // and below), 204 while a delayed ad resolution is pending.
    int32_t setRate(float rate);
    double getCurrentTimeUpdateInterval();
    // The interval is fixed: 9 in every status that takes settings.
    int32_t setCurrentTimeUpdateInterval(double interval);
    // Pauses a playing player and stops its ticks; operations that arrive while suspended wait
    // for restore, which replays them in order.
    int32_t suspend();
    int32_t restore();
    size_t deferredOperationCount() const { return m_deferredOperations.size(); }
    // The local time of the current resource (0 before its content).
    double getLocalTime();
    double localTimeAt(double time);
    // 1 with the view dropped for a null view.
    int32_t setViewChecked(const MediaPlayerView* view);
    // Forgets the view and lets go of its holder.
    void dropView();
    int32_t notifyClick();
    // "forceOMXAL" and "setForcePTSCheckForABR": 0; another name 1; an empty one 2.
    int32_t setCustomSetting(const char* name);
    int32_t registerCurrentItemInBackground(MediaPlayerItemConfig* config);
    int32_t unregisterCurrentBackgroundItem();

    MediaPlayerItem* item() const { return m_item; }
    // The item with one reference for the caller, from any thread (null before a load).
    MediaPlayerItem* lockedItem();
    // Plays the current period's track of kind (1 audio, 3 captions) and index in the item's
    // list; a new audio rendition restarts playback where it is. 3 without a source, in ERROR and
    // RELEASED, and during trick play; 1 for a track the period does not list.
    int32_t selectPeriodTrack(int32_t kind, int32_t index);
    // The tracker of inserted ads, made when playback is prepared (null before).
    AdPlaybackTracker* adPlaybackTracker() const { return m_adPlaybackTracker; }
    // While trick play runs the ad tracker reports the breaks it crosses as skipped; once until
    // resumed.
    void suspendAdTracking();
    void resumeAdTracking();
    // The timeline of the loaded item (null before the content loaded).
    Timeline* timeline() const { return m_timeline; }
    // The ad manager of the prepared item (null before prepareToPlay).
    AdManager* adManager() const { return m_adManager; }
    // The player of the prepared item's custom ads (null before prepareToPlay).
    CustomAdPlaybackHandler* customAdHandler() const { return m_customAdHandler; }
    // The ad manager has no opportunity waiting for a resolver: preparation may finish, and a
    // delayed resolution is complete once the timeline has nothing left to place.
    void adResolutionIdle();
    // Posts an internal event naming the owner, from any thread; the caller keeps nothing.
    void postInternal(KSDKEvent* event) { post(event); }
    // Gives the timeline its source and ad loader, or takes them away (null).
    void attachTimeline(Timeline* timeline);
    // Announces a change of the timeline's breaks (TIMELINE_UPDATED) to the owner.
    void postTimelineUpdated();
    HTTPStreamer* source() const { return m_source; }
    MediaComponent* captions() const { return m_captions; }
    HTTPStreamer* backgroundSource() const { return m_backgroundSource; }
    MediaPlayerItem* backgroundItem() const { return m_backgroundItem; }
    NetworkSession* networkSession() const { return m_networkSession; }
    // The media host of the runtime player this core plays for: its loads use the session that
    // host marks (the default session without one, or until the next load after a change).
    void setMediaHost(SessionOwner* host) { m_mediaHost = host; }
    SessionOwner* mediaHost() const { return m_mediaHost; }
    Presenter* presenter() const { return m_presenter; }
    const TagSubscription& mainTagSubscription() const { return m_mainTagSubscription; }
    const TagSubscription& backgroundTagSubscription() const { return m_backgroundTagSubscription; }
    bool serverSideAdTracking() const { return m_serverSideAdTracking; }
    // The parameters the source got for its manifest server (null without server-side tracking).
    StringTable* manifestServerParameters() const { return m_manifestServerParameters; }
    NetworkConfiguration* networkConfiguration() const { return m_networkConfiguration; }

    // Ad breaks without ads (nothing to play) that are reported as the playhead passes them: within
    // 500 ms of the current time, or at the end for a post-roll. The core keeps a reference.
    void addPendingAdBreak(AdBreakPlacement* placement);
    void reportPassedAdBreaks(bool atEnd);
    size_t pendingAdBreakCount() const { return m_pendingAdBreaks.size(); }

    // The tracker of server-inserted ads the stream's markers report to (not owned; null: none).
    // Whoever installs it clears it before it goes.
    void setServerAdTracker(ServerAdTracker* tracker);
    // The tracker the markers report to: the core's own (made through the signalling factories
    // when the core was made), or the one installed.
    ServerAdTracker* ssaiTracker() const { return m_ssaiTracker.load(); }

    // Timed events for tracing, from any thread: begin opens one (nested in the thread's open one),
    // end closes it with its elapsed time in nanoseconds. Closed events are posted as TIMED_EVENT
    // in the order they began, each once every event begun before it has ended.
    struct TimedEventRecord;
    TimedEventRecord* beginTimedEvent(const char* name, const char* description, int64_t timestampNs);
    void endTimedEvent(TimedEventRecord* event, int64_t elapsedNs);

    // Engine-thread entries of the error model.
    void onNotification(int32_t code, const char* description, bool isError);
    // Posts LOAD_INFORMATION_AVAILABLE when the description tells of a download.
    void onLoadInformation(const char* description);
    // Ends in ERROR unless the failure is recoverable or only says audio-only playback starts or ends.
    void raiseError(MetadataInterface* metadata);

private:
    friend class KSDKMediaListener;

    int32_t threadCheck() const;
    void onTimedMetadata(const TagDictionary& dictionary, int64_t timeNs);
    void applyMarker(int32_t kind, const kernel::UTF8String& id, int64_t timeNs);
    void endServerAd(AdBreak* adBreak, Ad* ad);
    // AD_PROGRESS of the server-inserted ad being played, at the player's time t (ms).
    void reportServerAdProgress(double t);
    void clearServerAdState();
    // Posts an event naming the owner; the caller keeps nothing. Through a queue the event is
    // released on the queue's thread only.
    void post(KSDKEvent* event);
    void postPlain(int32_t type);
    void postOperationFailed(int32_t code, MetadataInterface* metadata);
    // An audio track that failed to download is reported as a warning; the player plays on.
    bool handledAsAudioTrackError(const LoadInformation& information);
    // What refreshTracks renews of the item.
    enum TrackRefresh : uint32_t { kRefreshAudio = 1, kRefreshCaptions = 2, kRefreshProfiles = 4, kRefreshAll = 7 };
    // The item's audio and caption tracks and profiles from the current period's.
    void refreshTracks(PeriodManager* periods, uint32_t which = kRefreshAll);
    void fillTracks(MediaPlayerItem* item, HTTPStreamer* source, PeriodManager* periods, uint32_t which);
    // Playing began with no period current: the one the current time falls in becomes current.
    void adoptPeriodAtCurrentTime();
    // Reported since the last trick play was asked for, or before.
    void applyEngineState(int32_t state, bool sinceTrickPlayAsked);
    void endBuffering();
    void startTimeTimer();
    void stopTimeTimer();
    void tearDown();
    static void onTimerFired(void* core);

    // policyMode: the AdPolicyMode the seek's ad policy is asked with; -1 for none.
    int32_t seekTo(double time, bool local, int32_t policyMode);
    // Asks the ad policy where a seek goes (true: the answer comes as SEEK_POSITION_ADJUSTED);
    // false when no policy can be asked (the seek then runs at once).
    bool prepareSeekPolicy(double position, int32_t mode);
    void onSeekPositionAdjustedEvent(KSDKEvent* event);

    int32_t rangeOf(TimeRange (PlaybackMetrics::*range)() const, TimeRange* out);
    int32_t internalSeek(int32_t period, double time);
    // Before the presenter's clock is used, a live item asked to go to its live point (or past
    // it; the seekable range's end) at the same engine time stays: the pending seek is dropped,
    // the clock becomes the presenter's, and the answer is true.
    bool keepsLivePoint(double engineTime, double time);
    void preparationFinished();
    void finishAdResolution(bool force);
    double localToContent(double time);
    void onTimeTickEvent(KSDKEvent* event);
    void onClickEvent(KSDKEvent* event);
    // Back to the normal rate (or paused) where trick play ended, seeking there.
    void onTrickPlayEndedEvent(KSDKEvent* event);
    // The timeline's queue ran empty (140), its reservations changed (151), a resolver answered.
    void onAdOperationsDoneEvent(KSDKEvent* event);
    void onTimelineUpdatedEvent(KSDKEvent* event);
    void onResolverAnswerEvent(KSDKEvent* event);
    // The source's tracks changed (178): the item's updates are announced; 176 then refreshes the
    // playback range for the ad manager.
    void onTracksChangedEvent(KSDKEvent* event);
    // The background source's tracks are known (167): a new background item replaces the
    // previous one, with the source's periods and tracks.
    void onBackgroundLoadedEvent(KSDKEvent* event);
    void dropBackgroundItem();
    void onItemUpdatedEvent(KSDKEvent* event);
    // The manifest's subscribed tags not yet among the item's timed metadata are added to it.
    void refreshTimedMetadata();
    // The item's "#EXT-X-MARKER" cues to the server-side ad tracker.
    void handMarkersToTracker();
    // Preparation finishes once no reservation covers where playback would first need its ads.
    void finishPreparationUnlessReserved();
    bool delaysAdLoading();
    // Hands the playback range to the ad manager (true), else finishes preparation.
    void refreshPlaybackRange();
    void stopAdManager();
    void stopCustomAdHandler();
    // The stream paused before a custom ad (181, the ad item's id).
    void onPauseAtPeriodEndEvent(KSDKEvent* event);
    // A notice of the custom ad handlers' client; the content goes on when the custom ad ends.
    void onCustomAdPlaybackEvent(KSDKEvent* event);
    void postRateSelected();
    void postRatePlaying();
    int32_t applyRateToEngine(float rate);
    int32_t openSource(const MediaResource& resource);
    int32_t setupPipeline();
    int32_t loadResource(int32_t resourceId);
    // Also hands the record to the source's playlist parsers (when there is a source).
    TagSubscription buildTagSubscription(MediaPlayerItemConfig* config, HTTPStreamer* source, bool withServerMarker);
    // A background resource of a known type with a URL was registered.
    bool backgroundResourcePresent() const;
    int32_t bindVideoSink();
    void reapplySettings();
    void setupUsageReporter();
    // Makes item (null allowed) the current one under the core lock; the old one is released.
    void replaceItem(MediaPlayerItem* item);
    void dropUsageReporter();
    void destroySource(HTTPStreamer** source);
    void tearDownPipeline();
    void onContentLoadedEvent(KSDKEvent* event);
    void onAdoptEvent(KSDKEvent* event);
    void addContentLoadedHandler();
    void removeContentLoadedHandler();

    static std::span<const std::pair<int32_t, void (MediaPlayerCore::*)(KSDKEvent*)>> handlerSlots();
    void onEngineStateEvent(KSDKEvent* event);
    void onSeekResultEvent(KSDKEvent* event);
    // Back to the status the seek began in, with SEEK_END, or a seek failure reported.
    void onSeekFinished(int32_t result);
    void onContentCompleteEvent(KSDKEvent* event);

    // Engine threads post through it; an adopting core moves to its new player's dispatcher and
    // keeps the old one alive until it goes (a late post lands there harmlessly).
    std::atomic<KSDKEventDispatcher*> m_dispatcher;
    KSDKEventDispatcher* m_retiredDispatcher = nullptr;
    std::atomic<KSDKEventTargetInterface*> m_owner{nullptr};
    std::atomic<MediaPlayerStatus> m_status{MediaPlayerStatus::IDLE};
    std::atomic<MediaPlayerStatus> m_statusBeforeSeek{MediaPlayerStatus::IDLE};
    // Read by an engine thread when a trick play ends without a time.
    std::atomic<double> m_startPosition{-3.0};
    double m_currentTimeUpdateInterval = 250.0;
    // Read by the thread that delivers the stream's ad markers.
    std::atomic<float> m_rate{-32767.0f};
    bool m_handlersRegistered = false;
    bool m_destroying = false;
    bool m_seekInProgress = false;
    int32_t m_pendingSeekPeriod = -1;
    double m_pendingSeekTime = -3.0;
    std::atomic<bool> m_buffering{false};
    std::atomic<bool> m_bufferPrepareRequested{false};
    std::atomic<bool> m_trickPlayActive{false};
    // Counts the trick plays asked for: an engine state reported before the last one began (a
    // pause still queued) ends none of it.
    std::atomic<int64_t> m_trickPlayRequests{0};
    std::atomic<double> m_trickPlayEndPosition{-1.0};
    std::atomic<int32_t> m_lastBufferKind{0};
    std::atomic<int32_t> m_currentPeriodIndex{-1};
    std::atomic<uint32_t> m_currentBitRate{0};
    // Guards the time-update timer.
    kernel::Mutex m_coreLock;
    kernel::DispatchTimer* m_timeUpdateTimer = nullptr;
    bool m_timerRunning = false;
    bool m_timerStopped = false;
    // Guards the timed-event records (a leaf lock apart from the queue's, which posting takes).
    kernel::Mutex m_timedEventLock;
    std::vector<std::shared_ptr<TimedEventRecord>> m_openTimedEvents;
    std::vector<std::pair<std::thread::id, std::shared_ptr<TimedEventRecord>>> m_timedEventsByThread;
    std::atomic<int32_t> m_timedEventCounter{0};
    // The server-inserted ad state the markers change (a leaf lock; nothing is called under it).
    std::atomic<ServerAdTracker*> m_ssaiTracker{nullptr};
    std::unique_ptr<ServerAdTracker> m_ownServerAdTracker;
    kernel::Mutex m_trackingLock;
    bool m_inAdPod = false;
    SdkRef<AdBreak> m_currentAdBreak;
    SdkRef<Ad> m_currentAd;
    int64_t m_lastMarkerTime = 0;
    bool m_serverAdActive = false;
    SdkRef<AdBreak> m_serverAdBreak;
    SdkRef<Ad> m_serverAd;
    double m_serverAdStart = 0.0;  // ns
    KSDKMediaListener m_mainListener{this, false};
    KSDKMediaListener m_backgroundListener{this, true};
    EngineListenerBridge m_mainBridge{&m_mainListener};
    EngineListenerBridge m_backgroundBridge{&m_backgroundListener};

    // The resource and its pipeline (main thread).
    MediaResource m_resource;
    MediaResource m_backgroundResource;
    MediaPlayerItemConfig* m_config = nullptr;
    NetworkConfiguration* m_networkConfiguration = nullptr;
    // The session the player's requests share, one reference from the first source opened.
    NetworkSession* m_networkSession = nullptr;
    SessionOwner* m_mediaHost = nullptr;  // not owned: a key, never called through here
    int32_t m_resourceId = 0;
    std::atomic<bool> m_preload{false};
    bool m_pipelineReady = false;
    bool m_resourceLoadStarted = false;
    bool m_serverSideAdTracking = false;
    bool m_preparedOnce = false;
    // Read by the engine's buffer notifications on their thread.
    std::atomic<bool> m_keepBufferingForLive{false};
    bool m_contentLoadedHandler = false;
    int32_t m_pendingPlayStatus = 0;
    int32_t m_currentProfileIndex = -1;
    MediaEngine* m_engine = nullptr;
    HTTPStreamer* m_source = nullptr;
    HTTPStreamer* m_backgroundSource = nullptr;
    Presenter* m_presenter = nullptr;
    MediaComponent* m_audioComponent = nullptr;
    AudioOutput* m_audioOutput = nullptr;
    bool m_audioOwned = false;
    MediaComponent* m_videoRenderer = nullptr;
    VideoOutput* m_externalVideoSink = nullptr;
    bool m_sinkFromRenderer = false;
    MediaComponent* m_captions = nullptr;
    MediaPlayerView m_view;
    bool m_hasView = false;
    StringTable* m_manifestServerParameters = nullptr;
    TagSubscription m_mainTagSubscription;
    TagSubscription m_backgroundTagSubscription;
    MediaPlayerItem* m_item = nullptr;
    Timeline* m_timeline = nullptr;
    // The timeline's edits reach the source through these; made and cleared with the timeline.
    StreamerTimelineSource* m_timelineSource = nullptr;
    AdAssetLoader* m_adAssetLoader = nullptr;
    AdPlaybackTracker* m_adPlaybackTracker = nullptr;
    std::vector<SdkRef<AdBreakPlacement>> m_pendingAdBreaks;
    std::vector<SdkRef<DeferredOperation>> m_deferredOperations;
    MediaPlayerStatus m_statusBeforeSuspend = MediaPlayerStatus::IDLE;
    MediaPlayerItemConfig* m_backgroundConfig = nullptr;
    MediaPlayerItem* m_backgroundItem = nullptr;
    bool m_forceOMXAL = false;
    // Defers the call while SUSPENDED; true when it did.
    bool deferred(std::function<int32_t()> call);
    PlaybackMetrics* m_metrics;
    // Replaced on the main thread, ticked under m_coreLock.
    std::shared_ptr<UsageReporter> m_usageReporter;
    // Playback control (main thread).
    bool m_startNeedsSeek = false;
    bool m_trackingSuspended = false;
    bool m_startSeekIssued = false;
    bool m_timeFromPresenter = false;
    bool m_seekEndsTrickPlay = false;
    bool m_leavingTrickPlay = false;
    // The trick play asked for is slow motion: only the presenter's clock slows, the source
    // delivers on as at the normal rate.
    bool m_slowMotion = false;
    bool m_ratePlayingPending = false;
    bool m_adsResolved = false;
    bool m_adResolutionStarted = false;
    bool m_rangeRefreshedAfterResolution = false;
    AdManager* m_adManager = nullptr;
    CustomAdPlaybackHandler* m_customAdHandler = nullptr;
    bool m_customAdTimeUpdates = true;
    float m_ratePlaying = -32767.0f;
    double m_rateSelectedTime = 0.0;
    double m_trickPlayStartPosition = -1.0;
    double m_requestedSeekTime = -3.0;
    // The answers of the ad policy still to come (only the last one runs its seek: a later seek
    // overrides an earlier one), the mode of the last seek asked, and whether the presenter was
    // paused for it.
    int32_t m_policyAnswersDue = 0;
    int32_t m_policyMode = 0;
    bool m_policyPausedPresenter = false;
    std::vector<int32_t> m_seekBreaksToPlay;
    double m_seekResumeTarget = -3.0;
    int32_t m_startPeriodIndex = -1;
    // Player settings the pipeline gets again whenever it is rebuilt.
    int32_t m_volume = 100;
    ABRControlParameters m_abrControlParameters;
    BufferControlParameters m_bufferControlParameters;
    int32_t m_ccVisibility = int32_t(CCVisibility::INVISIBLE);
    TextFormat m_ccStyle;
};

}  // namespace mediasdk
