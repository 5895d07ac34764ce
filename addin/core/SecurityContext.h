#pragma once

#include <cstdint>
#include <string>

// Stand-in for the security context of subsystem 25: the least the player's request checks read
// of the content that asks (its sandbox, its domain, its URL) until that subsystem lands.
class SecurityContext {
public:
    static constexpr int32_t kRemote = 0;
    static constexpr int32_t kLocalWithFile = 1;
    static constexpr int32_t kLocalWithNetwork = 2;
    static constexpr int32_t kLocalTrusted = 3;

    int32_t GetSandboxType() const { return sandboxType; }
    bool IsSystemDomain() const { return systemDomain; }
    bool HasSecurityDomain() const { return hasDomain; }
    const char* GetURL() const { return url.c_str(); }
    const char* GetActualURL() const { return url.c_str(); }
    // Content of movie version 7 or later and the system domain compare domains exactly.
    bool UsesExactDomainRules() const { return systemDomain || movieVersion >= 7; }

    int32_t sandboxType = kRemote;
    bool systemDomain = false;
    bool hasDomain = true;
    bool scriptUrlBar = false;
    int32_t movieVersion = 8;
    std::string url;
};
