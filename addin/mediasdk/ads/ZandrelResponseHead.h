#pragma once

#include <cstdint>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/ZandrelAdElement.h"

namespace mediasdk {

// The `head` of an ad-server response: the session's state values (also copied into the
// request context) and the submission forms that say where reports go.
class ZandrelResponseHead final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    explicit ZandrelResponseHead(ZandrelRequestContext* context);
    ~ZandrelResponseHead() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdZandrelResponseHead, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdZandrelResponseHead; }

    // 0 when head, state and data were found, 3 otherwise.
    int32_t parse(AdNetworkWorkerPool* pool, XmlDomNode* smil);
    // 0 found (copied into out), 15 for a name that is no tracking event, 7 when none matches.
    int32_t findSubmission(const kernel::UTF8String& eventName, ZandrelSubmission* out) const;
    // *inOut (released first) gets a reference to the state map. 0.
    int32_t getStateData(adxml::StringMap** inOut);

    KSDKValueList<ZandrelSubmission>* submissions;
    adxml::StringMap* stateData;
    ZandrelRequestContext* context;
};

}  // namespace mediasdk
