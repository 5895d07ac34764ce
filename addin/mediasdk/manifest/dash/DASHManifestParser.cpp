#include "mediasdk/manifest/dash/DASHManifestParser.h"

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/manifest/dash/DASHManifest.h"

namespace mediasdk {

bool DASHManifestParser::registerComponent() {
    return MediaEngine::setComponentConstructor(
        kDASHManifestParser, [](MediaEngine*) -> MediaComponent* { return new DASHManifestParser(); });
}

DASHManifest* DASHManifestParser::createManifest(int32_t kind, const kernel::UTF8String& url, StreamSource* source,
                                                 const ManifestSettings* settings, bool redirectBase) {
    if (kind != DASHManifest::kLoadKind) return nullptr;
    return new DASHManifest(url, engine(), source, redirectBase, settings);
}

}  // namespace mediasdk
