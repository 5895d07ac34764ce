#pragma once
// The cache of verified signed libraries a player of the add-in keeps: the shared per-user cache
// folder "AssetCache" through the runtime's file system, its limit from the administrator's
// settings and the user's "secureCrossDomainCacheSize", its times from the wall clock. The
// services host makes one with each player and ends it with the player.
#include <cstdint>

#include "core/PlayerHost/CrossDomainCache.h"
#include "platform/osx/PlayerFileSystem.h"

class CoreGlobals;

class PlayerAssetCache final : public CrossDomainCacheHost {
public:
    explicit PlayerAssetCache(const CoreGlobals& globals);
    PlayerAssetCache(const PlayerAssetCache&) = delete;
    PlayerAssetCache& operator=(const PlayerAssetCache&) = delete;

    CrossDomainCache& cache() { return m_cache; }

    CoreFileSystem& fileSystem() override { return m_files; }
    const AdminSettings& adminSettings() override;
    // Read from the user's settings each time: the settings panel may change it while content runs.
    bool UserCacheSizeKB(int64_t* kilobytes) override;
    double Now() override;

private:
    const CoreGlobals& m_globals;
    PlayerFileSystem m_files;
    // Last: its set-up uses the file system above.
    CrossDomainCache m_cache;
};
