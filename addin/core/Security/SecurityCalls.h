#pragma once

#include <string>
#include <vector>

class SecurityContext;

// The security calls of content, shared by the legacy engine's "security" object and the script
// VM's Security class: grants to the player's acting context, the domain text of an argument, the
// settings manager's escaped domain, and the sandbox name of the current context.

// The text of an allowDomain or loadPolicyFile argument: "http://" in front when it holds no
// scheme (no ':' outside a bracketed IPv6 literal), an IP literal host in canonical form.
std::string SecurityDomainText(const std::string& text);
// allowDomain (insecure false) and allowInsecureDomain (true): a grant for each text to the
// player's acting context (null entries are skipped, "*" grants everybody). True when at least one
// entry was a text; false without acting context.
bool SecurityAllowDomain(SecurityContext* acting, const std::vector<const std::string*>& texts, bool insecure);
// escapeDomain: a leading "http:" or "https:" stays; the rest is an IPv6 literal in canonical form
// or has every byte but ASCII letters, digits, '-', '.' and whole UTF-8 sequences written "%XX".
std::string SecurityEscapeDomain(const std::string& text);
// The sandbox name of the player's current context; null without one.
const char* SecuritySandboxTypeName(const SecurityContext* current);
