// The security contexts of the player's movies.
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContextTable.h"
#include "core/Settings/SettingsHost.h"
#include "core/URLRequest.h"
#include "core/player/PlayerHooks.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"

// A movie's code records ask its player for the context.
void InstallMovieSecurityContextHook() {
    ScriptPlayer::s_hooks.movieSecurityContext = [](ScriptPlayer* movie) -> SecurityContext* {
        CorePlayer* player = movie->GetCorePlayer();
        return player != nullptr ? player->MovieSecurityContext(movie) : nullptr;
    };
}

SecurityContext* CorePlayer::MovieSecurityContext(ScriptPlayer* movie) {
    if (movie == nullptr || movie->URL()[0] == 0 || movie->Version() <= 0) return nullptr;
    // A local movie that asks for the network says so in its file attributes.
    const int32_t network = (movie->FileAttributes() & kDwzAttrUseNetwork) != 0 ? SecurityContextTable::kNetworkUse
                                                                                : SecurityContextTable::kNetworkDefault;
    return SecurityContexts().CreateContext(movie->URL(), movie->Version(), movie->ScriptsRunInVM(), network, movie);
}

SecurityContext* CorePlayer::RequestContextOfTarget(URLRequest* request, SecurityContext* target) {
    if (request == nullptr || target == nullptr) return target;
    // Content whose context is not settled yet, or a request made on behalf of another domain,
    // does not lend the target's rights to a load from a host: the asker's own name is used.
    const SecurityContext* owner = request->ownerContext;
    const bool foreignOwner = owner != nullptr && !SameDomain(owner->GetURL(), target->GetURL(), true);
    if (!target->isProvisional && !foreignOwner) return target;
    ParsedURL resolved;
    if (!ResolveURL(request->url.c_str(), &resolved) || resolved.host.empty()) return target;
    SecurityContext* asker = request->ownerContext != nullptr ? request->ownerContext : request->requestorContext;
    if (asker == nullptr) return target;
    // A context derived from the target's own content stands for the movie that holds it.
    if (asker->isDependent && asker->GetUrl() == target->GetUrl()) {
        SecurityContext* root = MovieSecurityContext(rootMovie);
        if (root != nullptr) return root;
    }
    return asker;
}

SObject* CorePlayer::RunningContentRootAbove(SObject* object) {
    SecurityContext* running = GetCurrentContext();
    SecurityContext* outer = rootMovie != nullptr ? MovieSecurityContext(rootMovie) : nullptr;
    if (running == nullptr || outer == nullptr || running == outer) return nullptr;
    // Code of the root movie's domain sees every path from the root movie, as its _root does.
    if (SameDomain(running->GetURL(), outer->GetURL(), true)) return nullptr;
    int32_t up = 0;
    for (SObject* o = object; o != nullptr && up < kMaxPathTimelines; o = o->m_parent, ++up) {
        ScriptThread* thread = o->m_thread;
        if (thread == nullptr || thread->RootObject() != o) continue;
        ScriptPlayer* movie = thread->GetScriptPlayer();
        if (movie == nullptr || static_cast<ScriptThread*>(movie) != thread || movie == rootMovie) continue;
        if (MovieSecurityContext(movie) == running) return o;
    }
    return nullptr;
}

bool CorePlayer::IsPrivilegedContent() const {
    if (privilegedEmbedding) return true;
    ParsedURL url;
    return rootMovie != nullptr && url.Parse(rootMovie->URL()) && IsSettingsServiceHost(url.host);
}
