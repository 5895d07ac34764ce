#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CacheMetadata.h"
#include "core/PlayerHost/CrossDomainCache.h"
#include "core/Settings/AdminSettings.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TempFolder.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;

class TestHost : public CrossDomainCacheHost {
public:
    CoreFileSystem& fileSystem() override { return fs; }
    const AdminSettings& adminSettings() override { return admin; }
    bool UserCacheSizeKB(int64_t* kb) override {
        if (userKB < 0) return false;
        *kb = userKB;
        return true;
    }
    double Now() override { return now; }

    OSXFileSystem fs;
    AdminSettings admin;
    int64_t userKB = -1;
    double now = 1700000000000.5;
};

std::vector<uint8_t> Digest(int n) {
    std::vector<uint8_t> digest(32);
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<uint8_t>(n * 31 + i);
    return digest;
}

class CrossDomainCacheTest : public ::testing::Test {
protected:
    void SetUp() override { OSXFileSystem::SetRootForTesting(root.path()); }
    void TearDown() override { OSXFileSystem::SetRootForTesting(""); }

    bool Cached(CrossDomainCache& cache, int n, const char* origin = "https://a.example") {
        char* path = cache.Lookup(Digest(n).data(), origin);
        zvm::systemFree(path);
        return path != nullptr;
    }
    void Store(CrossDomainCache& cache, int n, size_t size, const char* origin = "https://a.example") {
        const std::vector<uint8_t> data(size, static_cast<uint8_t>(n));
        cache.Store(Digest(n).data(), data.data(), static_cast<uint32_t>(data.size()), origin);
    }
    std::string Entry(const CrossDomainCache& cache, int n, const char* extension) const {
        const std::vector<uint8_t> d = Digest(n);
        return std::string(cache.folder().GetUTF8()) + "/" + UpperHex(d.data(), 20) + extension;
    }
    CacheMetadata Metadata(const CrossDomainCache& cache, int n) {
        const std::string path = Entry(cache, n, ".heu").substr(root.path().size() + 1);
        const std::string bytes = root.Read(path);
        return CacheMetadata::Parse(bytes.data(), bytes.size());
    }

    TempFolder root;
    TestHost host;
};

TEST_F(CrossDomainCacheTest, TheFolderIsMadeOnceAndReused) {
    CrossDomainCache first(host);
    const std::string folder = first.folder().GetUTF8();
    const std::string prefix = root.path() + "/home/.local/share/Pemrik/Zorvel Player/AssetCache/";
    ASSERT_EQ(folder.substr(0, prefix.size()), prefix);
    const std::string name = folder.substr(prefix.size());
    ASSERT_EQ(name.size(), 8u);
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos) << name;
    CrossDomainCache second(host);
    EXPECT_EQ(std::string(second.folder().GetUTF8()), folder);
}

TEST_F(CrossDomainCacheTest, SwitchedOffByTheAdministrator) {
    for (int setting = 0; setting < 2; ++setting) {
        host.admin = AdminSettings();
        if (setting == 0)
            host.admin.localFileReadDisable = true;
        else
            host.admin.assetCacheSizeSet = true, host.admin.assetCacheSize = 0;
        CrossDomainCache cache(host);
        EXPECT_EQ(cache.Limit(), 0u);
        Store(cache, 1, 100);
        EXPECT_FALSE(Cached(cache, 1));
        EXPECT_EQ(cache.GetSize(), 0);
    }
    host.admin = AdminSettings();
    host.userKB = 512;
    EXPECT_EQ(CrossDomainCache(host).Limit(), 512u * 1024);
}

TEST_F(CrossDomainCacheTest, EntriesAboveATenthOfTheLimitAreRefused) {
    CrossDomainCache cache(host);
    EXPECT_EQ(cache.Limit(), 20u * kMiB);
    EXPECT_EQ(CrossDomainCache::CountedSize(2 * kMiB + 1), 2101248);
    Store(cache, 1, 2 * kMiB + 1);
    EXPECT_FALSE(Cached(cache, 1));
    EXPECT_EQ(cache.GetSize(), 0);
    Store(cache, 2, 2000000);
    EXPECT_TRUE(Cached(cache, 2));
    EXPECT_EQ(cache.GetSize(), 2002944 + 4096);
    // A second store of the same digest changes nothing.
    Store(cache, 2, 10);
    EXPECT_EQ(cache.GetSize(), 2002944 + 4096);
}

TEST_F(CrossDomainCacheTest, LookupsCountUsesAndMarkLibrariesSharedAcrossOrigins) {
    CrossDomainCache cache(host);
    Store(cache, 3, 1000, "https://a.example");
    CacheMetadata m = Metadata(cache, 3);
    EXPECT_FALSE(m.shared);
    EXPECT_EQ(m.useCount, 1);
    EXPECT_EQ(m.originHash, "38612C965A9C4C35D713439919804AD960EB54D0AD41B4362FFD85343D4BBB4F");
    EXPECT_EQ(m.digest, UpperHex(Digest(3).data(), 32));
    EXPECT_EQ(m.lastUse, "1700000000000.5");
    host.now += 1000;
    ASSERT_TRUE(Cached(cache, 3, "https://a.example"));
    m = Metadata(cache, 3);
    EXPECT_FALSE(m.shared);
    EXPECT_EQ(m.useCount, 2);
    EXPECT_EQ(m.LastUseMillis(), 1700000001000);
    ASSERT_TRUE(Cached(cache, 3, "https://b.example"));
    EXPECT_TRUE(Metadata(cache, 3).shared);
    Store(cache, 4, 1000);
    // A normal purge keeps the shared library; a forced one takes it too.
    cache.SetLimitOverride(4096);
    cache.Purge(false, cache.GetSize());
    EXPECT_TRUE(Cached(cache, 3));
    EXPECT_FALSE(Cached(cache, 4));
    cache.Purge(true, cache.GetSize());
    EXPECT_FALSE(Cached(cache, 3));
}

TEST_F(CrossDomainCacheTest, TrimmingEvictsTheOldestDownToSixtyPercent) {
    CrossDomainCache cache(host);
    cache.SetLimitOverride(100 * kMiB);
    const size_t size = 1044000;  // counted 1,044,480 bytes: with its metadata block, 1 MiB
    for (int n = 0; n < 15; ++n) {
        host.now = 1000.0 * (n + 1);
        Store(cache, n, size);
    }
    const int64_t before = cache.GetSize();
    EXPECT_EQ(before, 15 * kMiB);
    cache.SetLimitOverride(10 * kMiB);
    const int64_t after = cache.TrimToLimit();
    EXPECT_LE(after, 6 * kMiB);
    EXPECT_GE(before - after, 9 * kMiB);
    int kept = 0;
    for (int n = 14; n >= 0; --n) {
        const bool cached = Cached(cache, n);
        if (cached) ++kept;
        EXPECT_EQ(cached, n >= 15 - kept) << n;  // what stays is the newest
    }
    EXPECT_EQ(kept, 6);
}

TEST_F(CrossDomainCacheTest, StraysGoAndTheTotalIsRecounted) {
    CrossDomainCache cache(host);
    Store(cache, 5, 5000);
    const std::string folder = std::string(cache.folder().GetUTF8()).substr(root.path().size() + 1);
    root.Write(folder + "/stray1", "x");
    root.Write(folder + "/" + std::string(40, 'A') + ".txt", "kept");
    root.Write(folder + "/cacheSize.txt", std::string("999999\0", 7));
    EXPECT_EQ(cache.GetSize(), 999999);
    EXPECT_EQ(cache.RemoveStrays(), 8192 + 4096);
    EXPECT_FALSE(root.Exists(folder + "/stray1"));
    EXPECT_TRUE(root.Exists(folder + "/" + std::string(40, 'A') + ".txt"));
    EXPECT_TRUE(Cached(cache, 5));
}

TEST_F(CrossDomainCacheTest, ACraftedMetadataFileNamesNothingOutsideTheCache) {
    CrossDomainCache cache(host);
    const std::string folder = std::string(cache.folder().GetUTF8()).substr(root.path().size() + 1);
    root.Write("victim.dwl", "precious");
    CacheMetadata crafted;
    crafted.lastUse = "1";
    crafted.digest = "../../../../../../../../../../victim";
    crafted.digest.resize(40, '/');
    const std::string text = crafted.Serialize();
    root.Write(folder + "/" + std::string(40, 'B') + ".heu", text);
    cache.SetLimitOverride(0);
    cache.Purge(true, 100 * kMiB);
    EXPECT_TRUE(root.Exists("victim.dwl"));
}

TEST(CacheMetadataTest, ParsesWhatItWritesAndToleratesTruncation) {
    CacheMetadata m;
    m.shared = true;
    m.lastUse = "1700000000000.25";
    m.useCount = 7;
    m.digest = std::string(64, 'C');
    m.originHash = std::string(64, 'D');
    const std::string text = m.Serialize();
    const CacheMetadata back = CacheMetadata::Parse(text.data(), text.size());
    EXPECT_TRUE(back.shared);
    EXPECT_EQ(back.useCount, 7);
    EXPECT_EQ(back.LastUseMillis(), 1700000000000);
    EXPECT_EQ(back.originHash, m.originHash);
    for (size_t cut = 0; cut < text.size(); ++cut) {
        const CacheMetadata part = CacheMetadata::Parse(text.data(), cut);
        EXPECT_LE(part.digest.size(), 64u);
    }
    EXPECT_EQ(CacheMetadata::Parse(nullptr, 0).useCount, 0);
    EXPECT_EQ(CacheMetadata::Parse("0\0"
                                   "1\0"
                                   "99999999999999999999999",
                                   26)
                  .useCount,
              INT64_MAX);
}

}  // namespace
