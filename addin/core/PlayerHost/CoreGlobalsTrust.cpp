#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/TrustPaths.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr char kAuthorFile[] = "ZorvelAuthor.cfg";
constexpr char kTrustFolder[] = "ZorvelPlayerTrust";
constexpr char kUserSecurityFolder[] = "#Security";
constexpr int kTrusted = 3;
constexpr int kNotTrusted = 0;

ZorvelFileString Child(const ZorvelFileString& folder, const char* name) {
    ZorvelFileString path(folder);
    path.AppendComponent(name);
    return path;
}

bool Matches(const TrustList& list, const std::string& path) {
    for (const std::string& entry : list) {
        if (TrustEntryMatches(entry, path)) return true;
    }
    return false;
}

}  // namespace

void CoreGlobals::ReadTrustFolder(CoreFileSystem& fs, const ZorvelFileString& folder, TrustList& list) {
    uint32_t size = 0;
    if (char* author = fs.ReadWholeFile(Child(folder, kAuthorFile), &size)) {
        m_trust.authorPrompt = AuthorFileWantsAuthorPrompt(std::string(author, size));
        zvm::systemFree(author);
    }
    const ZorvelFileString trustFolder = Child(folder, kTrustFolder);
    std::vector<std::pair<std::string, bool>> entries;
    if (!fs.ListFolder(trustFolder, &entries)) return;
    for (const auto& [name, isFolder] : entries) {
        if (isFolder) continue;
        char* text = fs.ReadTextFile(Child(trustFolder, name.c_str()), &size);
        if (text == nullptr) continue;
        ForEachTrustEntry(std::string(text), [&](const std::string& entry) {
            std::string normalized;
            if (!NormalizeTrustPath(fs, entry, &normalized)) return;
            if (normalized.empty()) {
                ZORVEL_ASSERT_FAILED();
                return;
            }
            list.push_front(normalized);
        });
        zvm::systemFree(text);
    }
}

void CoreGlobals::ReadTrustFiles(CoreFileSystem& fs) {
    if (m_trust.filesRead || m_trust.adminFolder.IsEmpty()) ZORVEL_ASSERT_FAILED();
    m_trust.filesRead = true;
    if (!m_trust.adminFolder.IsEmpty()) ReadTrustFolder(fs, m_trust.adminFolder, m_trust.adminList);
    ZorvelFileString user;
    if (!fs.GetPreferencesFolder(&user) || user.IsEmpty()) return;
    user.AppendComponent(kUserSecurityFolder);
    ReadTrustFolder(fs, user, m_trust.userList);
}

int CoreGlobals::IsPathTrusted(CoreFileSystem& fs, const char* path) {
    {
        TMutexLocker locker(m_trustLock.get());
        if (!m_trust.filesRead) ReadTrustFiles(fs);
    }
    std::string normalized;
    if (path == nullptr || !NormalizeTrustPath(fs, path, &normalized) || normalized.empty()) return kNotTrusted;
    if (Matches(m_trust.adminList, normalized)) return kTrusted;
    if (m_settings.allowUserLocalTrust && Matches(m_trust.userList, normalized)) return kTrusted;
    return kNotTrusted;
}

bool CoreGlobals::IsAuthorSecurityPrompt(CoreFileSystem& fs) {
    TMutexLocker locker(m_trustLock.get());
    if (!m_trust.filesRead) {
        ZORVEL_ASSERT_FAILED();
        ReadTrustFiles(fs);
    }
    return m_trust.authorPrompt;
}

int CoreGlobals::IsTrustedPath(const char* path) {
    std::unique_ptr<CoreFileSystem> fs = NewFileSystem();
    return fs != nullptr ? IsPathTrusted(*fs, path) : kNotTrusted;
}

bool CoreGlobals::IsAuthorMode() {
    std::unique_ptr<CoreFileSystem> fs = NewFileSystem();
    if (fs == nullptr) return false;
    TMutexLocker locker(m_trustLock.get());
    if (!m_trust.filesRead) ReadTrustFiles(*fs);
    return m_trust.authorPrompt;
}
