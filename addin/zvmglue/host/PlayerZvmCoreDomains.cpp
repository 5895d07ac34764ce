// A toplevel per security domain: the movies of one domain share a toplevel of their own, with
// the player library's classes and statics made anew in it and a content domain below the
// library's; the player's own domain keeps the toplevel Init made, on which the Stage lives.
// Natives reach the running code's toplevel, so what they make belongs to the caller's world.
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/core/AbcScope.h"
#include "vm/core/ClassTable.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/StringUtf8Buffer.h"
#include "zvmglue/host/CallersDomainMark.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

// The exact domain of a movie's security context, or null (no URL, no table).
const SecurityDomain* ExactDomainOf(CorePlayer* player, ScriptPlayer* movie) {
    SecurityContext* context = player != nullptr && movie != nullptr ? player->MovieSecurityContext(movie) : nullptr;
    return context != nullptr ? context->GetDomain(SecurityContext::kExactDomain) : nullptr;
}

}  // namespace

PlayerToplevel* PlayerZvmCore::toplevel() const {
    // Without other domains every code runs in the player's own.
    if (m_scriptDomainCount == 0) return m_toplevel;
    const ExecContext* running = codeContext();
    Toplevel* top = running != nullptr && running->domainEnv != nullptr ? running->domainEnv->toplevel() : nullptr;
    return top != nullptr ? PlayerToplevelOf(top) : m_toplevel;
}

PlayerZvmCore::ScriptDomain PlayerZvmCore::PlayerScriptDomain() const {
    return ScriptDomain{m_playerSecurityDomain, m_toplevel, m_contentDomain, m_contentEnv, m_contentContext};
}

SecurityContext* PlayerZvmCore::SecurityContextOfCode(const ExecContext* code) const {
    ScriptPlayer* movie = MovieOfCode(code);
    // Only a loader's movie keeps a world of its own; the root movie's code is the content's.
    const auto* loaded = dynamic_cast<const CallersDomainMark*>(movie);
    if (loaded != nullptr && !loaded->runsInCallersDomain && m_player != nullptr)
        if (SecurityContext* own = m_player->MovieSecurityContext(movie)) return own;
    return contentSecurityContext();
}

PlayerZvmCore::ScriptDomain PlayerZvmCore::ScriptDomainOf(ScriptPlayer* movie) {
    // A worker's engine runs one world: its isolate starts with the first toplevel.
    const SecurityDomain* domain = workerGroup() == nullptr ? ExactDomainOf(m_player, movie) : nullptr;
    const auto* loaded = dynamic_cast<const CallersDomainMark*>(movie);
    if (loaded != nullptr && loaded->runsInCallersDomain) domain = loaded->callersDomain;
    ScriptDomain world = ScriptDomainFor(domain, movie);
    if (loaded != nullptr && loaded->definitionsEnv != nullptr && loaded->definitionsWorld == world.toplevel) {
        world.env = loaded->definitionsEnv;
        world.domain = loaded->definitionsEnv->domain();
    }
    return world;
}

PlayerZvmCore::ScriptDomain PlayerZvmCore::ScriptDomainFor(const SecurityDomain* domain, const ScriptPlayer* asker) {
    if (domain == nullptr || m_toplevel == nullptr || domain == m_playerSecurityDomain) return PlayerScriptDomain();
    if (m_playerSecurityDomain == nullptr) {
        // The root movie's domain keeps the player's toplevel; without one, the first to ask.
        ScriptPlayer* root = m_player->RootMovie();
        const SecurityDomain* rootDomain = root != nullptr && root != asker ? ExactDomainOf(m_player, root) : nullptr;
        m_playerSecurityDomain = rootDomain != nullptr ? rootDomain : domain;
        if (m_playerSecurityDomain == domain) return PlayerScriptDomain();
    }
    for (int32_t i = 0; i < m_scriptDomainCount; ++i) {
        if (m_scriptDomains[i].securityDomain == domain) return m_scriptDomains[i];
    }
    if (m_scriptDomainCount == kMaxScriptDomains) {
        PlayerTrace("Script host: no room for the toplevel of %s; it shares the player's\n", domain->url.c_str());
        return PlayerScriptDomain();
    }
    ScriptDomain made;
    if (!MakeScriptDomain(&made)) return PlayerScriptDomain();
    made.securityDomain = domain;
    m_scriptDomains[m_scriptDomainCount++] = made;
    return made;
}

bool PlayerZvmCore::MakeScriptDomain(ScriptDomain* made) {
    static thread_local ScriptDomain* out;
    out = made;
    std::string fault;
    const bool ok = Guarded(
        this,
        [&] {
            PlayerToplevel* top = PlayerToplevelOf(initTopLevel(this));
            DomainEnv* playerEnv = DomainEnv::newDomainEnv(this, m_playerDomain, top->builtinEnv()->domainEnv());
            playerEnv->setToplevel(top);
            // The library's pool is parsed once; each toplevel runs its scripts for classes of its own.
            ExecContext* library = newCodeContext(playerEnv, &defaultBugCompatibility());
            auto* script = static_cast<ScriptBinding*>(
                handleActionPool(top, AbcScope::create(m_playerScript->abcScope()->pool(), library)));
            script->ensureInitialized();
            top->SetPlayerClasses(ClassTable::create(gc(), top, script, zvmglue::kClassCount));
            out->toplevel = top;
            out->domain = Domain::newDomain(this, m_playerDomain);
            out->env = DomainEnv::newDomainEnv(this, out->domain, playerEnv);
            out->env->setToplevel(top);
            out->context = newCodeContext(out->env, &defaultBugCompatibility());
        },
        [&](Exception* exception) {
            String* text = exception != nullptr ? safeString(exception->value()) : nullptr;
            fault = text != nullptr ? std::string(StringUtf8Buffer(text).c_str()) : "unknown error";
        });
    if (!ok) PlayerTrace("Script host: a security domain's toplevel failed to load: %s\n", fault.c_str());
    return ok && made->toplevel != nullptr;
}

void PlayerZvmCore::DropScriptDomains() {
    for (int32_t i = 0; i < m_scriptDomainCount; ++i) m_scriptDomains[i] = ScriptDomain{};
    m_scriptDomainCount = 0;
    m_playerSecurityDomain = nullptr;
}

void PlayerZvmCore::ForgetMovie(ScriptPlayer* movie) {
    if (m_toplevel != nullptr) m_toplevel->RemoveMovie(movie);
    for (int32_t i = 0; i < m_scriptDomainCount; ++i) m_scriptDomains[i].toplevel->RemoveMovie(movie);
}

const SecurityDomain* PlayerZvmCore::RunningSecurityDomain() const {
    PlayerToplevel* running = toplevel();
    for (int32_t i = 0; i < m_scriptDomainCount; ++i) {
        if (m_scriptDomains[i].toplevel == running) return m_scriptDomains[i].securityDomain;
    }
    return nullptr;
}
