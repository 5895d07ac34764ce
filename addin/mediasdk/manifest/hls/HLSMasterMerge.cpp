// Taking over a reloaded master playlist: the profiles it still offers keep their objects and
// take its URLs, the ones it dropped go, new ones join.
#include <vector>

#include "mediasdk/manifest/ManifestPeriod.h"
#include "mediasdk/manifest/StreamProfile.h"
#include "mediasdk/manifest/hls/HLSManifest.h"

namespace mediasdk {

namespace {
bool same(const kernel::UTF8String& a, const kernel::UTF8String& b) { return kernel::UTF8String::compare(a, b) == 0; }
bool sameGroup(const HLSMediaGroup& a, const HLSMediaGroup& b) {
    return same(a.groupId, b.groupId) && same(a.type, b.type) && same(a.language, b.language);
}

// The excluded flags, kept here and mirrored to the switcher.
class Exclusions {
public:
    Exclusions(ProfileSelector* selector, uint32_t count) : m_selector(selector), m_flags(count, false) {}
    void set(bool excluded, uint32_t index) {
        m_flags[index] = excluded;
        if (m_selector != nullptr) m_selector->setExcluded(excluded, int32_t(index));
    }
    bool get(uint32_t index) const { return m_flags[index]; }
    uint32_t count() const { return uint32_t(m_flags.size()); }

private:
    ProfileSelector* m_selector;
    std::vector<bool> m_flags;
};
}  // namespace

int32_t HLSManifest::mergeReloadedMaster(ManifestBase* reloadedBase, ProfileSelector* selector, bool keepCurrent,
                                         kernel::Mutex* lock, NotificationSink* events, ManifestPeriod* period) {
    auto* reloaded = static_cast<HLSManifest*>(reloadedBase);
    const uint32_t n = m_mediaGroups.count();
    if (reloaded == nullptr || reloaded->m_mediaGroups.count() != n) return kStatusCannotHandleMasterUpdate;
    uint32_t pairs = 0;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) pairs += sameGroup(m_mediaGroups[i], reloaded->m_mediaGroups[j]) ? 1 : 0;
    if (pairs != n) return kStatusCannotHandleMasterUpdate;
    reloaded->orderProfiles(selector);

    Exclusions excluded(selector, m_profiles.count());
    for (uint32_t i = 0; i < excluded.count(); ++i) excluded.set(true, i);
    uint32_t cleared = 0;
    for (uint32_t r = 0; r < reloaded->m_profiles.count(); ++r)
        for (uint32_t i = 0; i < m_profiles.count(); ++i)
            if (m_profiles[i]->bandwidth == reloaded->m_profiles[r]->bandwidth) {
                excluded.set(false, i);
                ++cleared;
            }
    ensureListIndexes();
    HLSProfile* current = m_currentProfile;
    const uint32_t currentIndex = current != nullptr ? current->listIndex : 0;
    if (cleared != 0 && !keepCurrent && current != nullptr)
        for (uint32_t i = 0; i < m_profiles.count(); ++i)
            if (excluded.get(i) && m_profiles[i]->bandwidth == current->bandwidth)
                return kStatusMasterUpdateToBeHandled;
    const bool currentExcluded = current != nullptr && currentIndex < excluded.count() && excluded.get(currentIndex);
    if (current != nullptr && currentIndex < excluded.count()) excluded.set(false, currentIndex);
    for (uint32_t i = m_profiles.count(); i-- > 0;) {
        if (!excluded.get(i)) continue;
        HLSProfile* gone = m_profiles[i];
        m_profiles.removeAt(i);
        forget(gone);
        delete gone;
    }

    kernel::Array<HLSProfile*>& fresh = reloaded->m_profiles;
    for (uint32_t i = 0; i < m_profiles.count(); ++i)
        for (uint32_t r = fresh.count(); r-- > 0;)
            if (fresh[r]->bandwidth == m_profiles[i]->bandwidth) {
                m_profiles[i]->playlistURL = fresh[r]->playlistURL;
                delete fresh[r];
                fresh.removeAt(r);
            }
    while (fresh.count() != 0) {
        HLSProfile* moved = fresh[fresh.count() - 1];
        fresh.removeAt(fresh.count() - 1);
        if (!m_profiles.append(moved)) delete moved;
    }
    m_reorder[0] = m_reorder[1] = true;
    orderProfiles(selector);

    if (currentExcluded && current != nullptr) {
        HLSProfile* other = nullptr;
        for (uint32_t i = 0; i < m_profiles.count() && other == nullptr; ++i)
            if (m_profiles[i] != current) other = m_profiles[i];
        if (other != nullptr && period != nullptr && period->owner == this &&
            switchProfile(lock, events, other, true, 0) != kStatusSuccess)
            return kStatusCannotHandleMasterUpdate;
        if (takeOutOfList(current)) {
            forget(current);
            delete current;
        }
        orderProfiles(selector);
    }
    if (HLSProfile* now = m_currentProfile)
        for (uint32_t i = 0; i < m_profiles.count(); ++i)
            if (m_profiles[i]->bandwidth == now->bandwidth) {
                now->listIndex = i;
                break;
            }

    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
            if (sameGroup(m_mediaGroups[i], reloaded->m_mediaGroups[j])) {
                m_mediaGroups[i].uri = reloaded->m_mediaGroups[j].uri;
                break;
            }

    const auto keepsState = [&](const HLSProfile* p) { return m_switchFlags != 0 && p == m_previousProfile; };
    for (uint32_t i = 0; i < m_iframeProfiles.count(); ++i)
        if (!keepsState(m_iframeProfiles[i])) m_iframeProfiles[i]->clear();
    for (uint32_t i = 0; i < m_backupProfiles.count(); ++i)
        if (!keepsState(m_backupProfiles[i])) m_backupProfiles[i]->clear();
    const kernel::Array<HLSProfile*>& freshBackups = reloaded->m_backupProfiles;
    while (m_backupProfiles.count() > freshBackups.count()) {
        HLSProfile* gone = m_backupProfiles[m_backupProfiles.count() - 1];
        m_backupProfiles.removeAt(m_backupProfiles.count() - 1);
        forget(gone);
        delete gone;
    }
    while (m_backupProfiles.count() < freshBackups.count()) {
        auto* blank = new HLSProfile(false);
        if (!m_backupProfiles.append(blank)) {
            delete blank;
            break;
        }
    }
    for (uint32_t i = 0; i < m_profiles.count(); ++i) {
        HLSProfile* p = m_profiles[i];
        p->backups.clear();
        p->activeBackup = -1;
        for (uint32_t b = 0; b < freshBackups.count() && b < m_backupProfiles.count(); ++b) {
            const HLSProfile* source = freshBackups[b];
            // The reloaded backups name their primaries by program and bandwidth.
            if (!same(source->programId, p->programId) || source->bandwidth != p->bandwidth) continue;
            HLSProfile* backup = m_backupProfiles[b];
            backup->playlistURL = source->playlistURL;
            backup->audioGroup = source->audioGroup;
            backup->videoGroup = source->videoGroup;
            backup->listIndex = i;
            (void)p->backups.append(b);
        }
    }
    return kStatusSuccess;
}

}  // namespace mediasdk
