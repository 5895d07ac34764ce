#pragma once

#include <cstdint>
#include <string>

class CoreFileSystem;

// Object names, path components and server URIs of shared objects: the checks and the
// transformations that turn them into lookup keys and file names.
bool IsValidObjectName(const char* name);
// The position after a leading bracketed IPv6 literal, or null.
const char* IsIPv6HostPrefix(const char* text);
std::string CanonicalizeComponent(const std::string& text);
std::string EscapeHighBytes(const std::string& text);
// Components longer than 31 bytes are split into folders ending in '#'.
std::string SplitLongComponents(const std::string& text);
bool PathHasPrefix(const std::string& path, const std::string& prefix);
std::string HashFolderName(const std::string& identity);
// Null for null; the last rtmp-family URI of a text that chains them after '?', cut at its '?'.
const char* CleanRemoteUrl(const char* text, std::string* out);
bool IsValidRemoteUrl(const char* remoteUrl, const char* basisUrl);
// True when a relative path climbs above its start through ".." segments, also when they are
// percent-encoded ("%2e%2e", "%2E."), or when it names an absolute path.
bool PathEscapesRoot(const std::string& relative);

// What a shared object's paths are made from: the movie that asks, or an explicit URL.
struct SharedObjectSource {
    static constexpr int32_t kRemote = 0;
    static constexpr int32_t kLocalWithFile = 1;
    static constexpr int32_t kLocalWithNetwork = 2;
    static constexpr int32_t kLocalTrusted = 3;

    bool hasContext = true;
    std::string movieUrl;  // the context's root URL
    std::string basisUrl;  // the context's actual URL
    int32_t sandboxType = kRemote;
    bool systemDomain = false;
    // The running content's movie version: 1 to 5 take the roots in their native text form.
    int32_t contentVersion = 0;

    // "file:///local" and "file:///localWithNet" name the two local sandboxes.
    static SharedObjectSource FromExplicitUrl(const std::string& url);
};

struct SharedObjectRequest {
    SharedObjectSource source;
    const char* remoteUrl = nullptr;  // server URI of a remote object
    const char* localPath = nullptr;  // the optional local path argument
    std::string name;
    bool secure = false;
};

struct SharedObjectPaths {
    std::string key;
    std::string filePath;
    std::string settingsFilePath;
    std::string existingFile;
    std::string settingsDomainFolder;
    std::string domainFolder;
    std::string legacyFilePath;
    std::string longPathIdentity;
};

// The two root folders; empty roots resolve names and keys but no files.
struct SharedObjectRoots {
    std::string settingsRoot;
    std::string sharedObjectRoot;
    // The same folders in the system's native 8-bit text form, for content of versions 1 to 5
    // (empty: the UTF-8 form).
    std::string settingsRootNative;
    std::string sharedObjectRootNative;
    static constexpr int32_t kLastNativeFormVersion = 5;
    // The roots in the text form content of this version sees.
    SharedObjectRoots ForContentVersion(int32_t version) const;
};

// The domain the settings movies are served from: content of other domains may not store there.
extern const char kSettingsSiteDomain[];
constexpr size_t kMaxPlainPathBytes = 255;

// False when the request cannot have a shared object. With `fileSystem` and roots, existing files
// are searched and long paths get their hashed names.
bool ResolveSharedObjectPaths(const SharedObjectRequest& request, const SharedObjectRoots& roots,
                              CoreFileSystem* fileSystem, SharedObjectPaths* out);

// The settings root (the runtime's per-user preferences folder) and the shared-object root below
// it ("#SharedObjects" and a folder of 8 random characters, made on first use). False when either
// cannot be had.
bool ComputeSharedObjectRoots(CoreFileSystem* fileSystem, SharedObjectRoots* roots);
