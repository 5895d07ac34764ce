#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "rtmfp/RtmfpListener.h"
#include "rtmfp/SortedSet.h"
#include "rtmfp/UInt256.h"

class GroupNeighbor;
class Instance;
class RtmfpGroup;
class RtmfpGroupCallbacks;
class SendFlow;
class RecvFlow;
class Timer;

// The instance's groups keyed by group ID, the listener of every group flow: it routes the flows'
// events to the neighbour that owns them by the flow's kind and answers the signed hello that
// opens an incoming control flow. Instance thread only.
class GroupManager : public RtmfpObject, public RtmfpListener {
public:
    using Bytes = std::vector<uint8_t>;

    // Kinds stored on the group's flows.
    enum FlowKind : int32_t {
        kIncomingControl = 256,
        kControl = 272,
        kRouting = 288,
        kReplication = 304,
        kStream = 320,
        kAvailability = 336,
        kFragmentData = 352,
        kPostingControl = 368,
        kPostingData = 384,
    };

    explicit GroupManager(Instance* instance);
    ~GroupManager() override;

    RtmfpGroup* join(const Bytes& groupId, const Bytes* key, RtmfpGroupCallbacks* callbacks, void* context);
    void removeGroup(RtmfpGroup* group, const Bytes& groupId);
    void registerNeighbor(GroupNeighbor* neighbor, SendFlow* control);
    void unregisterNeighbor(SendFlow* control);
    void closeAllGroups();
    size_t groupCount() const { return m_groups.size(); }

    uint32_t random() { return m_generator.next(); }
    static uint32_t randomMax() { return MinstdGenerator::kMaximum; }
    // The next value as a fraction of randomMax; the value itself too when asked for.
    double randomFraction(uint32_t* value = nullptr) {
        const uint32_t drawn = random();
        if (value != nullptr) *value = drawn;
        return static_cast<double>(drawn) / randomMax();
    }
    const UInt256& ownAddress() const { return m_own; }
    Instance* instance() const { return m_instance; }

    SendFlow* openFlow(uint64_t kind, SendFlow* existing, const uint8_t* epd, uint32_t epdLength, int32_t priority,
                       uint32_t capacity, RecvFlow* associated);

    // The flow kind stored for a group flow kind, 0 for the kinds refused here.
    static int32_t flowKindOf(uint64_t groupKind);

    void onRecvFlow(RecvFlow* flow) override;
    void onRecvFlowData(RecvFlow* flow, void* context, const uint8_t* bytes, uint32_t length, uint64_t sequence,
                        uint32_t fragments) override;
    void OnRecvFlowClose(RecvFlow* flow, void* context, int32_t reason) override;
    bool onSendFlowWritable(SendFlow* flow, void* context) override;
    void OnSendFlowException(SendFlow* flow, void* context, uint64_t code) override;

    size_t servedCount() const { return m_servedCount; }
    // One round of the serving choice across every group (the timer runs it every 10 s).
    void chooseServed();

private:
    static void onServingTimer(Timer* timer, uint32_t now, void* manager);
    void onHello(RecvFlow* flow, const uint8_t* bytes, uint32_t length);

    Instance* m_instance;
    UInt256 m_own;
    std::map<SendFlow*, GroupNeighbor*, RtmfpObject::BySerial> m_neighbors;
    std::map<Bytes, RtmfpGroup*> m_groups;  // retained
    MinstdGenerator m_generator;
    Timer* m_servingTimer = nullptr;
    size_t m_servedCount = 0;
};
