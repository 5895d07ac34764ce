#pragma once

#include "mediasdk/manifest/ManifestPeriod.h"

class HLSManifest;

// The period of an HLS presentation; it holds one reference on its manifest.
class HLSPeriod : public ManifestPeriod {
public:
    HLSPeriod(HLSManifest* manifest, int64_t tag);
    ~HLSPeriod() override;

    HLSManifest* manifest() const { return m_manifest; }

private:
    HLSManifest* m_manifest;
};
