#pragma once

#include <cstdint>

#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

class HLSManifest;
class StreamSource;
struct ManifestSettings;

// Engine component type 28: makes one HLS manifest per URL.
class HLSManifestParser : public MediaComponent {
public:
    // Sets the engine's constructor for type 28.
    static bool registerComponent();

    // kind must be 3 (HLS), else null. The caller owns the manifest's one reference.
    virtual HLSManifest* createManifest(int32_t kind, const kernel::UTF8String& url, StreamSource* source,
                                        const ManifestSettings* settings, bool redirectBase);
};

}  // namespace mediasdk
