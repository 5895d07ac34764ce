// Code runs in the security context of the movie it belongs to: a timeline's blocks in their
// movie's, a function's body in the context that defined it. Scripting a clip of another
// domain's movie needs that movie's grant.
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeClipMembers.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"

namespace {

// Content of this version and earlier has no security domains: it may script any clip.
constexpr int32_t kLastVersionWithoutDomains = 5;
// Contexts derived from derived contexts, followed back at most this far.
constexpr int32_t kMaxDependentContexts = 8;

}  // namespace

SecurityContext* ActionInterpreter::ContextOfClip(ScriptThread* thread) const {
    if (thread == nullptr || m_player == nullptr) return nullptr;
    ScriptPlayer* movie = thread->GetScriptPlayer();
    return movie != nullptr ? m_player->MovieSecurityContext(movie) : nullptr;
}

bool ActionInterpreter::MayScriptClip(ScriptThread* clip) const {
    if (clip == nullptr || !m_running || m_context == nullptr) return true;
    // The running movie's own clips, without a look in the context table (a level's movie that
    // now holds content of another URL is another context's).
    const ScriptPlayer* own = m_context->GetScriptPlayer();
    if (own != nullptr && clip->GetScriptPlayer() == own && std::strcmp(own->URL(), m_context->GetURL()) == 0)
        return true;
    SecurityContext* target = ContextOfClip(clip);
    return target == nullptr || MayScriptContext(target);
}

bool ActionInterpreter::MayScriptContext(const SecurityContext* target) const {
    if (target == m_context) return true;
    // Contexts made outside the player's table carry no domains to compare.
    if (target->exactDomain == nullptr || m_context->exactDomain == nullptr) return true;
    if (target->GetEffectiveDomain() == m_context->GetEffectiveDomain()) return true;
    if (m_context->movieVersion <= kLastVersionWithoutDomains) return true;
    // A context retired when the player's security was cleared keeps domains the table no longer
    // hands out: what it made (a shared object's data the player keeps) is compared by URL.
    if ((target->table == nullptr || m_context->table == nullptr) &&
        CorePlayer::SameDomain(m_context->GetURL(), target->GetURL(), m_context->UsesExactDomainRules()))
        return true;
    return SecurityContext::CanAccess(m_context, target);
}

bool ActionInterpreter::MayScriptObject(const ScriptObject* object) {
    if (object == nullptr || !m_running || m_context == nullptr) return true;
    if (object->m_clip != nullptr) {
        ScriptThread* clip = object->m_clip->Live();
        return clip == nullptr || MayScriptClip(clip);
    }
    // An object made while no context was current is the player's own (a global object built
    // before any movie had a context, a notice's record), as a clip of a movie without one is.
    const SecurityContext* made = object->m_context;
    if (made == nullptr) return true;
    // What the global object's library made (the classes and their prototypes) belongs to the
    // context the library built them for.
    for (int32_t depth = 0; made->isDependent && made->parent != nullptr && depth < kMaxDependentContexts; ++depth)
        made = made->parent;
    return MayScriptContext(made);
}

bool ActionInterpreter::MayInheritFrom(const ScriptObject* prototype) {
    // The library's classes stand behind the objects of more than one domain here; what content
    // made is inherited only where it may be scripted.
    const SecurityContext* made = prototype != nullptr ? prototype->m_context : nullptr;
    return (made != nullptr && made->isDependent) || MayScriptObject(prototype);
}

bool MayScriptClip(ActionInterpreter* in, ScriptThread* clip) {
    // Contexts made outside the player's table (tests, tools) carry no domains; the natives compare
    // their URLs.
    const SecurityContext* running = in->RunningContext();
    const SecurityContext* owner = in->ContextOfClip(clip);
    if (running != nullptr && owner != nullptr && running != owner &&
        (running->exactDomain == nullptr || owner->exactDomain == nullptr))
        return running->IsSystemDomain() ||
               CorePlayer::SameDomain(running->GetURL(), owner->GetURL(), running->UsesExactDomainRules());
    return in->MayScriptClip(clip);
}

ScriptAtom ActionInterpreter::ClipValue(ScriptThread* thread) {
    ScriptAtom value;
    if (thread != nullptr) value.FromObject(this, ClipObject(thread));
    return value;
}

bool ActionInterpreter::RefusedAccess(ScriptAtom object) {
    if (object.IsClip()) {
        ScriptThread* clip = ResolveClip(object);
        return clip != nullptr && !MayScriptClip(clip);
    }
    return object.IsObject() && !MayScriptObject(object.GetObject());
}

ActionInterpreter::InContext::InContext(ActionInterpreter* in, SecurityContext* context) : m_in(in) {
    if (context == nullptr || context == in->m_context) return;
    m_switched = true;
    m_saved = in->m_context;
    m_savedSet = GlobalSet{in->m_global, in->m_objectProto, in->m_functionProto, in->m_arrayProto, in->m_stringProto};
    m_savedKey = in->m_globalKey;
    in->m_context = context;
    in->SelectGlobalObject();
    if (in->m_player != nullptr) m_enter.emplace(in->m_player, context);
}

ActionInterpreter::InContext::~InContext() {
    if (!m_switched) return;
    m_enter.reset();
    m_in->m_context = m_saved;
    m_in->m_global = m_savedSet.global, m_in->m_objectProto = m_savedSet.objectProto;
    m_in->m_functionProto = m_savedSet.functionProto, m_in->m_arrayProto = m_savedSet.arrayProto;
    m_in->m_stringProto = m_savedSet.stringProto;
    m_in->m_globalKey = m_savedKey;
}
