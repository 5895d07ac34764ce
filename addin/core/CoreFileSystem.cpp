#include "core/CoreFileSystem.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "core/UTFConversion.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint32_t kWriteFlags = kOpenCreate | kOpenTruncate | kOpenAppend | kOpenCreateParents;
constexpr uint32_t kReplaceMode = kOpenWrite | kOpenCreate | kOpenTruncate | kOpenAppend;  // 0x72
constexpr uint32_t kAppendMode = kOpenWrite | kOpenCreate | kOpenAppend;                   // 0x52
constexpr uint32_t kTerminatorBytes = 2;
// The allocator takes signed 32-bit sizes: larger files are refused rather than ending the process.
constexpr uint64_t kLargestBuffer = std::numeric_limits<int32_t>::max() - kTerminatorBytes;
constexpr char kClampWarning[] = "ClampFileSize: WARNING! CLAMPING FILE SIZE %ld TO %d\n";

struct FileCloser {
    PlatformFile* file;
    ~FileCloser() {
        if (file != nullptr) file->Close();
    }
};

char* DecodeUTF16(const unsigned char* bytes, uint32_t count, bool bigEndian) {
    // Units of their own, terminated, whatever the file's length.
    // A last odd byte pairs with the zero that follows the file's bytes.
    std::vector<char16_t> units(count / 2 + 2, 0);
    for (uint32_t i = 0; i < count; i += 2) {
        const unsigned next = i + 1 < count ? bytes[i + 1] : 0;
        units[i / 2] =
            bigEndian ? static_cast<char16_t>(bytes[i] << 8 | next) : static_cast<char16_t>(next << 8 | bytes[i]);
    }
    return ConvertToUTF8(units.data(), kTextUTF16Host, false, 0);
}

}  // namespace

bool IsValidOpenMode(uint32_t flags) {
    if ((flags & ~(kOpenRead | kOpenWrite | kWriteFlags)) != 0) return false;
    if ((flags & (kOpenRead | kOpenWrite)) == 0) return false;
    if ((flags & kWriteFlags) != 0 && (flags & kOpenWrite) == 0) return false;
    return true;
}

bool ClampFileSize(int64_t size, uint32_t* clamped) {
    if (size < 0) {
        ZORVEL_ASSERT_FAILED();
        *clamped = 0;
        return true;
    }
    if (size > std::numeric_limits<uint32_t>::max()) {
        *clamped = std::numeric_limits<uint32_t>::max();
        PlayerTrace(kClampWarning, static_cast<long>(size), static_cast<int>(*clamped));
        return true;
    }
    *clamped = static_cast<uint32_t>(size);
    return false;
}

bool ClampFileSizeToInt(int64_t size, int32_t* clamped) {
    if (size < 0) {
        ZORVEL_ASSERT_FAILED();
        *clamped = 0;
        return true;
    }
    if (size > std::numeric_limits<int32_t>::max()) {
        *clamped = std::numeric_limits<int32_t>::max();
        PlayerTrace(kClampWarning, static_cast<long>(size), *clamped);
        return true;
    }
    *clamped = static_cast<int32_t>(size);
    return false;
}

PlatformFile* CoreFileSystem::OpenForWriting(const ZorvelFileString& path, int32_t writeMode) {
    return Open(path, writeMode == kWriteReplace ? kReplaceMode : kAppendMode);
}

char* CoreFileSystem::ReadWholeFile(const ZorvelFileString& path, uint32_t* size) {
    FileCloser file{OpenForReading(path)};
    if (file.file == nullptr) return nullptr;
    int64_t fileSize = 0;
    if (!file.file->Size(&fileSize)) return nullptr;
    uint32_t count = 0;
    if (ClampFileSize(fileSize, &count)) return nullptr;
    if (count > kLargestBuffer) return nullptr;
    auto* buffer = static_cast<char*>(
        zvm::systemAlloc(count + kTerminatorBytes, zvm::kSystemAllocZero | zvm::kSystemAllocMayFail));
    if (buffer == nullptr) return nullptr;
    uint32_t total = 0;
    while (total < count) {
        uint32_t read = 0;
        if (!file.file->Read(buffer + total, count - total, &read) || read == 0) break;
        total += read;
    }
    if (total < count) {
        zvm::systemFree(buffer);
        return nullptr;
    }
    if (size != nullptr) *size = count;
    return buffer;
}

char* CoreFileSystem::ReadTextFile(const ZorvelFileString& path, uint32_t* size) {
    uint32_t count = 0;
    char* raw = ReadWholeFile(path, &count);
    if (raw == nullptr) return nullptr;
    if (size != nullptr) *size = count;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw);
    char* text;
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        text = static_cast<char*>(zvm::systemAlloc(count - 3 + 1, zvm::kSystemAllocZero));
        std::memcpy(text, raw + 3, count - 3);
    } else if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        text = DecodeUTF16(bytes + 2, count - 2, false);
    } else if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        text = DecodeUTF16(bytes + 2, count - 2, true);
    } else {
        text = ConvertToUTF8(raw, kTextSystem, false, 0);
    }
    zvm::systemFree(raw);
    return text;
}

bool CoreFileSystem::WriteWholeFile(const ZorvelFileString& path, const void* data, uint32_t count, int32_t writeMode) {
    FileCloser file{OpenForWriting(path, writeMode)};
    if (file.file == nullptr) return false;
    return count == 0 || file.file->Write(data, count);
}

bool CoreFileSystem::ReadFileExact(const ZorvelFileString& path, void* buffer, uint32_t count) {
    FileCloser file{OpenForReading(path)};
    if (file.file == nullptr) return false;
    uint32_t total = 0;
    while (total < count) {
        uint32_t read = 0;
        if (!file.file->Read(static_cast<char*>(buffer) + total, count - total, &read) || read == 0) break;
        total += read;
    }
    return total == count;
}

bool CoreFileSystem::CreateParentFolder(const ZorvelFileString& path) {
    ZorvelFileString parent(path);
    if (!parent.SplitLastComponent(nullptr)) return false;
    return CreateFolder(parent);
}

bool CoreFileSystem::GetLogsFolder(ZorvelFileString* folder) {
    if (!GetPreferencesFolder(folder)) return false;
    folder->AppendComponent("Logs");
    return CreateFolder(*folder);
}

bool CoreFileSystem::WriteFileInLogsFolder(const char* fileName, const char* text, int32_t writeMode) {
    ZorvelFileString path;
    if (fileName == nullptr || text == nullptr || !GetLogsFolder(&path)) return false;
    const size_t length = std::strlen(text);
    if (length == 0 && writeMode != kWriteReplace) return false;
    path.AppendComponent(fileName);
    return WriteWholeFile(path, text, static_cast<uint32_t>(length), writeMode);
}

bool CoreFileSystem::RedirectStandardError(const char* utf8Path, bool truncate) {
    if (utf8Path == nullptr) return false;
    return std::freopen(utf8Path, truncate ? "w" : "a", stderr) != nullptr;
}

bool CoreFileSystem::ResolvePath(const std::string& path, std::string* resolved) {
    if (path.empty() || path[0] != '/') return false;
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    resolved->clear();
    for (const std::string& part : parts) *resolved += "/" + part;
    if (resolved->empty()) *resolved = "/";
    // A folder named with a trailing '/' keeps it: such an entry matches only itself.
    if (path.size() > 1 && path.back() == '/' && *resolved != "/") *resolved += "/";
    return true;
}

bool CoreFileSystem::IsAliasPath(const ZorvelFileString&) { return false; }

bool CoreFileSystem::GetLogLocation(int, ZorvelFileString*) { return false; }

bool CoreFileSystem::GetUserApplicationSupportFolder(ZorvelFileString*) { return false; }
