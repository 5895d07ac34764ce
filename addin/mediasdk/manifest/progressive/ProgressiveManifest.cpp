#include "mediasdk/manifest/progressive/ProgressiveManifest.h"

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/progressive/ByteStreamUpstream.h"
#include "mediasdk/manifest/progressive/CompletionSink.h"
#include "mediasdk/manifest/progressive/ProgressivePeriod.h"
#include "mediasdk/net/ByteSource.h"

namespace mediasdk {

namespace {

constexpr int32_t kSchemeHttp = 0;
constexpr int32_t kSchemeHttps = 1;
constexpr int32_t kSchemeLocalPath = 3;
constexpr int32_t kCaptionChannels = 10;

// A track record pointing at the entry's texts, which the manifest keeps.
template <typename Record>
Record* trackRecord(const DemuxTrackEntry& e) {
    auto* record = new Record();
    record->name = e.name.c_str();
    record->language = e.language.c_str();
    record->isDefault = e.isDefault;
    record->autoSelect = e.autoSelect;
    record->forced = e.forced;
    return record;
}

// Destroys a component through the engine that registered it.
void destroyComponent(MediaEngine* engine, MediaComponent* component) {
    if (component == nullptr) return;
    if (engine != nullptr)
        engine->destroyComponent(component);
    else
        delete component;
}

}  // namespace

ProgressiveManifest::ProgressiveManifest(int32_t kind, const kernel::UTF8String& url, MediaEngine* engine,
                                         StreamSource* source, bool redirectBase, const ManifestSettings* settings)
    : ManifestBase(url, engine, source, redirectBase, settings), m_kind(kind) {}

ProgressiveManifest::~ProgressiveManifest() {
    // Periods still here hold no reference worth dropping: the count is already 0.
    for (uint32_t i = 0; i < m_periods.count(); ++i) m_periods[i]->forgetOwner();
    deletePeriods();
}

void ProgressiveManifest::deletePeriods() {
    while (m_periods.count() != 0) {
        const uint32_t last = m_periods.count() - 1;
        ProgressivePeriod* period = m_periods[last];
        m_periods.removeAt(last);
        delete period;
    }
}

void ProgressiveManifest::cueRange(int64_t, int64_t, int32_t* first, int32_t* last) {
    if (m_currentPeriod < 0) return;
    *first = -1;
    *last = -2;
}

int32_t ProgressiveManifest::parseManifest(ProfileSelector*, bool, FetchResult*, kernel::UTF8String* outText,
                                           int64_t tag) {
    auto* period = new ProgressivePeriod(tag);
    if (outText != nullptr) *outText = m_manifestURL;
    m_currentPeriod = 0;
    m_demuxerType = m_kind == kLoadKind ? kMP4DemuxerType : kOtherDemuxerType;
    m_codecs = "html5";
    bool parsed = false;
    if (m_kind == kLoadKind) {
        int32_t headerStatus = 1;
        const int32_t result = readHeader(&headerStatus);
        if (result != kStatusSuccess) {
            delete period;
            return result;
        }
        parsed = headerStatus == 0;
    }
    if (!m_periods.append(period)) {
        delete period;
        return kStatusGenericError;
    }
    period->attach(this, tag);
    m_parsed = parsed;
    return kStatusSuccess;
}

int32_t ProgressiveManifest::readHeader(int32_t* headerStatus) {
    MediaEngine* engine = m_engine;
    if (engine == nullptr) return kComponentCreationFailure;
    const int32_t scheme = classifyUrlScheme(m_manifestURL.c_str());
    int32_t sourceType = 0;
    if (scheme == kSchemeHttp || scheme == kSchemeHttps)
        sourceType = kHTTPSource;
    else if (scheme == kSchemeLocalPath)
        sourceType = kFileSource;
    else
        return kStatusInvalidParameter;
    auto* source = static_cast<ByteSource*>(engine->createComponent(sourceType));
    if (source == nullptr) return kComponentCreationFailure;
    SourceOpenParams params;
    params.url = m_manifestURL;
    params.wholeFile = 0;
    params.acceptGzip = 1;
    params.rangeStart = 0;
    params.rangeLength = INT64_MAX;
    params.allowCache = 0;
    params.sendCookie = 0;
    params.timeoutNs = 0;
    // Validators only ever belong to the URL they came with: a master playlist's would be wrong here.
    kernel::UTF8String entityTag;
    kernel::UTF8String lastModified;
    PlaylistFetcher* loader = m_source != nullptr ? m_source->fileLoader() : nullptr;
    if (loader != nullptr && loader->keptValidators(m_manifestURL, &entityTag, &lastModified)) {
        if (entityTag.length() != 0) source->setEntityTag(entityTag);
        if (lastModified.length() != 0) source->setLastModified(lastModified);
    }
    NetworkingParams networking;
    const int32_t opened = source->open(params, &networking);
    if (opened != kSourceSuccess) {
        // The source's own reason, never a success without data.
        destroyComponent(engine, source);
        return opened;
    }
    auto* demuxer = static_cast<MP4Demuxer*>(engine->createComponent(kMP4DemuxerType));
    if (demuxer == nullptr) {
        source->close();
        destroyComponent(engine, source);
        return kComponentCreationFailure;
    }
    int32_t result = kStatusSuccess;
    {
        ByteStreamUpstream input(source, demuxer);
        demuxer->setPeer(&input);
        CompletionSink sink(1);
        demuxer->parseHeader(&sink);
        *headerStatus = sink.wait();
        m_initLength = kNoTime;
        if (*headerStatus == 0) takeHeader(demuxer);
        // A header that failed because the source did is the source's failure, not a bad file.
        else if (input.sourceError() != 0)
            result = input.sourceError();
        // The parse thread reads through the input: it ends before the input goes.
        demuxer->stop();
        demuxer->setPeer(nullptr);
    }
    destroyComponent(engine, demuxer);
    source->close();
    destroyComponent(engine, source);
    return result;
}

void ProgressiveManifest::takeHeader(MP4Demuxer* demuxer) {
    if (const std::vector<DemuxTrackEntry>* tracks = demuxer->getTrackInfo()) {
        m_tracks = *tracks;
    }
    demux::StreamFormat format;
    const bool haveFormat = demuxer->getStreamFormat(&format) == kDemuxOk;
    // Entries of a track the file lacks are dropped: a profile with a video entry has a picture.
    if (haveFormat) {
        std::vector<DemuxTrackEntry> present;
        for (const DemuxTrackEntry& e : m_tracks)
            if (e.isAudio ? format.audioCodec >= 2 : format.videoCodec >= 2) present.push_back(e);
        m_tracks = present;
    }
    buildTrackLists();
    if (m_source != nullptr) {
        if (CaptionSink* captions = m_source->captionSink()) {
            captions->takeTrackLists(&m_trackLists);
            markCaptionChannels();
        }
    }
    demuxer->getSampleTable(&m_samples);
    demuxer->getMediaInformation(&m_mediaInfo);
    const std::string& first = m_mediaInfo.firstCodec;
    const std::string& second = m_mediaInfo.secondCodec;
    if (!first.empty() && !second.empty())
        m_codecs = first + ";" + second;
    else
        m_codecs = first.empty() ? second : first;
    m_mediaInfo.firstCodec.clear();
    m_mediaInfo.secondCodec.clear();
    int64_t bytes = 0;
    int64_t length = 0;
    for (const SampleRun& run : m_samples) {
        bytes += run.size;
        length += run.duration;
    }
    // The presentation lasts as long as its longest track, which need not be the one timed above.
    length = std::max(length, demuxer->presentationLength());
    m_duration = length;
    if (length != 0) m_bitrate = int64_t(double(bytes) * 8.0 / (double(length) * 1e-9));
}

void ProgressiveManifest::buildTrackLists() {
    // Caption and profile records stay; the audio and video ones are made afresh.
    TrackLists kept;
    for (uint32_t i = 0; i < m_trackLists.captions.count(); ++i) {
        auto* record = new CaptionTrackInfo(*m_trackLists.captions[i]);
        if (!kept.append(record)) delete record;
    }
    for (uint32_t i = 0; i < m_trackLists.profiles.count(); ++i) {
        auto* record = new ProfileDescriptor(*m_trackLists.profiles[i]);
        if (!kept.append(record)) delete record;
    }
    m_trackLists.clear();
    for (const DemuxTrackEntry& e : m_tracks) {
        if (e.isAudio) {
            auto* record = trackRecord<AudioTrackInfo>(e);
            record->available = true;
            if (!m_trackLists.append(record)) delete record;
        } else {
            auto* record = trackRecord<VideoTrackInfo>(e);
            if (!m_trackLists.append(record)) delete record;
        }
    }
    for (uint32_t i = 0; i < kept.captions.count(); ++i) {
        auto* record = new CaptionTrackInfo(*kept.captions[i]);
        if (!m_trackLists.append(record)) delete record;
    }
    for (uint32_t i = 0; i < kept.profiles.count(); ++i) {
        auto* record = new ProfileDescriptor(*kept.profiles[i]);
        if (!m_trackLists.append(record)) delete record;
    }
}

void ProgressiveManifest::markCaptionChannels() {
    kernel::Array<CaptionTrackInfo*>& records = m_trackLists.captions;
    if (records.count() < uint32_t(kCaptionChannels)) return;
    // CEA-608 channels 0-3, then CEA-708 services 0-5, one record each.
    for (int32_t i = 0; i < kCaptionChannels; ++i)
        records[uint32_t(i)]->available = i < 4 ? captionPresent(kCaption608, i) : captionPresent(kCaption708, i - 4);
}

int64_t ProgressiveManifest::selectPeriodAt(int64_t time) {
    if (m_periods.count() == 0) return kStatusPeriodNotLoaded;
    uint32_t chosen = 0;
    for (uint32_t i = 0; i < m_periods.count(); ++i) {
        const ProgressivePeriod* p = m_periods[i];
        if (time >= p->timelineStart && time < p->timelineStart + p->duration) {
            chosen = i;
            break;
        }
    }
    m_currentPeriod = int32_t(chosen);
    return m_periods[chosen]->seekStreams(time);
}

void ProgressiveManifest::releasePeriods() { deletePeriods(); }

int32_t ProgressiveManifest::insertPeriodsAt(uint32_t index, PeriodArray* list) {
    for (uint32_t i = 0; i < m_periods.count(); ++i)
        if (!list->insertAt(index + i, m_periods[i])) return kStatusInvalidParameter;
    return kStatusSuccess;
}

int32_t ProgressiveManifest::removePeriod(ManifestPeriod* period) {
    for (uint32_t i = 0; i < m_periods.count(); ++i) {
        if (m_periods[i] == period) {
            m_periods.removeAt(i);
            return kStatusSuccess;
        }
    }
    return kStatusInvalidParameter;
}

int32_t ProgressiveManifest::appendPeriodsTo(PeriodArray* list) {
    for (uint32_t i = 0; i < m_periods.count(); ++i)
        if (!list->append(m_periods[i])) return kStatusInvalidParameter;
    return kStatusSuccess;
}

void ProgressiveManifest::insertAfter(ProgressivePeriod* period, ProgressivePeriod* copy) {
    for (uint32_t i = 0; i < m_periods.count(); ++i) {
        if (m_periods[i] == period) {
            if (m_periods.insertAt(i + 1, copy)) return;
            break;
        }
    }
    // No room (or not ours): the copy still belongs to this manifest's list at the end.
    if (!m_periods.append(copy)) delete copy;
}

ManifestBase* ProgressiveManifest::clone(int64_t tag) {
    auto* other = new ProgressiveManifest(m_kind, m_manifestURL, m_engine, m_source, m_redirectBase, &m_settings);
    other->m_codecs = m_codecs;
    other->m_demuxerType = m_demuxerType;
    other->m_targetDuration = m_targetDuration;
    other->m_mediaInfo = m_mediaInfo;
    other->m_initLength = m_initLength;
    other->m_bitrate = m_bitrate;
    other->m_duration = m_duration;
    other->m_parsed = m_parsed;
    other->m_tracks = m_tracks;
    other->buildTrackLists();
    for (uint32_t i = 0; i < m_trackLists.captions.count(); ++i) {
        auto* record = new CaptionTrackInfo(*m_trackLists.captions[i]);
        if (!other->m_trackLists.append(record)) delete record;
    }
    int64_t timeline = 0;
    for (uint32_t i = 0; i < m_periods.count(); ++i) {
        ProgressivePeriod* copy = m_periods[i]->copy();
        if (!other->m_periods.append(copy)) {
            delete copy;
            break;
        }
        copy->attach(other, tag);
        copy->timelineStart = timeline;
        timeline += copy->duration;
    }
    return other;
}

}  // namespace mediasdk
