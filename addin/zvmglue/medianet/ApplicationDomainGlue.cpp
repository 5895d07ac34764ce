#include "zvmglue/medianet/ApplicationDomainGlue.h"

#include "core/Security/SecurityContext.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/system/DomainMemoryGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNoCodeContextError = 2000;
constexpr int32_t kNullNameError = 2007;
constexpr int32_t kDomainRefusedError = 2047;
constexpr int32_t kNoDefinitionError = 2131;
constexpr char kVectorOpen[] = "Vector.<";
constexpr int32_t kVectorOpenLength = 8;

const SecurityDomain* SecurityDomainOf(const SecurityContext* context) {
    return context != nullptr ? context->GetDomain(0) : nullptr;
}

bool IsVectorName(String* name) {
    const int32_t length = name->length();
    return length > 0 && name->charAt(length - 1) == u'>' &&
           name->indexOfLatin1(kVectorOpen, kVectorOpenLength, 0, length) >= 0;
}

// The environment the player library of the running code's world is defined in (of one domain
// in every world): a script-made domain without a parent starts below it, and what it defines is
// no content's.
DomainEnv* LibraryEnvOfRunningWorld(PlayerZvmCore* host) {
    DomainEnv* content = host->ScriptDomainFor(host->RunningSecurityDomain()).env;
    return content != nullptr && content->baseCount() > 1 ? content->base(1) : content;
}

}  // namespace

ApplicationDomainObject* ApplicationDomainObject::ForContext(PlayerToplevel* toplevel, DomainEnv* env,
                                                             SecurityContext* context) {
    ClassClosure* cls = toplevel->GetPlayerClass(zvmglue::kApplicationDomainClassId);
    auto* handle = static_cast<ApplicationDomainObject*>(cls->instanceProc()(cls));
    handle->m_env = env;
    handle->m_toplevel = toplevel;
    handle->m_context = context;
    handle->m_securityDomain = SecurityDomainOf(context);
    return handle;
}

ApplicationDomainObject* ApplicationDomainObject::FromObject(ZvmObject* object) {
    if (object == nullptr || object->traits() == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kApplicationDomainClassId);
    if (traits == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<ApplicationDomainObject*>(object);
}

void ApplicationDomainObject::Construct(ApplicationDomainObject* parent) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    DomainEnv* base = nullptr;
    if (parent != nullptr) {
        m_toplevel = parent->m_toplevel;
        base = parent->m_env;
    } else {
        m_toplevel = host->toplevel();
        base = LibraryEnvOfRunningWorld(host);
    }
    m_securityDomain = SecurityDomainOf(host->RunningCodeSecurityContext());
    if (base == nullptr || m_toplevel == nullptr) return;
    DomainEnv* env = DomainEnv::newDomainEnv(core(), Domain::newDomain(core(), base->domain()), base);
    env->setToplevel(m_toplevel);
    m_env = env;
    // The security context stays none: such a handle names a parent for a load's definitions.
}

void ApplicationDomainObject::Bind(PlayerToplevel* toplevel, SecurityContext* context) {
    m_toplevel = toplevel;
    m_context = context;
    m_securityDomain = SecurityDomainOf(context);
}

bool ApplicationDomainObject::Reachable(bool raise) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    SecurityContext* caller = host->RunningCodeSecurityContext();
    if (m_toplevel == nullptr || m_env == nullptr || caller == nullptr || m_context == nullptr) return false;
    if (SecurityContext::CanAccess(caller, m_context)) return true;
    if (raise) {
        host->toplevel()->throwErrorOfClass(
            Toplevel::kSecurityErrorClassIndex, kDomainRefusedError,
            core()->newStringUTF8(caller->GetURL() != nullptr ? caller->GetURL() : ""),
            core()->newStringUTF8(m_context->GetURL() != nullptr ? m_context->GetURL() : ""));
    }
    return false;
}

ZvmObject* ApplicationDomainObject::ParentDomain() {
    if (m_toplevel == nullptr || m_env == nullptr) return nullptr;
    const ExecContext* running = core()->codeContext();
    if (running != nullptr && running->domainEnv == m_env) return nullptr;
    // The system environment, and the player library's above it (every world's is of one
    // domain), is no one's parent domain.
    if (m_env->baseCount() < 2) return nullptr;
    DomainEnv* parent = m_env->base(1);
    DomainEnv* library = LibraryEnvOfRunningWorld(PlayerCoreOf(core()));
    if (parent->baseCount() < 2 || (library != nullptr && parent->domain() == library->domain())) return nullptr;
    return ForContext(m_toplevel, parent, m_context);
}

Atom ApplicationDomainObject::GetDefinition(String* name) {
    if (m_context == nullptr || m_toplevel == nullptr) return kNullAtom;
    if (!Reachable(true)) return kNullAtom;
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (name == nullptr) host->toplevel()->throwTypeErrorNamed(kNullNameError, "definitionName");
    Atom found = kUndefinedAtom;
    if (IsVectorName(name)) {
        // The vector class applied to the element type, each part found as the name lookup finds
        // it; any failure is an unknown name.
        if (PlayerZvmCore::Guarded(
                host, [&] { found = host->GetDefinitionByName(name, 0, m_env); }, [](Exception*) {}))
            return found;
    } else if (host->FindDefinition(name, &found, m_env)) {
        return found;
    }
    host->toplevel()->throwReferenceErrorString(kNoDefinitionError, name);
    return kUndefinedAtom;
}

bool ApplicationDomainObject::HasDefinition(String* name) {
    if (name == nullptr || !Reachable(false)) return false;
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (!IsVectorName(name)) {
        Atom found = kUndefinedAtom;
        return host->FindDefinition(name, &found, m_env);
    }
    return PlayerZvmCore::Guarded(
        host, [&] { host->GetDefinitionByName(name, 0, m_env); }, [](Exception*) {});
}

ZvmObject* ApplicationDomainObject::DefinitionNames() {
    if (m_context == nullptr || m_toplevel == nullptr) return nullptr;
    if (!Reachable(true)) return nullptr;
    PlayerZvmCore* host = PlayerCoreOf(core());
    DomainEnv* library = LibraryEnvOfRunningWorld(host);
    // The library's domain, and the system's below it, define nothing of the content's.
    if (m_env->baseCount() < 2 || (library != nullptr && m_env->domain() == library->domain()))
        return reinterpret_cast<ZvmObject*>(host->toplevel()->GetDefinitionNames(nullptr));
    return reinterpret_cast<ZvmObject*>(host->toplevel()->GetDefinitionNames(m_env));
}

ZvmObject* ApplicationDomainObject::DomainMemory() {
    if (m_context == nullptr || m_toplevel == nullptr) return nullptr;
    if (!Reachable(true)) return nullptr;
    return zvmglue::DomainMemoryOf(m_env);
}

void ApplicationDomainObject::SetDomainMemory(ZvmObject* memory) {
    if (m_context == nullptr || m_toplevel == nullptr) return;
    if (!Reachable(true)) return;
    zvmglue::SetDomainMemoryOf(core(), m_env, memory);
}

ApplicationDomainClass::ApplicationDomainClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* ApplicationDomainClass::create(VTable* cvtable) { return createNative<ApplicationDomainClass>(cvtable); }

ZvmObject* ApplicationDomainClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<ApplicationDomainObject>(cls);
}

namespace zvmglue {

namespace {
ApplicationDomainObject* AsDomain(ScriptObject* self) { return reinterpret_cast<ApplicationDomainObject*>(self); }
}  // namespace

void ApplicationDomain_init(ZvmCore*, ScriptObject* self, ScriptObject* parent) {
    AsDomain(self)->Construct(AsDomain(parent));
}

ScriptObject* ApplicationDomain_current(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    const ExecContext* running = core->codeContext();
    if (running == nullptr || running->domainEnv == nullptr)
        host->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNoCodeContextError);
    return reinterpret_cast<ScriptObject*>(
        ApplicationDomainObject::ForContext(host->toplevel(), running->domainEnv, host->RunningCodeSecurityContext()));
}

ScriptObject* ApplicationDomain_getParentDomain(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsDomain(self)->ParentDomain());
}

ThunkAtom ApplicationDomain_getDefinition(ZvmCore*, ScriptObject* self, String* name) {
    return AsDomain(self)->GetDefinition(name);
}

bool ApplicationDomain_hasDefinition(ZvmCore*, ScriptObject* self, String* name) {
    return AsDomain(self)->HasDefinition(name);
}

ThunkAtom ApplicationDomain_definitionNames(ZvmCore*, ScriptObject* self) {
    ZvmObject* names = AsDomain(self)->DefinitionNames();
    return names != nullptr ? names->toAtom() : kNullAtom;
}

ScriptObject* ApplicationDomain_getDomainMemory(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsDomain(self)->DomainMemory());
}

void ApplicationDomain_setDomainMemory(ZvmCore*, ScriptObject* self, ScriptObject* memory) {
    AsDomain(self)->SetDomainMemory(reinterpret_cast<ZvmObject*>(memory));
}

}  // namespace zvmglue
