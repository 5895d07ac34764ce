#pragma once
// The rules behind Security's switches.
#include <string>

class CorePlayer;
class SecurityContext;

// Whether code of running may set the player's switch against older-engine movies: it must pass
// the root-context rule toward the root movie's context, and the root movie must be of the newer
// script engine itself (older content cannot switch its own kind off).
bool MayDisableZvm1Loading(const SecurityContext* running, const SecurityContext* root);

// The host root ("scheme://host/") of the page the player is embedded in, as code of running
// sees it: none when the player is in no page, when exactly one of the page and running is on
// https, or when the page is not on http or https.
bool PageDomainOf(CorePlayer* player, const SecurityContext* running, std::string* domain);
