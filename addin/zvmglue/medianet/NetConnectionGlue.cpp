// NetConnection's class object and its natives.
#include "zvmglue/medianet/NetConnectionGlue.h"

#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

NetConnectionClass::NetConnectionClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    m_defaultObjectEncoding = kAmf3;
    createPrototypeObject();
}

NetConnectionClass::~NetConnectionClass() { m_defaultObjectEncoding = kAmf0; }

ClassClosure* NetConnectionClass::create(VTable* cvtable) { return createNative<NetConnectionClass>(cvtable); }

ZvmObject* NetConnectionClass::createInstanceProc(ClassClosure* cls) {
    auto* connection = newNativeInstance<NetConnectionObject>(cls);
    // NetConnection.defaultObjectEncoding applies to subclasses' connections too: the class object
    // is looked up in the player's class table, whatever class the instance is of.
    auto* own = dynamic_cast<NetConnectionClass*>(cls);
    if (own == nullptr)
        if (PlayerToplevel* top = PlayerCoreOf(cls->core())->toplevel())
            own = dynamic_cast<NetConnectionClass*>(
                top->GetPlayerClass(static_cast<uint32_t>(zvmglue::kNetConnectionClassId)));
    connection->setObjectEncoding(own != nullptr ? own->defaultObjectEncoding() : kAmf3);
    return connection;
}

namespace zvmglue {

uint32_t NetConnection_getDefaultObjectEncoding(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<NetConnectionClass*>(self)->defaultObjectEncoding();
}

void NetConnection_setDefaultObjectEncoding(ZvmCore*, ScriptObject* self, uint32_t value) {
    reinterpret_cast<NetConnectionClass*>(self)->setDefaultObjectEncoding(value);
}

uint32_t NetConnection_getObjectEncoding(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<NetConnectionObject*>(self)->objectEncoding();
}

void NetConnection_setObjectEncoding(ZvmCore*, ScriptObject* self, uint32_t value) {
    reinterpret_cast<NetConnectionObject*>(self)->setObjectEncoding(value);
}

}  // namespace zvmglue
