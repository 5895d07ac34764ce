#include "products/player/QuenthAddIn/PlayerAssetCache.h"

#include <algorithm>
#include <cmath>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/privacyui/SettingsStore.h"
#include "core/sharedobject/SharedObjectNames.h"
#include "core/sharedobject/SharedObjectStore.h"
#include "platform/PlatformClock.h"

PlayerAssetCache::PlayerAssetCache(const CoreGlobals& globals) : m_globals(globals), m_cache(*this, "AssetCache") {}

const AdminSettings& PlayerAssetCache::adminSettings() { return m_globals.settings(); }

bool PlayerAssetCache::UserCacheSizeKB(int64_t* kilobytes) {
    SharedObjectRoots roots;
    if (!ComputeSharedObjectRoots(&m_files, &roots)) return false;
    SharedObjectStore::Host host;
    // The settings site's objects have no quota, and a read asks nothing.
    host.storageLimit = [](const std::string&) -> int64_t { return SharedObjectStore::kNoStorageLimit; };
    SharedObjectStore objects(roots, &m_files, host);
    SettingsStore settings(&objects);
    const auto value = settings.GetSetting({}, "secureCrossDomainCacheSize");
    // The settings' default, -1, means the user chose no size.
    if (!value || value->marker != SolValue::kNumber || !std::isfinite(value->number) || value->number < 0)
        return false;
    // Beyond 2^32 KiB every size gives the largest limit the cache can count.
    *kilobytes = static_cast<int64_t>(std::min(value->number, 4294967295.0));
    return true;
}

double PlayerAssetCache::Now() { return GetCurrentTimeMillis(); }
