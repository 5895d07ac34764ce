#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "rtmfp/RangeSet.h"
#include "rtmfp/RtmfpBitVector.h"
#include "rtmfp/Timer.h"

class Flow;
class GroupNeighbor;
class Instance;
class MulticastNeighborStream;
class MulticastPublisher;
class MulticastStream;
class MulticastSubscriber;
class RecvFlow;
class RtmfpGroup;
class SendFlow;

// A one-shot delay that can be moved, re-armed after it fired, or cancelled. The argument is not
// retained: the owner cancels before it goes.
struct MulticastTimer {
    MulticastTimer() = default;
    MulticastTimer(const MulticastTimer&) = delete;
    MulticastTimer& operator=(const MulticastTimer&) = delete;
    ~MulticastTimer() { cancel(); }
    bool running() const { return timer != nullptr && timer->list() != nullptr && !timer->isCancelled(); }
    void arm(Instance* instance, Timer::Callback callback, void* argument, uint32_t delay);
    void cancel();
    Timer* timer = nullptr;
};

// One fragment number a stream knows of: its payload once it arrived, the neighbours that have it
// and the pull under way for it.
class MulticastFragmentRecord {
public:
    MulticastFragmentRecord(MulticastStream* stream, uint64_t number, uint32_t now)
        : m_stream(stream), m_number(number), m_created(now) {}
    MulticastFragmentRecord(const MulticastFragmentRecord&) = delete;
    MulticastFragmentRecord& operator=(const MulticastFragmentRecord&) = delete;
    ~MulticastFragmentRecord() { dropPull(); }

    uint64_t number() const { return m_number; }
    uint8_t flags() const { return m_flags; }
    uint64_t following() const { return m_following; }
    bool hasPayload() const { return m_hasPayload; }
    const std::vector<uint8_t>& payload() const { return m_payload; }
    uint32_t created() const { return m_created; }
    bool isPulling() const { return m_pulledFrom != nullptr; }
    MulticastNeighborStream* pulledFrom() const { return m_pulledFrom; }
    bool givenUp() const { return m_givenUp; }
    void giveUp() { m_givenUp = true; }
    bool heldBy(const MulticastNeighborStream* state) const { return m_holders.count(state) != 0; }
    void forget(const MulticastNeighborStream* state);

    // True when the payload was stored now.
    bool store(MulticastNeighborStream* source, uint8_t flags, uint64_t following, const uint8_t* payload,
               uint32_t length);
    bool startPull(uint32_t timeout, MulticastNeighborStream* state);
    void dropPull();
    // Fires the pending pull's timeout at once.
    void expirePull();

private:
    static void onPullTimer(Timer* timer, uint32_t now, void* record);

    MulticastStream* m_stream;
    uint64_t m_number;
    uint32_t m_created;
    uint8_t m_flags = 0;
    uint64_t m_following = 0;
    bool m_hasPayload = false;
    bool m_givenUp = false;
    std::vector<uint8_t> m_payload;
    std::set<const MulticastNeighborStream*> m_holders;
    std::set<const MulticastNeighborStream*> m_asked;
    MulticastNeighborStream* m_pulledFrom = nullptr;
    MulticastTimer m_pullTimer;
};

// One neighbour's part in one stream: the flows to and from it, what it holds, which residues it
// wants pushed and which this side asked it to push.
class MulticastNeighborStream : public RtmfpObject {
public:
    static constexpr uint32_t kSendCapacity = 65536;
    static constexpr uint32_t kDataReceiveBuffer = 16776192;
    static constexpr uint32_t kNoRtt = 131072;

    MulticastNeighborStream(MulticastStream* stream, GroupNeighbor* neighbor);
    ~MulticastNeighborStream() override;

    GroupNeighbor* neighbor() const { return m_neighbor; }
    MulticastStream* stream() const { return m_stream; }
    bool isClosed() const { return m_closed; }
    bool holds(uint64_t n) const { return m_fragments.contains(n); }
    uint64_t lowerBound() const { return m_lowerBound; }
    const RtmfpBitVector& ownPushMask() const { return m_ownMask; }

    bool openAvailabilityFlow();
    void adoptIncomingAvailabilityFlow(RecvFlow* flow);
    void adoptIncomingDataFlow(RecvFlow* flow);
    void onAvailabilityMessage(const uint8_t* bytes, uint32_t length);
    void onDataMessage(const uint8_t* bytes, uint32_t length);
    bool sendFragmentsMap(const RangeSet& held, uint64_t counter);
    bool sendFragment(const MulticastFragmentRecord* record);
    bool pull(MulticastFragmentRecord* record, uint32_t timeout);
    bool setPushResidue(uint64_t n);
    void clearPushResidue(uint64_t n);
    bool wantsPush(uint64_t n) const;
    void clearNeighbourPushMask() { m_neighbourMask.resize(0); }
    uint32_t smoothedRtt() const;
    // Data sent, control sent, data received, control received.
    void addRates(uint32_t now, double rates[4]) const;
    // Also when any of this neighbour's flows closed or failed.
    void close();

private:
    bool sendPushMask();

    MulticastStream* m_stream;
    GroupNeighbor* m_neighbor;
    SendFlow* m_availability = nullptr;
    RecvFlow* m_incomingAvailability = nullptr;
    SendFlow* m_data = nullptr;
    RecvFlow* m_incomingData = nullptr;
    RtmfpBitVector m_neighbourMask;
    RtmfpBitVector m_ownMask{8};
    uint64_t m_lowerBound = 0;
    RangeSet m_fragments;
    uint64_t m_lastMapCounter = 0;
    bool m_closed = false;
};

// The fragment window of one stream in one group and its exchange with the group's neighbours:
// availability announcements, pulls of missing fragments, pushes to neighbours that asked, and
// trimming by time. Instance thread only.
class MulticastStream : public RtmfpObject {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr uint8_t kMetadataByte = 0x21;
    static constexpr uint8_t kFirst = 0x20;
    static constexpr uint8_t kMore = 0x10;
    static constexpr uint8_t kNotDelivered = 0x02;
    static constexpr uint8_t kEndOfStream = 0x01;
    static constexpr uint32_t kMaxRecords = 32768;
    static constexpr uint32_t kPushPeriod = 1950;
    static constexpr uint32_t kIdleClose = 900000;
    static constexpr uint32_t kPullTimeout = 1000;

    struct Statistics {
        uint64_t bytes = 0;
        uint64_t fragments = 0;
    };

    explicit MulticastStream(RtmfpGroup* group);
    ~MulticastStream() override;

    virtual MulticastPublisher* asPublisher() { return nullptr; }
    virtual MulticastSubscriber* asSubscriber() { return nullptr; }
    virtual void onAvailability(MulticastNeighborStream* state, const RangeSet& announced);
    virtual void onFragmentsStored(MulticastFragmentRecord* record) { (void)record; }

    RtmfpGroup* group() const { return m_group; }
    Instance* instance() const;
    void* context() const { return m_context; }
    void setContext(void* context) { m_context = context; }
    bool isAttached() const { return m_attached; }
    bool isClosed() const { return m_closed; }
    const Bytes& streamId() const { return m_streamId; }

    void setWindowDuration(uint32_t ms);
    void setRelayMargin(uint32_t ms);
    void setLivenessTimeout(uint32_t ms) { m_liveness = ms; }
    void setAvailabilityUpdatePeriod(uint32_t ms);
    void setFetchPeriod(uint32_t ms);
    void setServerFetchMargin(uint32_t ms);
    void setPushNeighborLimit(uint32_t limit) { m_pushLimit = limit; }
    void setAvailabilitySendToAll(bool all) { m_sendToAll = all; }
    uint32_t windowDuration() const { return m_window; }
    uint32_t relayMargin() const { return m_relayMargin; }
    uint32_t livenessTimeout() const { return m_liveness; }
    uint32_t availabilityUpdatePeriod() const { return m_updatePeriod; }
    uint32_t fetchPeriod() const { return m_fetchPeriod; }
    uint32_t serverFetchMargin() const { return m_serverFetchMargin; }
    uint32_t pushNeighborLimit() const { return m_pushLimit; }
    bool availabilitySendToAll() const { return m_sendToAll; }

    // Pushed to peers, requested by peers, pushed from peers, requested from peers.
    const Statistics& pushedToPeers() const { return m_stats[0]; }
    const Statistics& requestedByPeers() const { return m_stats[1]; }
    const Statistics& pushedFromPeers() const { return m_stats[2]; }
    const Statistics& requestedFromPeers() const { return m_stats[3]; }
    void noteSent(uint32_t bytes, bool pushed) { note(pushed ? 0 : 1, bytes); }
    void noteReceived(uint32_t bytes, bool pushed) { note(pushed ? 2 : 3, bytes); }
    // Bytes per second over the neighbours' flows: data sent, control sent, data received,
    // control received.
    void rates(double out[4]) const;
    uint64_t duplicates() const { return m_duplicates; }

    void createNeighbourStates();
    void onNeighbourAdded(GroupNeighbor* neighbor);
    MulticastNeighborStream* neighbourState(GroupNeighbor* neighbor, bool create);
    void closeNeighbourState(GroupNeighbor* neighbor);
    void removeNeighbourState(MulticastNeighborStream* state);
    void sendAvailabilityTo(MulticastNeighborStream* state);
    size_t neighbourStateCount() const { return m_states.size(); }
    const std::vector<MulticastNeighborStream*>& pullOrder() const { return m_pullList; }
    const std::vector<MulticastNeighborStream*>& pushOrder() const { return m_pushList; }

    MulticastFragmentRecord* fragmentRecord(uint64_t number, bool create);
    // 0 stored, 1 not stored, -1 error.
    int32_t onFragmentMessage(MulticastNeighborStream* state, const uint8_t* bytes, uint32_t length);
    int32_t onFragment(MulticastNeighborStream* state, uint8_t flags, uint64_t number, uint64_t following,
                       const uint8_t* payload, uint32_t length);
    static bool writeFragment(const MulticastFragmentRecord* record, Bytes* out);
    const Bytes* streamMetadata();
    void onPullFailed(MulticastFragmentRecord* record, MulticastNeighborStream* state);
    void onPullAnswered(MulticastFragmentRecord* record, MulticastNeighborStream* state);

    uint64_t nextExpected() const { return m_nextExpected; }
    uint64_t windowStart() const { return m_windowStart; }
    uint64_t highestKnown() const { return m_highestKnown; }
    const RangeSet& have() const { return m_have; }
    size_t recordCount() const { return m_records.size(); }
    uint32_t lastFragmentTime() const { return m_lastFragmentTime; }

    void startPushTimer();
    void startIdleTimer();
    virtual void close();

protected:
    // Publisher and subscriber.
    void setStreamId(const Bytes& id) { m_streamId = id; }
    void advanceDeliveryTo(uint64_t n);
    void trimThrough(uint64_t n);
    void setNextExpected(uint64_t n) { m_nextExpected = n; }
    void setAttached(bool attached) { m_attached = attached; }
    MulticastFragmentRecord* existingRecord(uint64_t n) const;
    const std::map<GroupNeighbor*, MulticastNeighborStream*, RtmfpObject::BySerial>& neighbourStates() const {
        return m_states;
    }

    Bytes m_metadata;
    bool m_metadataBuilt = false;
    bool m_publisher = false;

private:
    void note(int index, uint32_t bytes) { m_stats[index].bytes += bytes, ++m_stats[index].fragments; }
    void push(const MulticastFragmentRecord* record);
    void fetch(MulticastFragmentRecord* record);
    void armWindowTimers();
    static void moveToBack(std::vector<MulticastNeighborStream*>* list, MulticastNeighborStream* state);
    static void moveToFront(std::vector<MulticastNeighborStream*>* list, MulticastNeighborStream* state);
    static void onPushTimer(Timer* timer, uint32_t now, void* stream);
    static void onAvailabilityTimer(Timer* timer, uint32_t now, void* stream);
    static void onFetchTimer(Timer* timer, uint32_t now, void* stream);
    static void onWindowTimer(Timer* timer, uint32_t now, void* stream);
    static void onRelayTimer(Timer* timer, uint32_t now, void* stream);
    static void onIdleTimer(Timer* timer, uint32_t now, void* stream);

    RtmfpGroup* m_group;
    void* m_context = nullptr;
    Bytes m_streamId;
    std::map<GroupNeighbor*, MulticastNeighborStream*, RtmfpObject::BySerial> m_states;  // retained
    std::vector<MulticastNeighborStream*> m_allList;
    std::vector<MulticastNeighborStream*> m_pushList;
    std::vector<MulticastNeighborStream*> m_pullList;
    std::vector<MulticastNeighborStream*> m_announceList;
    std::map<uint64_t, std::unique_ptr<MulticastFragmentRecord>> m_records;
    RangeSet m_have;
    uint64_t m_windowStart = 0;
    uint64_t m_nextExpected = 1;
    uint64_t m_highestKnown = 0;
    uint64_t m_fragmentsReceived = 0;
    uint64_t m_duplicates = 0;
    uint32_t m_lastFragmentTime = 0;
    bool m_attached = false;
    bool m_closed = false;
    bool m_statesWanted = false;
    bool m_pushDue = false;
    uint32_t m_pushCounter = 0;
    uint32_t m_window = 8000;
    uint32_t m_relayMargin = 2000;
    uint32_t m_liveness = 120000;
    uint32_t m_updatePeriod = 100;
    uint32_t m_fetchPeriod = 2500;
    uint32_t m_pushLimit = 0;
    bool m_sendToAll = false;
    uint32_t m_serverFetchMargin = 0;
    Statistics m_stats[4];
    MulticastTimer m_pushTimer;
    MulticastTimer m_idleTimer;
    MulticastTimer m_windowTimer;
    MulticastTimer m_relayTimer;
    MulticastTimer m_fetchTimer;
    MulticastTimer m_availabilityTimer;

protected:
    friend class MulticastNeighborStream;
};

// The publishing side: cuts the owner's messages into fragments and marks the stream's end and
// its heartbeats.
class MulticastPublisher : public MulticastStream {
public:
    static constexpr uint32_t kFragmentSize = 1024;

    explicit MulticastPublisher(RtmfpGroup* group);
    ~MulticastPublisher() override;

    MulticastPublisher* asPublisher() override { return this; }
    void onAvailability(MulticastNeighborStream* state, const RangeSet& announced) override;
    void onFragmentsStored(MulticastFragmentRecord* record) override;

    void setStreamId(const Bytes& id);
    void setStreamName(const uint8_t* bytes, uint32_t length);
    bool start();
    bool write(const uint8_t* bytes, uint32_t length);
    void setHeartbeat(uint32_t period, uint32_t flag);
    // Publishes the end mark and closes once every neighbour holds it, or after the window
    // duration at most; a second close (or the group's) ends at once.
    void close() override;
    uint64_t nextFragmentNumber() const { return m_next; }
    bool isDraining() const { return m_endMark != 0 && !isClosed(); }

private:
    bool publish(uint8_t flags, uint64_t following, const uint8_t* bytes, uint32_t length);
    bool endMarkHeldEverywhere() const;
    static void onHeartbeatTimer(Timer* timer, uint32_t now, void* publisher);
    static void onDrainTimer(Timer* timer, uint32_t now, void* publisher);

    uint64_t m_next = 1;
    uint32_t m_heartbeatPeriod = 0;
    uint32_t m_heartbeatFlag = 1;
    MulticastTimer m_heartbeatTimer;
    MulticastTimer m_drainTimer;
    uint64_t m_endMark = 0;  // number of the published end mark, 0 before close
    uint32_t m_drainDeadline = 0;
    bool m_open = true;
    bool m_announced = false;
    bool m_started = false;
};

// The receiving side: reads the stream's metadata, chooses where to join, reassembles messages
// and hands them to its owner, and ends the stream when it falls silent.
class MulticastSubscriber : public MulticastStream {
public:
    static constexpr uint32_t kMaxLiveness = 450000;
    static constexpr uint32_t kMinWindow = 40;

    explicit MulticastSubscriber(RtmfpGroup* group);
    ~MulticastSubscriber() override;

    MulticastSubscriber* asSubscriber() override { return this; }
    void onAvailability(MulticastNeighborStream* state, const RangeSet& announced) override;
    void onFragmentsStored(MulticastFragmentRecord* record) override;

    // Whether the metadata held a stream id; false also when it is malformed or refused.
    bool onStreamMetadata(const uint8_t* bytes, uint32_t length);
    bool start(void* owner, uint32_t mode);
    int32_t onFragmentMessage(const uint8_t* bytes, uint32_t length);
    void onFragmentAvailable(uint64_t number);
    uint64_t key() const { return m_key; }
    bool isEnded() const { return m_ended; }
    bool isDelivering() const { return m_delivering; }
    void* owner() const { return m_owner; }
    void end();
    void armLiveness();
    void endOrRearm(bool final);
    void close() override;
    uint64_t deliveredFragments() const { return m_deliveredCount; }
    const Bytes& ownerMetadata() const { return m_ownerMetadata; }

private:
    void deliverReady(MulticastFragmentRecord* record);
    uint64_t deliverMessage(MulticastFragmentRecord* record, bool deliver);
    static void onLivenessTimer(Timer* timer, uint32_t now, void* subscriber);

    void* m_owner = nullptr;
    uint64_t m_key = 0;
    uint32_t m_mode = 0;
    uint64_t m_deliveredFirst = 0;
    uint64_t m_deliveredLast = 0;
    uint64_t m_deliveredCount = 0;
    Bytes m_ownerMetadata;
    MulticastTimer m_livenessTimer;
    bool m_accepted = false;
    bool m_notStarted = true;
    bool m_hasDelivered = false;
    bool m_joined = false;
    bool m_delivering = false;
    bool m_ended = false;
};
