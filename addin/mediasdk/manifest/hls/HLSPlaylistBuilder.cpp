// The manifest's side of the tag parser: parser reports become profiles, segments and cues.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/ManifestURL.h"
#include "mediasdk/manifest/StreamProfile.h"
#include "mediasdk/manifest/hls/HLSManifest.h"

namespace mediasdk {

namespace {
bool same(const kernel::UTF8String& a, const kernel::UTF8String& b) { return kernel::UTF8String::compare(a, b) == 0; }
bool endsWithAAC(const kernel::UTF8String& url) { return url.endsWithCString(".aac"); }

// Backups belong to the variant with the same program, bandwidth and groups.
bool sameStream(const HLSProfile* a, const HLSProfile* b) {
    return same(a->programId, b->programId) && a->bandwidth == b->bandwidth && same(a->audioGroup, b->audioGroup) &&
           same(a->videoGroup, b->videoGroup);
}

// Ascending bandwidth, by the signed 32-bit difference.
void sortByBandwidth(kernel::Array<HLSProfile*>& list) {
    const auto lower = [](const HLSProfile* a, const HLSProfile* b) {
        return int32_t(a->bandwidth - b->bandwidth) < 0;
    };
    // Taking a profile out keeps the order: the failover through a long master sorts once.
    if (std::is_sorted(list.data(), list.data() + list.count(), lower)) return;
    std::stable_sort(list.data(), list.data() + list.count(), lower);
}
}  // namespace

void HLSManifest::ensureLoadingProfile() {
    if (m_profiles.count() != 0) return;
    auto* profile = new HLSProfile(true);
    if (!m_profiles.append(profile)) {
        delete profile;
        return;
    }
    m_reorder[0] = true;
    profile->playlistURL = m_manifestURL;
    profile->loaded = true;
    profile->listIndex = 0;
    profile->hostIndex = hostIndexFor(urlHostPart(m_manifestURL, false));
    profile->audioOnly = false;
    profile->targetDuration = uint32_t(m_defaultTargetDuration);
    m_loadingProfile = profile;
}

void HLSManifest::fillFromVariant(HLSProfile* p, const HLSVariant& v) {
    p->playlistURL = v.uri;
    p->bandwidth = uint32_t(v.bandwidth);
    p->width = uint32_t(v.width);
    p->height = uint32_t(v.height);
    p->setCodecs(v.codecs);
    p->audioGroup = v.audioGroup;
    p->videoGroup = v.videoGroup;
    p->subtitleGroup = v.subtitleGroup;
    p->programId = v.programId;
    p->targetDuration = uint32_t(m_defaultTargetDuration);
    p->hostIndex = hostIndexFor(urlHostPart(p->playlistURL, false));
    const std::string_view codecs(p->codecs);
    const auto has = [&](const char* s) { return codecs.find(s) != std::string_view::npos; };
    p->audioOnly =
        p->videoGroup.length() == 0 && !has("avc1") && !has("mp4v") && (has("mp4a") || has("ac-3") || has("ec-3"));
}

int32_t HLSManifest::onVariant(const HLSVariant& v) {
    HLSProfile* target = nullptr;
    const auto streamKey = [](const kernel::UTF8String& programId, int64_t bandwidth) {
        return std::string(programId.c_str(), size_t(programId.length())) + '\0' + std::to_string(uint32_t(bandwidth));
    };
    std::vector<uint32_t> everyProfile;
    const std::vector<uint32_t>* candidates = &everyProfile;
    if (m_indexingVariants) {
        if (m_indexedProfiles != m_profiles.count()) {
            m_primariesByStream.clear();
            for (uint32_t i = 0; i < m_profiles.count(); ++i)
                m_primariesByStream[streamKey(m_profiles[i]->programId, m_profiles[i]->bandwidth)].push_back(i);
            m_indexedProfiles = m_profiles.count();
        }
        static const std::vector<uint32_t> kNone;
        const auto found = m_primariesByStream.find(streamKey(v.programId, v.bandwidth));
        candidates = found != m_primariesByStream.end() ? &found->second : &kNone;
    } else {
        for (uint32_t i = 0; i < m_profiles.count(); ++i) everyProfile.push_back(i);
    }
    if (m_profiles.count() != 0) {
        if (m_profiles[0]->loaded) m_profiles[0]->superseded = true;
        for (const uint32_t i : *candidates) {
            HLSProfile* primary = m_profiles[i];
            if (!same(primary->programId, v.programId) || uint32_t(primary->bandwidth) != uint32_t(v.bandwidth))
                continue;
            auto* backup = new HLSProfile(false);
            backup->listIndex = i;
            backup->audioGroup = v.audioGroup;
            backup->videoGroup = v.videoGroup;
            if (!m_backupProfiles.append(backup)) {
                delete backup;
                continue;
            }
            if (!primary->backups.append(m_backupProfiles.count() - 1)) continue;
            target = backup;
        }
    }
    if (target == nullptr) {
        target = new HLSProfile(true);
        target->listIndex = m_profiles.count();
        if (!m_profiles.append(target)) {
            delete target;
            return kStatusParseError;
        }
        m_reorder[0] = true;
        if (m_indexingVariants && m_indexedProfiles + 1 == m_profiles.count()) {
            m_primariesByStream[streamKey(v.programId, v.bandwidth)].push_back(m_profiles.count() - 1);
            m_indexedProfiles = m_profiles.count();
        }
    }
    fillFromVariant(target, v);
    return kStatusSuccess;
}

int32_t HLSManifest::onIFrameVariant(const HLSVariant& v) {
    auto* profile = new HLSProfile(true);
    profile->listIndex = m_iframeProfiles.count();
    fillFromVariant(profile, v);
    profile->iframe = true;
    if (!m_iframeProfiles.append(profile)) {
        delete profile;
        return kStatusParseError;
    }
    m_reorder[1] = true;
    return kStatusSuccess;
}

int32_t HLSManifest::onMediaGroup(const HLSMediaGroup& group) {
    const uint32_t n = m_mediaGroups.count();
    if (!m_mediaGroups.setCount(n + 1)) return kStatusParseError;
    m_mediaGroups[n] = group;
    return kStatusSuccess;
}

int32_t HLSManifest::onSegment(HLSSegment* s) {
    ensureLoadingProfile();
    HLSProfile* p = m_loadingProfile;
    if (p == nullptr) {
        delete s;
        return kStatusParseError;
    }
    s->playlistBase = &p->playlistURL;
    if (m_effectiveURL.length() != 0) s->segmentBase = m_effectiveURL;
    if (p->segments.count() != 0) {
        s->start = p->segments[p->segments.count() - 1]->end();
    } else {
        s->start = m_mediaTime;
        const kernel::UTF8String u = s->resolvedURI();
        const uint64_t query = u.indexOfCodePoint('?', 0);
        const kernel::UTF8String bare =
            query == kernel::kNotFound ? u : kernel::UTF8String::substring(uint64_t(u.length()), u.data(), 0, query);
        if (!p->audioOnly && p->videoGroup.length() == 0 && (endsWithAAC(u) || endsWithAAC(bare))) p->audioOnly = true;
        p->position = std::max(p->position, s->sequence);
    }
    // A playlist beyond the array limit is refused whole rather than cut.
    if (!p->segments.append(s)) {
        delete s;
        return kStatusParseError;
    }
    p->totalDuration += s->duration;
    const uint32_t index = p->segments.count() - 1;
    if (!same(s->uri, p->segments[std::min(p->resourceStart, index)]->uri)) p->resourceStart = index;
    p->averageDuration = int32_t(p->totalDuration / int64_t(p->segments.count()) / 1000000);
    return kStatusSuccess;
}

int32_t HLSManifest::onInitSection(HLSInitSection* section) {
    ensureLoadingProfile();
    if (m_loadingProfile == nullptr || !m_loadingProfile->initSections.append(section)) {
        delete section;
        return kStatusParseError;
    }
    return kStatusSuccess;
}

HLSSegment* HLSManifest::lastSegment() {
    ensureLoadingProfile();
    if (m_loadingProfile == nullptr || m_loadingProfile->segments.count() == 0) return nullptr;
    return m_loadingProfile->segments[m_loadingProfile->segments.count() - 1];
}

int32_t HLSManifest::onCue(AttributeTable* attributes) {
    ensureLoadingProfile();
    HLSProfile* p = m_loadingProfile;
    if (p == nullptr) {
        attributes->release();
        return kStatusSuccess;
    }
    const HLSSegment* last = p->lastSegment();
    const HLSCue cue{attributes, last != nullptr ? last->end() : m_mediaTime, last != nullptr ? last->sequence : -1};
    if (!p->cues.append(cue)) attributes->release();
    return kStatusSuccess;
}

void HLSManifest::addSubscribedTag(const kernel::UTF8String& line) {
    ensureLoadingProfile();
    HLSProfile* p = m_loadingProfile;
    if (p == nullptr) {
        ManifestBase::addSubscribedTag(line);
        return;
    }
    const HLSSegment* last = p->lastSegment();
    (void)p->subscribedTags.append(
        HLSSubscribedTag{line, last != nullptr ? last->end() : m_mediaTime, last != nullptr ? last->sequence : -1});
}

void HLSManifest::onTargetDuration(int32_t milliseconds) {
    if (m_loadingProfile != nullptr)
        m_loadingProfile->targetDuration = uint32_t(milliseconds);
    else
        m_defaultTargetDuration = milliseconds;
}

bool HLSManifest::decodesAudio(bool extended) { return m_engine != nullptr && m_engine->hasAudioDecoder(extended); }

void HLSManifest::filterAudioCodecs() {
    if (m_profiles.count() == 0) return;
    bool eac3 = false;
    bool ac3 = false;
    bool aac = false;
    for (uint32_t i = 0; i < m_profiles.count(); ++i) {
        const int32_t id = hlsAudioCodecId(m_profiles[i]->codecs);
        eac3 |= id == kAudioCodecEAC3;
        ac3 |= id == kAudioCodecAC3;
        aac |= id == kAudioCodecAAC;
    }
    int32_t keep = kAudioCodecAAC;
    if (eac3 && decodesAudio(true))
        keep = kAudioCodecEAC3;
    else if (ac3)
        keep = decodesAudio(false) ? kAudioCodecAC3 : kAudioCodecAAC;
    if (int(eac3) + int(ac3) + int(aac) < 2) return;
    removeProfilesWhere([keep](const HLSProfile* p) { return hlsAudioCodecId(p->codecs) != keep; });
}

bool HLSManifest::decodesVideo(int32_t codec) { return m_engine == nullptr || m_engine->hasVideoDecoder(codec); }

void HLSManifest::filterVideoCodecs() {
    std::vector<int32_t> refused;
    bool anyKept = false;
    for (uint32_t i = 0; i < m_profiles.count(); ++i) {
        const int32_t codec = hlsVideoCodecId(m_profiles[i]->codecs);
        const bool known = std::find(refused.begin(), refused.end(), codec) != refused.end();
        if (!known && codec != kNoCodec && !decodesVideo(codec))
            refused.push_back(codec);
        else if (!known)
            anyKept = true;
    }
    // With nothing else to play, the refusal is left to the decoder, which tells why.
    if (refused.empty() || !anyKept) return;
    removeProfilesWhere([&refused](const HLSProfile* p) {
        return std::find(refused.begin(), refused.end(), hlsVideoCodecId(p->codecs)) != refused.end();
    });
}

void HLSManifest::removeProfilesWhere(const std::function<bool(const HLSProfile*)>& drop) {
    for (uint32_t i = 0; i < m_profiles.count();) {
        HLSProfile* p = m_profiles[i];
        if (!drop(p)) {
            ++i;
            continue;
        }
        for (uint32_t b = 0; b < m_backupProfiles.count();) {
            HLSProfile* backup = m_backupProfiles[b];
            if (!sameStream(backup, p)) {
                ++b;
                continue;
            }
            forget(backup);
            m_backupProfiles.removeAt(b);
            delete backup;
        }
        forget(p);
        m_profiles.removeAt(i);
        delete p;
    }
    for (uint32_t i = 0; i < m_profiles.count(); ++i) {
        HLSProfile* p = m_profiles[i];
        p->listIndex = i;
        p->backups.clear();
        for (uint32_t b = 0; b < m_backupProfiles.count(); ++b) {
            if (!sameStream(m_backupProfiles[b], p)) continue;
            m_backupProfiles[b]->listIndex = i;
            (void)p->backups.append(b);
        }
    }
    m_reorder[0] = true;
}

void HLSManifest::orderProfiles(ProfileSelector* selector) {
    bool ran = false;
    kernel::Array<HLSProfile*>* lists[2] = {&m_profiles, &m_iframeProfiles};
    for (int k = 0; k < 2; ++k) {
        kernel::Array<HLSProfile*>& list = *lists[k];
        if (list.count() != 0 && (m_reorder[k] || m_shrunk[k])) {
            if (m_reorder[k]) {
                sortByBandwidth(list);
                m_indexStale[k] = true;
                ensureListIndexes();
            }
            m_reorder[k] = m_shrunk[k] = false;
            ran = true;
        }
    }
    if (ran && selector != nullptr) selector->profilesChanged();
}

void HLSManifest::ensureListIndexes() {
    if (m_indexStale[0]) {
        for (uint32_t i = 0; i < m_profiles.count(); ++i) {
            m_profiles[i]->listIndex = i;
            for (uint32_t k = 0; k < m_profiles[i]->backups.count(); ++k) {
                const uint32_t b = m_profiles[i]->backups[k];
                if (b < m_backupProfiles.count()) m_backupProfiles[b]->listIndex = i;
            }
        }
        m_indexStale[0] = false;
    }
    if (m_indexStale[1]) {
        for (uint32_t i = 0; i < m_iframeProfiles.count(); ++i) m_iframeProfiles[i]->listIndex = i;
        m_indexStale[1] = false;
    }
}

bool HLSManifest::takeOutOfList(HLSProfile* profile) {
    if (m_failedVariants != nullptr && !profile->iframe) {
        m_failedVariants->push_back(profile);
        return true;
    }
    kernel::Array<HLSProfile*>& list = listOf(profile);
    uint32_t at = profile->listIndex;
    if (at >= list.count() || list[at] != profile) {
        // The index went stale; find the profile itself.
        for (at = 0; at < list.count() && list[at] != profile; ++at) {
        }
        if (at == list.count()) return false;
    }
    list.removeAt(at);
    const int k = profile->iframe ? 1 : 0;
    m_shrunk[k] = m_indexStale[k] = true;
    return true;
}

void HLSManifest::forget(const HLSProfile* profile) {
    if (m_loadingProfile == profile) m_loadingProfile = nullptr;
    if (m_currentProfile == profile) {
        m_currentProfile = nullptr;
        m_segments = nullptr;
    }
    if (m_previousProfile == profile) m_previousProfile = nullptr;
}

void HLSManifest::dropProfile(HLSProfile* profile, bool* removed, bool allowRemove, bool deleteIt) {
    if (!*removed && allowRemove) {
        if (!profile->removable) return;
        *removed = takeOutOfList(profile);
    }
    if (*removed && deleteIt && m_failedVariants == nullptr) {
        forget(profile);
        delete profile;
    }
}

}  // namespace mediasdk
