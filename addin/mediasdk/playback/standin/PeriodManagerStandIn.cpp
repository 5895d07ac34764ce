#include "mediasdk/playback/standin/PeriodManagerStandIn.h"

#include <algorithm>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/ManifestStatus.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSManifestParser.h"
#include "mediasdk/manifest/hls/HLSPeriod.h"
#include "mediasdk/playback/standin/CurlPlaylistFetcher.h"

namespace {

constexpr int64_t kNanosPerMilli = 1'000'000;

std::string text(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }

// What an HLS manifest sees of its source: the fetcher, and no settings, tags or captions.
class StandInSource : public StreamSource, public NotificationSink, public SettingsTable {
public:
    bool manifestServerEnabled() override { return false; }
    int32_t periodIndex() override { return 0; }
    const SubscribedTagConfig* subscribedTagConfig() override { return &m_tags; }
    int32_t bufferLengthMs() override { return 0; }
    PlaylistFetcher* fileLoader() override { return &m_fetcher; }
    void setPrerollStart(int64_t) override {}
    NotificationSink* notificationSink() override { return this; }
    SettingsTable* settingsTable() override { return this; }
    CaptionSink* captionSink() override { return nullptr; }
    void event(int32_t, const char*, int32_t) override {}
    void dateTimeReport(const char*, int64_t) override {}
    const void* lookup(const char*, const void**) override { return nullptr; }

private:
    CurlPlaylistFetcher m_fetcher;
    SubscribedTagConfig m_tags;
};

// The segment set of one fragment, copied out of the period (which reuses its fragment).
class FragmentSegmentSet : public SegmentSet {
public:
    FragmentSegmentSet(const FragmentRequest& request)
        : m_start(request.start), m_duration(request.duration), m_last(request.last) {
        const FragmentInfo* f = request.fragment;
        for (int32_t i = 0; f != nullptr && i < f->itemCount(); ++i) {
            m_urls.push_back(text(f->url(i)));
            m_types.push_back(f->demuxerType(i));
            int64_t offset = 0;
            int64_t length = 0;
            m_initUrls.push_back(text(f->initRange(i, &offset, &length)));
            m_initRanges.push_back(range(offset, length));
            offset = 0;
            length = 0;
            (void)f->byteRange(i, &offset, &length);
            m_ranges.push_back(range(offset, length));
            m_cues.push_back(cuesOf(f->markers(i)));
        }
    }
    std::vector<SegmentCue> takeCues(int32_t track) override {
        if (!inRange(track)) return {};
        return std::move(m_cues[size_t(track)]);
    }
    std::string initSegment(int32_t track, int64_t* rangeStart, int64_t* rangeEnd) const override {
        if (!inRange(track)) return SegmentSet::initSegment(track, rangeStart, rangeEnd);
        *rangeStart = m_initRanges[size_t(track)].first;
        *rangeEnd = m_initRanges[size_t(track)].second;
        return m_initUrls[size_t(track)];
    }
    void byteRange(int32_t track, int64_t* rangeStart, int64_t* rangeEnd) const override {
        if (!inRange(track)) return SegmentSet::byteRange(track, rangeStart, rangeEnd);
        *rangeStart = m_ranges[size_t(track)].first;
        *rangeEnd = m_ranges[size_t(track)].second;
    }
    int64_t start() const override { return m_start; }
    int64_t duration() const override { return m_duration; }
    bool endsPresentation() const override { return m_last; }
    int32_t numberOfTracks() const override { return int32_t(m_urls.size()); }
    std::string mediaUrl(int32_t track) const override { return inRange(track) ? m_urls[size_t(track)] : std::string(); }
    int32_t demuxerType(int32_t track) const override { return inRange(track) ? m_types[size_t(track)] : 44; }
    int32_t trackContentCode(int32_t) const override { return 0; }
    int64_t trackTimeOffset(int32_t) const override { return 0; }

private:
    static std::vector<SegmentCue> cuesOf(const kernel::Array<AttributeTable*>* markers) {
        std::vector<SegmentCue> cues;
        for (uint32_t i = 0; markers != nullptr && i < markers->count(); ++i) {
            const AttributeTable* table = (*markers)[i];
            SegmentCue cue;
            for (uint32_t k = 0; table != nullptr && k < table->count(); ++k)
                if (table->keyAt(k) != nullptr && table->valueAt(k) != nullptr)
                    cue.attributes.emplace_back(text(*table->keyAt(k)), text(*table->valueAt(k)));
            cues.push_back(std::move(cue));
        }
        return cues;
    }
    // Start and end of a byte range; a length that is none or not positive means the whole file.
    static std::pair<int64_t, int64_t> range(int64_t offset, int64_t length) {
        if (length <= 0 || length == INT64_MAX) return {offset, INT64_MAX};
        return {offset, offset + length};
    }
    bool inRange(int32_t track) const { return track >= 0 && size_t(track) < m_urls.size(); }
    int64_t m_start;
    int64_t m_duration;
    bool m_last;
    std::vector<std::string> m_urls;
    std::vector<int32_t> m_types;
    std::vector<std::string> m_initUrls;
    std::vector<std::pair<int64_t, int64_t>> m_initRanges;
    std::vector<std::pair<int64_t, int64_t>> m_ranges;
    std::vector<std::vector<SegmentCue>> m_cues;
};

}  // namespace

// A main manifest opened by the parser: the manifest with the source it reads through.
class HLSDocument : public ManifestDocument {
public:
    explicit HLSDocument(const std::string& url)
        : manifest(new HLSManifest(kernel::UTF8String(url.size(), url.data()), nullptr, &source, false, nullptr)) {}
    int32_t fetch(BitrateSwitcher*, int32_t, int32_t, void*, int64_t) override {
        if (parsed) return parseResult;
        parsed = true;
        kernel::UTF8String failing;
        parseResult = manifest->parseManifest(nullptr, true, nullptr, &failing, 0);
        errorText = text(failing);
        return parseResult;
    }

    StandInSource source;
    HLSManifest* manifest;
    bool parsed = false;
    int32_t parseResult = kStatusGenericError;
    std::string errorText;

protected:
    ~HLSDocument() override {
        manifest->releasePeriods();
        manifest->releaseRef();
    }
};

namespace {

// The HLS parser component as the streamer asks it for documents.
class HLSDocumentParser : public HLSManifestParser, public ManifestDocumentOpener {
public:
    ManifestDocument* openDocument(int32_t manifestKind, const std::string& url, PeriodManager*, const RequestHeaders*,
                                   uint8_t) override {
        if (manifestKind != HLSManifest::kLoadKind) return nullptr;
        return new HLSDocument(url);
    }
};

}  // namespace

void installPeriodStandIns() {
    CurlPlaylistFetcher::initializeForProcess();
    MediaEngine::setComponentConstructor(kHLSManifestParser,
                                         [](MediaEngine*) -> MediaComponent* { return new HLSDocumentParser(); });
    MediaEngine::setComponentConstructor(kPeriodManager,
                                         [](MediaEngine*) -> MediaComponent* { return new PeriodManagerStandIn(); });
}

PeriodManagerStandIn::~PeriodManagerStandIn() { resetLoadState(); }

void PeriodManagerStandIn::resetLoadState() {
    kernel::MutexLocker lock(&m_mutex);
    if (m_document != nullptr) m_document->release();
    m_document = nullptr;
    m_position = 0;
}

int32_t PeriodManagerStandIn::openMainManifest(ManifestDocument* document, int32_t, int64_t, std::string* content) {
    auto* hls = dynamic_cast<HLSDocument*>(document);
    if (hls == nullptr) return kStatusInvalidParameter;
    const int32_t result = hls->fetch(nullptr, 0, 0, nullptr, 0);
    if (result != kStatusSuccess) {
        *content = hls->errorText;
        return result;
    }
    kernel::MutexLocker lock(&m_mutex);
    if (m_document != nullptr) m_document->release();
    hls->addRef();
    m_document = hls;
    return kStatusSuccess;
}

bool PeriodManagerStandIn::isLive() {
    kernel::MutexLocker lock(&m_mutex);
    return m_document != nullptr && m_document->manifest->live();
}

int64_t PeriodManagerStandIn::start() {
    kernel::MutexLocker lock(&m_mutex);
    return m_document != nullptr ? m_document->manifest->firstSegmentStart() : 0;
}

int64_t PeriodManagerStandIn::end() {
    kernel::MutexLocker lock(&m_mutex);
    return m_document != nullptr ? m_document->manifest->lastSegmentEnd() : 0;
}

int32_t PeriodManagerStandIn::targetDurationMs() {
    kernel::MutexLocker lock(&m_mutex);
    return m_document != nullptr ? m_document->manifest->targetDurationMs() : 0;
}

int64_t PeriodManagerStandIn::liveStartPosition(int32_t bufferMs) {
    if (!isLive()) return -1;
    return std::max<int64_t>(0, end() - int64_t(bufferMs) * kNanosPerMilli);
}

int32_t PeriodManagerStandIn::placeInPeriod(int32_t, int64_t time, int64_t* actual) {
    kernel::MutexLocker lock(&m_mutex);
    if (m_document == nullptr || m_document->manifest->period() == nullptr) return kStatusPeriodNotLoaded;
    int64_t position = time;
    const int32_t result = m_document->manifest->period()->seek(time, &position, 0, 0, 0);
    if (result == kStatusSuccess) m_position = position;
    *actual = m_position;
    return result;
}

int32_t PeriodManagerStandIn::refreshLive(bool* updated) {
    kernel::MutexLocker lock(&m_mutex);
    *updated = false;
    if (m_document == nullptr) return kStatusPeriodNotLoaded;
    int64_t startTime = 0;
    return m_document->manifest->refresh(updated, &m_mutex, &startTime);
}

int32_t PeriodManagerStandIn::advance(int32_t mask, int32_t, uint32_t* changed, uint8_t* switchPending) {
    kernel::MutexLocker lock(&m_mutex);
    *changed = 0;
    *switchPending = 0;
    if (m_document == nullptr || m_document->manifest->period() == nullptr) return kStatusPeriodNotLoaded;
    ManifestPeriod* period = m_document->manifest->period();
    period->live = m_document->manifest->live();
    uint32_t done = 0;
    bool flag = false;
    const int32_t result = period->advance(uint32_t(mask), 0, 1, &done, &flag, nullptr);
    // A live playlist's position waits past its last segment for the next refresh; a recorded
    // one ran out of segments at the end of its one period (-1).
    if (result == -1 && m_document->manifest->live()) return kStatusSuccess;
    return result;
}

int32_t PeriodManagerStandIn::failOver(int32_t) {
    kernel::MutexLocker lock(&m_mutex);
    if (m_document == nullptr || m_document->manifest->period() == nullptr) return kStatusPeriodNotLoaded;
    return m_document->manifest->period()->failOver(kernel::UTF8String(), nullptr, false);
}

int32_t PeriodManagerStandIn::nextSegmentBatch(SegmentBatch* batch, int32_t relativeIndex) {
    kernel::MutexLocker lock(&m_mutex);
    batch->release();
    if (m_document == nullptr || m_document->manifest->period() == nullptr) return kStatusPeriodNotLoaded;
    FragmentRequest request;
    ManifestPeriod* period = m_document->manifest->period();
    // The HLS manifest leaves its period's live flag alone; the segment plan reads it (the live
    // edge holds, where a recorded period would have ended).
    period->live = m_document->manifest->live();
    const int32_t result = period->nextFragment(&request, relativeIndex, 0);
    if (result == kStatusSuccess) {
        batch->set = new FragmentSegmentSet(request);
        batch->period = 0;
    }
    return result;
}
