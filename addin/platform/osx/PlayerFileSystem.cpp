#include "platform/osx/PlayerFileSystem.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/PlayerTrace.h"

namespace {

std::string TemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
}

std::string CacheHome(OSXFileSystem& fs) {
    ZorvelFileString folder;
    fs.GetHomeFolder(&folder);
    const std::string home = folder.GetUTF8();
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* envHome = std::getenv("HOME");
    // A test root moves the home folder away from $HOME: the cache stays below it then.
    if (cache != nullptr && *cache == '/' && envHome != nullptr && home == envHome) return cache;
    return home + "/.cache";
}

std::string PercentEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

bool GetSystemFolder(int domains, int folderKind, ZorvelFileString* out) {
    out->SetEmpty();
    std::string folder;
    if ((domains & kUserDomain) != 0) {
        const std::string home = OSXFileSystem::HomeFolderPath();
        switch (folderKind) {
        case kLibraryFolderKind: folder = OSXFileSystem::ConfigHomePath(); break;
        case kCachesFolderKind: {
            OSXFileSystem fs;
            folder = CacheHome(fs);
            break;
        }
        case kApplicationSupportFolderKind: folder = OSXFileSystem::DataHomePath(); break;
        // The XDG user folders' default names.
        case kDocumentsFolderKind: folder = home + "/Documents"; break;
        case kDesktopFolderKind: folder = home + "/Desktop"; break;
        case kDownloadsFolderKind: folder = home + "/Downloads"; break;
        case kMoviesFolderKind: folder = home + "/Videos"; break;
        case kMusicFolderKind: folder = home + "/Music"; break;
        case kPicturesFolderKind: folder = home + "/Pictures"; break;
        default: break;
        }
    }
    if (folder.empty() && (domains & kLocalDomain) != 0) {
        switch (folderKind) {
        case kApplicationSupportFolderKind: folder = OSXFileSystem::MachineConfigPath(); break;
        case kUsersFolderKind: folder = std::filesystem::path(OSXFileSystem::HomeFolderPath()).parent_path(); break;
        default: break;
        }
    }
    if (folder.empty()) return false;
    out->SetUTF8(folder.c_str());
    return true;
}

bool PlayerFileSystem::GetCacheFolder(ZorvelFileString* folder) {
    folder->SetUTF8((CacheHome(*this) + "/Velnor/Zorvel Player").c_str());
    return true;
}

bool PlayerFileSystem::GetUserFolder(ZorvelFileString* folder, int flag) {
    folder->SetEmpty();
    return flag == 0 && GetHomeFolder(folder);
}

bool PlayerFileSystem::GetSharedFolder(ZorvelFileString* folder, int kind) {
    folder->SetEmpty();
    switch (kind) {
    case 0: return GetConfigFolder(kVelnorFolder, folder);
    case 1: return GetConfigFolder(kAddinFolder, folder);
    case 2: return GetHomeFolder(folder);
    default: return false;
    }
}

bool PlayerFileSystem::MapPath(const ZorvelFileString& path, ZorvelFileString* out) {
    *out = path;
    return true;
}

bool PlayerFileSystem::EncodeVolumeSeparator(std::string* text) {
    const size_t colon = text->find(':');
    if (colon != std::string::npos) text->replace(colon, 1, "_VOL:");
    return true;
}

bool PlayerFileSystem::CreateTemporaryFilePath(ZorvelFileString* path) {
    std::string name = TemporaryFolder() + "/" + kTemporaryTemplate;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    ::close(fd);
    path->SetUTF8(name.c_str());
    return true;
}

bool PlayerFileSystem::GetDownloadedStatus(const ZorvelFileString& path) {
    const char* native = path.GetUTF8();
    if (native == nullptr || *native == 0) return false;
    return ::getxattr(native, kQuarantineAttribute, nullptr, 0) >= 0;
}

bool PlayerFileSystem::MarkDownloadedFileAsUnsafeOrSafe(const ZorvelFileString& path, const char* dataURL,
                                                        const char* originURL, bool unsafe) {
    if (GetDownloadedStatus(path) == unsafe) return true;
    const char* native = path.GetUTF8();
    bool ok = native != nullptr && *native != 0;
    if (ok && unsafe) {
        // One property a line: the kind of quarantine, then where the file came from.
        std::string value = "type=web download\n";
        if (originURL != nullptr && *originURL != 0) value += std::string("origin=") + originURL + "\n";
        if (dataURL != nullptr && *dataURL != 0) value += std::string("data=") + dataURL + "\n";
        ok = ::setxattr(native, kQuarantineAttribute, value.data(), value.size(), 0) == 0;
    } else if (ok) {
        ok = ::removexattr(native, kQuarantineAttribute) == 0;
    }
    if (!ok) PlayerTrace("MarkDownloadedFileAsUnsafeOrSafe fails for %s\n", native != nullptr ? native : "");
    return ok;
}

bool PlayerFileSystem::IsAliasFile(const ZorvelFileString& /*path*/) { return false; }

uint32_t GetHFSTypeCode(const ZorvelFileString& path) {
    PlayerFileSystem fs;
    return fs.GetTypeCode(path);
}

bool FileURLForExistingPath(const std::string& path, bool isFolder, std::string* url) {
    char resolved[PATH_MAX];
    if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr) return false;
    *url = "file://" + PercentEncode(resolved);
    if (isFolder && url->back() != '/') *url += '/';
    return true;
}

namespace {
std::atomic<SignedMessageVerifier> g_verifier{nullptr};
}  // namespace

void SetSignedMessageVerifier(SignedMessageVerifier verifier) { g_verifier.store(verifier); }

bool VerifySignedContent(const uint8_t* data, size_t length, uint8_t** outData, uint32_t* outLength) {
    *outData = nullptr;
    *outLength = 0;
    SignedMessageVerifier verifier = g_verifier.load();
    std::vector<uint8_t> content;
    if (verifier == nullptr || data == nullptr || !verifier(data, length, &content)) return false;
    if (content.size() > UINT32_MAX) return false;
    auto* copy = static_cast<uint8_t*>(std::malloc(content.empty() ? 1 : content.size()));
    if (copy == nullptr) return false;
    if (!content.empty()) std::memcpy(copy, content.data(), content.size());
    *outData = copy;
    *outLength = static_cast<uint32_t>(content.size());
    return true;
}

bool RemoveItem(const std::string& path, int32_t* error) {
    std::error_code failure;
    const bool ok = !path.empty() && std::filesystem::remove_all(path, failure) > 0 && !failure;
    *error = ok ? kFileErrorNone : kFileErrorOther;
    return ok;
}

bool MoveItem(const std::string& from, const std::string& to, int32_t* error) {
    struct stat info {};
    const bool ok =
        !from.empty() && !to.empty() && ::lstat(to.c_str(), &info) != 0 && ::rename(from.c_str(), to.c_str()) == 0;
    *error = ok ? kFileErrorNone : kFileErrorOther;
    return ok;
}
