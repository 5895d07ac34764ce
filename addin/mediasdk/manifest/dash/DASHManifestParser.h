#pragma once

#include <cstdint>

#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

class DASHManifest;
class StreamSource;
struct ManifestSettings;

// Engine component type 29: makes one DASH manifest per URL.
class DASHManifestParser : public MediaComponent {
public:
    // Sets the engine's constructor for type 29.
    static bool registerComponent();

    // kind must be 5 (DASH), else null. The caller owns the manifest's one reference.
    virtual DASHManifest* createManifest(int32_t kind, const kernel::UTF8String& url, StreamSource* source,
                                         const ManifestSettings* settings, bool redirectBase);
};

}  // namespace mediasdk
