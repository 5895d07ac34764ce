#include "mediasdk/playback/standin/StandInDocument.h"

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/manifest/dash/DASHManifest.h"
#include "mediasdk/manifest/dash/DASHManifestParser.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSManifestParser.h"
#include "mediasdk/manifest/progressive/ProgressiveManifest.h"
#include "mediasdk/manifest/progressive/ProgressiveManifestParser.h"
#include "mediasdk/playback/standin/PeriodManagerStandIn.h"

namespace mediasdk {

namespace {

std::string text(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }

// A parser component that opens documents of its load kind for the streamer.
template <typename Parser, int32_t Kind>
class DocumentParser : public Parser, public ManifestDocumentOpener {
public:
    ManifestDocument* openDocument(int32_t manifestKind, const std::string& url, PeriodManager*,
                                   const RequestHeaders* headers, const SubscribedTagConfig* tags, uint8_t) override {
        if (manifestKind != Kind) return nullptr;
        return new StandInDocument(manifestKind, url, this->engine(), headers, tags);
    }
};

}  // namespace

StandInDocument::StandInDocument(int32_t kind, const std::string& url, MediaEngine* engine,
                                 const RequestHeaders* headers, const SubscribedTagConfig* tags)
    : m_kind(kind), m_source(tags) {
    const kernel::UTF8String address(url.size(), url.data());
    const bool redirectBase = headers != nullptr && headers->useRedirectedUrl;
    ManifestSettings settings;
    if (headers != nullptr) {
        settings.keepQuery = headers->useParentManifestQueryParameters;
        m_source.setNetworking(headers->networking);
        m_source.setManifestServer(headers->manifestServerSettings, headers->bufferLengthMs);
    }
    if (kind == HLSManifest::kLoadKind)
        m_manifest = new HLSManifest(address, engine, &m_source, redirectBase, &settings);
    else if (kind == DASHManifest::kLoadKind)
        m_manifest = new DASHManifest(address, engine, &m_source, redirectBase, &settings);
    else
        m_manifest = new ProgressiveManifest(kind, address, engine, &m_source, redirectBase, &settings);
}

StandInDocument::~StandInDocument() {
    m_manifest->releasePeriods();
    m_manifest->releaseRef();
}

int32_t StandInDocument::fetch(BitrateSwitcher*, int32_t, int32_t, void*, int64_t) {
    if (m_fetched) return m_result;
    m_fetched = true;
    kernel::UTF8String failing;
    m_result = m_manifest->parseManifest(nullptr, true, nullptr, &failing, 0);
    // A single file's parse answers its URL there, not the text of a failing manifest.
    if (m_result != kStatusSuccess && m_kind != ProgressiveManifest::kLoadKind) m_errorText = text(failing);
    return m_result;
}

bool StandInDocument::live() const {
    if (m_kind == HLSManifest::kLoadKind) return static_cast<HLSManifest*>(m_manifest)->live();
    if (m_kind == DASHManifest::kLoadKind) return static_cast<DASHManifest*>(m_manifest)->dynamic();
    return false;
}

void installPeriodStandIns() {
    CurlPlaylistFetcher::initializeForProcess();
    ProgressiveManifestParser::install();
    ClosedCaptionDecoder::install();
    MediaEngine::setComponentConstructor(kHLSManifestParser, [](MediaEngine*) -> MediaComponent* {
        return new DocumentParser<HLSManifestParser, HLSManifest::kLoadKind>();
    });
    MediaEngine::setComponentConstructor(kDASHManifestParser, [](MediaEngine*) -> MediaComponent* {
        return new DocumentParser<DASHManifestParser, DASHManifest::kLoadKind>();
    });
    MediaEngine::setComponentConstructor(kProgressiveManifestParser, [](MediaEngine*) -> MediaComponent* {
        return new DocumentParser<ProgressiveManifestParser, ProgressiveManifest::kLoadKind>();
    });
    MediaEngine::setComponentConstructor(kPeriodManager,
                                         [](MediaEngine*) -> MediaComponent* { return new PeriodManagerStandIn(); });
}

}  // namespace mediasdk
