#pragma once

#include <cstdint>

#include "mediasdk/ads/VastModel.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/XmlDomDocument.h"

namespace mediasdk {

// Reads the text of one VAST document (versions 2.0 and 3.0) into a VastAdList. It fetches
// nothing and fires nothing; the answer to a wrapper is read with that wrapper's ad as parent.
class ZandrelVastReader final : public VastObject {
public:
    enum Status : int32_t { kRead = 0, kUnsupportedVersion = 1, kNotVast = 3 };

    // Outside input: larger texts and further elements are not read.
    static constexpr uint32_t kMaxTextBytes = 16u << 20;
    static constexpr uint32_t kMaxAds = 4096;
    static constexpr uint32_t kMaxElementsPerList = 4096;

    // settings may be null (no repackaging format, any MIME type); it must outlive the reader.
    explicit ZandrelVastReader(const AdRequestSettings* settings, VastAd* parent = nullptr);

    bool answersId(int32_t) const override { return false; }
    int32_t interfaceId() const override { return 0; }

    // 0 with a new list in *out (one reference; what *out held is released), 1 for a version
    // other than 2.0, 2.0.0, 2.0.1 or 3.0, 3 for anything that is not a VAST document.
    int32_t read(const kernel::UTF8String& text, VastAdList** out);

private:
    const AdRequestSettings* m_settings;
    SdkRef<VastAd> m_parent;
};

// An element's text as the readers keep it: bytes that are not UTF-8 dropped, the white space
// around the value removed.
kernel::UTF8String vastElementText(XmlDomNode* element);

// The copy the reader keeps of element texts: bytes that do not decode as UTF-8 are dropped.
kernel::UTF8String copyNormalised(const kernel::UTF8String& source);

}  // namespace mediasdk
