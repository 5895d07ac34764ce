#include "mediasdk/adsignal/TagDecoder.h"

#include "mediasdk/adsignal/SpliceInfoParser.h"
#include "mediasdk/sdk/Base64.h"
#include "mediasdk/sdk/KSDK.h"

namespace mediasdk {

int32_t TagDecoder::process(const kernel::UTF8String& text, Metadata** slot) {
    if (slot == nullptr) return kSDKNullPointer;
    if (*slot == nullptr && KSDK::createMetadata(slot) != kSDKSuccess) return kSDKGenericError;
    SdkByteView* bytes = nullptr;
    if (decodeBase64(text, &bytes) != kSDKSuccess) return kSDKGenericError;
    SpliceInfoParser parser;
    SCTE35Object* cue = parser.createCue(bytes);
    if (cue == nullptr) return kSDKGenericError;
    void* face = nullptr;
    cue->queryInterface(kIdQueryable, &face);
    (*slot)->setObject(kSCTE35ObjectKey, static_cast<KSDKObject*>(face));
    static_cast<KSDKObject*>(face)->release();
    cue->release();
    return kSDKSuccess;
}

namespace KSDK {

int32_t createTagDecoder(int32_t type, TagDecoder** slot) {
    if (slot == nullptr) return kSDKNullPointer;
    if (type == SCTE35) {
        auto* decoder = new TagDecoder;
        decoder->addRef();
        *slot = decoder;
        return kSDKSuccess;
    }
    if (*slot == nullptr) return kSDKDataNotAvailable;
    (*slot)->addRef();
    return kSDKSuccess;
}

}  // namespace KSDK

}  // namespace mediasdk
