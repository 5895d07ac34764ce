#pragma once

#include <cstdint>

#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

class ProgressiveManifest;
class StreamSource;
struct ManifestSettings;

// Engine component type 34: makes one single-file manifest per URL, for any load kind.
class ProgressiveManifestParser : public MediaComponent {
public:
    // Sets the engine's constructors of type 34 and of the byte sources and the MP4 demuxer the
    // manifest reads through.
    static void install();

    // The caller owns the manifest's one reference.
    virtual ProgressiveManifest* createManifest(int32_t kind, const kernel::UTF8String& url, StreamSource* source,
                                                const ManifestSettings* settings, bool redirectBase);
};

}  // namespace mediasdk
