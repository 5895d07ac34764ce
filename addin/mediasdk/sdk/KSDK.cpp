#include "mediasdk/sdk/KSDK.h"

namespace KSDK {

int32_t createMetadata(Metadata** out) {
    if (out == nullptr) return kSDKNullPointer;
    auto* metadata = new Metadata;
    metadata->addRef();
    *out = metadata;
    return kSDKSuccess;
}

}  // namespace KSDK
