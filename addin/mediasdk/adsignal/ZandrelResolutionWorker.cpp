#include "mediasdk/adsignal/ZandrelResolutionWorker.h"

#include <cmath>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/ResponsePlacement.h"
#include "mediasdk/ads/ZandrelRequestBuilder.h"
#include "mediasdk/adsignal/ContentResolver.h"
#include "mediasdk/adsignal/ResponseAdBuilder.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MetadataKeys.h"

namespace mediasdk {

namespace {

constexpr int32_t kPlacementPre = ResponsePlacement::kPre;
constexpr int32_t kPlacementMid = ResponsePlacement::kMid;
constexpr int32_t kPlacementPost = ResponsePlacement::kPost;
// The request's "timeline" entry asks for one slot per ten seconds of the break.
constexpr double kSecondsPerSlot = 10.0;

// The first placement's type of a break's placements, or -1 without any.
int32_t firstPlacementType(const SdkObjectListView<ResponsePlacement>* placements) {
    if (placements == nullptr || placements->count() == 0) return -1;
    return (*placements)[0]->placementType;
}

AdRequestInputs inputsOf(const ZandrelSettings* settings) {
    AdRequestInputs inputs;
    inputs.mediaId = settings->mediaId;
    inputs.defaultMediaId = settings->defaultMediaId;
    inputs.domain = settings->domain;
    inputs.zoneId = settings->zoneId;
    inputs.adRequestDomain = settings->adRequestDomain;
    // The settings' own slot descriptions; the requester drops them from requests that carry a
    // timeline entry of their own.
    const kernel::UTF8String slots = kernel::UTF8String::fromCString(MetadataKeys::ZANDREL_TIMELINE_PARAMETERS);
    if (settings->containsKey(slots)) inputs.zandrelTimeline = settings->getValue(slots);
    if (MetadataInterface* targeting = settings->targetingInfo()) {
        KSDKStringListSnapshot* keys = nullptr;
        if (targeting->keySet(&keys) == kSDKSuccess && keys) {
            auto held = SdkRef<KSDKStringListSnapshot>::adopt(keys);
            for (uint32_t i = 0; i < keys->count(); ++i)
                inputs.targeting.emplace_back((*keys)[i], targeting->getValue((*keys)[i]));
        }
    }
    return inputs;
}

}  // namespace

ZandrelResolutionWorker::ZandrelResolutionWorker(NetworkConfiguration* configuration, SessionOwner* sessionOwnerKey)
    : m_pool(SdkRef<ZandretNetWorkerPool>::adopt(new ZandretNetWorkerPool(configuration, sessionOwnerKey))) {
    m_pool->addRef();
}

ZandrelResolutionWorker::~ZandrelResolutionWorker() {
    // The pool's workers stop and join first (no lock held: an answer on its way may still need
    // the state), so no answer arrives once the requester is gone.
    detachListener();
    m_pool.reset();
    SdkRef<ZandrelAdRequester> requester;
    {
        std::lock_guard lock(m_stateMutex);
        requester = m_requester;
        m_requester.reset();
    }
}

void ZandrelResolutionWorker::attachListener(ZandrelBatchListener* listener) {
    std::lock_guard lock(m_listenerMutex);
    m_listener = listener;
}

void ZandrelResolutionWorker::detachListener() {
    std::lock_guard lock(m_listenerMutex);
    m_listener = nullptr;
}

int32_t ZandrelResolutionWorker::queryInterface(int32_t id, void** out) {
    if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
    return answerQuery(out, id == kIdAdNetworkWorker || id == kClassId, static_cast<KSDKObject*>(this));
}

double ZandrelResolutionWorker::firstDeferredBreakTime() const {
    std::lock_guard lock(m_stateMutex);
    return m_firstDeferredBreakTime;
}

void ZandrelResolutionWorker::resolveBatch(OpportunityBatch* batch, MediaPlayer* player, MediaPlayerItemConfig* config,
                                           bool firstRequest) {
    SdkObjectListView<Opportunity>* taken = nullptr;
    const int32_t copied = batch ? batch->copyOpportunities(&taken) : kSDKNullPointer;
    auto opportunities = SdkRef<SdkObjectListView<Opportunity>>::adopt(taken);
    Opportunity* first = opportunities && opportunities->count() ? (*opportunities)[0] : nullptr;
    ZandrelSettings* settings = nullptr;
    if (first && first->settings()) {
        void* face = nullptr;
        if (first->settings()->queryInterface(kIdZandrelSettings, &face) == kSDKSuccess)
            settings = static_cast<ZandrelSettings*>(static_cast<KSDKObject*>(face));
    }
    if (settings == nullptr) {
        // Without ad-server settings there is nothing to ask for: the batch ends as failed.
        SdkRef<Notification> failure = SdkRef<Notification>::adopt(
            makeResolverFailure(copied != kSDKSuccess ? copied : kSDKInvalidArgument, "Invalid opportunity."));
        report(batch, nullptr, failure.get());
        return;
    }

    SdkRef<ZandrelAdRequester> requester;
    AdRequestSettings* record = nullptr;
    {
        std::lock_guard lock(m_stateMutex);
        if (batch) batch->addRef();
        m_batch = SdkRef<OpportunityBatch>::adopt(batch);
        if (config) config->addRef();
        m_config = SdkRef<MediaPlayerItemConfig>::adopt(config);
        settings->addRef();
        m_settings = SdkRef<ZandrelSettings>::adopt(settings);
        m_player = player;
        m_preRollOnly = firstRequest && settings->preroll;
        auto* made = new ZandrelAdRequester(m_pool.get(), &m_context, this);
        made->addRef();
        requester = SdkRef<ZandrelAdRequester>::adopt(made);
        m_requester = requester;
        if (!m_haveRequestSettings) {
            m_haveRequestSettings = true;
            m_requestSettings.fallbackOnInvalidCreative = settings->fallbackOnInvalidCreative;
            if (KSDKStringListSnapshot* types = settings->validMimeTypes())
                for (uint32_t i = 0; i < types->count(); ++i) m_requestSettings.validMimeTypes.push_back((*types)[i]);
            m_requestSettings.creativeRepackagingDomain = settings->creativeRepackagingDomain;
            m_requestSettings.creativeRepackagingFormat = settings->creativeRepackagingFormat;
            m_requestSettings.creativeRepackagingEnabled = settings->creativeRepackagingEnabled;
            m_requestSettings.delayAdLoading = settings->delayAdLoading;
            m_requestSettings.requestKind = AdRequestSettings::kServerMap;
            if (settings->userAgent.length() != 0) m_requestSettings.userAgent = settings->userAgent;
        }
        record = &m_requestSettings;
    }

    const AdRequestInputs inputs = inputsOf(settings);
    const Placement& placement = first->placement();
    const double d = placement.duration;
    int32_t placementKind = kPlacementMid;
    switch (PlacementType(placement.type)) {
    case PlacementType::PRE_ROLL:
        record->requestKind = AdRequestSettings::kPreRoll;
        m_context.requestKind = record->requestKind;
        requester->requestAds(inputs, settings->customParameters(), record, first->customParameters());
        return;
    case PlacementType::SERVER_MAP:
        if (settings->delayAdLoading) {
            record->preRollOnly = firstRequest && settings->preroll;
            record->requestKind = record->preRollOnly ? AdRequestSettings::kPreRoll : AdRequestSettings::kLazyRest;
        } else {
            record->requestKind = AdRequestSettings::kServerMap;
        }
        m_context.requestKind = record->requestKind;
        requester->requestAds(inputs, settings->customParameters(), record, first->customParameters());
        return;
    case PlacementType::MID_ROLL: record->requestKind = AdRequestSettings::kMidRoll; break;
    case PlacementType::POST_ROLL:
        record->requestKind = AdRequestSettings::kPostRoll;
        placementKind = kPlacementPost;
        break;
    default: break;
    }
    int32_t slots = -1;
    double seconds = -1;
    if (d != kUnknownDuration) {
        seconds = d / 1000.0;
        slots = std::max(1, static_cast<int32_t>(std::floor(seconds / kSecondsPerSlot)));
    }
    // The answer is read for the placement asked for: a mid-roll's or post-roll's wrappers are
    // resolved only when the context says which slots the request was for.
    m_context.requestKind = record->requestKind;
    requester->requestTimelineAds(inputs, settings->customParameters(), record, first->customParameters(),
                                  placementKind, slots, seconds);
}

void ZandrelResolutionWorker::onAdsReady(KSDKCountedObject**) {
    SdkRef<ZandrelAdRequester> requester;
    SdkRef<ZandrelSettings> settings;
    {
        std::lock_guard lock(m_stateMutex);
        requester = m_requester;
        settings = m_settings;
    }
    AdBreakListSnapshot* taken = nullptr;
    if (requester && requester->currentRequest()) requester->currentRequest()->response().linearBreaks(0, &taken);
    auto breaks = SdkRef<AdBreakListSnapshot>::adopt(taken);
    if (!breaks || breaks->count() == 0 || !settings) {
        m_pendingBreaks.store(1);
        onAdBreakReady();
        return;
    }
    m_pendingBreaks.store(int32_t(breaks->count()));
    for (uint32_t i = 0; i < breaks->count(); ++i)
        (*breaks)[i]->resolveRepackaging(m_pool.get(), this, settings->creativeRepackagingFormat,
                                         settings->creativeRepackagingEnabled, settings->validMimeTypes());
}

void ZandrelResolutionWorker::onAdsFailed(int32_t code, KSDKCountedObject**) {
    SdkRef<OpportunityBatch> batch;
    {
        std::lock_guard lock(m_stateMutex);
        batch = m_batch;
    }
    SdkRef<Notification> failure = SdkRef<Notification>::adopt(makeAdServerFailure(code));
    if (failure) report(batch.get(), nullptr, failure.get());
}

void ZandrelResolutionWorker::onAdBreakReady() {
    // Only the report that takes the count from one to none ends the batch: a break that tells
    // twice must not end it early, nor a second time.
    if (m_pendingBreaks.fetch_sub(1) != 1) return;
    SdkRef<OpportunityBatch> batch;
    SdkRef<ZandrelAdRequester> requester;
    SdkRef<ZandrelSettings> settings;
    MediaPlayer* player = nullptr;
    bool preRollOnly = false;
    double firstDeferred = -1;
    {
        std::lock_guard lock(m_stateMutex);
        batch = m_batch;
        requester = m_requester;
        settings = m_settings;
        player = m_player;
        preRollOnly = m_preRollOnly;
        firstDeferred = m_firstDeferredBreakTime;
    }
    SdkObjectListView<Opportunity>* taken = nullptr;
    const int32_t copied = batch ? batch->copyOpportunities(&taken) : kSDKNullPointer;
    auto opportunities = SdkRef<SdkObjectListView<Opportunity>>::adopt(taken);
    if (!opportunities) {
        SdkRef<Notification> failure = SdkRef<Notification>::adopt(
            makeResolverFailure(copied != kSDKSuccess ? copied : kSDKNullPointer, "Invalid set of opportunities."));
        if (failure) report(batch.get(), nullptr, failure.get());
        return;
    }
    Opportunity* first = opportunities->count() ? (*opportunities)[0] : nullptr;
    if (first == nullptr) {
        SdkRef<Notification> failure =
            SdkRef<Notification>::adopt(makeResolverFailure(kSDKInvalidArgument, "Invalid opportunity."));
        if (failure) report(batch.get(), nullptr, failure.get());
        return;
    }
    auto operations = SdkRef<TimelineOperationList>::adopt(new TimelineOperationList);
    operations->addRef();
    const AdBreakList* breaks =
        requester && requester->currentRequest() ? requester->currentRequest()->response().linearBreakList() : nullptr;
    buildOperations(first, breaks, settings && settings->delayAdLoading, preRollOnly, player, &firstDeferred,
                    operations.get());
    {
        std::lock_guard lock(m_stateMutex);
        if (m_firstDeferredBreakTime == -1 || firstDeferred < m_firstDeferredBreakTime)
            m_firstDeferredBreakTime = firstDeferred;
    }
    TimelineOperationSnapshot* answer = nullptr;
    (void)TimelineOperationSnapshot::take(operations.get(), &answer);
    auto held = SdkRef<TimelineOperationSnapshot>::adopt(answer);
    report(batch.get(), answer, nullptr);
}

void ZandrelResolutionWorker::buildOperations(const Opportunity* opportunity, const AdBreakList* breaks,
                                              bool delayAdLoading, bool preRollOnly, MediaPlayer* player,
                                              double* firstDeferred, TimelineOperationList* operations) {
    if (breaks == nullptr || breaks->count() == 0) return;
    KSDK* root = nullptr;
    (void)KSDK::getInstance(&root);
    const ResponseAdBuilder builder(root, player);
    const int32_t asked = opportunity->placement().type;
    if (asked == int32_t(PlacementType::SERVER_MAP)) {
        for (uint32_t i = 0; i < breaks->count(); ++i) {
            ZandrelAdBreak* adBreak = (*breaks)[i];
            auto placements = SdkRef<SdkObjectListView<ResponsePlacement>>::adopt(adBreak->copyPlacements());
            const int32_t k = firstPlacementType(placements.get());
            if (delayAdLoading && k != -1) {
                const double start = adBreak->position;
                if (preRollOnly) {
                    if (k != kPlacementPre && start != 0) {
                        if (*firstDeferred == -1 || *firstDeferred > start) *firstDeferred = start;
                        continue;
                    }
                } else if (k == kPlacementPre || (k == kPlacementMid && start == 0)) {
                    continue;  // served by the first request
                }
            }
            builder.buildAdBreaks(opportunity, adBreak, operations);
        }
        return;
    }
    for (uint32_t i = 0; i < breaks->count(); ++i) {
        ZandrelAdBreak* adBreak = (*breaks)[i];
        auto placements = SdkRef<SdkObjectListView<ResponsePlacement>>::adopt(adBreak->copyPlacements());
        for (uint32_t p = 0; placements && p < placements->count(); ++p) {
            const int32_t k = (*placements)[p]->placementType;
            bool fits = true;
            if (asked == int32_t(PlacementType::POST_ROLL))
                fits = k == kPlacementPost;
            else if (asked == int32_t(PlacementType::MID_ROLL))
                fits = k == kPlacementMid;
            else if (asked == int32_t(PlacementType::PRE_ROLL))
                fits = k == kPlacementPre || (k == kPlacementMid && adBreak->position == 0);
            if (fits) {
                builder.buildAdBreaks(opportunity, adBreak, operations);
                return;
            }
        }
    }
}

void ZandrelResolutionWorker::report(OpportunityBatch* batch, TimelineOperationList* operations,
                                     Notification* notification) {
    std::lock_guard lock(m_listenerMutex);
    if (m_listener == nullptr) return;
    if (notification)
        m_listener->onBatchFailed(batch, notification);
    else
        m_listener->onBatchResolved(batch, operations);
}

}  // namespace mediasdk
