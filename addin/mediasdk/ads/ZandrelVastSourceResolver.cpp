#include "mediasdk/ads/ZandrelVastSourceResolver.h"

#include "mediasdk/ads/TrackingMacros.h"
#include "mediasdk/ads/VastDocumentBuilder.h"
#include "mediasdk/ads/ZandrelResponseResolver.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

// Owner of the request that follows a taken document's wrappers: the followed ads are made into a
// document again.
class ZandrelVastSourceResolver::Follower final : public VastRequestOwner {
public:
    Follower(ZandrelVastSourceResolver* owner, ZandrelVastDocument* document)
        : m_owner(owner), m_document(SdkRef<ZandrelVastDocument>::adopt(held(document))) {}
    void onRequestComplete(VastRequest* request) override {
        VastAdList* list = request->resultList() ? request->resultList() : m_document->source.get();
        ZandrelVastDocument* followed = buildVastDocument(m_owner->m_loader, list, nullptr);
        markFollowed(m_document.get());
        m_document.reset();
        m_owner->endStep(followed, 0);
    }
    void onRequestFailed(int32_t code, VastRequest*) override {
        markFollowed(m_document.get());
        m_document.reset();
        m_owner->endStep(nullptr, code);
    }

private:
    ZandrelVastSourceResolver* m_owner;
    SdkRef<ZandrelVastDocument> m_document;
};

// Listener of an issued request: the text is read into a document for the current ad.
class ZandrelVastSourceResolver::Fetcher final : public AdNetworkRequestListener {
public:
    explicit Fetcher(ZandrelVastSourceResolver* owner) : m_owner(owner) {}
    void onResponse(const UTF8String& body) override {
        ZandrelAd* ad = m_owner->m_currentAd;
        ZandrelVastDocument* read = nullptr;
        {
            SdkRef<ZandrelVastReadContext> readContext = SdkRef<ZandrelVastReadContext>::adopt(
                held(new ZandrelVastReadContext(m_owner->m_loader, m_owner->m_context, ad ? ad->id : UTF8String())));
            // Unreadable text gives the ad nothing; the resolution goes on without it.
            if (!readVastDocument(body, &read, readContext.get())) read = nullptr;
        }
        m_owner->endStep(read, 0);
    }
    void onFailure(int32_t code) override { m_owner->endStep(nullptr, code); }

private:
    ZandrelVastSourceResolver* m_owner;
};

ZandrelVastSourceResolver::ZandrelVastSourceResolver(ZandrelResponseResolver* resolver, AdNetworkWorkerPool* loader,
                                                     int32_t state, ZandrelRequestContext* context)
    : m_resolver(resolver), m_loader(loader), m_state(state), m_context(context) {}

ZandrelVastSourceResolver::~ZandrelVastSourceResolver() {
    drop(m_currentAd);
    delete m_fetcher;
}

void ZandrelVastSourceResolver::setCurrentAd(ZandrelAd* ad) { assignCounted(&m_currentAd, ad); }

void ZandrelVastSourceResolver::clearCurrentAd() { drop(m_currentAd); }

bool ZandrelVastSourceResolver::processCurrentAd() { return m_currentAd != nullptr; }

void ZandrelVastSourceResolver::markFollowed(ZandrelVastDocument* document) {
    for (uint32_t i = 0; document && i < document->ads->count(); ++i)
        if ((*document->ads)[i]->wrapper) (*document->ads)[i]->followed = true;
}

void ZandrelVastSourceResolver::beginStep() {
    m_stepOutstanding = true;
    m_stepHold = held(m_resolver);
}

void ZandrelVastSourceResolver::endStep(ZandrelVastDocument* adopted, int32_t code) {
    // The resolver may let go of this object while it continues, and the step's hold may be the
    // resolver's last reference.
    SdkRef<ZandrelVastSourceResolver> self = SdkRef<ZandrelVastSourceResolver>::adopt(held(this));
    SdkRef<ZandrelResponseResolver> resolver = SdkRef<ZandrelResponseResolver>::adopt(m_stepHold);
    m_stepHold = nullptr;
    m_stepOutstanding = false;
    {
        // Let go before continuing: once the listener is told, the request's owner may drop the
        // rest, and a last reference on the pool must not go on one of its own threads.
        SdkRef<ZandrelVastDocument> document = SdkRef<ZandrelVastDocument>::adopt(adopted);
        if (document && m_currentAd) {
            assignCounted(&m_currentAd->vastDocument, document.get());
            m_currentAd->resolved = false;
        }
    }
    ZandrelResponseResolver* target = resolver ? resolver.get() : m_resolver;
    if (code != 0)
        target->failResolution(code);
    else
        target->continueResolution(this);
}

void ZandrelVastSourceResolver::takeDocument(ZandrelVastDocument* document) {
    if (document == nullptr || m_stepOutstanding) return;
    if (document->pendingWrapperCount() == 0 || !document->source || m_loader == nullptr) {
        // Nothing that can be followed: the wrappers stay as they are read.
        markFollowed(document);
        m_resolver->continueResolution(this);
        return;
    }
    beginStep();
    m_vastSettings.macroContext = m_context ? m_context->customParameters : nullptr;
    SdkRef<Follower> follower = SdkRef<Follower>::adopt(held(new Follower(this, document)));
    SdkRef<VastRequest> request =
        SdkRef<VastRequest>::adopt(held(new VastRequest(follower.get(), m_loader, &m_vastSettings)));
    request->resolve(document->source.get());
}

void ZandrelVastSourceResolver::issueRequest(const UTF8String& url) {
    if (m_stepOutstanding) return;
    UTF8String expanded = url;
    expandRequestMacros(&expanded, m_context ? m_context->customParameters : nullptr);
    if (m_loader == nullptr || expanded.length() == 0) {
        m_resolver->continueResolution(this);
        return;
    }
    if (m_fetcher == nullptr) m_fetcher = new Fetcher(this);
    beginStep();
    m_loader->dispatch(new AdNetworkRequest(expanded, UTF8String::fromCString(""), m_fetcher,
                                            ZandrelResponseResolver::kDownloadTimeoutMs));
}

}  // namespace mediasdk
