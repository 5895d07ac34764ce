#include "mediasdk/manifest/hls/HLSSegment.h"

#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/ManifestURL.h"

namespace mediasdk {

HLSSegment::~HLSSegment() {
    for (uint32_t i = 0; i < markers.count(); ++i) markers[i]->release();
}

namespace {
const kernel::UTF8String kNoBase;
}

const kernel::UTF8String& HLSSegment::baseURL() const {
    if (segmentBase.length() != 0 || playlistBase == nullptr) return segmentBase.length() != 0 ? segmentBase : kNoBase;
    return *playlistBase;
}

kernel::UTF8String HLSSegment::resolvedURI() const { return resolvePlaylistURL(uri, baseURL(), keepQuery); }

HLSByteRange HLSSegment::initRange() const {
    if (initSection != nullptr) {
        return {resolvePlaylistURL(initSection->uri, baseURL(), keepQuery), initSection->offset, initSection->length};
    }
    if (headerOffset != 0 || headerLength != 0) return {resolvedURI(), headerOffset, headerLength};
    return {};
}

HLSByteRange HLSSegment::byteRange() const { return {resolvedURI(), byteOffset, byteLength}; }

}  // namespace mediasdk
