#include "core/sharedobject/SharedObjectStore.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/CoreFileSystem.h"
#include "core/ZorvelFileString.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxUsage = 0xFFFFFFFFu;
const char kLocalUrl[] = "file:///local";
const char kLocalWithNetUrl[] = "file:///localWithNet";
const char kProtectedArea[] = "/pub/vandrel";

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

uint32_t Clamp(uint64_t value) { return static_cast<uint32_t>(std::min(value, kMaxUsage)); }

bool IsUnder(const std::string& path, const std::string& root) {
    return !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

}  // namespace

void LocalSharedObject::Set(const std::string& property, std::shared_ptr<SolValue> value) {
    dirty = true;
    for (SolProperty& existing : data) {
        if (existing.name == property) {
            existing.value = std::move(value);
            return;
        }
    }
    SolProperty added;
    added.name = property;
    added.value = std::move(value);
    data.push_back(std::move(added));
}

bool LocalSharedObject::Remove(const std::string& property) {
    const auto found = std::find_if(data.begin(), data.end(), [&](const SolProperty& p) { return p.name == property; });
    if (found == data.end()) return false;
    data.erase(found);
    dirty = true;
    return true;
}

SharedObjectStore::SharedObjectStore(SharedObjectRoots roots, CoreFileSystem* fileSystem, Host host)
    : m_roots(std::move(roots)), m_fileSystem(fileSystem), m_host(std::move(host)) {}

LocalSharedObject* SharedObjectStore::FindByKey(const std::string& key, bool secure) const {
    for (const auto& object : m_objects) {
        const uint16_t kind = object->flags & (LocalSharedObject::kLocal | LocalSharedObject::kSecure);
        const uint16_t wanted =
            secure ? (LocalSharedObject::kLocal | LocalSharedObject::kSecure) : LocalSharedObject::kLocal;
        if (kind == wanted && strcasecmp(object->key.c_str(), key.c_str()) == 0) return object.get();
    }
    return nullptr;
}

LocalSharedObject* SharedObjectStore::GetLocal(const SharedObjectSource& source, const std::string& name,
                                               const char* localPath, bool secure) {
    if (secure && !StartsWithNoCase(source.movieUrl, "https:")) return nullptr;
    SharedObjectRequest request;
    request.source = source;
    request.name = name;
    request.localPath = localPath;
    request.secure = secure;
    SharedObjectPaths paths;
    if (!ResolveSharedObjectPaths(request, m_roots, nullptr, &paths)) return nullptr;
    return FindByKey(paths.key, secure);
}

LocalSharedObject* SharedObjectStore::AttachLocal(const SharedObjectSource& source, const std::string& name,
                                                  const char* localPath, bool secure, bool scriptVm) {
    return Attach(source, name, nullptr, localPath, secure, LocalSharedObject::kPersistent | LocalSharedObject::kLocal,
                  scriptVm);
}

LocalSharedObject* SharedObjectStore::AttachRemoteCopy(const SharedObjectSource& source, const std::string& name,
                                                       const char* remoteUrl, const char* localPath, bool secure) {
    return Attach(source, name, remoteUrl, localPath, secure,
                  LocalSharedObject::kPersistent | LocalSharedObject::kPersistentOnServer, true);
}

LocalSharedObject* SharedObjectStore::Attach(const SharedObjectSource& source, const std::string& name,
                                             const char* remoteUrl, const char* localPath, bool secure, uint16_t flags,
                                             bool scriptVm) {
    if (secure && !StartsWithNoCase(source.movieUrl, "https:")) return nullptr;
    SharedObjectRequest request;
    request.source = source;
    request.name = name;
    request.remoteUrl = remoteUrl;
    request.localPath = localPath;
    request.secure = secure;
    SharedObjectPaths paths;
    if (!ResolveSharedObjectPaths(request, m_roots, m_fileSystem, &paths)) return nullptr;
    auto object = std::make_unique<LocalSharedObject>();
    object->key = paths.key;
    object->settingsFilePath = paths.settingsFilePath;
    object->filePath = paths.filePath;
    object->loadedFrom = paths.existingFile;
    object->settingsDomainFolder = paths.settingsDomainFolder;
    object->domainFolder = paths.domainFolder;
    object->longPathIdentity = paths.longPathIdentity;
    object->name = !name.empty() && name[0] == '/' ? name.substr(1) : name;
    object->flags = flags | (secure ? LocalSharedObject::kSecure : 0);
    object->contextUrl = source.movieUrl;
    object->systemDomain = source.systemDomain;
    object->index = m_counter++;
    object->scriptVm = scriptVm;
    LocalSharedObject* attached = object.get();
    m_objects.insert(m_objects.begin(), std::move(object));
    LoadFile(*attached, paths.legacyFilePath);
    return attached;
}

void SharedObjectStore::Close(LocalSharedObject* object) {
    m_objects.erase(
        std::remove_if(m_objects.begin(), m_objects.end(), [object](const auto& open) { return open.get() == object; }),
        m_objects.end());
}

void SharedObjectStore::LoadFile(LocalSharedObject& object, const std::string& legacyPath) {
    std::string path = object.loadedFrom;
    bool migrate = false;
    if (!path.empty()) {
        if (!m_fileSystem->FileExists(ZorvelFileString(path.c_str()))) {
            PlayerTrace("SharedObject::LoadFile: ZorvelFileExists fails for %s\n", path.c_str());
            return;
        }
    } else {
        if (legacyPath.empty() || !m_fileSystem->FileExists(ZorvelFileString(legacyPath.c_str()))) return;
        path = legacyPath;
        migrate = true;
    }
    uint32_t size = 0;
    char* bytes = m_fileSystem->ReadWholeFile(ZorvelFileString(path.c_str()), &size);
    if (bytes == nullptr) {
        PlayerTrace("SharedObject::LoadFile: ZorvelFileReadEntireAlloc fails for %s\n", path.c_str());
        return;
    }
    SolImage image;
    const SolFile::ReadResult result =
        SolFile::Read(reinterpret_cast<const uint8_t*>(bytes), size, object.name, object.scriptVm, &image, nullptr);
    zvm::systemFree(bytes);
    if (result == SolFile::kRejected) return;
    if (result == SolFile::kLoaded) {
        object.data = std::move(image.properties);
        object.reserved = image.reserved;
        if (object.scriptVm) {
            object.objectEncoding = image.leadWord;
            object.encodedSection = std::move(image.encodedSection);
        } else {
            object.version = image.leadWord;
        }
    }
    if (migrate) {
        object.dirty = true;
        if (Flush(object, true, false, 0) != kFlushWritten) ZORVEL_ASSERT_FAILED();
        m_fileSystem->DeleteFile(ZorvelFileString(path.c_str()));
    }
}

bool SharedObjectStore::Serialize(const LocalSharedObject& object, std::vector<uint8_t>* image, bool* empty) const {
    SolImage file;
    file.name = object.name;
    file.reserved = object.reserved;
    file.leadWord = object.scriptVm ? object.objectEncoding : object.version;
    file.properties = object.data;
    if (object.scriptVm && object.objectEncoding == SolFile::kObjectEncodingAmf3) {
        file.properties.clear();
        file.hasEncodedSection = true;
        file.encodedSection = object.encodedSection;
    }
    file.longPathIdentity = object.longPathIdentity;
    return SolFile::Write(file, image, empty);
}

int32_t SharedObjectStore::Flush(LocalSharedObject& object, bool mayAsk, bool ignoreLimit, double minDiskSpace) {
    if ((object.flags & LocalSharedObject::kPersistent) == 0) return kFlushFailed;
    if (minDiskSpace < 0) ZORVEL_ASSERT_FAILED();
    if (minDiskSpace == 0 && !object.dirty) return kFlushWritten;
    const int64_t limit = ignoreLimit ? kNoStorageLimit : m_host.storageLimit(object.contextUrl);
    if (!object.dirty && (limit == kNoStorageLimit || static_cast<double>(limit) > minDiskSpace)) return kFlushWritten;
    std::vector<uint8_t> image;
    bool empty = true;
    if (!Serialize(object, &image, &empty) || object.filePath.empty()) return kFlushFailed;
    if (limit != kNoStorageLimit) {
        const int64_t allowed = limit == kStorageRefused ? 0 : limit;
        const int64_t used = FolderUsage(object.domainFolder, object.loadedFrom, true);
        int64_t needed = static_cast<int64_t>(image.size());
        if (minDiskSpace > 0 && minDiskSpace < 9.2e18 && static_cast<int64_t>(minDiskSpace) > needed)
            needed = static_cast<int64_t>(minDiskSpace);
        if (needed > allowed - used) {
            if (limit == kStorageRefused || !mayAsk) return kFlushFailed;
            m_host.requestStorage(object.contextUrl, needed + used, object.index);
            return kFlushPending;
        }
    }
    if (!UpdateClient(object, image, empty)) return kFlushFailed;
    object.dirty = false;
    return kFlushWritten;
}

void SharedObjectStore::OnStorageAnswer(int32_t index, int64_t requestedBytes) {
    LocalSharedObject* object = nullptr;
    for (const auto& open : m_objects) {
        if (open->index == index) {
            object = open.get();
            break;
        }
    }
    if (object == nullptr) return;
    const int64_t limit = m_host.storageLimit(object->contextUrl);
    if (limit == kStorageRefused || (limit != kNoStorageLimit && limit < requestedBytes)) {
        m_host.status(*object, "SharedObject.Flush.Failed", "error");
        return;
    }
    const int32_t result = Flush(*object, false, false, 0);
    if (result == kFlushWritten) {
        m_host.status(*object, "SharedObject.Flush.Success", "status");
        return;
    }
    ZORVEL_ASSERT_FAILED();
    if (result == kFlushFailed) m_host.status(*object, "SharedObject.Flush.Failed", "error");
}

bool SharedObjectStore::UpdateClient(LocalSharedObject& object, const std::vector<uint8_t>& bytes, bool empty) {
    const std::string& target = object.systemDomain ? object.settingsFilePath : object.filePath;
    if (target.size() < 2) return false;
    const std::string temporary = target.substr(0, target.size() - 2) + "xx";
    const std::string folder = temporary.substr(0, temporary.rfind('/'));
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        PlayerTrace("SharedObject::UpdateClient: ZorvelDirectoryEnsure fails for %s\n", folder.c_str());
        return false;
    }
    if (empty) {
        // An object without properties has no file.
        fs::remove(target, error);
        if (!object.settingsFilePath.empty()) fs::remove(object.settingsFilePath, error);
        object.loadedFrom.clear();
        return true;
    }
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            PlayerTrace("SharedObject::UpdateClient: ZorvelFileWriteBytes fails for %s\n", temporary.c_str());
            fs::remove(temporary, error);
            return false;
        }
    }
    // The rename replaces the old file in one step: a failure leaves the old file as it was.
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    object.loadedFrom = target;
    return true;
}

uint32_t SharedObjectStore::GetSize(const LocalSharedObject& object) const {
    std::vector<uint8_t> image;
    bool empty = true;
    if (!Serialize(object, &image, &empty) || empty) return 0;
    return static_cast<uint32_t>(image.size());
}

void SharedObjectStore::Clear(LocalSharedObject& object) {
    object.data.clear();
    object.encodedSection.clear();
    object.version = 0;
    object.dirty = true;
    Flush(object, false, true, 0);
}

void SharedObjectStore::DoIdle(bool flushAll, bool mayAsk) {
    if (!flushAll) return;
    for (const auto& object : m_objects)
        if ((object->flags & LocalSharedObject::kPersistent) != 0) Flush(*object, mayAsk, false, 0);
}

uint32_t SharedObjectStore::FolderUsage(const std::string& folder, const std::string& excludedFile,
                                        bool recursive) const {
    if (IsProtectedFolder(folder)) return 0;
    uint64_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (it->is_symlink(error)) continue;  // never counted nor followed
        if (it->is_directory(error)) {
            if (recursive) total += FolderUsage(path.string(), excludedFile, true);
            continue;
        }
        if (strcasecmp(path.string().c_str(), excludedFile.c_str()) == 0) continue;
        std::error_code sizeError;
        const uintmax_t size = fs::file_size(path, sizeError);
        if (sizeError) continue;
        total += std::max<uint64_t>(size, kMinFileCharge);
    }
    return Clamp(total);
}

bool SharedObjectStore::DeleteFolderTree(const std::string& folder, bool recursive) const {
    if (IsProtectedFolder(folder)) return false;
    std::error_code error;
    if (fs::is_symlink(folder, error)) return fs::remove(folder, error);
    bool removed = false;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_symlink(error) && it->is_directory(error)) {
            if (recursive) removed = DeleteFolderTree(it->path().string(), true) || removed;
        } else {
            files.push_back(it->path());
        }
    }
    for (const fs::path& file : files) removed = fs::remove(file, error) || removed;
    return fs::remove(folder, error) || removed;
}

bool SharedObjectStore::IsProtectedFolder(const std::string& folder) const {
    std::string rest;
    if (IsUnder(folder, m_roots.sharedObjectRoot))
        rest = folder.substr(m_roots.sharedObjectRoot.size() + 1);
    else if (IsUnder(folder, m_roots.settingsRoot))
        rest = folder.substr(m_roots.settingsRoot.size() + 1);
    else if (folder == m_roots.sharedObjectRoot || folder == m_roots.settingsRoot)
        return false;
    else {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    const size_t slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    if (strcasecmp(host.c_str(), kSettingsSiteDomain) != 0 || slash == std::string::npos) return false;
    return StartsWithNoCase(rest.substr(slash), kProtectedArea);
}

uint32_t SharedObjectStore::GetDiskUsage(const SharedObjectSource& source, const std::string& url) {
    // All local content of a sandbox shares one folder, and both local sandboxes count together.
    if (url == "file:///" || (source.hasContext && source.sandboxType != SharedObjectSource::kRemote)) {
        const SharedObjectSource none = SharedObjectSource::FromExplicitUrl(kLocalUrl);
        return Clamp(uint64_t{GetDiskUsage(none, kLocalUrl)} + GetDiskUsage(none, kLocalWithNetUrl));
    }
    SharedObjectRequest request;
    request.source = SharedObjectSource::FromExplicitUrl(url);
    request.name = "dummy";
    SharedObjectPaths paths;
    if (!ResolveSharedObjectPaths(request, m_roots, m_fileSystem, &paths)) return 0;
    return FolderUsage(paths.domainFolder, {}, true);
}

void SharedObjectStore::DeleteAll(const SharedObjectSource& source, const std::string& url) {
    if (url == "file:///" || (source.hasContext && source.sandboxType != SharedObjectSource::kRemote)) {
        const SharedObjectSource none = SharedObjectSource::FromExplicitUrl(kLocalUrl);
        DeleteAll(none, kLocalUrl);
        DeleteAll(none, kLocalWithNetUrl);
        return;
    }
    SharedObjectRequest request;
    request.source = SharedObjectSource::FromExplicitUrl(url);
    request.name = "dummy";
    SharedObjectPaths paths;
    if (!ResolveSharedObjectPaths(request, m_roots, m_fileSystem, &paths)) return;
    DeleteFolderTree(paths.settingsDomainFolder, true);
    DeleteFolderTree(paths.domainFolder, true);
    for (const auto& object : m_objects)
        if (strcasecmp(object->domainFolder.c_str(), paths.domainFolder.c_str()) == 0) object->dirty = true;
}

int32_t SharedObjectStore::FlushRemoteCopy(LocalSharedObject& copy, std::vector<SolProperty> properties, bool mayAsk,
                                           double minDiskSpace) {
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
    bool empty = true;
    Serialize(copy, &before, &empty);
    copy.objectEncoding = 0;
    copy.encodedSection.clear();
    copy.data = std::move(properties);
    Serialize(copy, &after, &empty);
    if (before != after) copy.dirty = true;
    return Flush(copy, mayAsk, false, minDiskSpace);
}
