#include "mediasdk/ads/VastRequest.h"

#include <atomic>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/TrackingMacros.h"
#include "mediasdk/ads/VastRequestCallback.h"
#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

template <typename T>
SdkRef<T> hold(T* object) {
    return SdkRef<T>::adopt(held(object));
}

// The download of one ad tag. Its answer, or its failure, goes to the request's strand once;
// a task the pool refuses (it is stopping) reports a failure when it is destroyed.
class VastFetchTask final : public AdNetworkRequest, private AdNetworkRequestListener {
public:
    VastFetchTask(const UTF8String& url, VastRequest* request)
        : AdNetworkRequest(url, UTF8String::fromCString(""), this, VastRequest::kFetchTimeoutMs),
          m_request(hold(request)) {}
    ~VastFetchTask() override {
        if (!m_reported.exchange(true)) post([](VastRequest* r) { r->onFetchFailed(kFailureCode); });
    }

private:
    void onResponse(const UTF8String& body) override {
        if (m_reported.exchange(true)) return;
        post([body](VastRequest* r) { r->onDocument(body); });
    }
    void onFailure(int32_t) override {
        if (m_reported.exchange(true)) return;
        post([](VastRequest* r) { r->onFetchFailed(kFailureCode); });
    }
    template <typename F>
    void post(F f) {
        SdkRef<VastRequest> request = m_request;
        request->strand()->post([request, f] { f(request.get()); });
    }

    SdkRef<VastRequest> m_request;
    std::atomic<bool> m_reported{false};
};

bool hasWrapperToFollow(const VastAd* ad) { return !ad->resolved && ad->wrapper && !ad->wrapper->failed; }

}  // namespace

void VastStrand::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
        if (m_running) return;
        m_running = true;
    }
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_tasks.empty()) {
                m_running = false;
                return;
            }
            next = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        next();
    }
}

// Request

VastRequest::VastRequest(VastRequestOwner* owner, ZandretNetWorkerPool* pool, AdRequestSettings* settings,
                         int32_t wrapperBudget, VastStrand* strand)
    : m_owner(hold(owner)), m_pool(pool), m_settings(settings), m_budget(wrapperBudget),
      m_strand(strand ? hold(strand) : hold(new VastStrand)) {}

VastRequest::~VastRequest() = default;

void VastRequest::fetch(UTF8String* url) {
    expandRequestMacros(url, m_settings ? m_settings->macroContext : nullptr);
    if (m_wrapperAd && m_wrapperAd->wrapper) m_wrapperAd->wrapper->adTagUri = *url;
    if (m_pool == nullptr || url->length() == 0) {
        SdkRef<VastRequest> self = hold(this);
        m_strand->post([self] { self->onFetchFailed(AdNetworkRequest::kFailureCode); });
        return;
    }
    m_pool->dispatch(new VastFetchTask(*url, this));
}

void VastRequest::fetchInto(UTF8String* url, AdSourceResultHolder* holder) {
    m_fetchHolder = hold(holder);
    fetch(url);
}

SdkRef<VastWrapperResolver> VastRequest::newCallbackResolver() {
    SdkRef<VastRequestCallback> callback = hold(new VastRequestCallback(this));
    return hold(new VastWrapperResolver(this, callback.get(), m_pool, m_settings, m_budget, m_strand.get()));
}

void VastRequest::resolve(VastAdList* list) {
    SdkRef<VastRequest> self = hold(this);
    m_resolver = hold(new VastWrapperResolver(this, this, m_pool, m_settings, m_budget, m_strand.get()));
    // With nothing to follow no resolver will call back: the request ends here, or nobody would
    // ever hear of it.
    if (m_resolver->start(list) != VastWrapperResolver::kPending) onResolved();
}

void VastRequest::onRequestComplete(VastRequest*) { onResolved(); }

void VastRequest::onRequestFailed(int32_t code, VastRequest*) { notifyFailed(code); }

void VastRequest::onResolved() {
    SdkRef<VastRequest> self = hold(this);
    const SdkRef<VastWrapperResolver> finished = m_resolver;
    m_resolver = newCallbackResolver();
    m_result.reset();
    if (m_holder) {
        const SdkRef<VastWrapperResolver> resolver = m_resolver;
        if (resolver->checkHolderPlayable(m_holder.get()) &&
            VastWrapperResolver::needsRepackaging(m_settings, m_holder->list.get())) {
            (void)resolver->repackageHolder(this, m_holder.get());
            return;
        }
    } else if (finished && VastWrapperResolver::needsRepackaging(m_settings, finished->currentList())) {
        // The copies the settings ask for are waited for; the finished resolver runs the pass
        // over the list it resolved and the owner then hears the end with that list.
        m_resolver = finished;
        (void)finished->startRepackaging(this);
        return;
    }
    notifyComplete();
}

void VastRequest::completeOrRepackage() {
    // The pass runs even with nothing to repackage: it ends by checking that the ads can play
    // (an unplayable one gives way to a fallback ad and its error URL is told 403).
    if (m_resolver) {
        SdkRef<VastWrapperResolver> resolver = m_resolver;
        (void)resolver->startRepackaging(this);
        return;
    }
    notifyComplete();
}

void VastRequest::onRepackaged(VastWrapperResolver* resolver) {
    m_result = hold(resolver->currentList());
    if (m_busy) return;
    notifyComplete();
}

bool VastRequest::resolveHolder(AdSourceResultHolder* holder) {
    // The resolver holds this request: kept only for the call, so neither keeps the other alive.
    const SdkRef<VastWrapperResolver> resolver = newCallbackResolver();
    m_holder = hold(holder);
    return holder == nullptr || resolver->checkHolderPlayable(holder);
}

int32_t VastRequest::repackageHolder(AdSourceResultHolder* holder) {
    SdkRef<VastRequest> self = hold(this);
    m_resolver = newCallbackResolver();
    if (holder) m_holder = hold(holder);
    if (!m_holder || !VastWrapperResolver::needsRepackaging(m_settings, m_holder->list.get())) {
        // The resolver and this request hold each other: nothing runs, so both let go.
        m_resolver.reset();
        return 0;
    }
    SdkRef<VastWrapperResolver> resolver = m_resolver;
    m_busy = true;
    const int32_t result = resolver->repackageHolder(this, m_holder.get());
    m_busy = false;
    // Nothing left to wait for: the resolver and this request let go of each other.
    if (result != VastWrapperResolver::kPending) m_resolver.reset();
    return result;
}

void VastRequest::onDocument(const UTF8String& text) {
    SdkRef<VastRequest> self = hold(this);
    m_resolver = newCallbackResolver();
    const int32_t result = m_resolver->readAnswer(text, m_wrapperAd.get());
    m_result = hold(m_resolver->currentList());
    if (m_fetchHolder) m_fetchHolder->list = m_result;
    if (result != VastWrapperResolver::kPending) completeOrRepackage();
}

void VastRequest::onFetchFailed(int32_t code) { notifyFailed(code); }

void VastRequest::notifyFailed(int32_t code) {
    SdkRef<VastRequest> self = hold(this);
    SdkRef<VastRequestOwner> owner = m_owner;
    m_owner.reset();
    m_resolver.reset();
    if (owner) owner->onRequestFailed(code, this);
}

void VastRequest::onResolverDone() {
    if (m_resolver) m_result = hold(m_resolver->currentList());
    completeOrRepackage();
}

void VastRequest::notifyComplete() {
    SdkRef<VastRequestOwner> owner = m_owner;
    // The owner is told once; the resolver goes too, which ends the cycle between the two.
    m_owner.reset();
    SdkRef<VastWrapperResolver> resolver = m_resolver;
    m_resolver.reset();
    if (owner) owner->onRequestComplete(this);
}

// Wrapper resolver

VastWrapperResolver::VastWrapperResolver(VastRequest* request, VastRequestOwner* listener, ZandretNetWorkerPool* pool,
                                         AdRequestSettings* settings, int32_t wrapperBudget, VastStrand* strand)
    : m_request(hold(request)), m_listener(hold(listener)), m_pool(pool), m_settings(settings), m_budget(wrapperBudget),
      m_strand(hold(strand)) {}

void VastWrapperResolver::reportError(const UTF8String& url, const VastAd* ad, int32_t code) {
    if (m_settings && ad) m_settings->currentEntryId = ad->id;
    if (url.length() > 0) fireTrackingUrl(url, code);
}

int32_t VastWrapperResolver::readAnswer(const UTF8String& text, VastAd* parent) {
    SdkRef<ZandrelVastReader> reader = hold(new ZandrelVastReader(m_settings, parent));
    SdkRef<VastAdList> list;
    const int32_t status = reader->read(text, list.slot());
    if (status != ZandrelVastReader::kRead) return status;
    if (!list) return kNothing;
    if (countWrappers(list.get()) > 0) {
        m_pending = list;
        followWrappers(list.get());
        return kPending;
    }
    m_current = list;
    m_pending = list;
    const VastAdRefs playable = list->getPlayableAds();
    if (parent && parent->inheritsFallbackDefault && !parent->fallbackOnNoAdGiven && fallbackDefault()) {
        for (const SdkRef<VastAd>& ad : playable) {
            ad->fallbackOnNoAd = ad->fallbackOnNoAdGiven = true;
            if (ad->wrapper) ad->wrapper->fallbackOnNoAd = true;
        }
    }
    for (const SdkRef<VastAd>& ad : playable) {
        if (ad->resolved || !ad->wrapper) continue;
        // A wrapper left over here will not be followed (no budget, or not allowed).
        list->unresolvableWrapper = true;
        reportError(ad->wrapper->errorUrl, ad.get(), 303);
    }
    return kDone;
}

int32_t VastWrapperResolver::start(VastAdList* list) {
    if (list == nullptr) return kNothing;
    if (countWrappers(list) > 0) {
        m_pending = hold(list);
        followWrappers(list);
        return kPending;
    }
    m_current = hold(list);
    return kDone;
}

int32_t VastWrapperResolver::countWrappers(VastAdList* list) {
    if (list == nullptr || !budgetAllows()) return 0;
    int32_t n = 0;
    for (const SdkRef<VastAd>& ad : list->getPlayableAds())
        if (hasWrapperToFollow(ad.get())) ++n;
    return n;
}

void VastWrapperResolver::followWrappers(VastAdList* list) {
    SdkRef<VastWrapperResolver> self = hold(this);
    const VastAdRefs playable = list->getPlayableAds();
    m_outstanding = countWrappers(list);
    for (const SdkRef<VastAd>& ad : playable) {
        if (!hasWrapperToFollow(ad.get()) || ad->fetchStarted || !budgetAllows()) continue;
        ad->fetchStarted = true;
        fetchWrapper(ad.get());
    }
}

void VastWrapperResolver::fetchWrapper(VastAd* ad) {
    // Each hop has one hop less, so a wrapper that answers with itself ends.
    const int32_t budget = m_budget == -1 ? -1 : m_budget - 1;
    SdkRef<VastRequest> child = hold(new VastRequest(this, m_pool, m_settings, budget, m_strand.get()));
    child->setWrapperAd(ad);
    UTF8String url = ad->wrapper->adTagUri;
    child->fetch(&url);
}

void VastWrapperResolver::mergeWrapperInto(VastAdData* inLine, const VastAdData* wrapper) {
    inLine->impressions.insert(inLine->impressions.end(), wrapper->impressions.begin(), wrapper->impressions.end());
    if (!wrapper->companions.empty() && !inLine->companions.empty()) {
        for (const SdkRef<VastCompanion>& companion : wrapper->companions) {
            if (companion->width != 0 && companion->height != 0) {
                bool same = false;
                for (const SdkRef<VastCompanion>& own : inLine->companions)
                    same = same || (own->width == companion->width && own->height == companion->height);
                if (!same && inLine->companions.size() < ZandrelVastReader::kMaxElementsPerList)
                    inLine->companions.push_back(companion);
            } else if (companion->width == 0 && companion->height == 0) {
                for (const SdkRef<VastCompanion>& own : inLine->companions) {
                    if (own->width == 0 && own->height == 0) continue;
                    for (const SdkRef<VastTrackingEvent>& event : companion->trackingEvents) {
                        for (const VastTrackingUrl& record : event->urls) {
                            SdkRef<VastTrackingEvent> copy = hold(new VastTrackingEvent(event->kind));
                            VastTrackingUrl plain;
                            plain.url = record.url;
                            plain.kind = event->kind;
                            copy->urls.push_back(plain);
                            own->addTrackingEvent(copy.get());
                        }
                    }
                    own->clickTrackings.insert(own->clickTrackings.end(), companion->clickTrackings.begin(),
                                               companion->clickTrackings.end());
                }
            }
        }
    }
    if (wrapper->linear && inLine->linear) {
        for (const SdkRef<VastTrackingEvent>& event : wrapper->linear->trackingEvents) {
            SdkRef<VastTrackingEvent> copy = hold(new VastTrackingEvent(event->kind));
            copy->urls = event->urls;
            inLine->linear->addTrackingEvent(copy.get());
        }
        if (wrapper->linear->videoClicks && inLine->linear->videoClicks) {
            std::vector<UTF8String>& clicks = inLine->linear->videoClicks->clickTracking;
            const std::vector<UTF8String>& extra = wrapper->linear->videoClicks->clickTracking;
            clicks.insert(clicks.end(), extra.begin(), extra.end());
        }
    }
}

void VastWrapperResolver::applyWrapperAnswer(VastAd* wrapperAd, VastAdList* answer) {
    if (answer == nullptr) {
        if (!wrapperAd->resolved && wrapperAd->wrapper) wrapperAd->wrapper->failed = true;
        return;
    }
    bool allReady = true;
    for (const SdkRef<VastAd>& ad : answer->getPlayableAds()) {
        allReady = allReady && (ad->awaitingRepackaging || ad->repackaged);
        for (const SdkRef<VastAdData>& data : ad->inLineList) {
            mergeWrapperInto(data.get(), wrapperAd->wrapper.get());
            wrapperAd->inLineList.push_back(data);
        }
    }
    wrapperAd->repackaged = allReady;
    wrapperAd->awaitingRepackaging = false;
    wrapperAd->resolved = true;
}

void VastWrapperResolver::onRequestComplete(VastRequest* child) {
    SdkRef<VastWrapperResolver> self = hold(this);
    VastAd* wrapperAd = child->wrapperAd();
    if (wrapperAd) {
        VastAdList* answer = child->resultList();
        if (answer) wrapperAd->setOwnerList(answer);
        wrapperAd->resolved = false;
        applyWrapperAnswer(wrapperAd, answer);
        if (wrapperAd->inLineList.empty()) {
            if (wrapperAd->inheritsFallbackDefault) wrapperAd->fellBack = true;
            reportError(wrapperAd->wrapper ? wrapperAd->wrapper->errorUrl : UTF8String(), wrapperAd, 303);
        }
    }
    wrapperFinished();
}

void VastWrapperResolver::onRequestFailed(int32_t, VastRequest* child) {
    SdkRef<VastWrapperResolver> self = hold(this);
    if (VastAd* wrapperAd = child->wrapperAd()) {
        if (wrapperAd->inheritsFallbackDefault) wrapperAd->fellBack = true;
        if (!wrapperAd->resolved && wrapperAd->wrapper) wrapperAd->wrapper->failed = true;
        reportError(wrapperAd->wrapper ? wrapperAd->wrapper->errorUrl : UTF8String(), wrapperAd, 301);
    }
    wrapperFinished();
}

void VastWrapperResolver::wrapperFinished() {
    const int32_t before = m_outstanding--;
    if (before > 1) return;
    if (!checkPlayable()) return;
    m_current = m_pending;
    const SdkRef<VastRequest> request = m_request;
    const SdkRef<VastRequestOwner> listener = m_listener;
    // Told once; the request drops this resolver when it tells its owner.
    m_request.reset();
    m_listener.reset();
    if (listener) listener->onRequestComplete(request.get());
}

bool VastWrapperResolver::needsRepackaging(const AdRequestSettings* settings, VastAdList* list) {
    if (settings == nullptr || list == nullptr || !settings->creativeRepackagingEnabled ||
        settings->creativeRepackagingFormat.length() == 0)
        return false;
    for (const SdkRef<VastAd>& ad : list->getPlayableAds()) {
        std::lock_guard<std::mutex> lock(ad->repackagingMutex);
        if (ad->awaitingRepackaging) return true;
    }
    return false;
}

int32_t VastWrapperResolver::startRepackaging(VastRequest* request) {
    return repackageList(request, m_pending ? m_pending.get() : m_current.get());
}

int32_t VastWrapperResolver::repackageHolder(VastRequest* request, AdSourceResultHolder* holder) {
    m_holder = hold(holder);
    m_pending = holder ? holder->list : SdkRef<VastAdList>();
    return repackageList(request, m_pending.get());
}

int32_t VastWrapperResolver::repackageList(VastRequest* request, VastAdList* list) {
    const RepackagingOptions options =
        m_settings ? RepackagingOptions::fromSettings(*m_settings) : RepackagingOptions();
    const std::vector<SdkRef<VastAd>> ads = list ? list->getPlayableAds() : std::vector<SdkRef<VastAd>>();
    m_repackagingRequest = hold(request);
    m_selfDuringPass = hold(this);
    m_passAsked = false;
    if (!options.enabled || ads.empty() || m_pool == nullptr) {
        finishRepackaging();
        return kDone;
    }
    m_passAsked = true;
    m_repliesDue = int32_t(ads.size()) + 1;
    for (const SdkRef<VastAd>& ad : ads) (void)startVastRepackaging(ad.get(), m_pool, options, this);
    if (--m_repliesDue > 0) return kPending;
    finishRepackaging();
    return kDone;
}

void VastWrapperResolver::onAdRepackaged(VastAd*, VastLinear*) {
    if (--m_repliesDue != 0) return;
    if (m_strand) {
        SdkRef<VastWrapperResolver> self = hold(this);
        m_strand->post([self] { self->finishRepackaging(); });
        return;
    }
    finishRepackaging();
}

void VastWrapperResolver::finishRepackaging() {
    const SdkRef<VastWrapperResolver> self = m_selfDuringPass;
    const SdkRef<VastRequest> request = m_repackagingRequest;
    m_selfDuringPass.reset();
    m_repackagingRequest.reset();
    if (m_pending) m_current = m_pending;
    if (m_holder) {
        const SdkRef<AdSourceResultHolder> holder = m_holder;
        // Fallbacks that came in may ask for copies of their own; a pass that could ask nothing
        // is not run again.
        if (m_passAsked && checkHolderPlayable(holder.get()) && needsRepackaging(m_settings, holder->list.get())) {
            (void)repackageHolder(request.get(), holder.get());
            return;
        }
        if (request) request->onRepackaged(this);
        return;
    }
    if (checkPlayable() && request) request->onRepackaged(this);
}

bool VastWrapperResolver::checkPlayable() { return checkListPlayable(m_pending.get(), false); }

bool VastWrapperResolver::checkHolderPlayable(AdSourceResultHolder* holder) {
    m_holder = hold(holder);
    VastAdList* list = holder ? holder->list.get() : nullptr;
    if (list == nullptr || list->getPlayableAds().empty()) return true;
    return checkListPlayable(list, true);
}

bool VastWrapperResolver::checkListPlayable(VastAdList* pending, bool holderRules) {
    if (pending == nullptr) return true;
    std::vector<UTF8String> accepted = m_settings ? m_settings->validMimeTypes : std::vector<UTF8String>();
    const bool repackaging = m_settings && m_settings->creativeRepackagingEnabled;
    if (repackaging && m_settings->creativeRepackagingFormat.length() > 0)
        accepted.push_back(m_settings->creativeRepackagingFormat);
    bool result = true;
    for (const SdkRef<VastAd>& ad : pending->getPlayableAds()) {
        bool playable = ad->hasMediaOfType(accepted);
        if (repackaging && (ad->awaitingRepackaging || ad->repackaged)) playable = true;
        if (playable && !ad->inLineList.empty()) continue;
        const bool allowed =
            ad->fallbackOnNoAd || (!ad->fallbackOnNoAdGiven && ad->inheritsFallbackDefault && fallbackDefault());
        if (!allowed) continue;
        SdkRef<VastAd> replacement = pending->takeFallbackAd();
        if (!ad->resolved && !ad->wrapper && !ad->inLineList.empty())
            reportError(ad->inLineList.front()->errorUrl, ad.get(), 403);
        if (!replacement) continue;
        pending->replaceAd(ad.get(), replacement.get());
        if (holderRules) {
            if (ad->fallbackOnNoAdGiven) {
                replacement->fallbackOnNoAdGiven = true;
                replacement->fallbackOnNoAd = ad->fallbackOnNoAd;
            }
            if (replacement->wrapper) result = false;
            continue;
        }
        replacement->fallbackOnNoAdGiven = true;
        replacement->fallbackOnNoAd = allowed;
        if (hasWrapperToFollow(replacement.get()) && budgetAllows() && replacement->ownerList()) {
            followWrappers(replacement->ownerList());
            result = false;
        }
    }
    return result;
}

}  // namespace mediasdk
