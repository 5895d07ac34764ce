#include "rtmfp/FlowSyncBarrier.h"

namespace {
// One waiting flow and the order it had before it was held; releasing the holder gives it back.
class Holder : public RtmfpObject {
public:
    explicit Holder(RecvFlow* flow) : m_flow(flow), m_order(flow->receiveOrder()) {
        flow->retain();
        if (m_order == RecvFlow::kSequence) flow->setReceiveOrder(RecvFlow::kHold);
    }
    ~Holder() override {
        if (m_flow->receiveOrder() == RecvFlow::kHold) m_flow->setReceiveOrder(m_order);
        m_flow->release();
    }

private:
    RecvFlow* m_flow;
    int32_t m_order;
};

class Entry : public RtmfpObject {
public:
    explicit Entry(uint32_t count)
        : m_count(count), m_holders(objectLess, pointerEquals, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny) {}
    uint32_t m_count;
    SortedSet m_holders;
};
}  // namespace

FlowSyncBarrier::~FlowSyncBarrier() { m_entries.clear(); }

bool FlowSyncBarrier::hold(RecvFlow* flow, uint64_t id, uint32_t count) {
    if (flow == nullptr) return false;
    auto* entry = static_cast<Entry*>(m_entries.get(id));
    if (entry == nullptr) {
        entry = new Entry(count);
        const bool stored = m_entries.put(id, entry);
        entry->release();
        if (!stored) return false;
    }
    auto* holder = new Holder(flow);
    entry->m_holders.add(holder);
    holder->release();
    if (static_cast<uint32_t>(entry->m_holders.count()) >= entry->m_count) m_entries.remove(id);
    return true;
}
