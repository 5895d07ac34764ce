#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Security/LocalTrustFlag.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"

struct AdminSettings;
class ScriptPlayer;

// What the sandbox choice and the local-security notice ask the player, its settings and the
// platform; a query left empty answers no (nothing trusted, no decision, no notice shown).
struct SecurityContextHost {
    // The trust files: the administrator's list, then the user's when user trust is allowed.
    std::function<bool(const std::string& path)> isTrustedPath;
    // The user's trusted paths of the privacy settings.
    std::function<bool(const std::string& path)> isUserTrustedPath;
    // The user's standing cross-domain decision for old local content: 3 allow, 2 deny, 0 none.
    std::function<int32_t()> crossDomainDecision;
    // The machine is an author's machine ("LocalSecurityPrompt" "Author").
    std::function<bool()> isAuthorMode;
    // Shows the local-security notice (local path, other content, other is local); 2 when the
    // user chose the button that leads to the settings.
    std::function<int32_t(const std::string& local, const std::string& other, bool otherIsLocal)> showNotice;
    // The player's URL check of accessor reading target's URL: kAccessAllowed,
    // kAccessDeniedByPolicy, or kAccessUndecided while a policy file is pending. Empty: denied.
    std::function<int32_t(const SecurityContext* accessor, const SecurityContext* target)> contentPolicy;
    // Keeps the local path the notice named, and when ("localSecPath", "localSecPathTime").
    std::function<void(const std::string& path, double timeMs)> rememberLocalPath;
    // The user interface's language code ("en", "en_gb", ...).
    std::function<std::string()> uiLanguage;
    // Opens a page of the settings manager in a new browser window.
    std::function<void(const std::string& url)> openSettingsPage;
    // Player state the choices read.
    bool loadingPreloadMovies = false;
    bool playerGoingAway = false;
    bool securityNotice = false;
    bool isTopLevelPlayer = true;
};

// A player's security contexts and domains: the only place that makes them. Lookups by URL walk
// the lists oldest first; contexts and domains live until the table is cleared or destroyed.
class SecurityContextTable {
public:
    // Network types of a context request.
    static constexpr int32_t kNetworkNone = 0;
    static constexpr int32_t kNetworkDefault = 1;
    static constexpr int32_t kNetworkUse = 2;
    // noticeState values.
    static constexpr int32_t kNoticeNever = 0;
    static constexpr int32_t kNoticeShowing = 1;
    static constexpr int32_t kNoticeDone = 2;
    static constexpr int32_t kLookupVersion = 5;
    static constexpr int32_t kBuiltInVersion = 7;

    // The administrator's settings and the process's local trust flag (LocalTrustFlag) of the
    // globals the table serves; without them, the defaults and a flag of its own.
    explicit SecurityContextTable(const AdminSettings* settings = nullptr, uint8_t* trustFlag = nullptr);
    ~SecurityContextTable();
    SecurityContextTable(const SecurityContextTable&) = delete;
    SecurityContextTable& operator=(const SecurityContextTable&) = delete;

    SecurityContextHost& host() { return m_host; }
    // The URL prefix of the settings site: every URL that begins with it is the built-in context.
    const std::string& SettingsPrefix() const { return m_settingsPrefix; }
    uint8_t* TrustFlag() { return m_trustFlag; }

    SecurityContext* GetBuiltInContext();
    // A movie's context once its header is read (networkType 2: a local movie that asks for the
    // network); null when the URL's context exists with other properties.
    SecurityContext* CreateContext(const std::string& url, int32_t version, bool zorvelScript3, int32_t networkType,
                                   ScriptPlayer* movie);
    // Content that is not a movie: the URL's context, or a new placeholder.
    SecurityContext* FindOrCreateContext(const std::string& url, int32_t version);
    SecurityContext* GetContextForUrl(const std::string& url);
    SecurityContext* GetProvisionalContext(const std::string& url);
    SecurityContext* GetContext(const std::string& url, int32_t version, bool zorvelScript3, bool provisional,
                                int32_t networkType, ScriptPlayer* movie);
    SecurityContext* NewContext(const std::string& url, int32_t sandboxType, ScriptPlayer* movie, int32_t version,
                                bool zorvelScript3, bool provisional);
    SecurityDomain* FindOrCreateDomain(const std::string& url, int32_t sandboxType, bool exact, ScriptPlayer* movie,
                                       bool preload = false);
    SecurityContext* CreateImportContext(SecurityContext* importer, const std::string& importedUrl, bool isPlaceholder,
                                         ScriptPlayer* movie);
    SecurityContext* CreateDynamicContext(SecurityContext* loader, bool isPlaceholder, bool zorvelScript3,
                                          ScriptPlayer* movie);
    SecurityContext* CreateGlobalObjectContext(SecurityContext* base);
    // A context derived from base for a movie of base's own (the library movie that builds a
    // global object): base's URL, movie version and domains, marked dependent on base.
    SecurityContext* CreateDependentContext(SecurityContext* base, ScriptPlayer* movie);
    SecurityDomain* GetDomainForPolicyFile(const std::string& text);
    int32_t ChooseSandboxType(const std::string& url, int32_t version, int32_t networkType);
    bool IsTrustedLocalPath(const std::string& path);

    void ForgetRootObject(const void* object);
    // A movie that goes: no context keeps it.
    void ForgetMovie(const ScriptPlayer* movie);
    // Forgets every context and domain: lookups make new ones from here on. The old ones are
    // detached but kept until the table goes, since what the old content left (function
    // objects, per-domain global objects, movies kept for the next content) may still point
    // at them.
    void Clear();

    // The local-security notice: once per table, when content of localWithFile was refused.
    void ReportLocalViolation(const SecurityContext* local, const SecurityContext* other);
    void ShowLocalSecurityNotice(const std::string& localUrl, const std::string& other, bool otherIsLocal,
                                 int32_t localVersion, int32_t otherVersion);
    int32_t noticeState() const { return m_noticeState; }
    // The settings manager's page for local security, and opening it for a local path.
    std::string LocalSecuritySettingsUrl(const std::string& language, bool author) const;
    void OpenLocalSecuritySettings(const std::string& path);

    size_t ContextCount() const { return m_contexts.size(); }
    // In the order the contexts were made.
    SecurityContext* ContextAt(size_t index) const { return m_contexts[index].get(); }
    size_t DomainCount() const { return m_domains.size(); }

private:
    bool IsSettingsUrl(const std::string& url) const;
    // The legacy local action: 3 trusted, 2 refused, 0 not decided.
    int32_t LegacyLocalAction();
    SecurityContext* Append(std::unique_ptr<SecurityContext> context);
    // A new context with base's URL, version, domains and flags, not a placeholder.
    SecurityContext* Derive(SecurityContext* base, ScriptPlayer* movie);
    void MoveToSandbox(SecurityContext* context, int32_t sandboxType, bool keepSuperDomain);
    void TakeVersion(SecurityContext* context, int32_t version);

    const AdminSettings* m_settings = nullptr;
    uint8_t m_ownTrustFlag[LocalTrustFlag::kSize] = {1, 0, 0};
    uint8_t* m_trustFlag = m_ownTrustFlag;
    std::string m_settingsPrefix;
    SecurityContextHost m_host;
    SecurityContext* m_builtIn = nullptr;
    std::vector<std::unique_ptr<SecurityDomain>> m_domains;
    // Preload movies' private domains, never looked up.
    std::vector<std::unique_ptr<SecurityDomain>> m_privateDomains;
    std::vector<std::unique_ptr<SecurityContext>> m_contexts;
    // What Clear forgot; the contexts go first (they point at domains).
    std::vector<std::unique_ptr<SecurityDomain>> m_retiredDomains;
    std::vector<std::unique_ptr<SecurityContext>> m_retiredContexts;
    int32_t m_noticeState = kNoticeNever;
    int32_t m_dynamicCounter = 1;
};
