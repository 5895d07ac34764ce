#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/demux/MP4Demuxer.h"
#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/engine/MediaTime.h"
#include "mediasdk/engine/bitrate/BitrateSwitcher.h"
#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/Thread.h"
#include "mediasdk/net/RequestHeaders.h"
#include "mediasdk/net/RequestSettings.h"
#include "mediasdk/net/SourceParams.h"
#include "mediasdk/net/SubscribedTagConfig.h"
#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/SharedExclusiveGate.h"
#include "mediasdk/playback/StreamLinks.h"
#include "mediasdk/streaming/CaptionFileCache.h"
#include "mediasdk/streaming/MediaResult.h"
#include "mediasdk/streaming/MeterTransferObserver.h"
#include "mediasdk/streaming/PassCycle.h"
#include "mediasdk/streaming/PassTracks.h"
#include "mediasdk/streaming/PreviousTrackSet.h"
#include "mediasdk/streaming/SampleBatch.h"
#include "mediasdk/streaming/SeekRequest.h"
#include "mediasdk/streaming/SendTimeline.h"
#include "mediasdk/streaming/SpliceCut.h"
#include "mediasdk/streaming/StreamerListener.h"
#include "mediasdk/streaming/TimestampUnwrap.h"
#include "mediasdk/streaming/TrickPlayCompanion.h"
#include "mediasdk/streaming/TrickSession.h"

namespace mediasdk {

class ByteSource;
class SessionOwner;
class ElementaryStreamDemuxer;
class SegmentLoader;
class TrackPreferences;
class TrickBurst;

enum StreamerState : int32_t {
    kStreamerNone = 0,
    kStreamerLoading = 1,
    kStreamerStreaming = 2,
    kStreamerPaused = 3,
    kStreamerTrickPlay = 4,
    kStreamerHalted = 5,
    kStreamerStopped = 6,
    kStreamerManifestOnly = 7,
    kStreamerSuspended = 8,
    kStreamerEnded = 9,
};

enum StreamerMode : int32_t { kModeNormal = 0, kModeManifestOnly = 1, kModeBackground = 2 };
enum StreamerPlayMode : int32_t { kPlayModePlaying = 2, kPlayModePaused = 3 };
enum LoaderType : int32_t { kLoaderFile = 15, kLoaderHttp = 16 };

// Kinds of the markers the streamer itself sends to its sink.
enum StreamerMarkerKind : int32_t {
    kMarkerEndOfStream = 12,
    kMarkerProfileRecord = 16,
    kMarkerProfile = 17,
    kMarkerStreamFormat = 18,
    kMarkerGap = 20,
    kMarkerGapPassed = 21,
    kMarkerCue = 25,
};

// Seek modes: a player request, a period selection, a recovery clamped into the presentation.
enum SeekMode : int32_t { kSeekByPlayer = 1, kSeekForSelection = 2, kSeekClamped = 3 };

// A download pass keeps working state for this many absolute track indices.
constexpr uint32_t kMaxPassTracks = 4;

constexpr int32_t kDefaultBufferMs = 40000;

// Appends the report fields of a segment download to text.
void formatDownloadStats(std::string* text, int32_t periodIndex, const DownloadStats& stats);

// Engine component type 23: the source of an adaptive HTTP presentation. Its worker thread
// "HTTPStreamer" loads the main manifest into the period manager, keeps live playlists current
// and sends samples to the sink in time order.
// Lock order: stateLock, then listenerGate; no call into the sink, a listener or the network is
// made while stateLock is held, except the short loader calls of pause and abort. The sink and
// the period manager pointers change only under stateLock; callers on other threads copy them
// under it and call out after releasing it.
class HTTPStreamer : public MediaComponent, public PresenterSource {
public:
    static void install();
    static MediaComponent* construct(MediaEngine* engine);

    HTTPStreamer();
    ~HTTPStreamer() override;

    // Component interface.
    int32_t load(const std::string& url, int32_t manifestKind, int32_t loaderType, int64_t loadOption);
    void unload();
    int32_t getPeriodManager(PeriodManager** out);
    // The source stops at the end of the period and reports userData there; forwarded to the
    // period manager (74 without one).
    int32_t setPauseAtPeriodEnd(int32_t period, int32_t userData);
    int32_t clearPauseAtPeriodEnd(int32_t period);
    void addListener(StreamerListener* listener);
    void removeListener(StreamerListener* listener);
    void setEndLimit(int64_t time);
    // Downloads stop at this time of the timeline (ns) until it is lifted with 0.
    void setHoldAt(int64_t time) { setEndLimit(time); }
    // The timeline's reservation trigger: downloads stop that many nanoseconds past the point one
    // look-ahead beyond where they are now, until it is cleared with 0 or moved.
    void setTriggerPosition(int64_t nanoseconds);
    static constexpr int64_t kTriggerLookAheadMs = 1000;
    // Bit-rate adaptation: the switcher takes new parameters at its next decision; a fixed
    // bandwidth replaces the measured one.
    int32_t setABRParameters(const AbrParameters& parameters);
    int32_t setBandwidth(int32_t bitsPerSecond);
    uint32_t getPerceivedBandwidth();
    // The parameters last given (the switcher's defaults before any).
    AbrParameters abrParameters();
    // The player's override value for the switcher, and the switcher's state
    // (BitrateSwitcher::State).
    int32_t setABROverride(int32_t value);
    int32_t getABRState();
    // The profile the switcher selected last, or null.
    StreamProfile* getCurrentProfile();
    // Track selection (a PeriodTrackInfo kind and index) in the period at the sink's current
    // time; 17 without a period manager.
    int32_t selectTrack(int32_t kind, int32_t index);
    // A period's update from a newer document; 17 without a period manager.
    int32_t updatePeriods(int32_t period, ManifestDocument* document);
    // One more value of a custom request header every later request carries. 18 for a name or
    // value that would split the request (empty name, CR, LF, or a ':' in the name).
    int32_t addRequestHeader(const std::string& name, const std::string& value);
    std::pair<int32_t, int32_t> getReserved() const { return {0, 0}; }
    // The first track demuxer's state, 0 without one.
    int32_t queryFirstDemuxer() override;
    // Timeline edits: a document's periods inserted at a timeline time or a period's local time,
    // or put in place of a range (erasing it when document is null). 17 without a period manager,
    // otherwise the period manager's answer.
    int32_t insertAt(int64_t time, ManifestDocument* document);
    int32_t insertInPeriod(int32_t period, int64_t time, ManifestDocument* document);
    int32_t replaceRange(int64_t begin, int64_t end, ManifestDocument* document);
    // flag 1: the caller moves playback itself, so no gap marker is sent.
    int32_t replaceRangeInPeriod(int32_t period, int64_t begin, int64_t end, ManifestDocument* document, int32_t flag);
    float speedFactor() const { return m_speedFactor; }
    // Loads a further manifest on a thread of its own and reports it to the listeners with
    // onManifestLoad(result, userData, handle, duration); 1 while it runs, 17 without a timeline.
    int32_t loadManifest(const std::string& url, int32_t manifestKind, int32_t userData);
    // Splices a loaded manifest into the timeline at a virtual time or a period's local time;
    // insertedBeforeReadHead tells whether it lies before where the downloads got to.
    struct InsertionResult {
        int32_t result = 0;
        int32_t periodIndex = -1;
        bool insertedBeforeReadHead = false;
    };
    InsertionResult insertByVirtualTime(int64_t virtualTime, int32_t handle, int32_t userData, int64_t duration);
    InsertionResult insertByLocalTime(int32_t period, int64_t localTime, int32_t handle, int32_t userData,
                                      int64_t duration);
    // The live point a client plays at: the live start position for the buffer in use; 0 when
    // not live.
    int64_t clientLivePoint();
    void setNetworkMonitor(NetworkChangeMonitor* monitor);
    // The player's media engine, known here by its media host: the segment and probe loads run on
    // the session that host owns (the process's default without one).
    void setMediaEngine(SessionOwner* mediaHost) { m_mediaHost = mediaHost; }
    void setPeriodConfiguration(void* configuration) { m_periodConfiguration = configuration; }
    void setTrickPlayCompanion(TrickPlayCompanion* companion);
    // Keeps a copy of the player's request settings for every later request: the cookie and
    // tracing headers, keep-alive, which reader, whether Set-Cookie answers update the cookie
    // text, and how manifests resolve the URLs they name. Given before load.
    void setNetworkParams(const RequestSettings& settings);
    // The settings (by name) of a manifest server that shapes its playlists for the player's
    // buffer, as server-side ad tracking asks. Given before load.
    void setManifestServerParameters(std::vector<std::string> names) {
        m_requestHeaders.manifestServerSettings = std::move(names);
    }
    const std::vector<std::string>& manifestServerParameters() const { return m_requestHeaders.manifestServerSettings; }
    // The tags the playlist parser reports for the player: its ad tags and every tag of
    // interest. Given before load; each manifest opened afterwards keeps a copy.
    void setTagConfig(const SubscribedTagList& tags) { m_tags = tags; }
    const SubscribedTagList& tagSubscription() const { return m_tags; }
    // Minutes between reloads of a live presentation's main manifest; 0 or less: never.
    void setMainRefreshMinutes(int32_t minutes) { m_mainRefreshMinutes = minutes; }
    int32_t mainRefreshMinutes() const { return m_mainRefreshMinutes; }
    // The capability value of the external video sink the player presents into.
    void setSinkCapability(int32_t value) { m_sinkCapability = value; }
    int32_t sinkCapability() const { return m_sinkCapability; }
    void setManifestOnlyMode();
    void setBackgroundMode();
    void setNormalMode();
    void setLiveStartOption(int32_t value) { m_liveStartOption = value; }
    void setTracer(TraceSink* tracer) { m_tracer = tracer; }
    // In background mode, restart the sink when a live refresh moves the live start position.
    void setRestartOnLiveStartChange(bool on) { m_restartOnLiveStart = on; }
    void setBlockDuration(int64_t nanoseconds);
    int64_t getTimeOffset() const { return m_timeline.timeOffset(); }

    // Source interface (what the presenter calls).
    bool setSink(StreamerSink* sink) override;
    void setPlayMode(int32_t mode) override;
    // The profile a marker made current at a presentation time (the marker's payload past its
    // reset word), or none; the switcher takes it before its next decision.
    void setABRProfiles(int64_t time, const uint8_t* profile) override;
    void setSpeedFactor(float value) override { m_speedFactor = value; }
    void setBufferTime(int32_t ms) override;
    int64_t getLiveStartPosition() override;
    void resumeAfterEnd() override;
    int32_t getCapabilities() override { return 384; }
    int32_t getStreamFormat(demux::StreamFormat* format) override;
    void pauseThread() override { m_threadPaused = 1; }
    void resumeThread() override;
    const RequestHeaders* getRequestHeaders() override { return &m_requestHeaders; }

    // The download interface the demuxers are linked to.
    DemuxReceiver* downloadInterface() { return &m_download; }
    // Merges the track demuxers' stream formats for the sink.
    demux::StreamFormat collectStreamFormat();

    // Seek requests (player, presenter). 17 without a period manager.
    int32_t requestSeek(int64_t time, int32_t period, uint8_t toKey, int32_t mode);
    int32_t seek(int32_t period, int64_t time) override { return requestSeek(time, period, 0, kSeekByPlayer); }
    int32_t seekToTime(int64_t time, uint8_t toKey) override;
    int32_t seekToLive() override;
    void seekToClamped(int32_t reason, int64_t time) override;
    // 19 without a period manager or in trick play; the period manager's refusal; 0 before play
    // started or when the selection's period is not the one playing; 1 when playback restarts
    // at the current time for it; 65 when it takes effect without a restart.
    int32_t applyPeriodSelection(int32_t period, int32_t kind, int32_t value, int32_t option, bool* restart) override;
    int64_t pendingSeek();
    // Below the bitrate switcher's trick rate every forward rate plays normally; others need the
    // I-frame profiles of the period at the sink's current time. False without a period manager.
    bool canPlayAtRate(float rate) override;
    // Fast forward or rewind from origin at speed; waits for the worker to let go of the
    // normal download.
    int32_t startTrickPlay(int64_t origin, float speed) override;
    // Back to normal play for the reason (TrickPlayEndReason); answers where play resumes.
    int64_t endTrickPlay(int32_t reason, bool wait) override;
    float trickSpeed() const { return m_trick.speed(); }

    // Carries one segment set from the network into batch; answers a result code.
    int32_t downloadSegments(SegmentSet* set, uint32_t firstTrack, SampleBatch* batch, TrackPreferences* context,
                             uint8_t passFlag);
    // Hands the batch to the sink in presentation order and ends with the end-of-batch call.
    void send(SampleBatch* batch, int64_t skip, int64_t limit, int64_t timelineStart, uint8_t endOfPresentation,
              int32_t advanceMask);
    // The steps of send, in order.
    void placeStartPoint(SampleBatch* batch, int64_t skip, bool* searchedBack);
    bool anchorTimeline(SampleBatch* batch, int64_t skip, int64_t timelineStart, int32_t advanceMask, bool searchedBack,
                        int64_t segmentFirst);
    int64_t trimToLimit(SampleBatch* batch, int64_t limit);
    void deliverInTimeOrder(SampleBatch* batch, StreamerSink* sink, int64_t endTime, bool endTrim, bool limited,
                            bool allDone, bool jumpCorrection);
    // The one decision step after a cycle, refresh or seek that did not succeed.
    void hold(int32_t code);
    bool isNetworkProblem();
    int32_t switchProfile();
    // Not live, with profiles to choose from, and less than 15001 ms left in the period.
    bool nearPeriodEnd(PeriodManager* manager);
    // Whether the meter measures less than the profile needs to play in real time.
    bool downloadsSlowerThanItPlays(const StreamProfile* profile);
    void sendProfileMarker(int32_t reset, int32_t mediaType, int32_t reason, uint8_t upSwitch);
    // The data marker before every cycle's samples: the period's profile record with the index
    // of the profile in use.
    void sendProfileRecordMarker();
    // The key frame a seek to a key frame lands on: of the last key frame at or before target
    // and the first one after it, the nearer (the earlier on a tie; the later when none comes
    // before). The index in video, or -1 when the list holds no key frame.
    static int32_t landingKeyFrame(const kernel::Array<MediaSample*>& video, int64_t target);
    // How long a live or period hold waits, in ms.
    static int32_t holdDelayMs(int32_t targetMs, int32_t bufferedMs, uint32_t nowMs, uint32_t nextRefreshMs);
    // The offset beyond which a batch counts as misaligned, in ns.
    static int64_t alignmentThreshold(int32_t targetMs) { return int64_t(targetMs / 4) * 1'000'000; }

    // Where a cue marker goes: "OFFSET" seconds after the segment's time, a "PodEnd" cue of a
    // recorded presentation one second earlier when the batch's flag byte is 1.
    static int64_t cueMarkerTime(const SegmentCue& cue, int64_t segmentTime, bool live, uint8_t flagByte);
    // Turns the set's pending cues into cue markers in the batch's other list.
    void insertCueMarkers(SegmentSet* set, SampleBatch* batch, bool live, uint8_t flagByte);
    // Flags the first run (8) and the last run (16) of samples sharing the time of the first and
    // of the last SEI sample in the list.
    static void markSeiRuns(kernel::Array<MediaSample*>& other);

    // Checks the alignment of audio and video in every batch, even when the period manager
    // says its renditions are synchronised (the player's engine settings).
    void setForceAlignmentCheck(bool on) { m_forceAlignmentCheck = on; }
    // Where failing segments may be skipped (the player's networking configuration).
    void setSkipOnFailure(bool skip, uint32_t maxSkips) {
        m_skipOnFailure = skip;
        m_maxSkips = maxSkips;
    }

    // Read by tests and by the cycle that owns the fields.
    int32_t state();
    int32_t mode() const { return m_mode; }
    const std::string& url() const { return m_url; }
    int32_t liveRefreshMs() const { return m_liveRefreshMs; }
    int32_t liveWaitMs() const { return m_liveWaitMs; }
    int64_t position() const { return m_timeline.position(); }
    bool workerRunning();

    // The download pass's per-track state, which the intake reads and tests set (the worker's).
    PassTracks& tracks() { return m_tracks; }
    SpliceCut& spliceCut() { return m_spliceCut; }
    // The cycle's state across its pass: batch, flush, steps, bitrate decisions, error, landing.
    PassCycle& cycle() { return m_cycle; }
    // Where the send got to on the sink's timeline and how the next batch joins it (the worker's).
    const SendTimeline& timeline() const { return m_timeline; }
    int32_t retryCount() const { return m_retryCount; }
    BitrateSwitcher* abr() { return m_abr; }

    // For tests: a wall clock in milliseconds in place of the kernel's.
    using WallClock = uint32_t (*)();
    void setWallClock(WallClock clock) { m_wallClock = clock; }
    // For tests: starts the worker in place of kernel::Thread::start.
    using ThreadStarter = bool (*)(kernel::Thread* holder, const char* name, kernel::ThreadEntry entry, void* argument);
    void setThreadStarter(ThreadStarter starter) { m_threadStarter = starter; }

private:
    class Download : public DemuxReceiver, public DemuxPositionListener {
    public:
        explicit Download(HTTPStreamer* owner) : m_owner(owner) {}
        bool link(PinDownstream*) override { return false; }
        void attachUpstream(PinDownstream*) override {}
        void deliver(MediaSample* sample, int32_t flags) override { m_owner->deliver(sample, flags); }
        void reportError(int32_t code) override { m_owner->m_cycle.setError(code); }
        void endOfOutput(int32_t) override { m_owner->m_tracks.endTrackOutput(); }
        // A fragment that ends where an indexed segment starts holds its track until the next pass.
        void holdTrack(int64_t) override { (void)m_owner->m_tracks.holdTrack(); }
        void tracksFound(const demux::StreamFormat&, const std::vector<DemuxTrackEntry>&) override {}
        void positionChanged(int64_t, int32_t) override {}

    private:
        HTTPStreamer* m_owner;
    };

    // Fans each notification out to every listener under the gate taken shared.
    class Relay : public StreamerListener {
    public:
        explicit Relay(HTTPStreamer* owner) : m_owner(owner) {}
        void onLoaded(int32_t code, const std::string& detail) override;
        void onDownloadComplete(const std::string& detail) override;
        void onSignal(int32_t value) override;
        void onPeriodNotice1(int32_t kind, int64_t time, int32_t index, int64_t value) override;
        void onPeriodNotice2(int64_t value) override;
        void onStatus(int32_t code, const std::string* detail, uint8_t fatal) override;
        void onPeriodNotice3(int64_t time, int32_t kind, int64_t value) override;
        void onDownloadError(int32_t code, int32_t subErrorId, const std::string& serverText, int64_t value) override;
        void onPeriodNotice4(int64_t time, int64_t value) override;
        void onProfileChanged(const StreamProfile* profile) override;
        void onManifestLoad(int32_t result, int32_t userData, int32_t handle, int64_t duration) override;

    private:
        template <typename Call>
        void each(Call call);
        HTTPStreamer* m_owner;
    };

    friend class Relay;

public:
    void deliver(MediaSample* sample, int32_t flag);

    // Refreshes the live playlist when due; false when the cycle must end.
    bool updateLiveManifest();
    int32_t updateMainManifest(bool apply);
    // The main-manifest refresh due at the start of a cycle.
    void checkMainManifestRefresh();

private:
    static void threadEntry(kernel::Thread* holder, void* argument);
    static void networkCallback(void* context, bool available);
    void run();
    void stop(bool cancel);
    void loadAndParseMainManifest();
    // What a main manifest document is opened with: the request headers and the sink's buffer.
    RequestHeaders documentHeaders();
    void reportLoaded(int32_t code, const std::string& detail);
    void waitLikeManifestOnly();
    void runHalted();
    // The end marker and the end of output with its code: what a sink waiting for samples hears.
    void endSinkOutput(int32_t code);
    void setState(int32_t state);
    // The sink and the period manager as other threads see them (both are written under stateLock).
    StreamerSink* currentSink();
    PeriodManager* currentPeriodManager();
    uint32_t nowMs();
    void rejectVideoConfig(MediaSample* sample);
    std::string failureDetail(const std::string& url);
    ByteSource* makeLoader(int32_t demuxerType);
    void replaceTrackLoader(uint32_t track, ByteSource* loader, ElementaryStreamDemuxer* demuxer);
    // duration: the segment set's length for a media segment, 0 otherwise.
    static SourceOpenParams openParams(const std::string& url, int64_t rangeStart, int64_t rangeEnd,
                                       int64_t duration = 0);
    void reportSegmentDone(SegmentSet* set, uint32_t track, uint32_t firstTrack);
    // The phases of downloadSegments, each over every track of the pass: kSuccess goes on to the
    // next, anything else is the pass's answer.
    struct DownloadPass;
    int32_t passSetUp(DownloadPass& pass);
    int32_t passInitSegments(DownloadPass& pass);
    int32_t passParseInits(DownloadPass& pass);
    int32_t passMediaLoaders(DownloadPass& pass);
    int32_t passPositions(DownloadPass& pass);
    int32_t passOpenMedia(DownloadPass& pass);
    int32_t passSegmentHeaders(DownloadPass& pass);
    int32_t passDownload(DownloadPass& pass);
    // Drops every track's demuxer state and forgets what each track had open.
    void resetTracks(bool resetDemuxers);
    // The cycle: plans the next segment batch, downloads it and sends it, one phase a function.
    void runCycle();
    struct CycleRun;
    // What a phase tells the cycle: go on to the next, leave the cycle as it stands, or end it
    // with a code (a failure holds the streamer; success resets the retries).
    struct CycleStep {
        enum Kind : uint8_t { kGoOn, kLeave, kEnd };
        Kind kind;
        int32_t code;
        static CycleStep goOn() { return {kGoOn, 0}; }
        static CycleStep leave() { return {kLeave, 0}; }
        static CycleStep endWith(int32_t code) { return {kEnd, code}; }
    };
    void endCycle(int32_t result);
    // False when there is nothing to do this cycle (no presentation, the network down, a live
    // manifest not yet fresh).
    bool cycleReady(PeriodManager* manager);
    // A due bitrate check, then the held and finished tracks step on (or the period does).
    CycleStep cycleAdvance(CycleRun& run);
    void cycleFollowPeriod(CycleRun& run);
    void parkChangedTrackSet();
    CycleStep cyclePlan(CycleRun& run);
    // A live position that fell out of the window is placed back inside it.
    void replaceInLiveWindow(PeriodManager* manager);
    CycleStep cycleDownload(CycleRun& run);
    // The marker of a changed rendition, once per bitrate.
    void noteProfileChange();
    void cycleSend(CycleRun& run);
    void cycleFinish(CycleRun& run);
    // What one presentation's cycles carried over goes before the next load.
    void resetCycleState();
    int32_t downloadBatch(SegmentBatch* planned, SampleBatch* batch);
    // Opens a loader for every caption file of the batch not yet loaded, ahead of the media.
    void cacheCaptionFiles(const SegmentBatch& planned);
    void clearCaptionCache();
    // Downloads the batch's caption files after its media, one track after the media tracks per
    // caption track; their cues join the batch. Answers the cycle's result.
    int32_t downloadCaptions(const SegmentBatch& planned, SampleBatch* batch, int32_t result);
    // The pre-opened loader of a whole caption file, taken out of the cache, or null.
    ByteSource* takeCachedCaptionLoader(const std::string& url, int64_t rangeStart, int64_t rangeEnd);
    void releaseLoader(ByteSource* loader);
    // Until the worker reached Suspended, or there is no worker to reach it.
    void awaitWorkerIdle();
    // Tells every track demuxer to stop (under m_stateLock).
    void stopTrackDemuxers();
    void applyPendingSeek();
    void swapPassTracks(PassTracks* other);
    // Destroys the inputs, loaders and demuxers the pass arrays hold and empties them.
    void dropPassTracks();
    // One segment step of the set at relativeIndex into local, through the previous period's
    // demuxers (and whatever else it makes, all released after). planned gets the period
    // manager's answer; the result is the download's. A splice step reads up to the cut times.
    int32_t runSideStep(int32_t relativeIndex, bool splice, SampleBatch* local, int32_t* planned);
    // Puts the previous track set's samples up to the batch's first key frame in front of it.
    void spliceChangedTrackSet(SampleBatch* batch);
    // Fetches earlier segment sets in front of the batch until a key frame at or before target
    // is in it; true when one is.
    bool searchBackForKeyFrame(SampleBatch* batch, int64_t target);
    // While the seek target lies after the end of batch (planned from set), downloads the sets
    // that follow into it, as long as the tracks' download positions move; further keeps those
    // sets. The result is the last download's.
    int32_t downloadUpToSeekTarget(PeriodManager* manager, SegmentSet* set, SampleBatch* batch,
                                   std::vector<std::unique_ptr<SegmentBatch>>* further);
    // Where each track's download has got to.
    std::vector<int64_t> downloadPositions() const;
    // The tracks of changed lose their loaders and start their demuxers afresh.
    void dropChangedTrackSources(uint32_t changed);
    // Moves a seek that must land on a key frame to the batch's nearest one.
    void landSeekOnKeyFrame(SegmentSet* set, SampleBatch* batch);
    // The pending seek's target on set's own clock. The target is a timeline time and the send
    // positions stand where the set starts on the timeline; the set's start is its media time,
    // which differs from its timeline place in a period after an inserted one.
    int64_t seekTargetInSet(const SegmentSet* set) const {
        return set->start() + (m_seek.target() - m_timeline.position());
    }
    // Checks how the batch lines up with what was sent; true when it was dropped for the next
    // cycle to download again, realigned. periodChanged: the cycle began a new period.
    bool alignBatch(SegmentSet* set, SampleBatch* batch, bool allWhole, bool periodChanged);
    // The timeline edits' common steps: the download position before the edit (clamped to the
    // period's end once playback started), and what follows a successful edit.
    // edit runs the period manager's edit (its range flags out) and answers its result; point is
    // the edited timeline time (manager given), sendGap whether moved content is told as a gap,
    // range whether the edit replaces a range (and reports the current period's fate).
    template <typename Edit, typename Point>
    int32_t runTimelineEdit(Point point, bool sendGap, bool range, Edit edit);
    void finishTimelineEdit(int32_t result, int64_t editPoint, int64_t before, int64_t shift, bool sendGap);
    void finishRangeEdit(bool currentRemoved, bool dropInFlight);
    // The worker sends the gap markers of the edits made since its last turn and raises the
    // sink's timeline end.
    void sendPendingEditGaps();
    // Drops a misaligned batch: nothing of it is sent and every track starts afresh.
    void dropBatchForRedownload(SampleBatch* batch, bool synchronised);
    void deliverMarker(MediaSample* marker);
    // The profile being downloaded, as the period manager tells it (null when it does not).
    StreamProfile* currentProfile() { return m_periodManager != nullptr ? m_periodManager->currentProfile() : nullptr; }
    StreamProfile* alternateAudioProfile() {
        return m_periodManager != nullptr ? m_periodManager->alternateAudioProfile() : nullptr;
    }
    // kind: kMarkerGap, or kMarkerGapPassed when the sink already plays past the gap.
    void sendGapMarker(int64_t gap, int32_t kind = kMarkerGap);
    // Waits on wakeEvent; true when woken before the time ran out.
    bool waitMs(int64_t ms);

    // Trick play's cycle: one batch of I-frame segments sent as a burst of key frames.
    void runTrickCycle();
    // The first cycle of a trick play: fresh tracks, the I-frame profile, the download placed at
    // the origin. 0 to go on, OPERATION_ABORTED when the cycle ends there, else a failure.
    int32_t initializeTrickPlay(PeriodManager* manager);
    // Sends the batch's key frames and configurations in time order, setting the trick time base
    // at the first one.
    void sendTrickBatch(PeriodManager* manager, SegmentSet* set, SampleBatch* batch);
    // A trick cycle that failed: Halted, whose turn of the loop reports code to the sink.
    void haltTrickPlay(int32_t code);

    Download m_download{this};
    PassCycle m_cycle;
    PassTracks m_tracks;
    // The transport streams' times, continuous across their 33-bit wrap (the worker's).
    TimestampUnwrap m_tsTimes;
    SpliceCut m_spliceCut;
    // The previous period's demuxers, kept for the splice of a changed track set.
    PreviousTrackSet m_previousTrackDemuxers;
    Relay m_relay{this};

    MediaEngine* m_engineRef = nullptr;  // one user of the engine, for the streamer's lifetime
    MediaComponent* m_manifestParser = nullptr;
    PeriodManager* m_periodManager = nullptr;
    StreamerSink* m_sink = nullptr;
    kernel::Array<StreamerListener*> m_listeners;
    SharedExclusiveGate m_listenerGate{true};
    BitrateSwitcher* m_abr = nullptr;
    // Feeds m_abr's meter from the track loaders' transfers; the loaders go before m_abr.
    MeterTransferObserver m_meterObserver{nullptr};
    NetworkChangeMonitor* m_networkMonitor = nullptr;
    TraceSink* m_tracer = nullptr;
    void* m_periodConfiguration = nullptr;

    std::string m_url;
    int32_t m_manifestKind = 0;
    int32_t m_loaderType = 0;
    SessionOwner* m_mediaHost = nullptr;
    int64_t m_loadOption = 0;
    RequestHeaders m_requestHeaders;
    SubscribedTagList m_tags;
    // The networking parameters m_requestHeaders points to once settings were given, and the
    // value lists its custom-header table points to.
    NetworkingParams m_networking;
    std::unique_ptr<CustomHeaders> m_customHeaders;
    std::vector<std::unique_ptr<kernel::Array<kernel::UTF8String>>> m_customHeaderValues;
    int32_t m_sinkCapability = 0;
    int32_t m_mode = kModeNormal;
    int32_t m_playMode = kPlayModePaused;
    std::atomic<float> m_speedFactor{1.0f};
    // Trick play's speed, origin, end request, anchor, companion and burst.
    TrickSession m_trick;
    int64_t m_blockDuration = 2'000'000'000;
    std::atomic<int64_t> m_endLimit{kNoTime};
    // The trigger's timeline time (ns); kept apart from the script's hold so neither lifts the other.
    std::atomic<int64_t> m_triggerLimit{kNoTime};
    // The parameters last given, and whether the switcher has yet to take them (under stateLock).
    AbrParameters m_pendingAbr;
    bool m_abrPending = false;
    // The stream the presenter reached, for the switcher (under stateLock until taken).
    struct PendingStream {
        bool pending = false;
        bool cleared = false;
        int64_t time = 0;
        StreamRecord record;
    } m_pendingStream;
    // What timeline edits left for the worker (under stateLock).
    struct PendingEditGap {
        int32_t kind;
        int64_t shift;
    };
    std::vector<PendingEditGap> m_pendingEditGaps;
    bool m_editExtendsTimeline = false;
    // The further manifests being loaded; joined before the period manager goes.
    std::vector<std::thread> m_manifestLoads;
    void joinManifestLoads();
    void applyPendingAbrParameters();
    int32_t m_mainRefreshMinutes = 0;
    // Written by the worker, read by callers' queries.
    std::atomic<int32_t> m_liveRefreshMs{10000};
    std::atomic<int32_t> m_liveWaitMs{10000};
    int32_t m_liveStartOption = 0;

    int32_t m_state = kStreamerNone;
    // The send's positions, offset, shift, epoch and re-anchoring: placed by a seek's application
    // and the trick cycle under stateLock, otherwise the worker's alone.
    SendTimeline m_timeline;
    // Seek requests come from other threads: written under stateLock, read by the worker anywhere.
    SeekRequest m_seek;
    uint8_t m_started = 0;
    std::atomic<uint8_t> m_stopRequested{0};
    std::atomic<uint8_t> m_threadPaused{0};
    uint8_t m_networkDown = 0;
    std::atomic<uint8_t> m_manifestDirty{0};
    uint8_t m_mainManifestChanged = 0;
    uint8_t m_streamFormatPending = 0;
    int32_t m_retryCount = 0;
    uint8_t m_switchPending = 0;
    uint8_t m_audioOnlyProfile = 0;
    uint8_t m_failoverDone = 0;
    uint8_t m_sideStep = 0;  // a splice or backward-search step is downloading
    bool m_forceAlignmentCheck = false;
    uint8_t m_syncTested = 0;  // the previous batch went to a sync test
    int32_t m_currentPeriodId = 0;
    int32_t m_emptyCycles = 0;
    int32_t m_lastNotifiedBitrate = -1;
    bool m_skipOnFailure = false;
    uint32_t m_maxSkips = 0;
    SegmentLoader* m_probe = nullptr;  // the reachability probe while it runs, under stateLock
    std::string m_errorDetail;
    uint32_t m_lastLiveRefreshMs = 0;
    uint32_t m_lastMainRefreshMs = 0;
    bool m_mainRefreshStarted = false;
    int64_t m_lastLiveStart = kNoTime;
    demux::StreamFormat m_streamFormat;
    WallClock m_wallClock = nullptr;
    ThreadStarter m_threadStarter = &kernel::Thread::start;
    bool m_restartOnLiveStart = false;

    kernel::Mutex m_stateLock;
    // Guarded by m_stateLock.
    CaptionFileCache m_captionCache{[this](ByteSource* loader) { releaseLoader(loader); }};
    kernel::Event m_wakeEvent{false};
    kernel::Event m_idleEvent{false};
    kernel::Thread m_thread;
    bool m_threadStarted = false;
};

}  // namespace mediasdk
