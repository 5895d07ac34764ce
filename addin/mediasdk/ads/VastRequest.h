#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/VastModel.h"
#include "mediasdk/ads/VastRepackaging.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

enum VastRequestInterfaceId : int32_t { kIdVastRequest = 1013, kIdVastRequestCallback = 1037 };

// Runs the answers of one request tree one after the other: whoever posts while nobody is
// running them runs them, so two wrapper answers never overlap. Nothing runs under the lock.
class VastStrand final : public VastObject {
public:
    bool answersId(int32_t) const override { return false; }
    int32_t interfaceId() const override { return 0; }
    void post(std::function<void()> task);

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false;
};

class VastRequest;

// The result of a VMAP ad source: its VAST ad list (which a request may replace) and whether that
// list still has an ad tag to fetch.
class AdSourceResultHolder final : public VastObject {
public:
    bool answersId(int32_t) const override { return false; }
    int32_t interfaceId() const override { return 0; }

    SdkRef<VastAdList> list;
    bool hasAdTag = false;
};

// Told once that a request is complete or failed, on the strand of the request.
class VastRequestOwner : public VastObject {
public:
    bool answersId(int32_t id) const override { return id == kIdAdNetworkWorker; }
    int32_t interfaceId() const override { return kIdAdNetworkWorker; }
    virtual void onRequestComplete(VastRequest* request) = 0;
    virtual void onRequestFailed(int32_t code, VastRequest* request) = 0;
};

class VastWrapperResolver;

// One VAST operation: fetch a document from an ad tag URI (or take a read list), follow its
// wrappers, and tell the owner. The pool and the settings must outlive the request; the request
// holds no reference on the pool, so its last release may happen on a worker thread. The request
// is itself the listener of the resolver that resolve() makes.
class VastRequest final : public VastRequestOwner {
public:
    static constexpr int64_t kFetchTimeoutMs = 10000;
    // Wrapper hops a top-level request follows; each hop has one less.
    static constexpr int32_t kWrapperBudget = 5;

    VastRequest(VastRequestOwner* owner, ZandretNetWorkerPool* pool, AdRequestSettings* settings,
                int32_t wrapperBudget = kWrapperBudget, VastStrand* strand = nullptr);
    ~VastRequest() override;
    bool answersId(int32_t id) const override { return id == kIdVastRequest || id == kIdAdNetworkWorker; }
    int32_t interfaceId() const override { return kIdVastRequest; }

    // Expands the ad tag macros of url in place and fetches it; a wrapper ad keeps the expanded
    // text as its tag URI.
    void fetch(kernel::UTF8String* url);
    // As fetch; the fetched list also becomes the holder's list.
    void fetchInto(kernel::UTF8String* url, AdSourceResultHolder* holder);
    // Follows the wrappers of an already read list, then waits for the repackaged copies of its
    // creatives when the settings ask for them; the owner is told when both are done (at once,
    // on this thread, when there is nothing to follow or ask). The list is resolved in place and
    // the notice carries no result list: the caller keeps the list it handed in.
    void resolve(VastAdList* list);
    // The resolver of resolve() has finished: the finished resolver is replaced, the result list
    // cleared, and the owner told (after a repackaging pass when one is asked).
    void onResolved();
    // The owner hears that this request failed with code.
    void notifyFailed(int32_t code);

    // The fallback check over a holder's list (recorded as this request's holder), without
    // following wrappers: whether the list can play as it is (true without a holder).
    bool resolveHolder(AdSourceResultHolder* holder);
    // Waits for the repackaged copies the holder's list asks for: 8 while replies are awaited
    // (the owner hears the end), 0 when nothing is asked or every copy came within the call (the
    // owner hears nothing and the caller goes on).
    int32_t repackageHolder(AdSourceResultHolder* holder);

    void setWrapperAd(VastAd* ad) { m_wrapperAd = SdkRef<VastAd>::adopt(held(ad)); }
    VastAd* wrapperAd() const { return m_wrapperAd.get(); }
    VastAdList* resultList() const { return m_result.get(); }
    VastStrand* strand() const { return m_strand.get(); }
    int32_t wrapperBudget() const { return m_budget; }

    // Called on the strand.
    void onDocument(const kernel::UTF8String& text);
    void onFetchFailed(int32_t code);
    // The current resolver, made with a callback as its listener, has finished.
    void onResolverDone();
    // The resolver's repackaging pass is over.
    void onRepackaged(VastWrapperResolver* resolver);

    // As the listener of resolve()'s resolver.
    void onRequestComplete(VastRequest* request) override;
    void onRequestFailed(int32_t code, VastRequest* request) override;

private:
    // The owner is told now, or after a repackaging pass when the list needs one.
    void completeOrRepackage();
    void notifyComplete();
    // A resolver for this request whose end reaches onResolverDone through a callback.
    SdkRef<VastWrapperResolver> newCallbackResolver();

    SdkRef<VastRequestOwner> m_owner;
    ZandretNetWorkerPool* m_pool;
    AdRequestSettings* m_settings;
    int32_t m_budget;
    SdkRef<VastStrand> m_strand;
    SdkRef<VastAd> m_wrapperAd;
    SdkRef<VastWrapperResolver> m_resolver;
    SdkRef<VastAdList> m_result;
    SdkRef<AdSourceResultHolder> m_holder;
    SdkRef<AdSourceResultHolder> m_fetchHolder;
    // Set while repackageHolder runs its pass: an end within the call tells nobody.
    bool m_busy = false;
};

// Turns a list with wrapper ads into a playable one: fetches each wrapper's tag through a child
// request, merges the wrapper's tracking into the InLines of the answer and hangs them on the
// wrapper ad, swaps in fallback ads, and fires the error URLs (301, 303, 403).
class VastWrapperResolver final : public VastRequestOwner, private RepackagingReplySink {
public:
    enum Result : int32_t { kDone = 0, kUnsupported = 1, kNotVast = 3, kPending = 8, kNothing = 10 };

    // The listener hears once, with the request, that the wrappers have been followed.
    VastWrapperResolver(VastRequest* request, VastRequestOwner* listener, ZandretNetWorkerPool* pool,
                        AdRequestSettings* settings, int32_t wrapperBudget, VastStrand* strand);

    int32_t readAnswer(const kernel::UTF8String& text, VastAd* parent);
    int32_t start(VastAdList* list);
    int32_t countWrappers(VastAdList* list);
    VastAdList* currentList() const { return m_current.get(); }

    void onRequestComplete(VastRequest* child) override;
    void onRequestFailed(int32_t code, VastRequest* child) override;

    // The settings' repackaging switch is on, their format set, and an ad of the list's playable
    // selection still waits for its repackaged copy.
    static bool needsRepackaging(const AdRequestSettings* settings, VastAdList* list);
    // Asks for the repackaged copies of the pending list's playable ads; after the last reply the
    // list becomes the current one and, when it is playable, the request hears onRepackaged (at
    // once, on this thread, when nothing is asked). 8 while replies are awaited, else 0.
    int32_t startRepackaging(VastRequest* request);
    // The holder's list is checked as a list with no wrapper to follow: a missing list or an empty
    // selection plays; a fallback takes the unplayable ad's fallback rule only when it was given;
    // false when a fallback that came in is a wrapper. The holder is recorded for later passes.
    bool checkHolderPlayable(AdSourceResultHolder* holder);
    // The repackaging pass over the holder's list; 8 while replies are awaited, else 0. After the
    // last reply the holder is checked again and repackaged again when it asks, else the request
    // hears onRepackaged.
    int32_t repackageHolder(VastRequest* request, AdSourceResultHolder* holder);

    static void mergeWrapperInto(VastAdData* inLine, const VastAdData* wrapper);

private:
    void followWrappers(VastAdList* list);
    void fetchWrapper(VastAd* ad);
    void applyWrapperAnswer(VastAd* wrapperAd, VastAdList* answer);
    void wrapperFinished();
    bool checkPlayable();
    // The fallback check over list; holderRules: checkHolderPlayable's differences.
    bool checkListPlayable(VastAdList* list, bool holderRules);
    int32_t repackageList(VastRequest* request, VastAdList* list);
    bool budgetAllows() const { return m_budget > 0 || m_budget == -1; }
    bool fallbackDefault() const { return m_settings && m_settings->fallbackOnInvalidCreative; }
    void reportError(const kernel::UTF8String& url, const VastAd* ad, int32_t code);
    // Replies arrive on the pool's threads; the pass ends on the strand when there is one.
    void onAdRepackaged(VastAd* ad, VastLinear* linear) override;
    void finishRepackaging();

    SdkRef<VastRequest> m_request;
    SdkRef<VastRequestOwner> m_listener;
    ZandretNetWorkerPool* m_pool;
    AdRequestSettings* m_settings;
    int32_t m_budget;
    SdkRef<VastStrand> m_strand;
    SdkRef<VastAdList> m_current;
    SdkRef<VastAdList> m_pending;
    SdkRef<AdSourceResultHolder> m_holder;
    int32_t m_outstanding = 0;
    // The pass's request and the resolver itself are held until its last reply; the count has
    // one more for the starter, so the pass ends once, whoever counts last.
    SdkRef<VastRequest> m_repackagingRequest;
    SdkRef<VastWrapperResolver> m_selfDuringPass;
    std::atomic<int32_t> m_repliesDue{0};
    bool m_passAsked = false;
};

}  // namespace mediasdk
