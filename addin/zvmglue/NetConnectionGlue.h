#pragma once
// The class object of NetConnection, with the object encoding that new connections start with,
// and the least of a connection: its own object encoding.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class NetConnectionObject final : public ZvmObject {
public:
    NetConnectionObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    uint32_t objectEncoding() const { return m_objectEncoding; }
    void setObjectEncoding(uint32_t value) { m_objectEncoding = value; }

private:
#define NET_CONNECTION_OBJECT_FIELDS(F) F(uint32_t, m_objectEncoding)
    ZVM_GC_FIELDS(ZvmObject, NET_CONNECTION_OBJECT_FIELDS)
};

class NetConnectionClass final : public ClassClosure {
public:
    static constexpr uint32_t kAmf0 = 0;
    static constexpr uint32_t kAmf3 = 3;

    explicit NetConnectionClass(VTable* cvtable);
    ~NetConnectionClass() override;
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    uint32_t defaultObjectEncoding() const { return m_defaultObjectEncoding; }
    void setDefaultObjectEncoding(uint32_t value) { m_defaultObjectEncoding = value; }

private:
#define NET_CONNECTION_CLASS_FIELDS(F) F(uint32_t, m_defaultObjectEncoding)
    ZVM_GC_FIELDS(ClassClosure, NET_CONNECTION_CLASS_FIELDS)
};
