#include "mediasdk/manifest/hls/HLSPeriod.h"

#include "mediasdk/manifest/hls/HLSManifest.h"

HLSPeriod::HLSPeriod(HLSManifest* manifest, int64_t periodTag) : ManifestPeriod(manifest, periodTag), m_manifest(manifest) {
    m_manifest->addRef();
    if (const HLSSegment* first = manifest->firstSegment()) {
        start = first->start;
        duration = manifest->lastSegmentEnd() - start;
    }
}

HLSPeriod::~HLSPeriod() { m_manifest->releaseRef(); }
