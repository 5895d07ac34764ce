// Loading a resource into a player core: the engine pipeline, the streaming source, the engine
// configuration for the resource and the item made when the content has loaded.
#include <algorithm>
#include <cstring>
#include <utility>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/net/NetworkSession.h"
#include "mediasdk/playback/CaptionControl.h"
#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/sdk/AdPlaybackTracker.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/StreamerTimelineSource.h"
#include "mediasdk/sdk/StringTable.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/MediaResult.h"

namespace mediasdk {

namespace {

using S = MediaPlayerStatus;

constexpr int32_t kAudioOutputType = 0;
constexpr const char* kDefaultAdTag = "#EXT-X-CUE";
constexpr const char* kServerSideAdTag = "#EXT-X-MARKER";
constexpr const char* kServerAdTrackerKey = "ZandrelTrackerForServerAds";
constexpr const char* kNetworkConfigurationKey = "network_configuration";
constexpr int32_t kEngineInvalidParameter = 18;
constexpr int32_t kUrlKindHttp = 16;
constexpr int32_t kUrlKindOther = 15;

kernel::UTF8String text(const char* s) { return kernel::UTF8String::fromCString(s); }

int64_t kernelNow() {
    int64_t now = 0;
    if (kernel::IKernel* k = kernel::getKernel()) k->monotonicNow(&now);
    return now;
}

std::string toStd(const kernel::UTF8String& s) { return s.isNull() ? std::string() : std::string(s.c_str()); }

}  // namespace

int32_t rendererSurfaceKind(int32_t viewKind) {
    static constexpr int32_t kSurfaceKinds[] = {1, 2, 3, 4, 0, 9, 15, 0, 0, 10, 14};
    if (viewKind < 1 || viewKind > 11) return 0;
    return kSurfaceKinds[viewKind - 1];
}

int32_t engineFormatId(int32_t resourceType) {
    switch (MediaResourceType(resourceType)) {
    case MediaResourceType::HLS: return 3;
    case MediaResourceType::DASH: return 5;
    case MediaResourceType::ISOBMFF: return 4;
    default: return 0;
    }
}

int32_t urlKind(const kernel::UTF8String& url) {
    if (url.isNull()) return kUrlKindOther;
    const char* u = url.c_str();
    for (const char* scheme : {"http://", "https://", "HTTP://", "HTTPS://"})
        if (std::strncmp(u, scheme, std::strlen(scheme)) == 0) return kUrlKindHttp;
    return kUrlKindOther;
}

kernel::UTF8String cookieHeaderText(MetadataInterface* cookies) {
    std::string out;
    KSDKStringListSnapshot* keys = nullptr;
    if (cookies == nullptr || cookies->keySet(&keys) != kSDKSuccess || keys == nullptr) return text("");
    for (uint32_t i = 0; i < keys->count(); ++i) {
        const kernel::UTF8String& key = (*keys)[i];
        out += toStd(key) + "=" + toStd(cookies->getValue(key)) + "; ";
    }
    keys->release();
    return text(out.c_str());
}

std::vector<std::string> copyTagList(const KSDKStringVector* list) {
    std::vector<std::string> copy;
    if (list == nullptr) return copy;
    for (uint32_t i = 0; i < list->count(); ++i) copy.push_back(toStd((*list)[i]));
    return copy;
}

void ensureTag(std::vector<std::string>* list, const char* tag) {
    if (std::find(list->begin(), list->end(), tag) == list->end()) list->emplace_back(tag);
}

// --- load -----------------------------------------------------------------------------------

int32_t MediaPlayerCore::load(const MediaResource& resource, MediaPlayerItemConfig* config, int32_t resourceId,
                              bool preload) {
    m_preload = preload;
    assignCounted(&m_config, config);
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (s == S::ERROR || s == S::RELEASED || s == S::SUSPENDED) return kSDKIllegalState;
    if (m_config == nullptr) {
        // Without a configuration the item gets the root's defaults.
        KSDK* root = nullptr;
        MediaPlayerItemConfig* defaults = nullptr;
        if (KSDK::getInstance(&root) != kSDKSuccess || root == nullptr ||
            root->createDefaultMediaPlayerItemConfig(&defaults) != kSDKSuccess)
            return kSDKCreationFailed;
        m_config = defaults;
    }
    assignCounted(&m_networkConfiguration, m_config->networkConfiguration);
    if (m_status.load() != S::IDLE) return kSDKIllegalState;
    if (!m_resource.url.isNull() && kernel::UTF8String::compare(m_resource.url, resource.url) == 0 &&
        m_resource.type == resource.type)
        return kSDKSuccess;
    if (!m_resource.url.isNull()) reset();
    setStatus(S::INITIALIZING, nullptr);
    if (const int32_t opened = openSource(resource); opened != kSDKSuccess) return opened;
    registerHandlers();
    setupUsageReporter();
    m_preparedOnce = false;
    return loadResource(resourceId);
}

int32_t MediaPlayerCore::openSource(const MediaResource& r) {
    const auto type = MediaResourceType(r.type);
    if (r.url.isNull() || r.url.length() == 0) return kSDKInvalidArgument;
    if (type != MediaResourceType::HLS && type != MediaResourceType::DASH && type != MediaResourceType::ISOBMFF)
        return kSDKInvalidArgument;
    m_resource = r;
    if (!m_pipelineReady)
        if (const int32_t built = setupPipeline(); built != kSDKSuccess) return built;
    destroySource(&m_source);
    m_source = dynamic_cast<HTTPStreamer*>(m_engine->createComponent(kHTTPStreamer));
    if (m_source == nullptr) return kSDKCreationFailed;
    if (m_preload) m_source->setBackgroundMode();
    // The segments come over the media host's session, as the manifest's settings and ads do.
    m_source->setMediaEngine(m_mediaHost);
    if (m_networkSession == nullptr) m_networkSession = NetworkSession::acquire(false, m_mediaHost);
    if (m_resource.metadata) {
        KSDKCountedObject* object = nullptr;
        if (m_resource.metadata->getObject(text(kNetworkConfigurationKey), &object) == kSDKSuccess && object) {
            if (auto* configuration = dynamic_cast<NetworkConfiguration*>(object))
                assignCounted(&m_networkConfiguration, configuration);
            object->release();
        }
    }
    m_serverSideAdTracking = m_config && m_config->advertisingMetadata &&
                             m_config->advertisingMetadata->containsKey(text(kServerAdTrackerKey));
    if (m_manifestServerParameters) {
        m_manifestServerParameters->release();
        m_manifestServerParameters = nullptr;
    }
    if (m_serverSideAdTracking) {
        m_manifestServerParameters = new StringTable();
        m_manifestServerParameters->addRef();
        m_manifestServerParameters->putString(text("VelnorManifestServer"), text("true"));
        std::vector<std::string> names;
        for (uint32_t i = 0; i < m_manifestServerParameters->count(); ++i) {
            const char* key = nullptr;
            uint64_t length = 0;
            if (m_manifestServerParameters->entryAt(i, &key, &length) != nullptr && key != nullptr)
                names.emplace_back(key);
        }
        m_source->setManifestServerParameters(std::move(names));
    }
    if (!m_source->setSink(m_presenter)) return kSDKCreationFailed;
    if (auto* captions = dynamic_cast<CaptionControl*>(m_captions)) captions->setSource(m_source);
    destroySource(&m_backgroundSource);
    if (backgroundResourcePresent()) {
        m_backgroundSource = dynamic_cast<HTTPStreamer*>(m_engine->createComponent(kHTTPStreamer));
        if (m_backgroundSource == nullptr) return kSDKCreationFailed;
        m_backgroundSource->setBackgroundMode();
    }
    return kSDKSuccess;
}

bool MediaPlayerCore::backgroundResourcePresent() const {
    return m_backgroundResource.type != int32_t(MediaResourceType::UNKNOWN) && !m_backgroundResource.url.isNull() &&
           m_backgroundResource.url.length() > 0;
}

void MediaPlayerCore::destroySource(HTTPStreamer** source) {
    if (*source == nullptr) return;
    HTTPStreamer* s = *source;
    // The caption decoder keeps no way to a source that goes.
    if (auto* captions = dynamic_cast<CaptionControl*>(m_captions); captions && source == &m_source)
        captions->setSource(nullptr);
    *source = nullptr;
    s->removeListener(s == m_backgroundSource ? &m_backgroundBridge : &m_mainBridge);
    s->removeListener(&m_mainBridge);
    s->removeListener(&m_backgroundBridge);
    s->setSink(nullptr);
    m_engine->destroyComponent(s);
}

int32_t MediaPlayerCore::setupPipeline() {
    // The set-up is timed, whichever way it ends.
    struct Timed {
        MediaPlayerCore* core;
        TimedEventRecord* event;
        int64_t start;
        ~Timed() { core->endTimedEvent(event, kernelNow() - start); }
    } timed{this, nullptr, kernelNow()};
    timed.event = beginTimedEvent("mediaplayer.setuppipeline", "", timed.start);
    KSDK* root = nullptr;
    if (KSDK::getInstance(&root) != kSDKSuccess || root == nullptr || root->engine() == nullptr)
        return kSDKCreationFailed;
    m_engine = root->engine();
    if (m_presenter == nullptr) {
        m_presenter = dynamic_cast<Presenter*>(m_engine->createComponent(kPresenter));
        if (m_presenter == nullptr) return kSDKCreationFailed;
        m_presenter->addListener(&m_mainBridge);
    }
    if (m_audioOutput == nullptr && m_hasView && m_view.audio) m_audioOutput = m_view.audio;
    if (m_audioOutput == nullptr) {
        m_audioComponent = m_engine->createComponent(kAudioOutputType);
        m_audioOutput = dynamic_cast<AudioOutput*>(m_audioComponent);
        m_audioOwned = m_audioOutput != nullptr;
        if (m_audioOutput == nullptr && m_audioComponent) {
            m_engine->destroyComponent(m_audioComponent);
            m_audioComponent = nullptr;
        }
    }
    if (m_hasView) {
        if (m_view.kind == MediaPlayerView::kExternalSinkKind) {
            m_externalVideoSink = m_view.object;
        } else if (m_view.kind == MediaPlayerView::kRendererKind) {
            m_externalVideoSink = m_view.object;
            m_sinkFromRenderer = true;
        } else if (m_videoRenderer == nullptr) {
            // A renderer of our own, bound to the view's surface.
            m_videoRenderer = m_engine->createComponent(kGLVideoRenderer);
            if (auto* output = dynamic_cast<VideoOutput*>(m_videoRenderer)) {
                m_externalVideoSink = output;
                m_sinkFromRenderer = true;
            }
        }
    }
    if (m_captions == nullptr) {
        m_captions = m_engine->createComponent(kClosedCaptionDecoder);
        if (m_captions == nullptr) return kSDKCreationFailed;
    }
    if (auto* captions = dynamic_cast<CaptionControl*>(m_captions)) captions->setPresenter(m_presenter);
    bindVideoSink();
    if (m_externalVideoSink == nullptr && !m_preload) return kSDKCreationFailed;
    // A preloading core without a sound output gets one with the view of the player that takes
    // its item over.
    if (m_audioOutput == nullptr && m_preload && !m_hasView) {
        m_pipelineReady = true;
        return kSDKSuccess;
    }
    if (m_audioOutput == nullptr || !m_presenter->setAudioOutput(m_audioOutput)) return kSDKInvalidArgument;
    m_pipelineReady = true;
    return kSDKSuccess;
}

int32_t MediaPlayerCore::bindVideoSink() {
    if (m_presenter == nullptr) return kSDKSuccess;
    // Without a sink of its own the player shows through its video renderer's.
    if (m_externalVideoSink == nullptr && m_videoRenderer != nullptr) {
        if (auto* output = dynamic_cast<VideoOutput*>(m_videoRenderer)) {
            m_externalVideoSink = output;
            m_sinkFromRenderer = true;
        }
    }
    // The captions are drawn over the same sink (none: they have nowhere to go).
    if (auto* captions = dynamic_cast<CaptionControl*>(m_captions)) captions->setVideoSink(m_externalVideoSink);
    if (m_externalVideoSink == nullptr) {
        m_presenter->setVideoOutput(nullptr);
        return kSDKCreationFailed;
    }
    return m_presenter->setVideoOutput(m_externalVideoSink) ? kSDKSuccess : kSDKCreationFailed;
}

TagSubscription MediaPlayerCore::buildTagSubscription(MediaPlayerItemConfig* config, HTTPStreamer* source,
                                                      bool withServerMarker) {
    TagSubscription record;
    if (config == nullptr) {
        if (source != nullptr) source->setTagConfig(SubscribedTagList());
        return record;
    }
    std::vector<std::string> ads = copyTagList(config->adTags);
    std::vector<std::string> subscribed = copyTagList(config->subscribeTags);
    ensureTag(&ads, kDefaultAdTag);
    if (withServerMarker) ensureTag(&subscribed, kServerSideAdTag);
    kernel::StringArray a(kernel::kArrayInitialCapacity);
    kernel::StringArray b(kernel::kArrayInitialCapacity);
    for (const std::string& t : ads) (void)a.append(text(t.c_str()));
    for (const std::string& t : subscribed) (void)b.append(text(t.c_str()));
    KSDKStringList* both = nullptr;
    if (unionOfStrings(&a, &b, &both) == kSDKSuccess && both) {
        for (uint32_t i = 0; i < both->count(); ++i) record.allTags.push_back(toStd((*both)[i]));
        both->release();
    }
    record.adTags = std::move(ads);
    if (source != nullptr) source->setTagConfig(SubscribedTagList(record.adTags, record.allTags));
    return record;
}

int32_t MediaPlayerCore::loadResource(int32_t resourceId) {
    if (m_resourceLoadStarted) return kSDKIllegalState;
    m_currentProfileIndex = -1;
    m_resourceId = resourceId;
    m_mainTagSubscription = buildTagSubscription(m_config, m_source, m_serverSideAdTracking);
    m_backgroundTagSubscription = m_backgroundConfig != nullptr
                                      ? buildTagSubscription(m_backgroundConfig, m_backgroundSource, false)
                                      : TagSubscription();
    if (m_presenter) {
        m_presenter->setStartBufferTime(int64_t(m_bufferControlParameters.initialBufferTime));
        m_presenter->setBufferTime(int64_t(m_bufferControlParameters.playBufferTime));
    }
    m_pendingPlayStatus = 0;
    m_resourceLoadStarted = true;
    if (m_source == nullptr) return kSDKInvalidArgument;
    if (NetworkConfiguration* nc = m_networkConfiguration) {
        const kernel::UTF8String cookies = cookieHeaderText(nc->cookieHeaders());
        const HttpRequestOptions options(cookies, nc->useCookieHeaderForAllRequests, nc->forceNativeNetworking,
                                         nc->readSetCookieHeader, nc->useRedirectedUrl, nc->customHeaders(),
                                         nc->keepAlive, nc->useParentManifestQueryParameters);
        m_source->setNetworkParams(engineRequestSettings(options));
        m_source->setMainRefreshMinutes(nc->masterUpdateInterval);
        EngineSettings settings = *m_engine->settings();
        settings.playerValue = nc->readLimit;
        settings.playerCount = nc->numFragmentsToTryBeforeError;
        m_engine->setSettings(&settings);
        if (m_networkSession != nullptr) {
            m_networkSession->setForceNativeNetworking(nc->forceNativeNetworking);
            m_networkSession->setKeepAlive(nc->keepAlive);
        }
    }
    m_source->addListener(&m_mainBridge);
    addContentLoadedHandler();
    if (m_externalVideoSink != nullptr) m_source->setSinkCapability(m_externalVideoSink->capabilities());
    const int32_t answer =
        m_source->load(toStd(m_resource.url), engineFormatId(m_resource.type), urlKind(m_resource.url), resourceId);
    if (answer == kSuccess || answer == kAsyncOperationInProgress) {
        // The pipeline made the background source for a resource of a known type and a URL.
        if (!backgroundResourcePresent() || m_backgroundSource == nullptr) return kSDKSuccess;
        m_backgroundSource->addListener(&m_backgroundBridge);
        const int32_t background =
            m_backgroundSource->load(toStd(m_backgroundResource.url), engineFormatId(m_backgroundResource.type),
                                     urlKind(m_backgroundResource.url), resourceId);
        return background == kSuccess || background == kAsyncOperationInProgress ? kSDKSuccess
                                                                                 : sdkCodeForEngineResult(background);
    }
    if (answer == kEngineInvalidParameter) return kSDKInvalidArgument;
    return sdkCodeForEngineResult(answer);
}

void MediaPlayerCore::reapplySettings() {
    if (threadCheck() != kSDKSuccess || m_presenter == nullptr) return;
    const S s = m_status.load();
    if (s != S::ERROR && s != S::RELEASED && s != S::SUSPENDED) {
        m_volume = std::clamp(m_volume, 0, 100);
        m_presenter->setVolume(&m_volume);
    }
    if (s != S::ERROR && s != S::RELEASED && m_bufferControlParameters.initialBufferTime > 0 &&
        m_bufferControlParameters.playBufferTime > 0 &&
        m_bufferControlParameters.initialBufferTime <= m_bufferControlParameters.playBufferTime) {
        m_presenter->setStartBufferTime(int64_t(m_bufferControlParameters.initialBufferTime));
        m_presenter->setBufferTime(int64_t(m_bufferControlParameters.playBufferTime));
    }
    // What the application set before this pipeline existed reaches it now.
    (void)setABRControlParameters(m_abrControlParameters);
    (void)setCCVisibility(m_ccVisibility);
    (void)setCCStyle(m_ccStyle);
}

void MediaPlayerCore::setupUsageReporter() {
    dropUsageReporter();
    if (m_config == nullptr) return;
    BillingMetricsConfiguration* settings = m_config->billingMetricsConfiguration;
    if (settings) {
        settings->addRef();
    } else {
        KSDK* root = nullptr;
        if (KSDK::getInstance(&root) != kSDKSuccess || root == nullptr ||
            root->createDefaultBillingMetricsConfiguration(&settings) != kSDKSuccess)
            return;
    }
    auto reporter = std::make_shared<UsageReporter>(settings);
    settings->release();
    kernel::MutexLocker lock(&m_coreLock);
    m_usageReporter = std::move(reporter);
}

void MediaPlayerCore::dropUsageReporter() {
    std::shared_ptr<UsageReporter> old;
    {
        kernel::MutexLocker lock(&m_coreLock);
        old.swap(m_usageReporter);
    }
    if (old) old->stop();
}

std::shared_ptr<const UsageReporter> MediaPlayerCore::usageReporter() {
    kernel::MutexLocker lock(&m_coreLock);
    return m_usageReporter;
}

void MediaPlayerCore::addContentLoadedHandler() {
    if (m_contentLoadedHandler || m_dispatcher == nullptr) return;
    m_contentLoadedHandler = true;
    m_dispatcher.load()->addEventListener(
        new KSDKMemberListener<MediaPlayerCore>(kCoreContentLoaded, this, &MediaPlayerCore::onContentLoadedEvent));
}

void MediaPlayerCore::removeContentLoadedHandler() {
    if (!m_contentLoadedHandler || m_dispatcher == nullptr) return;
    m_contentLoadedHandler = false;
    KSDKMemberListener<MediaPlayerCore> key(kCoreContentLoaded, this, &MediaPlayerCore::onContentLoadedEvent);
    m_dispatcher.load()->removeEventListener(&key);
}

void MediaPlayerCore::refreshTracks(PeriodManager* periods, uint32_t which) {
    fillTracks(m_item, m_source, periods, which);
}

void MediaPlayerCore::fillTracks(MediaPlayerItem* item, HTTPStreamer* source, PeriodManager* periods, uint32_t which) {
    PeriodManager::PeriodTrackInfo info;
    if (item == nullptr || periods == nullptr || !periods->getPeriodTrackInfo(-1, &info)) return;
    auto tracksOf = [](const std::vector<PeriodManager::PeriodTrack>& listed, bool captions) {
        std::vector<Track> tracks;
        for (const PeriodManager::PeriodTrack& t : listed) {
            Track track;
            track.name = kernel::UTF8String::fromCString(t.name.c_str());
            track.language = kernel::UTF8String::fromCString(t.language.c_str());
            track.isDefault = t.isDefault;
            track.isAutoSelect = t.autoSelect;
            if (captions) {
                track.pID = t.kind;
                track.isForced = t.forced;
            }
            tracks.push_back(track);
        }
        return tracks;
    };
    if (which & kRefreshAudio) item->setAudioTracks(tracksOf(info.audio, false));
    if (which & kRefreshCaptions) item->setClosedCaptionsTracks(tracksOf(info.captions, true));
    if (!(which & kRefreshProfiles)) return;
    item->setPeriods(int32_t(periods->timelinePeriods().size()));
    std::vector<Profile> profiles;
    for (const PeriodManager::PeriodProfile& p : info.profiles) {
        Profile profile;
        profile.bitRate = p.bandwidth;
        profile.width = p.width;
        profile.height = p.height;
        profile.isAudioOnly = p.audioOnly;
        profile.isIFrame = p.iframe;
        profile.codecs = kernel::UTF8String::fromCString(p.codecs.c_str());
        profiles.push_back(profile);
    }
    item->setProfiles(std::move(profiles), -1);
    // The trick-play rates the item offers are those the source can play.
    item->setTrickPlaySupported(source != nullptr && source->canPlayAtRate(2.0f));
}

void MediaPlayerCore::onBackgroundLoadedEvent(KSDKEvent*) {
    PeriodManager* periods = nullptr;
    if (m_backgroundSource == nullptr || m_backgroundSource->getPeriodManager(&periods) != kSuccess ||
        periods == nullptr)
        return;
    auto* item = new MediaPlayerItem(this, m_backgroundResource, m_resourceId, m_backgroundConfig);
    item->addRef();
    dropBackgroundItem();
    m_backgroundItem = item;
    fillTracks(item, m_backgroundSource, periods, kRefreshAll);
}

void MediaPlayerCore::dropBackgroundItem() {
    if (m_backgroundItem != nullptr) m_backgroundItem->release();
    m_backgroundItem = nullptr;
}

void MediaPlayerCore::onContentLoadedEvent(KSDKEvent*) {
    removeContentLoadedHandler();
    if (deferred([this] {
            onContentLoadedEvent(nullptr);
            return int32_t(kSDKSuccess);
        }))
        return;
    if (m_source == nullptr || m_status.load() != S::INITIALIZING) return;
    PeriodManager* periods = nullptr;
    if (m_source->getPeriodManager(&periods) != kSuccess || periods == nullptr) return;
    replaceItem(new MediaPlayerItem(this, m_resource, m_resourceId, m_config));
    refreshTracks(periods);
    refreshTimedMetadata();
    if (m_serverSideAdTracking) handMarkersToTracker();
    reapplySettings();
    auto* timeline = new Timeline(this, m_resourceId);
    timeline->addRef();
    attachTimeline(timeline);
    post(new MediaPlayerItemEvent(kItemCreated, m_owner, m_item));
    setStatus(S::INITIALIZED, nullptr);
}

int32_t MediaPlayerCore::adoptItem(MediaPlayerItem* item, KSDKEventDispatcher* dispatcher) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (s == S::ERROR || s == S::RELEASED || s == S::SUSPENDED) return kSDKIllegalState;
    if (s != S::INITIALIZED && s != S::PREPARED && s != S::PAUSED) return kSDKIllegalState;
    if (item == nullptr) return kSDKInvalidArgument;
    // Back a step, silently, until the pipeline has moved.
    m_status.store(s == S::INITIALIZED ? S::INITIALIZING : S::PREPARING);
    if (item != m_item) replaceItem(item);
    item->setCore(this);
    setupUsageReporter();
    m_preload = false;
    if (m_source) m_source->setNormalMode();
    PeriodManager* periods = nullptr;
    if (m_source == nullptr || m_source->getPeriodManager(&periods) != kSuccess || periods == nullptr)
        return kSDKInvalidArgument;
    m_dispatcher.load()->addEventListener(
        new KSDKMemberListener<MediaPlayerCore>(kCoreAdoptItem, this, &MediaPlayerCore::onAdoptEvent));
    post(new DispatcherMovedEvent(kCoreAdoptItem, m_owner, dispatcher));
    return kSDKSuccess;
}

void MediaPlayerCore::onAdoptEvent(KSDKEvent* event) {
    auto* adopt = dynamic_cast<DispatcherMovedEvent*>(event);
    KSDKEventDispatcher* old = m_dispatcher.load();
    KSDKMemberListener<MediaPlayerCore> key(kCoreAdoptItem, this, &MediaPlayerCore::onAdoptEvent);
    old->removeEventListener(&key);
    if (adopt == nullptr || !adopt->dispatcher) return;
    KSDKEventDispatcher* next = adopt->dispatcher.get();
    if (next != old) {
        // The timer posts through the dispatcher; it starts again with the next play.
        const bool timer = isTimerRunning();
        stopTimeTimer();
        const bool handlers = m_handlersRegistered;
        unregisterHandlers();
        next->addRef();
        m_dispatcher.store(next);
        if (m_retiredDispatcher) m_retiredDispatcher->release();
        m_retiredDispatcher = old;
        if (handlers) registerHandlers();
        if (timer) startTimeTimer();
    }
    // The player's view replaces the preloading pipeline's lack of one.
    m_pipelineReady = false;
    if (setupPipeline() != kSDKSuccess || m_source == nullptr || !m_source->setSink(m_presenter)) {
        raiseError(nullptr);
        return;
    }
    m_source->addListener(&m_mainBridge);
    if (m_status.load() == S::INITIALIZING) {
        setStatus(S::INITIALIZED, nullptr);
    } else {
        m_preparedOnce = false;
        preparationFinished();
    }
    reapplySettings();
    postPlain(kBufferPrepared);
}

MediaComponent* MediaPlayerCore::takeVideoRenderer() {
    MediaComponent* renderer = std::exchange(m_videoRenderer, nullptr);
    if (renderer != nullptr && m_sinkFromRenderer && m_externalVideoSink == dynamic_cast<VideoOutput*>(renderer)) {
        if (m_presenter) m_presenter->setVideoOutput(nullptr);
        if (auto* captions = dynamic_cast<CaptionControl*>(m_captions)) captions->setVideoSink(nullptr);
        m_externalVideoSink = nullptr;
        m_sinkFromRenderer = false;
    }
    return renderer;
}

void MediaPlayerCore::adoptVideoRenderer(MediaComponent* renderer) {
    if (renderer == nullptr) return;
    if (MediaComponent* own = takeVideoRenderer(); own != nullptr && m_engine != nullptr)
        m_engine->destroyComponent(own);
    m_videoRenderer = renderer;
}

void MediaPlayerCore::tearDownPipeline() {
    removeContentLoadedHandler();
    if (m_engine == nullptr) return;
    destroySource(&m_backgroundSource);
    destroySource(&m_source);
    if (m_networkSession) m_networkSession->release();
    m_networkSession = nullptr;
    if (m_presenter) {
        m_presenter->removeListener(&m_mainBridge);
        m_presenter->setVideoOutput(nullptr);
        m_presenter->setAudioOutput(nullptr);
        m_engine->destroyComponent(m_presenter);
        m_presenter = nullptr;
    }
    if (m_audioOwned && m_audioComponent) m_engine->destroyComponent(m_audioComponent);
    m_audioComponent = nullptr;
    m_audioOutput = nullptr;
    m_audioOwned = false;
    if (m_videoRenderer) m_engine->destroyComponent(m_videoRenderer);
    m_videoRenderer = nullptr;
    m_externalVideoSink = nullptr;
    m_sinkFromRenderer = false;
    if (m_captions) m_engine->destroyComponent(m_captions);
    m_captions = nullptr;
    replaceItem(nullptr);
    dropBackgroundItem();
    stopAdManager();
    stopCustomAdHandler();
    if (m_adPlaybackTracker) {
        m_adPlaybackTracker->stop();
        m_adPlaybackTracker->release();
    }
    m_adPlaybackTracker = nullptr;
    attachTimeline(nullptr);
    if (m_manifestServerParameters) m_manifestServerParameters->release();
    m_manifestServerParameters = nullptr;
    m_pipelineReady = false;
    m_resourceLoadStarted = false;
    m_resource = MediaResource();
}

void MediaPlayerCore::attachTimeline(Timeline* timeline) {
    // Whoever still holds the old timeline (script) keeps no way into a source that may go.
    if (m_timeline) {
        // The trigger leaves the source with the timeline; the schedule may outlive both.
        if (ReservationSchedule* schedule = m_timeline->reservationSchedule()) {
            schedule->cancelTrigger();
            schedule->clearSource();
        }
        m_timeline->setSource(nullptr);
        m_timeline->setAdResolver(nullptr);
        m_timeline->setObserver(nullptr);
        m_timeline->setCustomAds(nullptr);
        m_timeline->release();
    }
    delete m_timelineSource;
    delete m_adAssetLoader;
    m_timelineSource = nullptr;
    m_adAssetLoader = nullptr;
    m_timeline = timeline;
    if (timeline == nullptr) return;
    m_timelineSource = new StreamerTimelineSource(this);
    m_adAssetLoader = new AdAssetLoader(this, timeline);
    timeline->setSource(m_timelineSource);
    timeline->setAdResolver(m_adAssetLoader);
    timeline->setObserver(m_timelineSource);
    timeline->setAdSettings(m_config ? m_config->advertisingMetadata : nullptr);
    auto* item = new PlaybackRangeItem(this);
    item->addRef();
    auto* schedule = new ReservationSchedule(m_timelineSource, item);
    schedule->addRef();
    timeline->setReservationSchedule(schedule);
    schedule->release();
    item->release();
}

void MediaPlayerCore::postTimelineUpdated() {
    if (m_timeline) post(new TimelineEvent(kTimelineUpdated, m_owner, m_timeline));
}

}  // namespace mediasdk
