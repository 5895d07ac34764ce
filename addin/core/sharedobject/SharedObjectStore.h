#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sharedobject/SharedObjectNames.h"
#include "core/sharedobject/SolFile.h"

class CoreFileSystem;

// One open local shared object: where its file lives and the data it holds.
struct LocalSharedObject {
    // Bits of `flags`.
    static constexpr uint16_t kPersistent = 1;
    static constexpr uint16_t kPersistentOnServer = 2;
    static constexpr uint16_t kLocal = 4;
    static constexpr uint16_t kSecure = 8;

    std::string key;
    std::string name;
    std::string contextUrl;
    bool systemDomain = false;
    std::string filePath;
    std::string settingsFilePath;
    std::string loadedFrom;
    std::string domainFolder;
    std::string settingsDomainFolder;
    std::string longPathIdentity;
    uint16_t flags = 0;
    int32_t index = 0;
    bool dirty = false;
    uint32_t version = 0;
    uint32_t reserved = 0;
    std::vector<SolProperty> data;
    // An object of the script VM: the section's first word is its object encoding, and with
    // encoding 3 its properties are the bytes the VM's encoder wrote (`encodedSection`).
    bool scriptVm = false;
    uint32_t objectEncoding = 0;
    std::vector<uint8_t> encodedSection;

    // Sets or replaces a property; the object must be written again.
    void Set(const std::string& property, std::shared_ptr<SolValue> value);
    bool Remove(const std::string& property);
};

// The local shared objects of one player: lookup and creation with their files, flushes under the
// domain's storage limit (asking the user through the privacy settings when allowed), safe file
// replacement, disk usage and deletion of a domain's objects.
class SharedObjectStore {
public:
    static constexpr int32_t kFlushWritten = 1;
    static constexpr int32_t kFlushFailed = 0;
    static constexpr int32_t kFlushPending = -1;
    static constexpr int64_t kStorageRefused = -1;
    static constexpr int64_t kNoStorageLimit = -2;
    // Every file counts at least this much against the limit.
    static constexpr uint64_t kMinFileCharge = 1024;

    // What the store asks of the privacy settings and tells script. Called with no lock held.
    struct Host {
        // Bytes the content's domain may use, kStorageRefused or kNoStorageLimit.
        std::function<int64_t(const std::string& contextUrl)> storageLimit;
        // Opens the storage question; the answer comes back through OnStorageAnswer.
        std::function<void(const std::string& contextUrl, int64_t bytes, int32_t index)> requestStorage;
        // "SharedObject.Flush.Success" / "status", "SharedObject.Flush.Failed" / "error".
        std::function<void(LocalSharedObject& object, const char* code, const char* level)> status;
    };

    SharedObjectStore(SharedObjectRoots roots, CoreFileSystem* fileSystem, Host host);

    // The open object of that key, or null (no files are touched).
    LocalSharedObject* GetLocal(const SharedObjectSource& source, const std::string& name, const char* localPath,
                                bool secure);
    // A new open object with its file loaded; null when the paths cannot be resolved (script then
    // reports "SharedObject.Failed").
    LocalSharedObject* AttachLocal(const SharedObjectSource& source, const std::string& name, const char* localPath,
                                   bool secure, bool scriptVm = false);
    // The local copy of a remote object (".sor", ".ssr") of a script-VM object, its file loaded;
    // null when the paths cannot be resolved. It is never found by GetLocal.
    LocalSharedObject* AttachRemoteCopy(const SharedObjectSource& source, const std::string& name,
                                        const char* remoteUrl, const char* localPath, bool secure);
    void Close(LocalSharedObject* object);

    int32_t Flush(LocalSharedObject& object, bool mayAsk, bool ignoreLimit, double minDiskSpace);
    // A remote object's local copy takes the object's properties with their states (AMF0) and is
    // flushed; it becomes dirty only when that changed what it holds.
    int32_t FlushRemoteCopy(LocalSharedObject& copy, std::vector<SolProperty> properties, bool mayAsk,
                            double minDiskSpace);
    void OnStorageAnswer(int32_t index, int64_t requestedBytes);
    uint32_t GetSize(const LocalSharedObject& object) const;
    void Clear(LocalSharedObject& object);
    void DoIdle(bool flushAll, bool mayAsk);
    uint32_t GetDiskUsage(const SharedObjectSource& source, const std::string& url);
    void DeleteAll(const SharedObjectSource& source, const std::string& url);

    uint32_t FolderUsage(const std::string& folder, const std::string& excludedFile, bool recursive) const;
    bool DeleteFolderTree(const std::string& folder, bool recursive) const;
    bool IsProtectedFolder(const std::string& folder) const;

    size_t size() const { return m_objects.size(); }
    // The file image a flush would write now, and whether it holds no property.
    bool Serialize(const LocalSharedObject& object, std::vector<uint8_t>* image, bool* empty) const;

private:
    LocalSharedObject* Attach(const SharedObjectSource& source, const std::string& name, const char* remoteUrl,
                              const char* localPath, bool secure, uint16_t flags, bool scriptVm);
    void LoadFile(LocalSharedObject& object, const std::string& legacyPath);
    bool UpdateClient(LocalSharedObject& object, const std::vector<uint8_t>& bytes, bool empty);
    LocalSharedObject* FindByKey(const std::string& key, bool secure) const;

    SharedObjectRoots m_roots;
    CoreFileSystem* m_fileSystem;
    Host m_host;
    std::vector<std::unique_ptr<LocalSharedObject>> m_objects;  // newest first
    int32_t m_counter = 0;
};
