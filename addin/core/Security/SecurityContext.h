#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ScriptObject;
class ScriptPlayer;
class RequestHeaderPolicy;
class SecurityContextTable;
class SecurityDomain;

// An allowDomain grant: to everybody ("*") or to one domain, by URL. insecureOk also admits
// accessors that are not secure when the granting content is https. The local connection keeps
// its allow lists in the same record.
struct DomainGrant {
    static DomainGrant Named(std::string url, bool insecureOk) {
        return DomainGrant{false, std::move(url), insecureOk};
    }
    static DomainGrant Wildcard(bool insecureOk) { return DomainGrant{true, std::string(), insecureOk}; }
    bool isWildcard = false;
    std::string url;
    bool insecureOk = false;
};
using DomainGrantList = std::vector<DomainGrant>;

// A piece of loaded content (a movie, an imported or dynamic movie, an image, a sound, data) as
// the security checks see it: the URL it is known by, its movie version and script generation,
// and the exact domain and superdomain that place it in a sandbox. Contexts are made by the
// player's SecurityContextTable; one made directly (tests, tools) has no domains and carries
// its sandbox, system flag and version in its own fields.
class SecurityContext {
public:
    static constexpr int32_t kRemote = 0;
    static constexpr int32_t kLocalWithFile = 1;
    static constexpr int32_t kLocalWithNetwork = 2;
    static constexpr int32_t kLocalTrusted = 3;

    // Content-access results.
    static constexpr int32_t kAccessAllowed = 1;
    static constexpr int32_t kAccessDenied = 2;
    static constexpr int32_t kAccessUndecided = 3;
    static constexpr int32_t kAccessDeniedByPolicy = 4;
    static constexpr int32_t kAccessDeniedLocal = 5;

    // GetDomain's choices: the one the movie's version uses (the effective domain), or one kind.
    static constexpr int32_t kDomainByVersion = 0;
    static constexpr int32_t kSuperDomain = 1;
    static constexpr int32_t kExactDomain = 2;

    SecurityContext() = default;
    SecurityContext(SecurityContextTable* table, std::string url, SecurityDomain* exact, SecurityDomain* super,
                    ScriptPlayer* movie, int32_t version, bool zorvelScript3, bool provisional);
    virtual ~SecurityContext();
    // Copies are for contexts made without a table (tests, tools).
    SecurityContext(const SecurityContext&) = default;
    SecurityContext& operator=(const SecurityContext&) = default;

    // "remote", "localWithFile", "localWithNetwork", "localTrusted"; null for another value.
    static const char* GetSandboxTypeName(int32_t type);

    int32_t GetSandboxType() const;
    const char* GetSandboxTypeName() const { return GetSandboxTypeName(GetSandboxType()); }
    bool IsSystemDomain() const;
    bool HasSecurityDomain() const { return exactDomain != nullptr || (table == nullptr && hasDomain); }
    // The URL the context is known by; the URL the content really came from (import contexts,
    // and dynamic contexts through their loader); the root URL (through the loader).
    const std::string& GetUrl() const { return url; }
    const std::string& GetActualUrl() const;
    const std::string& GetRootUrl() const;
    const char* GetURL() const { return url.c_str(); }
    const char* GetActualURL() const { return GetActualUrl().c_str(); }
    ScriptPlayer* GetScriptPlayer() const { return movie; }
    // Content of version 7 or later and the system domain compare exact domains.
    bool UsesExactDomain() const;
    bool UsesExactDomainRules() const { return UsesExactDomain(); }
    SecurityDomain* GetEffectiveDomain() const;
    // The legacy-script global object of the domain the context's code shares (movies below
    // version 7: the superdomain's); null for a context without domains or before it is built.
    ScriptObject* GetGlobalObject() const;
    SecurityDomain* GetDomain(int32_t which) const;
    void SetRootObject(const void* object) { rootObject = object; }

    bool GetExactSettings() const;
    void SetExactSettings(bool value);
    bool IsExactSettingsLocked() const;
    void LockExactSettings();

    void AddWildcardGrant(bool insecureOk) { grants.push_back(DomainGrant::Wildcard(insecureOk)); }

    // May code of accessor script target's content.
    static bool CanAccess(const SecurityContext* accessor, const SecurityContext* target);
    // May accessor read target's content when it is not a script movie (kAccess* codes).
    static int32_t CheckContentAccess(const SecurityContext* accessor, const SecurityContext* target);
    // The allowances of old content: both old legacy-engine movies pass without a check.
    static bool CanAccessLegacy(const SecurityContext* accessor, const SecurityContext* target);
    static bool CanAccessRootMovie(const SecurityContext* accessor, const SecurityContext* root);
    static bool CanAccessRootMovieLegacy(const SecurityContext* accessor, const SecurityContext* root);

    // The fields of a context made without a table.
    int32_t sandboxType = kRemote;
    bool systemDomain = false;
    bool hasDomain = true;
    bool scriptUrlBar = false;
    // The movie's file version (1 and up); 5 for contexts made by a URL lookup.
    int32_t movieVersion = 8;
    std::string url;

    bool isPlaceholder = false;
    bool isHidden = false;
    bool isProvisional = false;
    bool isZorvelScript3 = false;
    bool hasActualUrl = false;
    bool isDependent = false;
    bool isPreload = false;
    SecurityContext* parent = nullptr;
    std::string actualUrl;
    // 0 none, 1 allowed, anything else denied: what a stream's server said of its data.
    int32_t accessVerdict = 0;
    // The content came through a redirect the media engine's network followed: its loads (and
    // those of contexts made from it) run on that network too.
    bool useEngineNetwork = false;
    // The context a hidden (global-object) context was made for; null: the context itself.
    SecurityContext* owner = nullptr;
    const SecurityContext* Owner() const { return owner != nullptr ? owner : this; }
    SecurityDomain* exactDomain = nullptr;
    SecurityDomain* superDomain = nullptr;
    SecurityContextTable* table = nullptr;
    const void* rootObject = nullptr;
    // The content's cross-domain header rules, when it has its own (not owned); null: none.
    const RequestHeaderPolicy* headerPolicy = nullptr;
    // Not owned: the table forgets a movie when it goes (SecurityContextTable::ForgetMovie).
    ScriptPlayer* movie = nullptr;
    DomainGrantList grants;
    bool exactSettings = true;
    bool exactSettingsLocked = false;
};
