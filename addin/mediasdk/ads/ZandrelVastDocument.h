#pragma once

#include <cstdint>

#include "mediasdk/ads/VastModel.h"
#include "mediasdk/ads/ZandrelAd.h"

namespace mediasdk {

class ZandrelVastDocument;

// One ad of a fetched VAST document, as far as the resolution reads it: its own follow-up
// document when it is a followed wrapper, the media files and text of its first creative, its
// flags, and the creatives the conversion makes of it.
class ZandrelVastAdNode final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    ZandrelVastAdNode();
    // A node named after the ad it is read for; one reference to pool is kept.
    ZandrelVastAdNode(const kernel::UTF8String& name, AdNetworkWorkerPool* pool);
    ~ZandrelVastAdNode() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdZandrelVastAdNode, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdZandrelVastAdNode; }
    void setDocument(ZandrelVastDocument* document);
    ZandrelVastDocument* document() const { return m_document; }

    KSDKValueList<ZandrelMediaFile>* mediaFiles;
    kernel::UTF8String creativeText;
    bool handled = false;
    bool playable = false;
    bool isInline = true;
    bool wrapper = false;
    bool followed = false;
    bool excluded = false;
    CreativeList* converted;
    kernel::UTF8String name;
    int32_t index = -1;
    AdNetworkWorkerPool* pool() const { return m_pool; }

private:
    ZandrelVastDocument* m_document = nullptr;
    AdNetworkWorkerPool* m_pool = nullptr;
};

// What the reading of one downloaded VAST document needs: the ad request's workers (for the
// tracking records of the converted creatives), its request context and a node named after the
// ad being resolved. Made by the response resolution for every document it reads.
class ZandrelVastReadContext final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    ZandrelVastReadContext(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, const kernel::UTF8String& adName);
    ~ZandrelVastReadContext() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdZandrelVastReadContext, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdZandrelVastReadContext; }

    // Not counted: the pool outlives every read of its request.
    AdNetworkWorkerPool* pool() const { return m_pool; }
    ZandrelRequestContext* requestContext() const { return m_context; }
    ZandrelVastAdNode* node() const { return m_node; }

private:
    AdNetworkWorkerPool* m_pool;
    ZandrelRequestContext* m_context;
    ZandrelVastAdNode* m_node;
};

// A fetched VAST document as the response resolution reads it; filled by the built-in VAST reader
// (readVastText) or by a reader installed with setVastReader.
class ZandrelVastDocument final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    ZandrelVastDocument();
    ~ZandrelVastDocument() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, false, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return 0; }

    // The inline ads, or every ad when there is no inline one.
    void adsForMedia(KSDKObjectList<ZandrelVastAdNode>* out) const;
    // Wrapper ads not followed yet (excluded ones do not count).
    int32_t pendingWrapperCount() const;
    bool hasPlayableAd() const;
    // The creatives of every ad, in order, into out.
    void convert(CreativeList* out) const;

    KSDKObjectList<ZandrelVastAdNode>* ads;
    kernel::UTF8String pendingRequestUrl;
    // The read ads the document was made of (null for documents made otherwise); their wrappers
    // are followed from here.
    SdkRef<VastAdList> source;
};

// A new document for text into *out with one reference, or false.
using VastDocumentReader = bool (*)(const kernel::UTF8String& text, ZandrelVastDocument** out);
// Null restores the built-in reader.
void setVastReader(VastDocumentReader reader);
// The built-in reader converts with the context's workers when a context is given.
bool readVastDocument(const kernel::UTF8String& text, ZandrelVastDocument** out,
                      ZandrelVastReadContext* context = nullptr);

}  // namespace mediasdk
