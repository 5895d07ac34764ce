#pragma once

#include "mediasdk/ads/VastRequest.h"

namespace mediasdk {

// The listener of the resolvers a request makes for a fetched answer or a result holder: their
// end goes back to the request, a failure on to the request's owner.
class VastRequestCallback final : public VastRequestOwner {
public:
    explicit VastRequestCallback(VastRequest* request);
    bool answersId(int32_t id) const override { return id == kIdVastRequestCallback || id == kIdAdNetworkWorker; }
    int32_t interfaceId() const override { return kIdVastRequestCallback; }

    void onRequestComplete(VastRequest* request) override;
    void onRequestFailed(int32_t code, VastRequest* request) override;

private:
    SdkRef<VastRequest> m_request;
};

}  // namespace mediasdk
