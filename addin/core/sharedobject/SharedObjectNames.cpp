#include "core/sharedobject/SharedObjectNames.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/CoreFileSystem.h"
#include "core/URLRequest.h"
#include "core/ZorvelFileString.h"
#include "core/sharedobject/SolFile.h"
#include "platform/PlatformRandom.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

const char kSettingsSiteDomain[] = "settings.zorvelplayer.invalid";

namespace {

constexpr int kSplitLimit = 31;
constexpr size_t kMaxLeadingSlashes = 2;
constexpr const char kRefusedNameChars[] = "~&\\;:\"',<>? #";

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Appends a component: a '/' first unless there is one, and at most two leading '/' of the
// component dropped.
void AppendComponent(std::string* path, const std::string& component) {
    if (path->empty() || path->back() != '/') path->push_back('/');
    size_t skip = 0;
    while (skip < kMaxLeadingSlashes && skip < component.size() && component[skip] == '/') ++skip;
    path->append(component, skip, std::string::npos);
}

std::string CutAtQuery(const std::string& url) {
    const size_t query = url.find('?');
    return query == std::string::npos ? url : url.substr(0, query);
}

// An IPv6 literal's canonical text, or empty.
std::string CanonicalIPv6(const std::string& literal) {
    in6_addr address{};
    char text[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, literal.c_str(), &address) != 1) return {};
    if (inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr) return {};
    return text;
}

// The URL with an IP-literal host in canonical form.
std::string NormalizeUrlHost(const std::string& url) {
    const size_t start = url.find("://");
    if (start == std::string::npos) return url;
    const size_t hostStart = start + 3;
    size_t hostEnd = url.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    std::string authority = url.substr(hostStart, hostEnd - hostStart);
    std::string canonical;
    size_t literalEnd = 0;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return url;
        const std::string v6 = CanonicalIPv6(authority.substr(1, close - 1));
        if (v6.empty()) return url;
        canonical = "[" + v6 + "]";
        literalEnd = close + 1;
    } else {
        literalEnd = std::min(authority.find(':'), authority.size());
        in_addr v4{};
        char text[INET_ADDRSTRLEN];
        if (inet_pton(AF_INET, authority.substr(0, literalEnd).c_str(), &v4) != 1 ||
            inet_ntop(AF_INET, &v4, text, sizeof text) == nullptr)
            return url;
        canonical = text;
    }
    return url.substr(0, hostStart) + canonical + authority.substr(literalEnd) + url.substr(hostEnd);
}

std::string DecodeDotsAndSlashes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const char a = text[i + 1];
            const char b = static_cast<char>(text[i + 2] | 0x20);
            if (a == '2' && (b == 'e' || b == 'f')) {
                out.push_back(b == 'e' ? '.' : '/');
                i += 2;
                continue;
            }
            if (a == '5' && b == 'c') {
                out.push_back('/');
                i += 2;
                continue;
            }
        }
        out.push_back(text[i] == '\\' ? '/' : text[i]);
    }
    return out;
}

// The scheme class of a URL as the shared objects see it.
bool IsFileUrl(const ParsedURL& url) { return url.scheme == "file"; }

bool IsRtmpScheme(const std::string& scheme) {
    return scheme == "rtmp" || scheme == "rtmpe" || scheme == "rtmpte" || scheme == "rtmps" || scheme == "rtmpt";
}

// A server URI that names no host takes the basis URL's host ("localhost" for a local basis).
bool CompleteServerUrl(const char* remoteUrl, const ParsedURL& basis, ParsedURL* out) {
    std::string text = remoteUrl;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string rest = text.substr(colon + 1);
    if (rest.compare(0, 2, "//") != 0 || rest.compare(0, 3, "///") == 0 || rest.compare(0, 3, "//:") == 0) {
        const std::string host = IsFileUrl(basis) || basis.host.empty() ? "localhost" : basis.host;
        size_t pathAt = rest.find_first_not_of('/');
        if (pathAt == std::string::npos) pathAt = rest.size();
        std::string port;
        if (rest.compare(0, 3, "//:") == 0) {
            const size_t slash = rest.find('/', 3);
            port = rest.substr(2, (slash == std::string::npos ? rest.size() : slash) - 2);
            pathAt = slash == std::string::npos ? rest.size() : slash + 1;
        }
        text = text.substr(0, colon) + "://" + host + port + "/" + rest.substr(pathAt);
    }
    return out->Parse(text.c_str());
}

// File names of long paths: hex counter and extension.
bool ParseCounter(const std::string& fileName, const char* extension, uint32_t* counter) {
    const size_t extensionLength = std::strlen(extension);
    if (fileName.size() <= extensionLength ||
        strcasecmp(fileName.c_str() + fileName.size() - extensionLength, extension) != 0)
        return false;
    uint32_t value = 0;
    for (size_t i = 0; i + extensionLength < fileName.size(); ++i) {
        const char c = fileName[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        else
            return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    *counter = value;
    return true;
}

// The first file of the hash folder whose identity record names `identity`; the largest counter
// of the others.
std::string FindLongNameFile(CoreFileSystem* fileSystem, const std::string& domainFolder, const std::string& hashFolder,
                             const char* extension, const std::string& identity, uint32_t* largest) {
    const std::string folder = domainFolder + "/" + hashFolder;
    std::vector<std::pair<std::string, bool>> entries;
    if (!fileSystem->ListFolder(ZorvelFileString(folder.c_str()), &entries)) return {};
    for (const auto& [name, isFolder] : entries) {
        if (isFolder) continue;
        uint32_t counter = 0;
        if (!ParseCounter(name, extension, &counter)) continue;
        const std::string path = folder + "/" + name;
        uint32_t size = 0;
        char* bytes = fileSystem->ReadWholeFile(ZorvelFileString(path.c_str()), &size);
        if (bytes == nullptr) {
            PlayerTrace("SharedObject::BelongsTo: ZorvelFileReadEntireAlloc fails for %s\n", path.c_str());
            continue;
        }
        const bool belongs = SolFile::BelongsTo(reinterpret_cast<const uint8_t*>(bytes), size, identity);
        zvm::systemFree(bytes);
        if (belongs) return path;
        if (counter > *largest) *largest = counter;
    }
    return {};
}

const char* ExtensionFor(bool remote, bool secure) {
    if (remote) return secure ? ".ssr" : ".sor";
    return secure ? ".ssl" : ".sol";
}

bool FileExists(CoreFileSystem* fileSystem, const std::string& path) {
    return !path.empty() && fileSystem->FileExists(ZorvelFileString(path.c_str()));
}

}  // namespace

const char* IsIPv6HostPrefix(const char* text) {
    if (text == nullptr || text[0] != '[') return nullptr;
    const char* close = std::strchr(text, ']');
    if (close == nullptr) return nullptr;
    if (CanonicalIPv6(std::string(text + 1, close)).empty()) return nullptr;
    if (close[1] == ':') ZORVEL_ASSERT_FAILED();  // a port has no place in a name
    return close + 1;
}

bool IsValidObjectName(const char* name) {
    if (name == nullptr || name[0] == 0) return false;
    const char* start = IsIPv6HostPrefix(name);
    const char* p = start != nullptr ? start : name;
    for (const char* c = p; *c != 0; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || std::strchr(kRefusedNameChars, *c) != nullptr) return false;
        if (c[0] == '/' && c[1] == '/') return false;
        const bool segmentStart = c == p || c[-1] == '/';
        if (segmentStart && c[0] == '.' && c[1] == '.' && c[2] == '/') return false;
    }
    return true;
}

std::string CanonicalizeComponent(const std::string& text) {
    std::string out = text;
    if (const char* after = IsIPv6HostPrefix(text.c_str())) {
        const size_t end = static_cast<size_t>(after - text.c_str());
        for (size_t i = 0; i < end; ++i)
            if (out[i] == ':') out[i] = '_';
    }
    size_t skip = 0;
    for (;;) {
        if (out.compare(skip, 2, "./") == 0)
            skip += 2;
        else if (skip < out.size() && out[skip] == '/')
            skip += 1;
        else
            break;
    }
    out.erase(0, skip);
    if (out.find('/') != std::string::npos) out.insert(0, "#");
    return out;
}

std::string EscapeHighBytes(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(kHex[byte >> 4]);
            out.push_back('#');
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::string SplitLongComponents(const std::string& text) {
    std::string reversed;
    int n = 0;
    for (size_t i = text.size(); i-- > 0;) {
        const char c = text[i];
        if (c == '/') {
            n = 0;
        } else if (n < kSplitLimit) {
            ++n;
        } else {
            reversed.push_back('/');
            reversed.push_back('#');
            n = 2;
        }
        reversed.push_back(c);
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

bool PathHasPrefix(const std::string& path, const std::string& prefix) {
    if (path.empty() || prefix.empty()) return false;
    auto decorate = [](std::string text) {
        if (text.front() != '/') text.insert(0, "/");
        if (text.back() != '/') text.push_back('/');
        return text;
    };
    const std::string full = decorate(path);
    const std::string start = decorate(prefix);
    return full.size() >= start.size() && strncasecmp(full.c_str(), start.c_str(), start.size()) == 0;
}

std::string HashFolderName(const std::string& identity) {
    uint32_t h1 = 0;
    uint32_t h2 = 0;
    for (const char raw : identity) {
        const auto c = static_cast<unsigned char>(raw >= 'A' && raw <= 'Z' ? raw + ('a' - 'A') : raw);
        h1 = ((h1 << 5) | (h1 >> 27)) + c;
        h2 = ((h2 << 6) | (h2 >> 26)) + c;
    }
    char name[2 + 16 + 1];
    std::snprintf(name, sizeof name, "##%08X%08X", h1, h2);
    return name;
}

const char* CleanRemoteUrl(const char* text, std::string* out) {
    if (text == nullptr) return nullptr;
    static const char* const kContinuations[] = {"://", "e://", "te://", "s://", "t://"};
    const std::string all = text;
    size_t lastMatch = std::string::npos;
    size_t from = 0;
    for (;;) {
        const size_t at = all.find("rtmp", from);
        if (at == std::string::npos) break;
        bool matched = false;
        for (const char* rest : kContinuations) matched = matched || all.compare(at + 4, std::strlen(rest), rest) == 0;
        if (!matched) break;
        lastMatch = at;
        const size_t query = all.find('?', at);
        if (query == std::string::npos) break;
        from = query + 1;
    }
    if (lastMatch == std::string::npos) {
        *out = all;
    } else {
        const size_t query = all.find('?', lastMatch);
        *out = all.substr(lastMatch, query == std::string::npos ? std::string::npos : query - lastMatch);
    }
    return out->c_str();
}

bool IsValidRemoteUrl(const char* remoteUrl, const char* basisUrl) {
    if (remoteUrl == nullptr || remoteUrl[0] == 0) return false;
    ParsedURL basis;
    basis.Parse(basisUrl);
    ParsedURL remote;
    if (!CompleteServerUrl(remoteUrl, basis, &remote)) return false;
    if (!IsRtmpScheme(remote.scheme) || remote.path.size() < 2) return false;
    return IsValidObjectName(remote.path.c_str() + 1);
}

bool PathEscapesRoot(const std::string& relative) {
    const std::string path = DecodeDotsAndSlashes(relative);
    if (!path.empty() && path[0] == '/') return true;
    int depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (--depth < 0) return true;
        } else if (!segment.empty() && segment != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

SharedObjectSource SharedObjectSource::FromExplicitUrl(const std::string& url) {
    SharedObjectSource source;
    source.hasContext = false;
    source.sandboxType = kRemote;
    std::string used = url;
    if (StartsWithNoCase(url, "file://")) {
        if (url == "file:///local")
            source.sandboxType = kLocalWithFile;
        else if (url == "file:///localWithNet")
            source.sandboxType = kLocalWithNetwork;
        else
            ZORVEL_ASSERT_FAILED();
        used = "file:///";
    }
    source.movieUrl = used;
    source.basisUrl = used;
    return source;
}

SharedObjectRoots SharedObjectRoots::ForContentVersion(int32_t version) const {
    SharedObjectRoots seen = *this;
    if (version < 1 || version > kLastNativeFormVersion) return seen;
    if (!settingsRootNative.empty()) seen.settingsRoot = settingsRootNative;
    if (!sharedObjectRootNative.empty()) seen.sharedObjectRoot = sharedObjectRootNative;
    return seen;
}

bool ResolveSharedObjectPaths(const SharedObjectRequest& request, const SharedObjectRoots& givenRoots,
                              CoreFileSystem* fileSystem, SharedObjectPaths* out) {
    const SharedObjectSource& source = request.source;
    const SharedObjectRoots roots = givenRoots.ForContentVersion(source.contentVersion);
    const int32_t t = source.sandboxType;
    const bool resolveFiles = fileSystem != nullptr;
    std::string movieUrl = CutAtQuery(source.movieUrl);
    std::string basisUrl = CutAtQuery(source.basisUrl);
    if (const std::string clean = NormalizeUrlHost(movieUrl); clean != movieUrl) {
        movieUrl = clean;
        PlayerTrace("cleanMovieUrl %s\n", movieUrl.c_str());
    }
    if (const std::string clean = NormalizeUrlHost(basisUrl); clean != basisUrl) {
        basisUrl = clean;
        PlayerTrace("cleanBasisUrl %s\n", basisUrl.c_str());
    }
    ParsedURL movie;
    ParsedURL basis;
    if (!movie.Parse(movieUrl.c_str())) return false;
    basis.Parse(basisUrl.c_str());
    ParsedURL remote;
    if (request.remoteUrl != nullptr) {
        if (!CompleteServerUrl(request.remoteUrl, basis, &remote)) return false;
        if (!IsValidRemoteUrl(request.remoteUrl, basisUrl.c_str())) return false;
    }
    *out = SharedObjectPaths{};
    out->key = "/";
    if (resolveFiles && (roots.settingsRoot.empty() || roots.sharedObjectRoot.empty())) return false;

    const bool fileMovie = IsFileUrl(movie);
    if (source.hasContext && StartsWithNoCase(movie.path, "/support/zorvelplayer/sys/") && !source.systemDomain &&
        strcasecmp(movie.host.c_str(), kSettingsSiteDomain) == 0) {
        PlayerTrace("[security] Invalid settings movie: %s\n", movieUrl.c_str());
        return false;
    }

    std::string filePath;
    std::string host;
    if (fileMovie) {
        if (t == SharedObjectSource::kRemote) ZORVEL_ASSERT_FAILED();
        host = t == SharedObjectSource::kLocalWithNetwork ? "#localWithNet" : "localhost";
    } else {
        host = movie.host;
        // Content without a host has no domain folder to be kept in.
        if (host.empty()) return false;
        if (host[0] == '[') host = CanonicalizeComponent(host);
        if (host == "localhost") host = "#localhost";
    }
    AppendComponent(&filePath, host);
    AppendComponent(&out->key, host);
    const std::string domainFolder = filePath;

    if (!IsValidObjectName(request.name.c_str())) return false;
    const std::string canonicalName = CanonicalizeComponent(request.name);
    AppendComponent(&out->key, canonicalName);

    const bool hasLocalPath = request.localPath != nullptr;
    std::string localPath = hasLocalPath ? request.localPath : "";
    ParsedURL localUrl;
    if (hasLocalPath && localUrl.Parse(localPath.c_str())) localPath = localUrl.path;
    const bool isRemote = request.remoteUrl != nullptr;
    if (fileMovie) {
        std::string storage;
        for (const char c : movie.path) storage += c == ':' ? std::string("_VOL:") : std::string(1, c);
        size_t at = 0;
        while (at < kMaxLeadingSlashes && at < storage.size() && storage[at] == '/') ++at;
        const size_t firstSlash = storage.find('/', at);
        const std::string r = firstSlash == std::string::npos ? std::string() : storage.substr(firstSlash + 1);
        bool appendedLocal = false;
        if (!hasLocalPath) {
            AppendComponent(&filePath, r);
        } else if (PathHasPrefix(r, localPath)) {
            AppendComponent(&filePath, localPath);
            appendedLocal = true;
        } else if (PathHasPrefix(movieUrl, localPath)) {
            AppendComponent(&filePath, r);
        } else {
            return false;
        }
        if (!isRemote) AppendComponent(&out->key, appendedLocal ? localPath : r);
    } else {
        std::string folder = movie.path;
        if (hasLocalPath) {
            if (!PathHasPrefix(movie.path, localPath)) return false;
            folder = localPath;
        }
        AppendComponent(&filePath, folder);
        if (!isRemote) AppendComponent(&out->key, folder);
    }
    if (isRemote) {
        AppendComponent(&out->key, remote.path);
        AppendComponent(&filePath, remote.path);
    }
    const char* extension = ExtensionFor(isRemote, request.secure);
    AppendComponent(&filePath, canonicalName + extension);

    // Paths are relative to the roots from here on.
    const std::string relativeFile = filePath.substr(1);
    const std::string relativeDomain = domainFolder.substr(1);
    // Nothing may climb out of the root, nor out of its own domain's folder into another's.
    if (PathEscapesRoot(relativeFile)) return false;
    if (PathEscapesRoot(relativeFile.substr(relativeDomain.size() + 1))) return false;

    out->longPathIdentity = relativeFile;
    out->legacyFilePath = roots.settingsRoot + "/" + relativeFile;
    const std::string splitDomain = SplitLongComponents(EscapeHighBytes(relativeDomain));
    const std::string splitFile = SplitLongComponents(EscapeHighBytes(relativeFile));
    out->settingsDomainFolder = roots.settingsRoot + "/" + splitDomain;
    out->domainFolder = roots.sharedObjectRoot + "/" + splitDomain;
    out->settingsFilePath = roots.settingsRoot + "/" + splitFile;
    out->filePath = roots.sharedObjectRoot + "/" + splitFile;

    if (!resolveFiles) {
        out->longPathIdentity.clear();
    } else if (out->filePath.size() > kMaxPlainPathBytes) {
        const std::string hashFolder = HashFolderName(out->longPathIdentity);
        uint32_t largest = 0;
        const std::string found =
            FindLongNameFile(fileSystem, out->domainFolder, hashFolder, extension, out->longPathIdentity, &largest);
        std::string foundInSettings;
        const bool settingsLong = out->settingsFilePath.size() > kMaxPlainPathBytes;
        if (found.empty() && settingsLong) {
            uint32_t ignored = 0;
            foundInSettings = FindLongNameFile(fileSystem, out->settingsDomainFolder, hashFolder, extension,
                                               out->longPathIdentity, &ignored);
        }
        if (!found.empty()) {
            out->filePath = found;
            out->existingFile = found;
        } else {
            if (settingsLong) {
                out->existingFile = foundInSettings;
                if (foundInSettings.empty()) out->settingsFilePath.clear();
            } else if (FileExists(fileSystem, out->settingsFilePath)) {
                out->existingFile = out->settingsFilePath;
            }
            const uint32_t counter = largest + 1;
            if (counter > 1) ZORVEL_ASSERT_FAILED();
            char name[9];
            std::snprintf(name, sizeof name, "%08X", counter);
            out->filePath = out->domainFolder + "/" + hashFolder + "/" + name + extension;
            if (out->existingFile.empty() && FileExists(fileSystem, out->filePath)) out->existingFile = out->filePath;
        }
    } else {
        out->longPathIdentity.clear();
        if (FileExists(fileSystem, out->filePath))
            out->existingFile = out->filePath;
        else if (FileExists(fileSystem, out->settingsFilePath))
            out->existingFile = out->settingsFilePath;
    }

    if (source.hasContext && !source.systemDomain) {
        const std::string key = out->key.substr(1);
        if (StartsWithNoCase(key, kSettingsSiteDomain)) {
            std::string lower;
            for (const char c : key) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            const size_t support = lower.find("support");
            const size_t player = support == std::string::npos ? support : lower.find("zorvelplayer", support);
            const size_t sys = player == std::string::npos ? player : lower.find("sys", player);
            if (sys != std::string::npos) return false;
        }
    }
    return true;
}

namespace {

void SetSharedObjectRoot(SharedObjectRoots* roots, const std::string& folder) {
    roots->sharedObjectRoot = folder;
    if (roots->settingsRootNative.empty()) return;
    // The native form of the settings root followed by the same ASCII components.
    roots->sharedObjectRootNative = roots->settingsRootNative + folder.substr(roots->settingsRoot.size());
}

}  // namespace

bool ComputeSharedObjectRoots(CoreFileSystem* fileSystem, SharedObjectRoots* roots) {
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr size_t kRandomNameLength = 8;
    ZorvelFileString preferences;
    if (!fileSystem->GetPreferencesFolder(&preferences) || preferences.IsEmpty()) return false;
    roots->settingsRoot = preferences.GetUTF8();
    const char* nativePreferences = preferences.GetNative();
    roots->settingsRootNative = nativePreferences != nullptr ? nativePreferences : "";
    const std::string base = roots->settingsRoot + "/#SharedObjects";
    fileSystem->CreateFolder(ZorvelFileString(base.c_str()));
    std::vector<std::pair<std::string, bool>> entries;
    if (!fileSystem->ListFolder(ZorvelFileString(base.c_str()), &entries)) return false;
    for (const auto& [name, isFolder] : entries) {
        if (isFolder && name.size() == kRandomNameLength) {
            SetSharedObjectRoot(roots, base + "/" + name);
            return true;
        }
    }
    uint8_t random[kRandomNameLength];
    if (!GetCryptoRandomBytes(random, sizeof random)) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    std::string name;
    for (const uint8_t byte : random) name.push_back(kAlphabet[byte & 31]);
    const std::string folder = base + "/" + name;
    if (!fileSystem->CreateFolder(ZorvelFileString(folder.c_str()))) return false;
    SetSharedObjectRoot(roots, folder);
    return true;
}
