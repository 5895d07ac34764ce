#include "core/Security/SecurityDomain.h"

#include "core/Security/SecurityContextTable.h"
#include "core/Security/SecurityUrl.h"
#include "platform/PlayerTrace.h"

SecurityDomain::SecurityDomain(SecurityContextTable* owningTable, int32_t type, std::string domainUrl, bool exact)
    : sandboxType(type), url(std::move(domainUrl)), isExact(exact), table(owningTable), exactSettings(exact) {}

bool SecurityDomain::Matches(const char* text, bool exact) const {
    const std::string value = text != nullptr ? text : "";
    const bool isPrefix = table != nullptr && value == table->SettingsPrefix();
    if (isPrefix || isSystem) return isSystem && isPrefix;
    // All local content of one sandbox type shares one domain.
    if (IsFileUrlText(url.c_str())) return IsFileUrlText(value.c_str());
    return UrlMatchesDomainUrl(value.c_str(), url.c_str(), exact);
}

bool SecurityDomain::IsGranted(const SecurityDomain* accessor, const SecurityDomain* target,
                               const DomainGrantList* lists[], int32_t listCount) {
    if (accessor != nullptr && target != nullptr && accessor->isExact != target->isExact) ZORVEL_ASSERT_FAILED();
    if (accessor == target) return true;
    if (target == nullptr || accessor == nullptr) return false;
    if (accessor->isSystem) return true;
    if (target->isSystem) return false;
    bool accessorSecure = false, targetSecure = false;
    if (accessor->isExact) {
        accessorSecure = UrlStartsWithHttps(accessor->url.c_str());
        targetSecure = UrlStartsWithHttps(target->url.c_str());
        // Secure content may always read insecure content of its own host.
        if (accessorSecure && accessor->Matches(target->url.c_str(), true)) return true;
    }
    for (int32_t i = 0; i < listCount; ++i) {
        if (lists[i] == nullptr) continue;
        for (const DomainGrant& grant : *lists[i]) {
            if (targetSecure && !accessorSecure && !grant.insecureOk) continue;
            if (grant.isWildcard) return true;
            if (accessor->sandboxType == SecurityContext::kRemote &&
                accessor->Matches(grant.url.c_str(), accessor->isExact))
                return true;
        }
    }
    return false;
}
