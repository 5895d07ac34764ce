#pragma once
// LocalConnection: a script's connections to the other players of this machine through the
// local-connection block (core/lcexchangedata) and the player's managers of it
// (core/localconnection). A connection name is registered for the object's listener; sends are
// queued and leave one per idle tick, each reported back as a "status" event; received calls are
// checked against the sender's domain and the object's allow list and run on its client.
//
// Everything runs on the script thread: the managers move messages in IdleLocalConnections, from
// the player's idle step.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/localconnection/LcSenderCheck.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class LocalConnectionManager;
class LocalConnectionObject;
class PlayerZvmCore;

// What a connection's listener and its messages hold of the object: the object (null once it
// went) and the facts of its content's security context when it first used the block. Plain
// memory, counted by the object and by every listener and message that name it.
struct LcOwnerRecord {
    LocalConnectionObject* object = nullptr;
    int32_t references = 1;
    std::string url;
    int32_t sandbox = 0;
    bool usesExactDomain = true;
    int32_t dwzVersion = 0;

    void Retain() { ++references; }
    void Release() {
        if (--references == 0) delete this;
    }
};

class LocalConnectionObject final : public EventDispatcherObject {
public:
    LocalConnectionObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~LocalConnectionObject() override;

    ZvmObject* client() const {
        return m_client != nullptr ? m_client.get() : const_cast<LocalConnectionObject*>(this);
    }
    void SetClient(ZvmObject* client) { m_client = client; }
    bool isPerUser() const { return m_isPerUser != 0; }
    void SetPerUser(bool on) { m_isPerUser = on ? 1 : 0; }
    bool used() const { return m_used != 0; }
    void MarkUsed() { m_used = 1; }

    // The owner record, made with the running content's facts on first need.
    LcOwnerRecord* Owner();
    const std::vector<LcAllowEntry>& allowList() const;
    void AddGrant(LcAllowEntry entry);

private:
    LcOwnerRecord* m_owner = nullptr;
    std::vector<LcAllowEntry>* m_allowList = nullptr;
#define LOCAL_CONNECTION_OBJECT_FIELDS(F)                                                                              \
    F(zvm::RCMember<ZvmObject>, m_client)                                                                              \
    F(uint8_t, m_isPerUser)                                                                                            \
    F(uint8_t, m_used)
    ZVM_GC_FIELDS(EventDispatcherObject, LOCAL_CONNECTION_OBJECT_FIELDS)
};

class LocalConnectionClass final : public ClassClosure {
public:
    explicit LocalConnectionClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The blocks a host's managers use. By default the machine's shared block and this user's block;
// tests give keys and semaphore names of their own.
struct LocalConnectionHostConfig {
    bool ownBlocks = false;
    key_t sharedKey = 0;
    std::string sharedSemaphore;
    key_t perUserKey = 0;
    std::string perUserSemaphore;
};

// Gives the host its blocks (before its first connect or send).
void ConfigureLocalConnections(PlayerZvmCore* host, const LocalConnectionHostConfig& config);
// One tick of the host's managers: a message in for one of its listeners, one of its queued
// messages out. True when something moved.
bool IdleLocalConnections(PlayerZvmCore* host);
// What a listener does with a message taken from the block for the object: the header read, the
// sender checked, the arguments decoded and the client's method called.
void ReceiveLocalConnectionMessage(LocalConnectionObject* object, const uint8_t* bytes, size_t length);
// Removes the host's names from the blocks and detaches them.
void TeardownLocalConnections(PlayerZvmCore* host);
