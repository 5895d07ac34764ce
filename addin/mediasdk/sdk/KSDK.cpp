#include "mediasdk/sdk/KSDK.h"

#include "mediasdk/sdk/AdObjects.h"

namespace mediasdk {

namespace KSDK {

int32_t createMetadata(Metadata** out) {
    if (out == nullptr) return kSDKNullPointer;
    auto* metadata = new Metadata;
    metadata->addRef();
    *out = metadata;
    return kSDKSuccess;
}

int32_t createAd(const kernel::UTF8String& id, double durationMs, Ad** out) {
    if (out == nullptr) return kSDKNullPointer;
    auto* ad = new Ad(id, durationMs);
    ad->addRef();
    *out = ad;
    return kSDKSuccess;
}

int32_t createAdBreakEx(AdBreak** out) {
    if (out == nullptr) return kSDKNullPointer;
    auto* adBreak = new AdBreak;
    adBreak->addRef();
    *out = adBreak;
    return kSDKSuccess;
}

}  // namespace KSDK

}  // namespace mediasdk
