#pragma once

#include <cstdint>
#include <string>

#include "core/ZorvelFileString.h"

struct AdminSettings;
class CoreFileSystem;

// What the cache needs of its player.
class CrossDomainCacheHost {
public:
    virtual ~CrossDomainCacheHost() = default;
    virtual CoreFileSystem& fileSystem() = 0;
    virtual const AdminSettings& adminSettings() = 0;
    // The user's "secureCrossDomainCacheSize" in KiB; false when it is not set.
    virtual bool UserCacheSizeKB(int64_t* kilobytes) = 0;
    // Milliseconds since 1970.
    virtual double Now() = 0;
};

// The per-user cache of verified signed libraries, named by their SHA-256 digest and shared by
// every site, with a size limit and least-recently-used eviction. Runs on its player's thread.
class CrossDomainCache {
public:
    static constexpr int64_t kBlockSize = 4096;
    static constexpr int kDigestSize = 32;

    CrossDomainCache(CrossDomainCacheHost& host, const char* subFolder = "AssetCache");

    // The library file's path (a new UTF-8 copy from systemAlloc) when the digest is cached, its
    // metadata updated; null otherwise.
    char* Lookup(const uint8_t* digest, const char* origin);
    void Store(const uint8_t* digest, const uint8_t* data, uint32_t length, const char* origin);
    int64_t TrimToLimit();
    int64_t GetSize();
    int64_t AddToSize(int64_t bytes);
    int64_t RemoveStrays();
    int64_t Purge(bool forced, int64_t currentTotal);

    // The limit in bytes, from the settings unless overridden (-1: no override).
    uint32_t Limit();
    void SetLimitOverride(int64_t bytes) { m_limitOverride = bytes; }
    const ZorvelFileString& folder() const { return m_folder; }

    // The size a file of n bytes counts: whole blocks, always one more than n fills.
    static int64_t CountedSize(int64_t bytes) { return kBlockSize * (bytes / kBlockSize + 1); }

private:
    void SetUpFolder(const char* subFolder);
    ZorvelFileString EntryPath(const std::string& baseName, const char* extension) const;
    int64_t Recount();
    void WriteSize(int64_t total);
    bool ReadSize(size_t digits, int64_t* total);

    CrossDomainCacheHost& m_host;
    ZorvelFileString m_folder;
    ZorvelFileString m_sizeFile;
    int64_t m_limitOverride = 0;
    uint32_t m_limit = 0;
    float m_largestEntryFraction = 0;
};

// The upper-case hexadecimal form of bytes.
std::string UpperHex(const uint8_t* bytes, size_t count);
