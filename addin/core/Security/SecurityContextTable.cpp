#include "core/Security/SecurityContextTable.h"

#include <cctype>
#include <chrono>

#include "core/Security/SecurityCalls.h"
#include "core/Security/SecurityUrl.h"
#include "core/Settings/AdminSettings.h"
#include "core/Settings/SettingsHost.h"
#include "core/URLRequest.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kSuperDomainVersion = 6;
constexpr int32_t kNewSandboxVersion = 7;
constexpr int32_t kReevaluatedVersion = 9;
constexpr int32_t kUnversionedMark = 255;
constexpr int32_t kImportSchemeMinimum = 4;
constexpr int32_t kDecisionAllow = 3;

// "scheme:" followed by its slashes ("http://"), and its end; npos when the text has no scheme.
size_t SchemeAndSlashesEnd(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
    if (i == 0 || i >= text.size() || text[i] != ':') return std::string::npos;
    ++i;
    while (i < text.size() && text[i] == '/') ++i;
    return i;
}

// The end of "scheme://host/" at the start of text: the first "/" after a non-empty host.
size_t SchemeHostSlashEnd(const std::string& text) {
    const size_t host = SchemeAndSlashesEnd(text);
    if (host == std::string::npos || host >= text.size() || text[host] == '/') return std::string::npos;
    const size_t slash = text.find('/', host);
    return slash == std::string::npos ? std::string::npos : slash + 1;
}

}  // namespace

SecurityContextTable::SecurityContextTable(const AdminSettings* settings, uint8_t* trustFlag) : m_settings(settings) {
    if (trustFlag != nullptr) m_trustFlag = trustFlag;
    if (settings != nullptr) m_settingsPrefix = settings->settingsPanelUrl;
    if (m_settingsPrefix.empty()) m_settingsPrefix = SettingsPanelUrl(kDefaultSettingsHost);
}

SecurityContextTable::~SecurityContextTable() { Clear(); }

bool SecurityContextTable::IsSettingsUrl(const std::string& url) const {
    return !m_settingsPrefix.empty() && url.compare(0, m_settingsPrefix.size(), m_settingsPrefix) == 0;
}

SecurityContext* SecurityContextTable::Append(std::unique_ptr<SecurityContext> context) {
    m_contexts.push_back(std::move(context));
    return m_contexts.back().get();
}

SecurityContext* SecurityContextTable::GetBuiltInContext() {
    if (m_builtIn != nullptr) return m_builtIn;
    SecurityDomain* domain = FindOrCreateDomain(m_settingsPrefix, SecurityContext::kRemote, true, nullptr);
    domain->isSystem = true;
    m_builtIn = Append(std::make_unique<SecurityContext>(this, m_settingsPrefix, domain, nullptr, nullptr,
                                                         kBuiltInVersion, false, false));
    return m_builtIn;
}

int32_t SecurityContextTable::LegacyLocalAction() {
    if (m_settings != nullptr && m_settings->localFileLegacyAction != kTriNotSet)
        return m_settings->localFileLegacyAction == kTriNo ? 2 : kDecisionAllow;
    return m_host.crossDomainDecision ? m_host.crossDomainDecision() : 0;
}

bool SecurityContextTable::IsTrustedLocalPath(const std::string& path) {
    if (m_host.isTrustedPath && m_host.isTrustedPath(path)) return true;
    const bool userTrust = m_settings == nullptr || m_settings->allowUserLocalTrust;
    if (userTrust && !m_host.playerGoingAway && m_host.isUserTrustedPath && m_host.isUserTrustedPath(path)) return true;
    return m_host.loadingPreloadMovies;
}

int32_t SecurityContextTable::ChooseSandboxType(const std::string& url, int32_t version, int32_t networkType) {
    m_trustFlag[LocalTrustFlag::kIsSet] = 1;
    LocalTrustFlag::Lock(m_trustFlag);
    if (!IsFileUrlText(url.c_str())) return SecurityContext::kRemote;
    if (!LocalTrustFlag::Get(m_trustFlag)) return SecurityContext::kLocalTrusted;
    const std::string path = FileUrlPath(url.c_str());
    if (IsTrustedLocalPath(path)) return SecurityContext::kLocalTrusted;
    if (networkType == kNetworkUse) return SecurityContext::kLocalWithNetwork;
    if (version > kNewSandboxVersion) return SecurityContext::kLocalWithFile;
    return LegacyLocalAction() == kDecisionAllow ? SecurityContext::kLocalTrusted : SecurityContext::kLocalWithFile;
}

SecurityDomain* SecurityContextTable::FindOrCreateDomain(const std::string& url, int32_t sandboxType, bool exact,
                                                         ScriptPlayer* /*movie*/, bool preload) {
    if (preload) {
        m_privateDomains.push_back(std::make_unique<SecurityDomain>(this, sandboxType, url, exact));
        return m_privateDomains.back().get();
    }
    const bool secure = exact && IsSecureUrlForDomains(url.c_str());
    for (const auto& domain : m_domains) {
        if (domain->sandboxType != sandboxType || domain->isExact != exact) continue;
        if (!domain->Matches(url.c_str(), exact)) continue;
        if (exact && UrlStartsWithHttps(domain->url.c_str()) != secure) continue;
        return domain.get();
    }
    m_domains.push_back(std::make_unique<SecurityDomain>(this, sandboxType, url, exact));
    return m_domains.back().get();
}

SecurityContext* SecurityContextTable::NewContext(const std::string& url, int32_t sandboxType, ScriptPlayer* movie,
                                                  int32_t version, bool zorvelScript3, bool provisional) {
    SecurityDomain* exact = FindOrCreateDomain(url, sandboxType, true, movie);
    SecurityDomain* super =
        version <= kSuperDomainVersion ? FindOrCreateDomain(url, sandboxType, false, movie) : nullptr;
    return Append(
        std::make_unique<SecurityContext>(this, url, exact, super, movie, version, zorvelScript3, provisional));
}

void SecurityContextTable::TakeVersion(SecurityContext* context, int32_t version) {
    if (context->exactSettingsLocked) ZORVEL_ASSERT_FAILED();
    context->movieVersion = version;
    context->exactSettings = version > kNewSandboxVersion;
}

void SecurityContextTable::MoveToSandbox(SecurityContext* context, int32_t sandboxType, bool keepSuperDomain) {
    context->exactDomain = FindOrCreateDomain(context->url, sandboxType, true, context->movie);
    context->superDomain = keepSuperDomain && context->movieVersion <= kSuperDomainVersion
                               ? FindOrCreateDomain(context->url, sandboxType, false, context->movie)
                               : nullptr;
}

SecurityContext* SecurityContextTable::GetContext(const std::string& url, int32_t version, bool zorvelScript3,
                                                  bool provisional, int32_t networkType, ScriptPlayer* movie) {
    if (IsSettingsUrl(url)) return GetBuiltInContext();
    const bool full = version != 0 && networkType != kNetworkNone;
    SecurityContext* found = nullptr;
    for (const auto& context : m_contexts) {
        if (!context->isHidden && context->url == url) {
            found = context.get();
            break;
        }
    }
    if (found == nullptr) {
        if (!full) return nullptr;
        return NewContext(url, ChooseSandboxType(url, version, networkType), movie, version, zorvelScript3,
                          provisional);
    }
    const bool builtInDomain = found->IsSystemDomain();
    if (provisional && !found->isProvisional) return found;
    if (!provisional && full && found->isProvisional) {
        // The real movie arrives: the provisional context takes its values in place.
        if (!(version <= kSuperDomainVersion && builtInDomain)) TakeVersion(found, version);
        found->isProvisional = false;
        found->isZorvelScript3 = zorvelScript3;
        if (movie != nullptr) found->movie = movie;
        if (networkType == kNetworkUse && found->GetSandboxType() == SecurityContext::kLocalWithFile)
            MoveToSandbox(found, SecurityContext::kLocalWithNetwork, true);
        if (version >= kReevaluatedVersion && found->GetSandboxType() == SecurityContext::kLocalTrusted) {
            const int32_t chosen = ChooseSandboxType(url, version, networkType);
            if (chosen != SecurityContext::kLocalTrusted) MoveToSandbox(found, chosen, false);
        }
        return found;
    }
    if (version != 0 && version != found->movieVersion) {
        if (found->movieVersion >= version) return found;
        if (version <= kSuperDomainVersion && builtInDomain) return found;
        if (found->movieVersion != kUnversionedMark) ZORVEL_ASSERT_FAILED();
        TakeVersion(found, version);
        return found;
    }
    if (full && zorvelScript3 != found->isZorvelScript3) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    if (!IsFileUrlText(url.c_str()) || networkType == kNetworkNone) return found;
    const int32_t sandbox = found->GetSandboxType();
    if ((networkType == kNetworkDefault && sandbox == SecurityContext::kLocalWithNetwork) ||
        (networkType == kNetworkUse && sandbox == SecurityContext::kLocalWithFile)) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    return found;
}

SecurityContext* SecurityContextTable::CreateContext(const std::string& url, int32_t version, bool zorvelScript3,
                                                     int32_t networkType, ScriptPlayer* movie) {
    return GetContext(url, version, zorvelScript3, false, networkType, movie);
}

SecurityContext* SecurityContextTable::FindOrCreateContext(const std::string& url, int32_t version) {
    if (IsSettingsUrl(url)) return GetBuiltInContext();
    for (const auto& context : m_contexts)
        if (!context->isHidden && context->url == url) return context.get();
    SecurityContext* made =
        GetContext(url, version != 0 ? version : kLookupVersion, false, false, kNetworkDefault, nullptr);
    if (made != nullptr) made->isPlaceholder = true;
    return made;
}

SecurityContext* SecurityContextTable::GetContextForUrl(const std::string& url) {
    return GetContext(url, kLookupVersion, false, false, kNetworkDefault, nullptr);
}

SecurityContext* SecurityContextTable::GetProvisionalContext(const std::string& url) {
    return GetContext(url, kLookupVersion, false, true, kNetworkDefault, nullptr);
}

SecurityContext* SecurityContextTable::CreateImportContext(SecurityContext* importer, const std::string& importedUrl,
                                                           bool isPlaceholder, ScriptPlayer* movie) {
    if (importer == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    if (!importer->isZorvelScript3 || !importer->UsesExactDomain() || importer->isProvisional ||
        importer->GetSandboxType() != SecurityContext::kRemote || IsFileUrlText(importedUrl.c_str()))
        ZORVEL_ASSERT_FAILED();
    const size_t importerEnd = SchemeHostSlashEnd(importer->url);
    const size_t importedScheme = SchemeAndSlashesEnd(importedUrl);
    if (importerEnd == std::string::npos || importerEnd <= kImportSchemeMinimum ||
        importedScheme == std::string::npos || importedScheme <= kImportSchemeMinimum) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    const std::string url = importer->url.substr(0, importerEnd) + "[[IMPORT]]/" + importedUrl.substr(importedScheme);
    for (const auto& context : m_contexts) {
        if (context->isHidden || context->url != url) continue;
        if (!context->hasActualUrl || context->isProvisional || context->actualUrl != importedUrl ||
            context->GetEffectiveDomain() != importer->GetEffectiveDomain() || context->isPlaceholder != isPlaceholder)
            ZORVEL_ASSERT_FAILED();
        return context.get();
    }
    SecurityContext* made = Append(std::make_unique<SecurityContext>(this, url, importer->exactDomain, nullptr, movie,
                                                                     importer->movieVersion, true, false));
    made->hasActualUrl = true;
    made->actualUrl = importedUrl;
    made->isPlaceholder = isPlaceholder;
    made->useEngineNetwork = importer->useEngineNetwork;
    return made;
}

SecurityContext* SecurityContextTable::CreateDynamicContext(SecurityContext* loader, bool isPlaceholder,
                                                            bool zorvelScript3, ScriptPlayer* movie) {
    if (loader == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    if (!loader->isZorvelScript3 || !loader->UsesExactDomain() || loader->isProvisional) ZORVEL_ASSERT_FAILED();
    const std::string url = loader->url + "/[[DYNAMIC]]/" + std::to_string(m_dynamicCounter++);
    SecurityContext* made = Append(std::make_unique<SecurityContext>(this, url, loader->exactDomain, nullptr, movie,
                                                                     loader->movieVersion, zorvelScript3, false));
    made->isDependent = true;
    made->parent = loader;
    made->isPlaceholder = isPlaceholder;
    made->useEngineNetwork = loader->useEngineNetwork;
    return made;
}

SecurityContext* SecurityContextTable::CreateGlobalObjectContext(SecurityContext* base) {
    if (base == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    if (m_contexts.empty() || base->isHidden) ZORVEL_ASSERT_FAILED();
    SecurityContext* made = Derive(base, nullptr);
    made->isHidden = true;
    made->owner = base;
    return made;
}

SecurityContext* SecurityContextTable::CreateDependentContext(SecurityContext* base, ScriptPlayer* movie) {
    if (base == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    SecurityContext* made = Derive(base, movie);
    made->isDependent = true;
    made->parent = base;
    return made;
}

SecurityContext* SecurityContextTable::Derive(SecurityContext* base, ScriptPlayer* movie) {
    SecurityContext* made =
        Append(std::make_unique<SecurityContext>(this, base->url, base->exactDomain, base->superDomain, movie,
                                                 base->movieVersion, base->isZorvelScript3, base->isProvisional));
    made->useEngineNetwork = base->useEngineNetwork;
    return made;
}

SecurityDomain* SecurityContextTable::GetDomainForPolicyFile(const std::string& text) {
    const std::string url = UrlTextHasScheme(text) ? text : "http://" + text;
    ParsedURL parsed;
    if (parsed.Parse(SkipURLSpace(url.c_str())) && !parsed.host.empty() &&
        (parsed.kind == ParsedURL::kHttp || parsed.kind == ParsedURL::kFtp))
        return FindOrCreateDomain(url, SecurityContext::kRemote, true, nullptr);
    PlayerTrace("WARNING: GetDomainForPolicyFile fails for %s, probably a bad URL?\n", text.c_str());
    return nullptr;
}

void SecurityContextTable::ForgetRootObject(const void* object) {
    for (const auto& context : m_contexts)
        if (context->rootObject == object) context->rootObject = nullptr;
}

void SecurityContextTable::ForgetMovie(const ScriptPlayer* movie) {
    if (movie == nullptr) return;
    for (const auto& context : m_contexts)
        if (context->movie == movie) context->movie = nullptr;
}

void SecurityContextTable::Clear() {
    m_builtIn = nullptr;
    for (auto& context : m_contexts) {
        context->table = nullptr;
        m_retiredContexts.push_back(std::move(context));
    }
    for (auto* domains : {&m_domains, &m_privateDomains})
        for (auto& domain : *domains) m_retiredDomains.push_back(std::move(domain));
    m_contexts.clear();
    m_domains.clear();
    m_privateDomains.clear();
}

void SecurityContextTable::ReportLocalViolation(const SecurityContext* local, const SecurityContext* other) {
    if (local == nullptr || other == nullptr || local->GetSandboxType() != SecurityContext::kLocalWithFile) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    const bool otherIsLocal = other->GetSandboxType() != SecurityContext::kRemote;
    std::string description;
    if (otherIsLocal) {
        const std::string& actual = other->GetActualUrl();
        ParsedURL parsed;
        description = parsed.Parse(actual.c_str()) ? parsed.path : actual;
    } else {
        description = UrlDomainText(other->GetActualUrl().c_str(), true);
    }
    ShowLocalSecurityNotice(local->GetActualUrl(), description, otherIsLocal, local->movieVersion, other->movieVersion);
}

void SecurityContextTable::ShowLocalSecurityNotice(const std::string& localUrl, const std::string& other,
                                                   bool otherIsLocal, int32_t localVersion, int32_t otherVersion) {
    constexpr int32_t kOldLocalVersion = 7, kOldOtherVersion = 8, kLegacyRefused = 2, kOpenSettings = 2;
    if (m_noticeState != kNoticeNever || !m_host.securityNotice) return;
    if (localVersion <= kOldLocalVersion && otherVersion < kOldOtherVersion) {
        if (LegacyLocalAction() == kLegacyRefused) {
            m_noticeState = kNoticeDone;
            return;
        }
    } else if (!m_host.isAuthorMode || !m_host.isAuthorMode()) {
        return;
    }
    if (!m_host.isTopLevelPlayer) {
        m_noticeState = kNoticeDone;
        return;
    }
    const std::string localPath = IsFileUrlText(localUrl.c_str()) ? FileUrlPath(localUrl.c_str()) : localUrl;
    std::string otherText = other;
    if (otherIsLocal && IsFileUrlText(other.c_str()))
        otherText = FileUrlPath(other.c_str());
    else if (!otherIsLocal && other != "<unknown>")
        otherText = SecurityEscapeDomain(other);
    m_noticeState = kNoticeShowing;
    const int32_t answer = m_host.showNotice ? m_host.showNotice(localPath, otherText, otherIsLocal) : 0;
    if (answer == kOpenSettings) OpenLocalSecuritySettings(localPath);
    m_noticeState = kNoticeDone;
}

std::string SecurityContextTable::LocalSecuritySettingsUrl(const std::string& language, bool author) const {
    std::string code = language;
    if (code == "en_gb")
        code = "en-GB";
    else if (code == "pt_pt")
        code = "pt-PT";
    else if (code == "xu")
        code = "en";
    std::string base = m_settings != nullptr ? m_settings->settingsBaseUrl : "";
    if (base.empty()) base = SettingsBaseUrl(kDefaultSettingsHost);
    return base + "/go/settmgr_locsecy_" + code + (author ? "_author" : "_user");
}

void SecurityContextTable::OpenLocalSecuritySettings(const std::string& path) {
    if (m_host.rememberLocalPath) {
        const double now = static_cast<double>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        m_host.rememberLocalPath(path, now);
    }
    const bool author = m_host.isAuthorMode && m_host.isAuthorMode();
    const std::string url = LocalSecuritySettingsUrl(m_host.uiLanguage ? m_host.uiLanguage() : "en", author);
    if (m_host.openSettingsPage) m_host.openSettingsPage(url);
}
