// Media groups, the renditions a profile uses, the track lists and their selection.
#include <algorithm>
#include <cstring>
#include <memory>

#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/manifest/PlaylistDownload.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

namespace mediasdk {

namespace {
const char* const kMainAudio = "Main Audio";
const char* const kMainVideo = "Main Video";
const char* const kUnknownLanguage = "unknown";
constexpr uint32_t kCaptionChannels = 10;
constexpr uint32_t k608Channels = 4;

bool same(const kernel::UTF8String& a, const kernel::UTF8String& b) { return kernel::UTF8String::compare(a, b) == 0; }
bool isType(const HLSMediaGroup& g, const char* type) { return g.type.compareCString(type) == 0; }
const char* typeName(int32_t type) {
    return type == kRenditionAudio ? "AUDIO" : type == kRenditionSubtitles ? "SUBTITLES" : "VIDEO";
}
kernel::UTF8String text(const char* s) { return kernel::UTF8String::fromCString(s); }

template <typename Track>
Track* trackFor(const HLSMediaGroup& g) {
    auto* track = new Track();
    track->name = g.name.c_str();
    track->language = g.language.c_str();
    track->isDefault = g.isDefault;
    track->autoSelect = g.autoSelect;
    track->forced = g.forced;
    return track;
}

template <typename Track>
void appendOrDelete(TrackLists& lists, Track* track) {
    if (!lists.append(track)) delete track;
}

// Equal, or zero (empty) on either side.
bool matches(uint32_t a, uint32_t b) { return a == b || a == 0 || b == 0; }
}  // namespace

HLSMediaGroup* HLSManifest::findMediaGroup(const kernel::UTF8String& groupId, int32_t type) {
    const kernel::UTF8String* wanted = type == kRenditionAudio              ? &m_audioName
                                       : type == kRenditionVideo            ? &m_videoName
                                       : m_subtitleKind == kCaptionSubtitle ? &m_subtitleName
                                                                            : nullptr;
    HLSMediaGroup* first = nullptr;
    HLSMediaGroup* lastDefault = nullptr;
    for (uint32_t i = 0; i < m_mediaGroups.count(); ++i) {
        HLSMediaGroup& g = m_mediaGroups[i];
        if (!same(g.groupId, groupId) || !isType(g, typeName(type))) continue;
        if (wanted != nullptr && same(g.name, *wanted)) return &g;
        if (first == nullptr) first = &g;
        if (g.isDefault) lastDefault = &g;
    }
    return lastDefault != nullptr ? lastDefault : first;
}

void HLSManifest::selectDefaultRenditions() {
    m_audioName = kernel::UTF8String();
    m_videoName = kernel::UTF8String();
    m_audioIndex = 0;
    m_audioLanguage = kernel::UTF8String();
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < m_mediaGroups.count(); ++i) {
            const HLSMediaGroup& g = m_mediaGroups[i];
            if (pass == 0 && !g.isDefault) continue;
            if (isType(g, "AUDIO") && m_audioName.length() == 0) m_audioName = g.name;
            if (isType(g, "VIDEO") && m_videoName.length() == 0) m_videoName = g.name;
        }
        if (pass == 0) {
            m_subtitleName = text("CC1");
            m_subtitleKind = kCaption608;
        }
    }
    if (m_audioName.length() == 0) m_audioName = text(kMainAudio);
    if (m_videoName.length() == 0) m_videoName = text(kMainVideo);
}

void HLSManifest::buildTrackLists(uint32_t profileIndex) {
    if (profileIndex >= m_profiles.count()) return;
    const HLSProfile* p = m_profiles[profileIndex];
    m_trackLists.clear();
    const auto groupsOf = [&](const kernel::UTF8String& groupId, auto add) {
        bool added = false;
        if (groupId.length() == 0) return false;
        for (uint32_t i = 0; i < m_mediaGroups.count(); ++i)
            if (same(m_mediaGroups[i].groupId, groupId)) {
                add(m_mediaGroups[i]);
                added = true;
            }
        return added;
    };
    if (!groupsOf(p->audioGroup,
                  [&](const HLSMediaGroup& g) { appendOrDelete(m_trackLists, trackFor<AudioTrackInfo>(g)); })) {
        auto* main = new AudioTrackInfo();
        main->name = kMainAudio;
        main->language = kUnknownLanguage;
        appendOrDelete(m_trackLists, main);
    }
    if (!groupsOf(p->videoGroup,
                  [&](const HLSMediaGroup& g) { appendOrDelete(m_trackLists, trackFor<VideoTrackInfo>(g)); })) {
        auto* main = new VideoTrackInfo();
        main->name = kMainVideo;
        main->language = kUnknownLanguage;
        appendOrDelete(m_trackLists, main);
    }
    if (CaptionSink* sink = m_source->captionSink()) {
        sink->takeTrackLists(&m_trackLists);
        updateCaptionTracks();
    }
    groupsOf(p->subtitleGroup, [&](const HLSMediaGroup& g) {
        auto* track = trackFor<CaptionTrackInfo>(g);
        track->kind = kCaptionSubtitle;
        track->available = true;
        appendOrDelete(m_trackLists, track);
    });
    for (const kernel::Array<HLSProfile*>* list : {&m_profiles, &m_iframeProfiles}) {
        for (uint32_t i = 0; i < list->count(); ++i) {
            const HLSProfile* q = (*list)[i];
            auto* d = new ProfileDescriptor();
            d->bandwidth = q->bandwidth;
            d->width = q->width;
            d->height = q->height;
            std::memcpy(d->codecs, q->codecs, sizeof d->codecs);
            d->audioOnly = q->audioOnly;
            d->iframe = q->iframe;
            d->generation = currentProfileGeneration();
            addProfileDescriptor(d);
        }
    }
}

void HLSManifest::addProfileDescriptor(ProfileDescriptor* d) {
    for (uint32_t i = 0; i < m_trackLists.profiles.count(); ++i) {
        const ProfileDescriptor* e = m_trackLists.profiles[i];
        if (e->bandwidth == d->bandwidth && e->audioOnly == d->audioOnly && e->iframe == d->iframe &&
            matches(e->width, d->width) && matches(e->height, d->height) &&
            (std::strcmp(e->codecs, d->codecs) == 0 || e->codecs[0] == 0 || d->codecs[0] == 0)) {
            delete d;
            return;
        }
    }
    appendOrDelete(m_trackLists, d);
}

TrackLists* HLSManifest::updateCaptionTracks() {
    kernel::Array<CaptionTrackInfo*>& captions = m_trackLists.captions;
    if (captions.count() >= kCaptionChannels)
        for (uint32_t i = 0; i < kCaptionChannels; ++i)
            captions[i]->available = i < k608Channels ? captionPresent(kCaption608, int32_t(i))
                                                      : captionPresent(kCaption708, int32_t(i - k608Channels));
    if (hasAudioGroup() || m_audioStreams.count() == 0) return &m_trackLists;
    kernel::Array<AudioTrackInfo*>& audio = m_trackLists.audio;
    while (audio.count() != 0) {
        delete audio[audio.count() - 1];
        audio.removeAt(audio.count() - 1);
    }
    int32_t smallest = m_audioStreams[0]->streamId;
    for (uint32_t i = 1; i < m_audioStreams.count(); ++i) smallest = std::min(smallest, m_audioStreams[i]->streamId);
    for (uint32_t i = 0; i < m_audioStreams.count(); ++i) {
        const AudioStreamEntry* s = m_audioStreams[i];
        auto* track = new AudioTrackInfo();
        track->name = s->name.c_str();
        track->language = s->language.c_str();
        track->kind = s->streamId;
        track->isDefault = s->streamId == smallest;
        appendOrDelete(m_trackLists, track);
    }
    return &m_trackLists;
}

int32_t HLSManifest::selectTrack(int32_t request, int32_t index, const kernel::UTF8String& value, bool* changed) {
    *changed = false;
    const auto inside = [&](uint32_t count) { return index >= 0 && uint32_t(index) < count; };
    switch (request) {
    case 1: {
        if (!inside(m_trackLists.audio.count())) return kStatusInvalidParameter;
        const kernel::UTF8String name = text(m_trackLists.audio[uint32_t(index)]->name);
        if (!same(name, m_audioName)) {
            m_audioName = name;
            m_audioIndex = 0;
            m_audioLanguage = kernel::UTF8String();
            *changed = true;
        }
        return kStatusSuccess;
    }
    case 2: {
        if (!inside(m_trackLists.video.count())) return kStatusInvalidParameter;
        const kernel::UTF8String name = text(m_trackLists.video[uint32_t(index)]->name);
        if (!same(name, m_videoName)) {
            m_videoName = name;
            *changed = true;
        }
        return kStatusSuccess;
    }
    case 3: {
        const kernel::Array<CaptionTrackInfo*>& list = m_trackLists.captions;
        if (!inside(list.count())) return kStatusInvalidParameter;
        const CaptionTrackInfo* entry = list[uint32_t(index)];
        const kernel::UTF8String name = text(entry->name);
        if (same(name, m_subtitleName) && entry->kind == m_subtitleKind) return kStatusSuccess;
        m_subtitleName = name;
        m_subtitleKind = entry->kind;
        int32_t run = 0;
        for (int32_t i = index - 1; i >= 0 && list[uint32_t(i)]->kind == entry->kind; --i) ++run;
        CaptionSink* sink = m_source->captionSink();
        if (entry->kind == kCaptionSubtitle) {
            if (sink != nullptr) {
                sink->subtitleEntry(entry, text(entry->language));
                sink->reset(0, 0);
            }
            for (uint32_t g = 0; g < m_mediaGroups.count(); ++g) {
                auto* child = static_cast<HLSManifest*>(m_mediaGroups[g].manifest);
                if (!isType(m_mediaGroups[g], "SUBTITLES") || child == nullptr) continue;
                for (const HLSProfile* p : {child->m_currentProfile})
                    for (uint32_t s = 0; p != nullptr && s < p->segments.count(); ++s)
                        p->segments[s]->delivered = false;
            }
            if (m_currentProfile != nullptr)
                if (HLSMediaGroup* g = findMediaGroup(m_currentProfile->subtitleGroup, kRenditionSubtitles))
                    g->pending = true;
        }
        if (sink != nullptr) sink->select(entry->kind, run);
        return kStatusSuccess;
    }
    case 4:
        if (index == m_audioIndex) return kStatusSuccess;
        m_audioName = kernel::UTF8String();
        m_audioLanguage = kernel::UTF8String();
        m_audioIndex = index;
        *changed = true;
        return kStatusSuccess;
    case 5:
        if (same(value, m_audioLanguage)) return kStatusSuccess;
        m_audioLanguage = value;
        m_audioName = kernel::UTF8String();
        m_audioIndex = 0;
        *changed = true;
        return kStatusSuccess;
    case 6:
        if (same(value, m_audioName)) return kStatusSuccess;
        m_audioName = value;
        m_audioLanguage = kernel::UTF8String();
        m_audioIndex = 0;
        *changed = true;
        return kStatusSuccess;
    default: return kStatusSuccess;
    }
}

kernel::UTF8String HLSManifest::renditionIdentifier(const HLSMediaGroup& g) const {
    kernel::StringBuilder id(trackIdentifier(g.uri));
    id.appendCString(",trackType::=");
    id.appendBytes(g.type.c_str(), uint64_t(g.type.length()));
    id.appendCString(",trackGroupID::=");
    id.appendBytes(g.groupId.c_str(), uint64_t(g.groupId.length()));
    id.appendCString(",trackName::=");
    id.appendBytes(g.name.c_str(), uint64_t(g.name.length()));
    kernel::UTF8String out;
    id.toString(&out);
    return out;
}

int32_t HLSManifest::parseRendition(HLSMediaGroup* group, const FetchResult& data,
                                    const kernel::UTF8String& responseURL, int32_t renditionType,
                                    uint32_t segmentIndex) {
    if (!group->pending || group->uri.length() == 0) return kStatusSuccess;
    auto* child = new HLSManifest(group->uri, m_engine, m_source, m_redirectBase, &m_settings);
    if (m_redirectBase && responseURL.length() != 0 &&
        !(group->manifest != nullptr && same(group->manifest->manifestURL(), responseURL)))
        child->m_effectiveURL = responseURL;
    int32_t status;
    {
        HLSTagParser parser(m_engine, child, data.data.data(), data.data.size(), m_source->subscribedTagConfig(),
                            m_settings.keepQuery);
        status = parser.parse(child->m_effectiveURL.length() != 0 ? child->m_effectiveURL : group->uri, false,
                              renditionType);
    }
    HLSProfile* p = child->m_currentProfile != nullptr ? child->m_currentProfile
                    : child->m_profiles.count() != 0   ? child->m_profiles[0]
                                                       : nullptr;
    if (status != kStatusSuccess || p == nullptr || p->segments.count() == 0) {
        child->releaseRef();
        return status == kStatusOperationAborted ? kStatusOperationAborted : kStatusRenditionFailed;
    }
    p->firstSequence = p->segments[0]->sequence;
    if (auto* previous = static_cast<HLSManifest*>(group->manifest)) {
        const HLSProfile* old = previous->m_currentProfile != nullptr ? previous->m_currentProfile
                                : previous->m_profiles.count() != 0   ? previous->m_profiles[0]
                                                                      : nullptr;
        if (old != nullptr) {
            p->position = old->position;
            if (m_live && old->segments.count() != 0) {
                const int64_t of = old->segments[0]->sequence;
                const int64_t k = p->firstSequence - of;
                if (k < 0 || k >= int64_t(old->segments.count())) {
                    p->anchorTime = kNoTime;
                } else {
                    const int64_t oldStart = old->segments[uint32_t(k)]->start;
                    if (old->anchorTime != kNoTime)
                        p->anchorTime = old->anchorTime + (oldStart - old->segments[0]->start);
                    p->layOutFrom(oldStart);
                }
            }
        }
    }
    if (p->anchorTime == kNoTime) p->position = p->segments[std::min(segmentIndex, p->segments.count() - 1)]->sequence;
    child->m_currentProfile = p;
    child->m_segments = &p->segments;
    group->setManifest(child);
    child->releaseRef();
    group->pending = false;
    return kStatusSuccess;
}

int32_t HLSManifest::loadRenditions(HLSProfile* profile, kernel::UTF8String* trackId, uint32_t segmentIndex) {
    struct Load {
        HLSMediaGroup* group;
        int32_t type;
        int32_t failure;
        std::unique_ptr<PlaylistDownload> download;
        FetchResult fetched;
    };
    Load loads[] = {
        {findMediaGroup(profile->videoGroup, kRenditionVideo), kRenditionVideo, kStatusRenditionFailed, {}, {}},
        {findMediaGroup(profile->audioGroup, kRenditionAudio), kRenditionAudio, kStatusRenditionFailed, {}, {}},
        {findMediaGroup(profile->subtitleGroup, kRenditionSubtitles),
         kRenditionSubtitles,
         kStatusRenditionWarning,
         {},
         {}},
    };
    const auto wanted = [](const Load& load) {
        return load.group != nullptr && load.group->pending && load.group->uri.length() != 0;
    };
    // All downloads run at once; the waits and the parses go video, audio, subtitles. Every
    // download is waited for by its destructor, whatever the outcome.
    PlaylistFetcher* fetcher = m_source->fileLoader();
    for (Load& load : loads) {
        if (!wanted(load) || fetcher == nullptr) continue;
        load.download = std::make_unique<PlaylistDownload>(fetcher, load.group->uri, true);
        load.download->start();
    }
    for (Load& load : loads) {
        if (!wanted(load)) continue;
        const int32_t got = load.download ? load.download->wait(&load.fetched) : kStatusFileNotFound;
        if (load.type != kRenditionSubtitles) *trackId = renditionIdentifier(*load.group);
        if (load.fetched.data.empty()) return got == kStatusOperationAborted ? got : load.failure;
        if (got != kStatusSuccess) return got;
    }
    for (Load& load : loads) {
        if (!wanted(load)) continue;
        HLSMediaGroup* g = load.group;
        ManifestBase* previous = load.type == kRenditionSubtitles ? m_subtitleManifest : nullptr;
        if (previous != nullptr) previous->addRef();
        const int32_t status = parseRendition(g, load.fetched, load.fetched.effectiveURL, load.type, segmentIndex);
        if (status != kStatusSuccess) {
            if (previous != nullptr) previous->releaseRef();
            return status;
        }
        if (load.type != kRenditionSubtitles) continue;
        auto* fresh = static_cast<HLSManifest*>(g->manifest);
        auto* before = static_cast<HLSManifest*>(previous);
        if (m_live && before != nullptr && before->m_currentProfile != nullptr && fresh != nullptr &&
            fresh->m_currentProfile != nullptr && before->m_currentProfile->segments.count() != 0) {
            const kernel::Array<HLSSegment*>& o = before->m_currentProfile->segments;
            kernel::Array<HLSSegment*>& n = fresh->m_currentProfile->segments;
            const int64_t of = o[0]->sequence;
            const int64_t k = n[0]->sequence - of;
            fresh->m_currentProfile->layOutFrom(k >= 0 && k < int64_t(o.count()) ? o[uint32_t(k)]->start
                                                                                 : o[0]->start - o[0]->duration);
            for (uint32_t i = 0; i < n.count(); ++i) {
                const int64_t j = n[i]->sequence - of;
                if (j >= 0 && j < int64_t(o.count())) n[i]->delivered = o[uint32_t(j)]->delivered;
            }
        }
        if (previous != nullptr) previous->releaseRef();
        if (m_subtitleManifest != nullptr) m_subtitleManifest->releaseRef();
        m_subtitleManifest = fresh;
        if (fresh != nullptr) fresh->addRef();
        *trackId = renditionIdentifier(*g);
    }
    m_lastRenditionTrackId = *trackId;
    return kStatusSuccess;
}

int32_t HLSManifest::loadRendition(HLSMediaGroup* group, ResourceList* list, kernel::Array<ResourceList*>* lists) {
    if (group->uri.length() == 0) return kStatusSuccess;
    auto* url = new kernel::UTF8String(group->uri);
    if (!list->urls.append(url)) delete url;
    PlaylistFetcher* fetcher = m_source->fileLoader();
    FetchResult fetched;
    const int32_t got = fetcher != nullptr ? fetcher->fetchWhole(group->uri, true, &fetched) : kStatusFileNotFound;
    if (fetched.data.empty()) return got == kStatusOperationAborted ? got : kStatusRenditionFailed;
    if (got != kStatusSuccess) return got;
    const int32_t type = isType(*group, "AUDIO")       ? kRenditionAudio
                         : isType(*group, "SUBTITLES") ? kRenditionSubtitles
                                                       : kRenditionVideo;
    const int32_t status = parseRendition(group, fetched, fetched.effectiveURL, type, 0);
    if (status != kStatusSuccess) return status;
    if (group->manifest != nullptr) return group->manifest->listResources(lists);
    return kStatusSuccess;
}

void HLSManifest::rewindSubtitles(int64_t first, int64_t second) {
    if (CaptionSink* sink = m_source->captionSink()) sink->reset(first, second);
    for (uint32_t g = 0; g < m_mediaGroups.count(); ++g) {
        auto* child = static_cast<HLSManifest*>(m_mediaGroups[g].manifest);
        if (!isType(m_mediaGroups[g], "SUBTITLES") || child == nullptr || child->m_segments == nullptr) continue;
        for (uint32_t s = 0; s < child->m_segments->count(); ++s) (*child->m_segments)[s]->delivered = false;
    }
}

bool HLSManifest::hasLoadedRendition() {
    const HLSProfile* p = m_switchFlags != 0 && m_previousProfile != nullptr ? m_previousProfile : m_currentProfile;
    if (p == nullptr) return false;
    HLSMediaGroup* g = findMediaGroup(p->audioGroup, kRenditionAudio);
    if (g == nullptr) g = findMediaGroup(p->videoGroup, kRenditionVideo);
    return g != nullptr && g->manifest != nullptr;
}

}  // namespace mediasdk
