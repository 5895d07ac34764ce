#include "core/Security/SecurityContext.h"

#include "core/Security/SecurityContextTable.h"
#include "core/Security/SecurityDomain.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kExactDomainVersion = 7;
constexpr int32_t kOwnExactSettingsVersion = 8;
constexpr int32_t kLegacyAllowanceVersion = 8;
constexpr int32_t kOwnDomainGrantsVersion = 7;

const SecurityContext* FollowDependent(const SecurityContext* context) {
    // Dependent chains are short (a dynamic context's loader); the bound guards a cycle.
    for (int32_t hops = 0; context->isDependent && context->parent != nullptr && hops < 64; ++hops)
        context = context->parent;
    return context;
}

}  // namespace

SecurityContext::SecurityContext(SecurityContextTable* owningTable, std::string contextUrl, SecurityDomain* exact,
                                 SecurityDomain* super, ScriptPlayer* contentMovie, int32_t version, bool zorvelScript3,
                                 bool provisional)
    : url(std::move(contextUrl)), isProvisional(provisional), isZorvelScript3(zorvelScript3), exactDomain(exact),
      superDomain(super), table(owningTable), movie(contentMovie) {
    if (exact == nullptr) ZORVEL_ASSERT_FAILED();
    if (version <= 0) ZORVEL_ASSERT_FAILED();
    // The built-in context keeps its own version whatever the content asks.
    if (version >= kExactDomainVersion || exact == nullptr || !exact->isSystem)
        movieVersion = version;
    else
        movieVersion = SecurityContextTable::kBuiltInVersion;
    exactSettings = movieVersion > kExactDomainVersion;
}

SecurityContext::~SecurityContext() = default;

const char* SecurityContext::GetSandboxTypeName(int32_t type) {
    switch (type) {
    case kRemote: return "remote";
    case kLocalWithFile: return "localWithFile";
    case kLocalWithNetwork: return "localWithNetwork";
    case kLocalTrusted: return "localTrusted";
    default: ZORVEL_ASSERT_FAILED(); return nullptr;
    }
}

bool SecurityContext::UsesExactDomain() const {
    if (table == nullptr && exactDomain == nullptr) return systemDomain || movieVersion >= kExactDomainVersion;
    return (exactDomain != nullptr && exactDomain->isSystem) || movieVersion >= kExactDomainVersion;
}

SecurityDomain* SecurityContext::GetEffectiveDomain() const {
    if (movieVersion == 0) ZORVEL_ASSERT_FAILED();
    return UsesExactDomain() || superDomain == nullptr ? exactDomain : superDomain;
}

ScriptObject* SecurityContext::GetGlobalObject() const {
    if (exactDomain == nullptr || movieVersion == 0) return nullptr;
    const SecurityDomain* domain = GetEffectiveDomain();
    return domain != nullptr ? domain->GetGlobalObject() : nullptr;
}

SecurityDomain* SecurityContext::GetDomain(int32_t which) const {
    if (which == kSuperDomain) return superDomain;
    if (which == kExactDomain) return exactDomain;
    return GetEffectiveDomain();
}

int32_t SecurityContext::GetSandboxType() const {
    const SecurityDomain* domain = exactDomain != nullptr ? GetEffectiveDomain() : nullptr;
    return domain != nullptr ? domain->sandboxType : sandboxType;
}

bool SecurityContext::IsSystemDomain() const { return exactDomain != nullptr ? exactDomain->isSystem : systemDomain; }

const std::string& SecurityContext::GetActualUrl() const {
    const SecurityContext* context = FollowDependent(this);
    return context->hasActualUrl ? context->actualUrl : context->url;
}

const std::string& SecurityContext::GetRootUrl() const { return FollowDependent(this)->url; }

bool SecurityContext::GetExactSettings() const {
    if (movieVersion == 0) ZORVEL_ASSERT_FAILED();
    SecurityDomain* domain = GetEffectiveDomain();
    if (movieVersion >= kOwnExactSettingsVersion || domain == nullptr) return exactSettings;
    return domain->exactSettings;
}

void SecurityContext::SetExactSettings(bool value) {
    if (movieVersion == 0) ZORVEL_ASSERT_FAILED();
    SecurityDomain* domain = GetEffectiveDomain();
    if (movieVersion < kOwnExactSettingsVersion && domain != nullptr) {
        if (!domain->exactSettingsLocked) domain->exactSettings = value;
    } else if (!exactSettingsLocked) {
        exactSettings = value;
    }
}

bool SecurityContext::IsExactSettingsLocked() const {
    if (movieVersion == 0) ZORVEL_ASSERT_FAILED();
    SecurityDomain* domain = GetEffectiveDomain();
    if (movieVersion < kOwnExactSettingsVersion && domain != nullptr) return domain->exactSettingsLocked;
    return exactSettingsLocked;
}

void SecurityContext::LockExactSettings() {
    if (movieVersion == 0) ZORVEL_ASSERT_FAILED();
    SecurityDomain* domain = GetEffectiveDomain();
    if (movieVersion < kOwnExactSettingsVersion && domain != nullptr)
        domain->exactSettingsLocked = true;
    else
        exactSettingsLocked = true;
}

bool SecurityContext::CanAccess(const SecurityContext* accessor, const SecurityContext* target) {
    if (accessor == target) return true;
    if (target == nullptr || accessor == nullptr) return false;
    if (target->accessVerdict != 0) return target->accessVerdict == 1;
    const bool accessorSystem = accessor->IsSystemDomain(), targetSystem = target->IsSystemDomain();
    const bool compareSuper = !accessorSystem && accessor->movieVersion < kExactDomainVersion && !targetSystem &&
                              target->movieVersion < kExactDomainVersion;
    SecurityDomain* a = compareSuper ? accessor->superDomain : accessor->exactDomain;
    SecurityDomain* t = compareSuper ? target->superDomain : target->exactDomain;
    if (a == nullptr || t == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (a == t) {
        if (a->sandboxType == kLocalWithFile && accessor->isProvisional) {
            if (accessor->table != nullptr) accessor->table->ReportLocalViolation(accessor, target);
            return false;
        }
        return true;
    }
    if (accessorSystem) return true;
    if (targetSystem) return false;
    if (target->isPlaceholder) return true;
    const int32_t accessorSandbox = a->sandboxType, targetSandbox = t->sandboxType;
    if (accessorSandbox == kLocalTrusted) return true;
    if (accessorSandbox == kLocalWithFile && targetSandbox == kRemote) {
        if (accessor->table != nullptr) accessor->table->ReportLocalViolation(accessor, target);
        return false;
    }
    if ((accessorSandbox == kLocalWithNetwork && targetSandbox == kLocalWithFile) ||
        (accessorSandbox == kLocalWithFile && targetSandbox == kLocalWithNetwork))
        return false;
    const DomainGrantList* lists[2] = {&target->grants, nullptr};
    int32_t count = 1;
    if (target->movieVersion <= kOwnDomainGrantsVersion) lists[count++] = &t->grants;
    const bool granted = SecurityDomain::IsGranted(a, t, lists, count);
    if (accessorSandbox == kRemote && targetSandbox == kLocalWithFile) {
        // A local movie's grant never opens it to the network; the refusal is the local movie's.
        if (granted && target->table != nullptr) target->table->ReportLocalViolation(target, accessor);
        return false;
    }
    return granted;
}

int32_t SecurityContext::CheckContentAccess(const SecurityContext* accessor, const SecurityContext* target) {
    if (target == nullptr) return kAccessDenied;
    if (target->accessVerdict != 0) return target->accessVerdict;
    if (!target->isPlaceholder) return CanAccess(accessor, target) ? kAccessAllowed : kAccessDenied;
    if (accessor == nullptr) return kAccessDenied;
    if (accessor->GetSandboxType() == kLocalWithNetwork && target->GetSandboxType() != kRemote)
        return kAccessDeniedLocal;
    // URL policy decides, through the player's request check.
    if (accessor->table != nullptr && accessor->table->host().contentPolicy)
        return accessor->table->host().contentPolicy(accessor, target);
    return kAccessDeniedByPolicy;
}

bool SecurityContext::CanAccessLegacy(const SecurityContext* accessor, const SecurityContext* target) {
    if ((accessor != nullptr && accessor->movieVersion < 1) || (target != nullptr && target->movieVersion < 1))
        ZORVEL_ASSERT_FAILED();
    if (accessor != nullptr && target != nullptr && !accessor->isZorvelScript3 && !target->isZorvelScript3 &&
        accessor->movieVersion <= kLegacyAllowanceVersion && target->movieVersion <= kLegacyAllowanceVersion)
        return true;
    return CanAccess(accessor, target);
}

bool SecurityContext::CanAccessRootMovie(const SecurityContext* accessor, const SecurityContext* root) {
    return CanAccessLegacy(accessor, root);
}

bool SecurityContext::CanAccessRootMovieLegacy(const SecurityContext* accessor, const SecurityContext* root) {
    if (root != nullptr && root->isZorvelScript3 && (accessor == nullptr || !accessor->isZorvelScript3)) return false;
    return CanAccessRootMovie(accessor, root);
}
