#pragma once
// The class object of NetConnection, with the object encoding that new connections start with,
// and a connection: its own object encoding and its link to a media server (ScriptConnection).

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class ScriptConnection;

class NetConnectionObject final : public EventDispatcherObject {
public:
    NetConnectionObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~NetConnectionObject() override;
    uint32_t objectEncoding() const { return m_objectEncoding; }
    void setObjectEncoding(uint32_t value) { m_objectEncoding = value; }
    // The connection to a server, none before connect and after close (not collected: the
    // record outlives this object until the host frees it outside a sweep).
    ScriptConnection* link() const { return m_link; }
    void setLink(ScriptConnection* link) { m_link = link; }
    // The script's status handler (the class's own method closure).
    ZvmObject* statusHandler() const { return m_statusHandler; }
    void setStatusHandler(ZvmObject* handler) { m_statusHandler = handler; }
    // The script's handler of call answers (token, result, value).
    ZvmObject* answerHandler() const { return m_answerHandler; }
    void setAnswerHandler(ZvmObject* handler) { m_answerHandler = handler; }

private:
#define NET_CONNECTION_OBJECT_FIELDS(F)                                                                                \
    F(uint32_t, m_objectEncoding)                                                                                      \
    F(ScriptConnection*, m_link)                                                                                       \
    F(zvm::RCMember<ZvmObject>, m_statusHandler) F(zvm::RCMember<ZvmObject>, m_answerHandler)
    ZVM_GC_FIELDS(EventDispatcherObject, NET_CONNECTION_OBJECT_FIELDS)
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
