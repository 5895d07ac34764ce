#include "core/PlayerHost/CrossDomainCache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "core/CacheMetadata.h"
#include "core/CoreFileSystem.h"
#include "core/Settings/AdminSettings.h"
#include "platform/PlatformRandom.h"
#include "platform/PlayerTrace.h"
#include "standins/NumberToString.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr char kFolderAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr size_t kFolderNameLength = 8;
constexpr uint8_t kAlphabetMask = 0x1F;
constexpr char kSizeFileName[] = "cacheSize.txt";
constexpr char kLibraryExtension[] = ".dwl";
constexpr char kMetadataExtension[] = ".heu";
constexpr size_t kNameDigestBytes = 20;
constexpr size_t kBaseNameLength = 2 * kNameDigestBytes;  // 40 hexadecimal digits
constexpr size_t kEntryNameLength = kBaseNameLength + 4;  // and the extension
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kKiB = 1024;
constexpr int64_t kDefaultLimit = 20 * kMiB;
constexpr float kLargestEntryFraction = 0.1f;
constexpr double kEvictionTarget = 0.6;
constexpr size_t kSizeDigitsRead = 10;
constexpr size_t kSizeDigitsAdded = 20;

std::string OriginHash(const char* origin) {
    if (origin == nullptr) return std::string();
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(origin, std::strlen(origin), digest, &length, EVP_sha256(), nullptr) != 1) return std::string();
    return UpperHex(digest, length);
}

bool IsUpperHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

std::string NowText(double now) {
    char* text = NumberToString(now);
    std::string out = text != nullptr ? text : "0";
    zvm::systemFree(text);
    return out;
}

}  // namespace

std::string UpperHex(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

CrossDomainCache::CrossDomainCache(CrossDomainCacheHost& host, const char* subFolder) : m_host(host) {
    SetUpFolder(subFolder);
    if (!m_folder.IsEmpty()) {
        m_sizeFile = m_folder;
        m_sizeFile.AppendComponent(kSizeFileName);
    }
    m_limitOverride = -1;
    m_largestEntryFraction = kLargestEntryFraction;
}

void CrossDomainCache::SetUpFolder(const char* subFolder) {
    CoreFileSystem& fs = m_host.fileSystem();
    ZorvelFileString base;
    if (!fs.GetUserApplicationSupportFolder(&base)) return;
    base.AppendComponent(subFolder);
    std::vector<std::pair<std::string, bool>> entries;
    if (fs.ListFolder(base, &entries)) {
        for (const auto& [name, isFolder] : entries) {
            if (!isFolder || name.size() != kFolderNameLength) continue;
            m_folder = base;
            m_folder.AppendComponent(name.c_str());
            return;
        }
    }
    uint8_t random[kFolderNameLength];
    if (!GetCryptoRandomBytes(random, sizeof random)) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    std::string name;
    for (uint8_t byte : random) name += kFolderAlphabet[byte & kAlphabetMask];
    ZorvelFileString folder(base);
    folder.AppendComponent(name.c_str());
    if (fs.CreateFolder(folder)) m_folder = folder;
}

uint32_t CrossDomainCache::Limit() {
    const AdminSettings& admin = m_host.adminSettings();
    int64_t limit;
    int64_t userKB = 0;
    if (admin.localFileReadDisable)
        limit = 0;
    else if (m_limitOverride >= 0)
        limit = m_limitOverride;
    else if (admin.assetCacheSizeSet)
        limit = int64_t{admin.assetCacheSize} * kMiB;
    else if (m_host.UserCacheSizeKB(&userKB))
        limit = userKB * kKiB;
    else
        limit = kDefaultLimit;
    m_limit = static_cast<uint32_t>(std::clamp<int64_t>(limit, 0, std::numeric_limits<uint32_t>::max()));
    return m_limit;
}

ZorvelFileString CrossDomainCache::EntryPath(const std::string& baseName, const char* extension) const {
    ZorvelFileString path(m_folder);
    path.AppendComponent((baseName + extension).c_str());
    return path;
}

char* CrossDomainCache::Lookup(const uint8_t* digest, const char* origin) {
    if (digest == nullptr || Limit() == 0 || m_folder.IsEmpty()) return nullptr;
    CoreFileSystem& fs = m_host.fileSystem();
    const std::string base = UpperHex(digest, kNameDigestBytes);
    const ZorvelFileString library = EntryPath(base, kLibraryExtension);
    if (!fs.FileExists(library)) return nullptr;

    const ZorvelFileString metaPath = EntryPath(base, kMetadataExtension);
    uint32_t size = 0;
    char* bytes = fs.ReadWholeFile(metaPath, &size);
    CacheMetadata old = CacheMetadata::Parse(bytes, bytes != nullptr ? size : 0);
    zvm::systemFree(bytes);
    CacheMetadata updated;
    updated.originHash = OriginHash(origin);
    updated.shared = old.shared || (old.originHash.size() == CacheMetadata::kHashHexLength &&
                                    updated.originHash.size() == CacheMetadata::kHashHexLength &&
                                    old.originHash != updated.originHash);
    updated.lastUse = NowText(m_host.Now());
    updated.useCount = old.useCount + 1;
    updated.digest = UpperHex(digest, kDigestSize);
    const std::string text = updated.Serialize();
    fs.WriteWholeFile(metaPath, text.data(), static_cast<uint32_t>(text.size()), kWriteReplace);

    const char* path = library.GetUTF8();
    const size_t length = std::strlen(path);
    auto* copy = static_cast<char*>(zvm::systemAlloc(length + 1, 0));
    std::memcpy(copy, path, length + 1);
    return copy;
}

void CrossDomainCache::Store(const uint8_t* digest, const uint8_t* data, uint32_t length, const char* origin) {
    const uint32_t limit = Limit();
    if (digest == nullptr || limit == 0 || m_folder.IsEmpty()) return;
    CoreFileSystem& fs = m_host.fileSystem();
    const std::string base = UpperHex(digest, kNameDigestBytes);
    const ZorvelFileString library = EntryPath(base, kLibraryExtension);
    if (!fs.FileExists(library)) {
        fs.CreateFolder(m_folder);
        const int64_t counted = CountedSize(length);
        if (static_cast<double>(counted) > static_cast<double>(limit) * m_largestEntryFraction) return;
        if (!fs.WriteWholeFile(library, data, length, kWriteReplace)) {
            fs.DeleteFile(library);
            return;
        }
        CacheMetadata metadata;
        metadata.lastUse = NowText(m_host.Now());
        metadata.useCount = 1;
        metadata.digest = UpperHex(digest, kDigestSize);
        metadata.originHash = OriginHash(origin);
        const std::string text = metadata.Serialize();
        if (fs.WriteWholeFile(EntryPath(base, kMetadataExtension), text.data(), static_cast<uint32_t>(text.size()),
                              kWriteReplace))
            AddToSize(kBlockSize);
        AddToSize(counted);
    }
    if (GetSize() > limit) TrimToLimit();
}

int64_t CrossDomainCache::TrimToLimit() {
    const int64_t limit = Limit();
    int64_t total = GetSize();
    if (total <= limit) return total;
    total = Purge(false, total);
    if (total <= limit) return total;
    total = RemoveStrays();
    if (total <= limit) return total;
    return Purge(true, total);
}

bool CrossDomainCache::ReadSize(size_t digits, int64_t* total) {
    if (m_sizeFile.IsEmpty()) return false;
    uint32_t size = 0;
    char* bytes = m_host.fileSystem().ReadWholeFile(m_sizeFile, &size);
    if (bytes == nullptr) return false;
    int64_t value = 0;
    for (size_t i = 0; i < std::min<size_t>(size, digits) && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        value = value * 10 + (bytes[i] - '0');
    zvm::systemFree(bytes);
    *total = value;
    return true;
}

void CrossDomainCache::WriteSize(int64_t total) {
    const std::string text = std::to_string(total);
    m_host.fileSystem().WriteWholeFile(m_sizeFile, text.c_str(), static_cast<uint32_t>(text.size() + 1), kWriteReplace);
}

int64_t CrossDomainCache::GetSize() {
    if (m_folder.IsEmpty()) return 0;
    int64_t total = 0;
    if (ReadSize(kSizeDigitsRead, &total)) return total;
    return Recount();
}

int64_t CrossDomainCache::AddToSize(int64_t bytes) {
    if (m_sizeFile.IsEmpty()) return 0;
    int64_t total = 0;
    if (!ReadSize(kSizeDigitsAdded, &total)) total = 0;
    total += bytes;
    WriteSize(total);
    return total;
}

int64_t CrossDomainCache::Recount() {
    CoreFileSystem& fs = m_host.fileSystem();
    std::vector<std::pair<std::string, bool>> entries;
    int64_t total = 0;
    if (fs.ListFolder(m_folder, &entries)) {
        for (const auto& [name, isFolder] : entries) {
            if (isFolder || !EndsWith(name, kLibraryExtension)) continue;
            ZorvelFileString path(m_folder);
            path.AppendComponent(name.c_str());
            int64_t size = 0;
            if (fs.GetFileSize(path, &size)) total += CountedSize(size) + kBlockSize;
        }
    }
    fs.DeleteFile(m_sizeFile);
    return AddToSize(total);
}

int64_t CrossDomainCache::RemoveStrays() {
    if (m_folder.IsEmpty()) return 0;
    CoreFileSystem& fs = m_host.fileSystem();
    std::vector<std::pair<std::string, bool>> entries;
    if (fs.ListFolder(m_folder, &entries)) {
        for (const auto& [name, isFolder] : entries) {
            if (name.size() == kEntryNameLength || isFolder) continue;
            ZorvelFileString path(m_folder);
            path.AppendComponent(name.c_str());
            fs.DeleteFile(path);
        }
    }
    fs.DeleteFile(m_sizeFile);
    return GetSize();
}

int64_t CrossDomainCache::Purge(bool forced, int64_t currentTotal) {
    if (m_folder.IsEmpty()) return 0;
    CoreFileSystem& fs = m_host.fileSystem();
    struct Record {
        int64_t lastUse;
        int64_t useCount;
        std::string base;
    };
    std::vector<Record> records;
    std::vector<std::pair<std::string, bool>> entries;
    if (fs.ListFolder(m_folder, &entries)) {
        for (const auto& [name, isFolder] : entries) {
            if (isFolder || name.empty() || name.back() != 'u') continue;
            ZorvelFileString path(m_folder);
            path.AppendComponent(name.c_str());
            uint32_t size = 0;
            char* bytes = fs.ReadWholeFile(path, &size);
            const CacheMetadata metadata = CacheMetadata::Parse(bytes, bytes != nullptr ? size : 0);
            zvm::systemFree(bytes);
            if (metadata.shared && !forced) continue;
            // The files to delete are named by the digest field: only a digest names them, never
            // a path that a crafted metadata file would give.
            const std::string base = metadata.digest.substr(0, kBaseNameLength);
            if (base.size() != kBaseNameLength || !IsUpperHex(base)) continue;
            records.push_back({metadata.LastUseMillis(), metadata.useCount, base});
        }
    }
    if (!records.empty()) {
        std::stable_sort(records.begin(), records.end(),
                         [](const Record& a, const Record& b) { return a.lastUse < b.lastUse; });
        double toFree = static_cast<double>(currentTotal) - kEvictionTarget * static_cast<double>(Limit());
        if (toFree > static_cast<double>(std::numeric_limits<uint32_t>::max())) ZORVEL_ASSERT_FAILED();
        for (const Record& record : records) {
            if (toFree <= 0) break;
            const ZorvelFileString library = EntryPath(record.base, kLibraryExtension);
            int64_t size = 0;
            const bool sized = fs.GetFileSize(library, &size);
            if (fs.DeleteFile(library) && sized) {
                uint32_t clamped = 0;
                ClampFileSize(CountedSize(size), &clamped);
                toFree -= clamped;
            }
            if (fs.DeleteFile(EntryPath(record.base, kMetadataExtension))) toFree -= kBlockSize;
        }
    }
    fs.DeleteFile(m_sizeFile);
    return GetSize();
}
