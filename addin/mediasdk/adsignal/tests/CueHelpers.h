#pragma once

#include <optional>
#include <string>

#include "mediasdk/adsignal/SCTE35Object.h"
#include "mediasdk/adsignal/TagDecoder.h"

using namespace mediasdk;

// Decodes Base64 cue text the way script code does and hands back the stored cue.
inline SdkRef<SCTE35Object> decodeCue(const std::string& base64, int32_t* result = nullptr) {
    TagDecoder* decoder = nullptr;
    createTagDecoder(SCTE35, &decoder);
    Metadata* metadata = nullptr;
    const int32_t r = decoder->process(kernel::UTF8String(base64.size(), base64.data()), &metadata);
    if (result) *result = r;
    decoder->release();
    SdkRef<SCTE35Object> cue;
    if (metadata) {
        KSDKCountedObject* stored = nullptr;
        if (metadata->getObject(kernel::UTF8String::fromCString(kSCTE35ObjectKey), &stored) == kSDKSuccess)
            cue = SdkRef<SCTE35Object>::adopt(static_cast<SCTE35Object*>(stored));
        metadata->release();
    }
    return cue;
}

inline std::optional<int64_t> field(const SdkFieldTable* table, const char* name) {
    if (table == nullptr) return std::nullopt;
    const int64_t* v = table->find(name);
    return v ? std::optional<int64_t>(*v) : std::nullopt;
}

template <typename C>
SdkRef<C> held(C* handedOut) {
    return SdkRef<C>::adopt(handedOut);
}
