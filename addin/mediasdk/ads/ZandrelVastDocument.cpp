#include "mediasdk/ads/ZandrelVastDocument.h"

#include <atomic>

#include "mediasdk/ads/VastDocumentBuilder.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

namespace {
std::atomic<VastDocumentReader> g_reader{nullptr};
}  // namespace

ZandrelVastAdNode::ZandrelVastAdNode()
    : mediaFiles(held(new KSDKValueList<ZandrelMediaFile>)), creativeText(kernel::UTF8String::fromCString("")),
      converted(held(new CreativeList)) {}

ZandrelVastAdNode::ZandrelVastAdNode(const kernel::UTF8String& adName, AdNetworkWorkerPool* pool)
    : ZandrelVastAdNode() {
    name = adName;
    assignCounted(&m_pool, pool);
}

ZandrelVastAdNode::~ZandrelVastAdNode() {
    drop(m_document);
    drop(converted);
    drop(mediaFiles);
    drop(m_pool);
}

ZandrelVastReadContext::ZandrelVastReadContext(AdNetworkWorkerPool* pool, ZandrelRequestContext* context,
                                               const kernel::UTF8String& adName)
    : m_pool(pool), m_context(context), m_node(held(new ZandrelVastAdNode(adName, pool))) {}

ZandrelVastReadContext::~ZandrelVastReadContext() { drop(m_node); }

void ZandrelVastAdNode::setDocument(ZandrelVastDocument* document) { assignCounted(&m_document, document); }

ZandrelVastDocument::ZandrelVastDocument() : ads(held(new KSDKObjectList<ZandrelVastAdNode>)) {}

ZandrelVastDocument::~ZandrelVastDocument() { drop(ads); }

void ZandrelVastDocument::adsForMedia(KSDKObjectList<ZandrelVastAdNode>* out) const {
    for (uint32_t i = 0; i < ads->count(); ++i)
        if ((*ads)[i]->isInline) (void)out->appendElement((*ads)[i]);
    if (out->count() > 0) return;
    for (uint32_t i = 0; i < ads->count(); ++i) (void)out->appendElement((*ads)[i]);
}

int32_t ZandrelVastDocument::pendingWrapperCount() const {
    int32_t n = 0;
    for (uint32_t i = 0; i < ads->count(); ++i)
        if ((*ads)[i]->wrapper && !(*ads)[i]->followed && !(*ads)[i]->excluded) ++n;
    return n;
}

bool ZandrelVastDocument::hasPlayableAd() const {
    KSDKObjectList<ZandrelVastAdNode> list;
    adsForMedia(&list);
    for (uint32_t i = 0; i < list.count(); ++i)
        if (list[i]->playable) return true;
    return false;
}

void ZandrelVastDocument::convert(CreativeList* out) const {
    for (uint32_t i = 0; i < ads->count(); ++i)
        for (uint32_t c = 0; c < (*ads)[i]->converted->count(); ++c)
            (void)out->appendElement((*(*ads)[i]->converted)[c]);
}

void setVastReader(VastDocumentReader reader) { g_reader = reader; }

bool readVastDocument(const kernel::UTF8String& text, ZandrelVastDocument** out, ZandrelVastReadContext* context) {
    *out = nullptr;
    const VastDocumentReader reader = g_reader;
    // Without an installed reader the built-in one reads the text.
    if (reader) return reader(text, out) && *out != nullptr;
    return readVastText(text, out, context ? context->pool() : nullptr) && *out != nullptr;
}

}  // namespace mediasdk
