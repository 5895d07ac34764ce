// SecurityDomain's class object, its binding to the running code's context and its natives.
#include "zvmglue/system/SecurityDomainGlue.h"

#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

SecurityDomainClass::SecurityDomainClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* SecurityDomainClass::create(VTable* cvtable) { return createNative<SecurityDomainClass>(cvtable); }

ZvmObject* SecurityDomainClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<SecurityDomainObject>(cls);
}

SecurityDomainObject* SecurityDomainClass::CurrentDomain() {
    SecurityContext* context = PlayerCoreOf(core())->contentSecurityContext();
    if (context == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    if (m_bound != nullptr && m_boundContext == context) return m_bound;
    m_creationAllowed = true;
    Atom argv[1] = {toAtom()};
    construct(0, argv);
    return m_bound;
}

bool SecurityDomainClass::TakeCreation(SecurityDomainObject* object, SecurityContext* context) {
    if (!m_creationAllowed) return false;
    m_creationAllowed = false;
    m_bound = object;
    m_boundContext = context;
    return true;
}

void SecurityDomainObject::Bind() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    SecurityContext* context = host->contentSecurityContext();
    if (context == nullptr) ZORVEL_ASSERT_FAILED();
    auto* cls = static_cast<SecurityDomainClass*>(host->GetPlayerClass(zvmglue::kSecurityDomainClassId));
    // Only currentDomain makes these objects.
    if (context == nullptr || !cls->TakeCreation(this, context))
        toplevel()->throwArgumentErrorId(SecurityDomainClass::kCannotConstruct);
    m_context = context;
}

namespace zvmglue {

ScriptObject* SecurityDomain_getCurrentDomain(ZvmCore* core, ScriptObject*) {
    auto* cls = static_cast<SecurityDomainClass*>(PlayerCoreOf(core)->GetPlayerClass(kSecurityDomainClassId));
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(cls->CurrentDomain()));
}

String* SecurityDomain_getDomainID(ZvmCore* core, ScriptObject*) {
    SecurityContext* context = PlayerCoreOf(core)->contentSecurityContext();
    ParsedURL url;
    // The host names the domain; a URL without one (or no running context) has the empty text.
    if (context == nullptr || !url.Parse(context->GetURL())) return core->newStringUTF8("");
    return core->newStringUTF8(url.host.c_str());
}

void SecurityDomain_ctor_impl(ZvmCore*, ScriptObject* self) { reinterpret_cast<SecurityDomainObject*>(self)->Bind(); }

}  // namespace zvmglue
