// The page domain apart from the script engine's headers: the legacy engine's player, which is
// the one that can be told its page, declares names the engine's headers declare too.
#include <strings.h>

#include <cctype>
#include <string>

#include "core/Security/SecurityContext.h"
#include "core/player/HostRootUrl.h"
#include "core/sdoactions/ActionPlayer.h"
#include "zvmglue/system/SecurityGlue.h"

namespace {

bool OnHttps(const std::string& url) {
    size_t i = 0;
    while (i < url.size() && std::isspace(static_cast<unsigned char>(url[i]))) ++i;
    return url.size() - i >= 6 && strncasecmp(url.c_str() + i, "https:", 6) == 0;
}

}  // namespace

bool PageDomainOf(CorePlayer* player, const SecurityContext* running, std::string* domain) {
    domain->clear();
    // A player of its own is in no page.
    auto* embedded = dynamic_cast<ActionPlayer*>(player);
    std::string page;
    if (embedded == nullptr || running == nullptr || embedded->GetURLSecurityContext(&page) != 0) return false;
    // A page and movie of different security would let insecure content learn the secure side.
    if (OnHttps(page) != OnHttps(running->url)) return false;
    return GetHostRootUrl(page, domain);
}
