#include "mediasdk/manifest/hls/HLSManifestParser.h"

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/manifest/hls/HLSManifest.h"

namespace mediasdk {

bool HLSManifestParser::registerComponent() {
    return MediaEngine::setComponentConstructor(
        kHLSManifestParser, [](MediaEngine*) -> MediaComponent* { return new HLSManifestParser(); });
}

HLSManifest* HLSManifestParser::createManifest(int32_t kind, const kernel::UTF8String& url, StreamSource* source,
                                               const ManifestSettings* settings, bool redirectBase) {
    if (kind != HLSManifest::kLoadKind) return nullptr;
    return new HLSManifest(url, engine(), source, redirectBase, settings);
}

}  // namespace mediasdk
