#include "mediasdk/ads/VastRequestCallback.h"

namespace mediasdk {

VastRequestCallback::VastRequestCallback(VastRequest* request) : m_request(SdkRef<VastRequest>::adopt(held(request))) {}

void VastRequestCallback::onRequestComplete(VastRequest*) {
    const SdkRef<VastRequest> request = m_request;
    if (request) request->onResolverDone();
}

void VastRequestCallback::onRequestFailed(int32_t code, VastRequest*) {
    const SdkRef<VastRequest> request = m_request;
    if (request) request->notifyFailed(code);
}

}  // namespace mediasdk
