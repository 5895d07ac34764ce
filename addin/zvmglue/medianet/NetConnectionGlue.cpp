// NetConnection's class object and its natives.
#include "zvmglue/medianet/NetConnectionGlue.h"

#include "zvmglueNatives.h"

NetConnectionClass::NetConnectionClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    m_defaultObjectEncoding = kAmf3;
    createPrototypeObject();
}

NetConnectionClass::~NetConnectionClass() { m_defaultObjectEncoding = kAmf0; }

ClassClosure* NetConnectionClass::create(VTable* cvtable) { return createNative<NetConnectionClass>(cvtable); }

ZvmObject* NetConnectionClass::createInstanceProc(ClassClosure* cls) {
    auto* connection = newNativeInstance<NetConnectionObject>(cls);
    // A subclass's class object is not ours: its connections start with AMF3.
    auto* own = dynamic_cast<NetConnectionClass*>(cls);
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
