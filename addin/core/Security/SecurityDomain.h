#pragma once

#include <cstdint>
#include <string>

#include "core/Security/SecurityContext.h"

class ScriptObject;

// The contexts of one sandbox type whose URLs share a host (exact domain) or a reduced host
// (superdomain), and what those contexts share: the grants old movies recorded for the whole
// domain, the user's answer for the domain and the exactSettings switch of old movies.
class SecurityDomain {
public:
    // askState values.
    static constexpr int32_t kNotAsked = 0;
    static constexpr int32_t kAsking = 1;
    static constexpr int32_t kDenied = 2;
    static constexpr int32_t kAllowed = 3;

    SecurityDomain(SecurityContextTable* table, int32_t sandboxType, std::string url, bool exact);
    virtual ~SecurityDomain() = default;
    SecurityDomain(const SecurityDomain&) = delete;
    SecurityDomain& operator=(const SecurityDomain&) = delete;

    // Whether a URL's text belongs to this domain (exact: by whole host, else by superdomain).
    bool Matches(const char* text, bool exact) const;
    // Whether accessor's domain is granted target's domain by one of the lists (each may be null).
    static bool IsGranted(const SecurityDomain* accessor, const SecurityDomain* target, const DomainGrantList* lists[],
                          int32_t listCount);

    // The legacy-script global object of the domain's contexts (not owned: the legacy engine's
    // heap holds it and outlives nothing it serves).
    ScriptObject* GetGlobalObject() const { return globalObject; }
    void SetGlobalObject(ScriptObject* object) { globalObject = object; }

    int32_t sandboxType = SecurityContext::kRemote;
    std::string url;
    bool isExact = true;
    bool isSystem = false;
    SecurityContextTable* table = nullptr;
    DomainGrantList grants;
    int32_t askState = kNotAsked;
    bool exactSettings = true;
    bool exactSettingsLocked = false;
    ScriptObject* globalObject = nullptr;
    // Set while the script binding makes the domain's SecurityDomain object: script's own
    // construction finds it clear.
    bool creationAllowed = false;
};
