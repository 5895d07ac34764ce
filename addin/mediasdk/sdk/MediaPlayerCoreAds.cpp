// The player core's side of client-side ad resolution: the ad manager's answers, the timeline's
// queue and reservation events, and when preparation and a delayed resolution are complete.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/sdk/AdManager.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/CustomAdPlaybackHandler.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/sdk/ServerAdTracker.h"
#include "mediasdk/sdk/TimedMetadata.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/MediaResult.h"

namespace mediasdk {

namespace {

using S = MediaPlayerStatus;

// The period manager's index for the tags of the whole timeline.
constexpr int32_t kTimelineTags = -2;
constexpr int64_t kNsPerMs = 1000000;

kernel::UTF8String textOf(std::string_view s) { return kernel::UTF8String(s.size(), s.data()); }

}  // namespace

bool MediaPlayerCore::delaysAdLoading() {
    return m_config && m_config->advertisingMetadata && m_config->advertisingMetadata->delayAdLoading && !isLive();
}

void MediaPlayerCore::stopAdManager() {
    AdManager* manager = m_adManager;
    m_adManager = nullptr;
    if (manager == nullptr) return;
    manager->stop();
    delete manager;
}

void MediaPlayerCore::stopCustomAdHandler() {
    CustomAdPlaybackHandler* handler = std::exchange(m_customAdHandler, nullptr);
    if (handler == nullptr) return;
    if (m_timeline) m_timeline->setCustomAds(nullptr);
    handler->stop();
    delete handler;
}

void MediaPlayerCore::onPauseAtPeriodEndEvent(KSDKEvent* event) {
    auto* e = dynamic_cast<CoreEvent*>(event);
    if (e && m_customAdHandler) m_customAdHandler->pauseAtPeriodEnd(uint32_t(e->value));
}

void MediaPlayerCore::onResolverAnswerEvent(KSDKEvent* event) {
    if (m_adManager) m_adManager->onResolverAnswer(event);
}

void MediaPlayerCore::adResolutionIdle() {
    const S s = m_status.load();
    if (s == S::ERROR || s == S::RELEASED) return;
    if (s == S::PREPARING || (s == S::SUSPENDED && m_statusBeforeSuspend == S::PREPARING)) {
        finishPreparationUnlessReserved();
        return;
    }
    // A delayed resolution that placed nothing, or whose placements are all done, is complete;
    // otherwise the queue's report that it ran empty completes it.
    if (m_adResolutionStarted && (m_timeline == nullptr || m_timeline->operationsIdle())) finishAdResolution(true);
}

void MediaPlayerCore::finishPreparationUnlessReserved() {
    const bool live = isLive();
    double target = 0.0;
    if (live) {
        target = m_startPosition.load();
    } else if (delaysAdLoading() && !m_adResolutionStarted) {
        target = m_startPosition.load() + m_bufferControlParameters.initialBufferTime;
    } else {
        m_metrics->update();
        target = m_metrics->playbackRange().end;
    }
    if ((m_timeline && m_timeline->isReserved(target)) || m_status.load() == S::ERROR) return;
    m_metrics->update();
    preparationFinished();
    if (m_adResolutionStarted) m_rangeRefreshedAfterResolution = true;
}

void MediaPlayerCore::onTimelineUpdatedEvent(KSDKEvent*) {
    S s = m_status.load();
    if (s == S::SUSPENDED) s = m_statusBeforeSuspend;
    const bool preparing = s == S::PREPARING;
    const bool delayed = m_item && delaysAdLoading() && (s == S::PREPARED || s == S::PLAYING || s == S::PAUSED);
    if (!preparing && !delayed) return;
    finishPreparationUnlessReserved();
}

void MediaPlayerCore::onAdOperationsDoneEvent(KSDKEvent*) {
    if (m_item && delaysAdLoading()) finishAdResolution(false);
}

void MediaPlayerCore::onTracksChangedEvent(KSDKEvent* event) {
    auto* e = dynamic_cast<CoreEvent*>(event);
    PeriodManager* periods = nullptr;
    if (e == nullptr || m_source == nullptr || m_source->getPeriodManager(&periods) != kSuccess || periods == nullptr ||
        periods->timelinePeriods().empty())
        return;
    m_metrics->update();
    switch (e->value) {
    case 1:
        if (m_item == nullptr) return;
        m_metrics->update();
        {
            kernel::MutexLocker lock(&m_trackingLock);
            refreshTracks(periods);
        }
        if (m_timeline) m_timeline->updatePlaybackWindow(m_metrics->playbackRange());
        postPlain(kCoreItemUpdated);
        post(new MediaPlayerItemEvent(kMasterUpdated, m_owner, m_item));
        refreshTimedMetadata();
        if (m_serverSideAdTracking) handMarkersToTracker();
        return;
    case 2:
        refreshTracks(periods, kRefreshCaptions);
        postPlain(kCoreItemUpdated);
        post(new MediaPlayerItemEvent(kCaptionsUpdated, m_owner, m_item));
        return;
    case 4:
        refreshTracks(periods, kRefreshAudio);
        postPlain(kCoreItemUpdated);
        post(new MediaPlayerItemEvent(kAudioUpdated, m_owner, m_item));
        return;
    default: return;
    }
}

void MediaPlayerCore::refreshTimedMetadata() {
    PeriodManager* periods = nullptr;
    if (m_item == nullptr || m_source == nullptr || m_source->getPeriodManager(&periods) != kSuccess ||
        periods == nullptr)
        return;
    PeriodManager::PeriodTagIndexes tags;
    if (!periods->periodTagIndexes(kTimelineTags, -1, &tags)) return;
    KSDKObjectListSnapshot<TimedMetadata>* known = nullptr;
    (void)m_item->getTimedMetadata(&known);
    // The manifest's subscribed tags as cues named by the tag, its text after the ':' as their
    // content and its attributes as their metadata; a tag the item already holds is not added
    // again, so a playlist update adds only what is new.
    for (int32_t index = tags.firstTag; index <= tags.lastTag; ++index) {
        std::string line;
        int64_t timeNs = 0;
        if (!periods->subscribedTag(kTimelineTags, index, &line, &timeNs)) continue;
        const std::string_view whole(line);
        const size_t colon = whole.find(':');
        const std::string_view name = whole.substr(0, colon);
        const std::string_view content = colon == std::string_view::npos ? std::string_view() : whole.substr(colon + 1);
        std::vector<std::pair<std::string, std::string>> attributes;
        (void)periods->subscribedTagAttributes(kTimelineTags, index, &attributes);
        SdkRef<Metadata> metadata = holdReference(new Metadata);
        for (const auto& [key, value] : attributes) (void)metadata->setValue(textOf(key), textOf(value));
        auto cue = SdkRef<TimedMetadata>::adopt(
            TimedMetadata::create(TimedMetadata::kTag, kernel::UTF8String::fromInt(index), textOf(name),
                                  textOf(content), metadata.get(), double(timeNs / kNsPerMs)));
        if (!cue) continue;
        bool held = false;
        for (uint32_t i = 0; known != nullptr && i < known->count() && !held; ++i) held = cue->equals((*known)[i]);
        if (!held) (void)m_item->addTimedMetadata(cue.get());
    }
    if (known) known->release();
}

void MediaPlayerCore::handMarkersToTracker() {
    ServerAdTracker* tracker = m_ssaiTracker.load();
    KSDKObjectListSnapshot<TimedMetadata>* cues = nullptr;
    if (tracker == nullptr || m_item->getTimedMetadata(&cues) != kSDKSuccess || cues == nullptr) return;
    for (uint32_t i = 0; i < cues->count(); ++i) {
        const TimedMetadata* cue = (*cues)[i];
        if (cue != nullptr && cue->metadata != nullptr && cue->name.compareCString("#EXT-X-MARKER") == 0)
            (void)tracker->addMarker(*cue->metadata);
    }
    cues->release();
}

void MediaPlayerCore::onItemUpdatedEvent(KSDKEvent*) {
    const S s = m_status.load();
    if (s == S::INITIALIZING || s == S::INITIALIZED || s == S::PREPARING || s == S::ERROR) return;
    refreshPlaybackRange();
    post(new MediaPlayerItemEvent(kItemUpdated, m_owner, m_item));
}

void MediaPlayerCore::refreshPlaybackRange() {
    if (m_item && m_resource.type != int32_t(MediaResourceType::UNKNOWN) && !m_resource.url.isNull() &&
        m_resource.url.length() != 0 && m_adManager) {
        m_metrics->update();
        TimeRange range;
        if (playbackRange(&range) == kSDKSuccess) {
            m_adResolutionStarted = true;
            (void)m_adManager->updatePlaybackRange(range, 5, currentTime(), m_ratePlaying);
            return;
        }
    }
    if (m_status.load() == S::ERROR) return;
    m_metrics->update();
    preparationFinished();
    if (m_adResolutionStarted) m_rangeRefreshedAfterResolution = true;
}

}  // namespace mediasdk
