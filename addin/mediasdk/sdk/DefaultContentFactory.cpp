#include "mediasdk/sdk/DefaultContentFactory.h"

#include "mediasdk/sdk/KSDK.h"

namespace mediasdk {

namespace {

template <typename T, typename Fill>
int32_t newList(KSDKObjectList<T>** out, Fill fill) {
    if (out == nullptr) return kSDKNullPointer;
    auto* list = new KSDKObjectList<T>;
    list->addRef();
    if (SignallingFactories* factories = KSDK::signallingFactories()) {
        const int32_t filled = fill(factories, list);
        if (filled != kSDKSuccess) {
            list->release();
            return filled;
        }
    }
    *out = list;
    return kSDKSuccess;
}

}  // namespace

KeptResolver::~KeptResolver() {
    if (m_resolver) m_resolver->release();
}

ContentResolver* KeptResolver::take(SignallingFactories* factories, SessionOwner* sessionOwnerKey) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_resolver) {
            m_resolver->addRef();
            return m_resolver;
        }
    }
    ContentResolver* made = nullptr;
    if (factories == nullptr || factories->createAdServerResolver(sessionOwnerKey, &made) != kSDKSuccess)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_resolver) {
        // Another item made one meanwhile: that one is kept.
        made->release();
    } else {
        m_resolver = made;
    }
    m_resolver->addRef();
    return m_resolver;
}

int32_t DefaultContentFactory::retrieveResolvers(MediaPlayerItem* item, ContentResolverList** out) {
    return newList(out, [&](SignallingFactories* f, ContentResolverList* list) {
        return f->defaultResolvers(item, &m_kept, list);
    });
}

int32_t DefaultContentFactory::retrieveOpportunityGenerators(MediaPlayerItem* item, OpportunityGeneratorList** out) {
    return newList(out, [&](SignallingFactories* f, OpportunityGeneratorList* list) {
        return f->defaultGenerators(item, &m_kept, list);
    });
}

}  // namespace mediasdk
