// SecurityDomain's class object, its binding to the running code's context and its natives.
#include "zvmglue/system/SecurityDomainGlue.h"

#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "core/URLRequest.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

SecurityDomainClass::SecurityDomainClass(VTable* cvtable)
    : ClassClosure(cvtable, &createInstanceProc), m_bound(core()->gc()) {
    createPrototypeObject();
}

SecurityDomainClass::~SecurityDomainClass() { m_bound.destroy(); }

bool SecurityDomainClass::gcTrace(zvm::GC* gc, size_t cursor) {
    ClassClosure::gcTrace(gc, cursor);
    m_bound.gcTrace(gc);
    return false;
}

ClassClosure* SecurityDomainClass::create(VTable* cvtable) { return createNative<SecurityDomainClass>(cvtable); }

ZvmObject* SecurityDomainClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<SecurityDomainObject>(cls);
}

SecurityDomain* SecurityDomainClass::RecordOf(SecurityContext* context) {
    return context->GetDomain(SecurityContext::kDomainByVersion);
}

SecurityDomainObject* SecurityDomainClass::BoundTo(const void* key) const {
    for (uint32_t i = 0; i < m_bound.length(); ++i) {
        SecurityDomainObject* object = m_bound.get(i);
        if (object->key() == key) return object;
    }
    return nullptr;
}

SecurityDomainObject* SecurityDomainClass::CurrentDomain() {
    SecurityContext* context = PlayerCoreOf(core())->RunningCodeSecurityContext();
    if (context == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    SecurityDomain* record = RecordOf(context);
    const void* key = record != nullptr ? static_cast<const void*>(record) : context;
    if (SecurityDomainObject* bound = BoundTo(key)) return bound;
    if (record != nullptr) {
        record->creationAllowed = true;
    } else {
        m_creationAllowedKey = key;
    }
    Atom argv[1] = {toAtom()};
    construct(0, argv);
    return BoundTo(key);
}

bool SecurityDomainClass::TakeCreation(SecurityDomainObject* object, SecurityContext* context, const void* key) {
    SecurityDomain* record = RecordOf(context);
    if (record != nullptr) {
        if (!record->creationAllowed) return false;
        record->creationAllowed = false;
    } else {
        if (m_creationAllowedKey != key) return false;
        m_creationAllowedKey = nullptr;
    }
    m_bound.add(object);
    return true;
}

void SecurityDomainObject::Bind() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    SecurityContext* context = host->RunningCodeSecurityContext();
    // Without a running context the object stays unbound.
    if (context == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    SecurityDomain* record = SecurityDomainClass::RecordOf(context);
    const void* key = record != nullptr ? static_cast<const void*>(record) : context;
    auto* cls = static_cast<SecurityDomainClass*>(host->GetPlayerClass(zvmglue::kSecurityDomainClassId));
    // Only currentDomain makes these objects.
    if (!cls->TakeCreation(this, context, key)) toplevel()->throwArgumentErrorId(SecurityDomainClass::kCannotConstruct);
    m_context = context;
    m_key = key;
}

namespace zvmglue {

ScriptObject* SecurityDomain_getCurrentDomain(ZvmCore* core, ScriptObject*) {
    auto* cls = static_cast<SecurityDomainClass*>(PlayerCoreOf(core)->GetPlayerClass(kSecurityDomainClassId));
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(cls->CurrentDomain()));
}

String* SecurityDomain_getDomainID(ZvmCore* core, ScriptObject*) {
    SecurityContext* context = PlayerCoreOf(core)->RunningCodeSecurityContext();
    ParsedURL url;
    // The host names the domain; a URL without one (or no running context) has the empty text.
    if (context == nullptr || !url.Parse(context->GetURL())) return core->newStringUTF8("");
    return core->newStringUTF8(url.host.c_str());
}

void SecurityDomain_ctor_impl(ZvmCore*, ScriptObject* self) { reinterpret_cast<SecurityDomainObject*>(self)->Bind(); }

}  // namespace zvmglue
