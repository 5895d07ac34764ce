// Moving between profiles while playing: switches, failover to backups after segment failures,
// pending seeks.
#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

namespace mediasdk {

namespace {
// The manifest stays alive while the caller's lock is released; the lock is held again on return.
class UnlockedWork {
public:
    UnlockedWork(ManifestBase* manifest, kernel::Mutex* lock) : m_manifest(manifest), m_lock(lock) {
        m_manifest->addRef();
        if (m_lock != nullptr) m_lock->unlock();
    }
    void relock() {
        if (m_lock != nullptr && !m_locked) m_lock->lock();
        m_locked = true;
    }
    ~UnlockedWork() {
        relock();
        m_manifest->releaseRef();
    }

private:
    ManifestBase* m_manifest;
    kernel::Mutex* m_lock;
    bool m_locked = false;
};

// The first segment whose end lies after `time`, else the last; firstSequence without segments.
void positionAt(HLSProfile* p, int64_t time) {
    if (p == nullptr) return;
    const kernel::Array<HLSSegment*>& s = p->segments;
    if (s.count() == 0) {
        p->position = p->firstSequence;
        return;
    }
    uint32_t k = 0;
    while (k + 1 < s.count() && s[k]->end() <= time) ++k;
    p->position = s[k]->sequence;
}
}  // namespace

HLSProfile* HLSManifest::renditionOf(const HLSProfile* profile, int32_t type) {
    if (profile == nullptr) return nullptr;
    const kernel::UTF8String& id = type == kRenditionAudio ? profile->audioGroup : profile->videoGroup;
    if (id.length() == 0) return nullptr;
    HLSMediaGroup* g = findMediaGroup(id, type);
    return g != nullptr && g->manifest != nullptr ? static_cast<HLSManifest*>(g->manifest)->m_currentProfile : nullptr;
}

int32_t HLSManifest::switchProfile(kernel::Mutex* lock, NotificationSink* events, HLSProfile* profile, bool align,
                                   int64_t time) {
    if (profile == nullptr) return kStatusInvalidParameter;
    if (profile->activeBackup >= 0 && uint32_t(profile->activeBackup) < profile->backups.count()) {
        const uint32_t b = profile->backups[uint32_t(profile->activeBackup)];
        if (b < m_backupProfiles.count()) profile = m_backupProfiles[b];
    }
    UnlockedWork unlocked(this, lock);
    if (!profile->loaded) {
        const bool fromLiveWindow = m_live && m_currentProfile != nullptr && m_currentProfile->segments.count() != 0;
        const int64_t mediaTime = fromLiveWindow ? m_currentProfile->segments[0]->start : 0;
        const int32_t status = loadMediaPlaylist(profile, !profile->iframe, mediaTime);
        if (status != kStatusSuccess) {
            m_reorder[0] = m_reorder[1] = true;
            return status;
        }
    }
    const int64_t index = profile->position - profile->firstSequence;
    const int32_t renditions = loadRenditions(profile, &m_lastRenditionTrackId, index < 0 ? 0 : uint32_t(index));
    if (renditions == kStatusRenditionWarning) {
        NotificationSink* sink = m_source->notificationSink();
        const HLSMediaGroup* subtitles = findMediaGroup(profile->subtitleGroup, kRenditionSubtitles);
        if (sink != nullptr)
            sink->event(kStatusRenditionWarning, subtitles != nullptr ? subtitles->uri.c_str() : "", 0);
    } else if (renditions != kStatusSuccess) {
        profile->renditionsFailed = true;
        return renditions;
    }
    unlocked.relock();
    if (m_pendingSeek != kNoTime) {
        seekToTime();
        m_pendingSeek = kNoTime;
    }
    HLSProfile* old = m_currentProfile;
    if (time != -1 || profile != old) {
        if (align) {
            syncPositions(profile, old, events, time);
            m_previousProfile = old;
            m_switchFlags = 0;
        } else if (old != nullptr && m_switchFlags == 0) {
            m_previousProfile = old;
            m_switchFlags = 1;
            if (renditionOf(old, kRenditionAudio) != nullptr && !old->audioOnly) m_switchFlags |= 2;
        }
        m_currentProfile = profile;
        m_segments = &profile->segments;
        m_defaultTargetDuration = int32_t(profile->targetDuration);
    }
    return kStatusSuccess;
}

int32_t HLSManifest::failOverToBackup(kernel::Mutex* lock, NotificationSink* events, int32_t periodIndex) {
    HLSProfile* current = m_currentProfile;
    if (current == nullptr) return kStatusCannotFailOver;
    if (current->hostIndex >= 0 && uint32_t(current->hostIndex) < m_hostStats.count())
        ++m_hostStats[uint32_t(current->hostIndex)]->failures;
    ensureListIndexes();
    kernel::Array<HLSProfile*>& list = listOf(current);
    HLSProfile* primary = current->listIndex < list.count() ? list[current->listIndex] : current;
    while (primary->backups.count() != 0) {
        if (++primary->activeBackup >= int32_t(primary->backups.count())) {
            primary->activeBackup = -1;
            break;
        }
        const uint32_t b = primary->backups[uint32_t(primary->activeBackup)];
        const kernel::UTF8String url =
            b < m_backupProfiles.count() ? m_backupProfiles[b]->playlistURL : kernel::UTF8String();
        if (switchProfile(lock, events, primary, true, -1) == kStatusSuccess) return kStatusSuccess;
        if (events != nullptr) {
            kernel::StringBuilder id;
            id.appendCString("url::=");
            id.appendBytes(url.c_str(), uint64_t(url.length()));
            id.appendCString(",periodIndex::=");
            id.appendInt(periodIndex);
            kernel::UTF8String text;
            id.toString(&text);
            events->event(kStatusCannotLoadPlaylist, text.c_str(), 0);
        }
        primary->backups.removeAt(uint32_t(primary->activeBackup));
        --primary->activeBackup;
    }
    ++current->failoverRounds;
    return kStatusCannotFailOver;
}

void HLSManifest::seekToTime() {
    m_switchFlags = 0;
    HLSProfile* p = m_currentProfile;
    if (p == nullptr) return;
    positionAt(p, m_pendingSeek);
    positionAt(renditionOf(p, kRenditionAudio), m_pendingSeek);
    positionAt(renditionOf(p, kRenditionVideo), m_pendingSeek);
}

bool HLSManifest::hasDateTimeAnchors() {
    const HLSProfile* p = m_switchFlags != 0 && m_previousProfile != nullptr ? m_previousProfile : m_currentProfile;
    if (p == nullptr || p->anchorTime == kNoTime) return false;
    for (const int32_t type : {int32_t(kRenditionAudio), int32_t(kRenditionVideo)}) {
        const HLSProfile* r = renditionOf(p, type);
        if (r != nullptr && r->anchorTime == kNoTime) return false;
    }
    return true;
}

}  // namespace mediasdk
