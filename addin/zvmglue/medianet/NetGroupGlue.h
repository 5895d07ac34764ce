#pragma once
// NetGroup: a script group object and the record behind it (`LegacyNetGroup`), which joins the
// group on the connection's RTMFP side, carries the script's commands to it and hands the
// group's statuses and events back to script on the player's thread.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/rtmfp_interface/RtmfpConnection.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class GroupHandle;
class NetGroupObject;
class ScriptConnection;

// Not collected: the connection owns it and frees it outside a sweep once its object went.
class LegacyNetGroup final : public RtmfpGroupTarget {
public:
    LegacyNetGroup(ScriptConnection* connection, NetGroupObject* owner);
    ~LegacyNetGroup() override;
    LegacyNetGroup(const LegacyNetGroup&) = delete;
    LegacyNetGroup& operator=(const LegacyNetGroup&) = delete;

    ScriptConnection* connection() const { return m_connection; }
    NetGroupObject* scriptObject() const { return m_owner; }
    bool dead() const { return m_owner == nullptr; }
    // The script object went: its group is left without a notice (nothing is left to carry).
    void Detach();
    // The connection went first: the group is left and the object keeps no record.
    void ConnectionGone();

    // Joins the group of `groupspec` (null: none), reporting failures as statuses.
    void Join(const char* groupspec, bool hasGroupspec);
    // Leaves the group with "NetGroup.Connect.Closed" on the connection; inside the group's own
    // status handler only after the handler returns.
    void Close();
    // The group's statuses and events that arrived, each to script in turn.
    void DrainCallbacks();

    // The user has not let this content use peer-to-peer groups (yet, or with a remembered
    // refusal in `rejected`); groupspecs without peers need no leave.
    bool PeerToPeerBlocked(bool* rejected) const;
    RtmfpConnection* Rtmfp() const;
    GroupHandle* group() const { return m_group; }
    bool Connected() const;

    // From the connection's socket as it drains its queue (player thread): kept for
    // DrainCallbacks, so script runs from the connection's delivery only.
    void OnRtmfpGroupStatus(const std::string& code, const std::string& level) override;
    void OnRtmfpGroupEvent(const RtmfpEvent& event) override;

private:
    struct Deferred {
        std::string code;
        std::string level;
        std::shared_ptr<RtmfpEvent> event;
    };
    void Queue(Deferred deferred);
    void Deliver(const Deferred& deferred);
    void Leave();
    void ForwardUnhandled(const std::string& code, const std::string& level);

    ScriptConnection* m_connection;
    NetGroupObject* m_owner;
    std::string m_groupspec;
    GroupHandle* m_group = nullptr;
    bool m_inStatusDispatch = false;
    bool m_closePending = false;
    bool m_closed = false;
    std::recursive_mutex m_callbackLock;
    std::deque<Deferred> m_callbacks;
};

class NetGroupObject final : public EventDispatcherObject {
public:
    // The dispatcher's command codes.
    enum Code : int32_t {
        kClose = 0,
        kPost = 344,
        kSendToNearest = 345,
        kSendToNeighbor = 346,
        kGetReceiveMode = 347,
        kSetReceiveMode = 348,
        kGetEstimatedMemberCount = 349,
        kGetNeighborCount = 350,
        kGetLocalCoverageFrom = 353,
        kGetLocalCoverageTo = 354,
        kGetReplicationStrategy = 355,
        kSetReplicationStrategy = 356,
        kUpdateHaveBlocks = 357,
        kUpdateWantBlocks = 358,
        kWriteRequestedBlock = 359,
        kDenyRequestedBlock = 360,
        kAddNeighbor = 361,
        kAddMemberHint = 362,
    };
    static constexpr int32_t kNullArgumentError = 2007;
    static constexpr int32_t kNotConnectedError = 2126;
    static constexpr int32_t kNotRtmfpError = 2129;
    static constexpr int32_t kNoPeerError = 2154;

    NetGroupObject(VTable* vtable, ZvmObject* delegate);
    ~NetGroupObject() override;

    LegacyNetGroup* record() const { return m_record; }
    void setRecord(LegacyNetGroup* record) { m_record = record; }
    ZvmObject* statusHandler() const { return m_status; }
    uint32_t objectEncoding() const;

    void Construct(ZvmObject* connection, String* groupspec, ZvmObject* status);
    Atom Invoke(int32_t code, uint32_t argc, const Atom* argv);
    // The record for the natives that need a connected one (else 2154 or 2126); the commands also
    // need the content's leave for peer-to-peer groups (else 2154), the coverage and address
    // getters do not.
    LegacyNetGroup* ConnectedRecord(bool needsPeerToPeer = true);
    // This object's number among the process's groups.
    int64_t instanceNumber() const { return m_instanceNumber; }

private:
#define NET_GROUP_OBJECT_FIELDS(F)                                                                                     \
    F(LegacyNetGroup*, m_record)                                                                                       \
    F(zvm::RCMember<ZvmObject>, m_status) F(zvm::RCMember<ZvmObject>, m_connection) F(int64_t, m_instanceNumber)
    ZVM_GC_FIELDS(EventDispatcherObject, NET_GROUP_OBJECT_FIELDS)
};

class NetGroupClass final : public ClassClosure {
public:
    explicit NetGroupClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
