// The players the program makes keep the per-user cache of signed libraries: one player's stored
// library is what the next finds, and the cache's limit follows the user's settings.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/CrossDomainCache.h"
#include "core/privacyui/SettingsStore.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sharedobject/SharedObjectNames.h"
#include "core/sharedobject/SharedObjectStore.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/osx/PlatformGlobals.h"
#include "platform/osx/PlayerFileSystem.h"
#include "platformplayer/player/MainRunLoop.h"
#include "products/player/QuenthAddIn/AddinServicesHost.h"
#include "products/player/QuenthAddIn/PlayerAssetCache.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/medianet/AVURLStreamGlue.h"

namespace {

// The program's globals and services host over a home folder of the test's own.
class ProgramPlayers : public ::testing::Test {
protected:
    void SetUp() override {
        OSXFileSystem::SetRootForTesting(m_home.Path().string());
        m_globals.SetManagesHeap(true);
        m_globals.SetServicesHost(&m_host);
        m_globals.InitGC();
    }
    void TearDown() override {
        m_globals.Shutdown();
        OSXFileSystem::SetRootForTesting("");
    }

    CorePlayer* Make() { return CreatePlayerInstance(&m_globals, nullptr, nullptr); }
    void End(CorePlayer* player) { DestroyPlayerInstance(&m_globals, player, player->gc()); }

    static CrossDomainCache* CacheOf(CorePlayer* player) {
        auto* actions = dynamic_cast<ActionPlayer*>(player);
        return actions != nullptr ? actions->AssetCache() : nullptr;
    }

    // Writes the user's global setting as the settings panel does.
    void SetUserSetting(double kilobytes) {
        PlayerFileSystem files;
        SharedObjectRoots roots;
        ASSERT_TRUE(ComputeSharedObjectRoots(&files, &roots));
        SharedObjectStore::Host host;
        host.storageLimit = [](const std::string&) -> int64_t { return SharedObjectStore::kNoStorageLimit; };
        SharedObjectStore objects(roots, &files, host);
        SettingsStore settings(&objects);
        settings.SetSetting({}, "secureCrossDomainCacheSize", SolValue::Number(kilobytes), true);
    }

    quenth::testpeers::TempDirectory m_home{"player-asset-cache"};
    MainRunLoop m_loop;
    AddinServicesHost m_host{&m_loop};
    PlatformGlobals m_globals;
};

TEST_F(ProgramPlayers, ALibraryOnePlayerStoresIsFoundByTheNext) {
    const std::vector<uint8_t> digest(CrossDomainCache::kDigestSize, 0xA5);
    const std::string container = "a verified container's bytes";
    CorePlayer* first = Make();
    ASSERT_NE(first, nullptr);
    CrossDomainCache* cache = CacheOf(first);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache, &m_host.assetCacheOf(first)->cache());
    // The per-user folder "AssetCache" below the test's home, with its drawn sub-folder.
    const std::string folder = cache->folder().GetUTF8();
    EXPECT_EQ(folder.rfind(m_home.Path().string(), 0), 0u) << folder;
    EXPECT_NE(folder.find("/AssetCache/"), std::string::npos) << folder;
    EXPECT_EQ(CachedSignedLibrary(first, digest.data(), nullptr), "");
    cache->Store(digest.data(), reinterpret_cast<const uint8_t*>(container.data()),
                 static_cast<uint32_t>(container.size()), "https://a.example");
    End(first);
    EXPECT_EQ(m_host.assetCacheOf(first), nullptr);

    CorePlayer* next = Make();
    ASSERT_NE(next, nullptr);
    ASSERT_NE(CacheOf(next), nullptr);
    EXPECT_EQ(std::string(CacheOf(next)->folder().GetUTF8()), folder);
    const std::string path = CachedSignedLibrary(next, digest.data(), nullptr);
    ASSERT_FALSE(path.empty());
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), container);
    End(next);
}

TEST_F(ProgramPlayers, TheLimitFollowsTheUsersSetting) {
    CorePlayer* player = Make();
    ASSERT_NE(player, nullptr);
    CrossDomainCache* cache = CacheOf(player);
    ASSERT_NE(cache, nullptr);
    struct Case {
        double kilobytes;
        uint32_t limit;
    };
    // -1 is the settings' "none chosen"; 0 turns the cache off; the setting is read on each use.
    for (const Case c : {Case{-1, 20u * 1024 * 1024}, Case{64, 64u * 1024}, Case{0, 0}, Case{1e30, 0xFFFFFFFFu}}) {
        SetUserSetting(c.kilobytes);
        EXPECT_EQ(cache->Limit(), c.limit) << c.kilobytes;
    }
    // Switched off by the user, the cache neither keeps nor serves a library.
    SetUserSetting(0);
    const std::vector<uint8_t> digest(CrossDomainCache::kDigestSize, 0x5A);
    const uint8_t byte = 1;
    cache->Store(digest.data(), &byte, 1, "https://a.example");
    EXPECT_EQ(CachedSignedLibrary(player, digest.data(), nullptr), "");
    SetUserSetting(-1);
    EXPECT_EQ(CachedSignedLibrary(player, digest.data(), nullptr), "");
    End(player);
}

}  // namespace
