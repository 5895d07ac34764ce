#include "mediasdk/adsignal/TagDecoder.h"

#include "mediasdk/adsignal/SpliceInfoParser.h"
#include "mediasdk/sdk/Base64.h"

namespace mediasdk {

int32_t TagDecoder::process(const kernel::UTF8String& text, Metadata** slot) {
    if (slot == nullptr) return kSDKNullPointer;
    if (*slot == nullptr) {
        MetadataFactory* factory = nullptr;
        if (MetadataFactory::getInstance(&factory) != kSDKSuccess || factory->createMetadata(slot) != kSDKSuccess)
            return kSDKGenericError;
    }
    KSDKByteArray* bytes = nullptr;
    if (kernel::decodeBase64(text, &bytes) != kSDKSuccess) return kSDKGenericError;
    SpliceInfoParser parser;
    SCTE35Object* cue = parser.createCue(bytes);
    if (cue == nullptr) return kSDKGenericError;
    (*slot)->setObject(kernel::UTF8String::fromCString(kSCTE35ObjectKey), cue);
    cue->release();
    return kSDKSuccess;
}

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

}  // namespace mediasdk
