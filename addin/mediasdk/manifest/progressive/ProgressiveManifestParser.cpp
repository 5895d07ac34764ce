#include "mediasdk/manifest/progressive/ProgressiveManifestParser.h"

#include "mediasdk/demux/FormatDetectDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/manifest/progressive/ProgressiveManifest.h"
#include "mediasdk/net/FileSource.h"
#include "mediasdk/net/HTTPSource.h"

namespace mediasdk {

void ProgressiveManifestParser::install() {
    HTTPSource::install();
    FileSource::install();
    FormatDetectDemuxer::installComponents();
    MediaEngine::setComponentConstructor(
        kProgressiveManifestParser, [](MediaEngine*) -> MediaComponent* { return new ProgressiveManifestParser(); });
}

ProgressiveManifest* ProgressiveManifestParser::createManifest(int32_t kind, const kernel::UTF8String& url,
                                                               StreamSource* source, const ManifestSettings* settings,
                                                               bool redirectBase) {
    return new ProgressiveManifest(kind, url, engine(), source, redirectBase, settings);
}

}  // namespace mediasdk
