#include "FakeNet.h"

#include <algorithm>
#include <cstring>

namespace {
// Reproducible identities and cookies: the same run gives the same datagrams.
class SeededRandom : public RandomSource {
public:
    explicit SeededRandom(uint32_t seed) : m_engine(seed) {}
    bool fill(void* bytes, uint32_t length) override {
        auto* out = static_cast<uint8_t*>(bytes);
        for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(m_engine());
        return true;
    }

private:
    std::mt19937 m_engine;
};
}  // namespace

// Listener.

void FakeNet::Listener::onRecvFlow(RecvFlow* flow) {
    if (!m_node->acceptFlows) return;
    flow->accept(m_node->receiveCapacity, m_node, m_node->receiveOrder);
    flow->retain();
    m_node->recvFlows.push_back(flow);
}

void FakeNet::Listener::onRecvFlowData(RecvFlow* flow, void*, const uint8_t* bytes, uint32_t length, uint64_t sequence,
                                       uint32_t) {
    m_node->messages.push_back({flow, Bytes(bytes, bytes + length), sequence});
}

void FakeNet::Listener::OnRecvFlowClose(RecvFlow* flow, void*, int32_t reason) {
    m_node->recvClosed.emplace_back(flow, reason);
}

bool FakeNet::Listener::onSendFlowWritable(SendFlow* flow, void*) {
    return m_node->onWritable ? m_node->onWritable(flow) : false;
}

void FakeNet::Listener::OnSendFlowException(SendFlow* flow, void*, uint64_t code) {
    m_node->exceptions.emplace_back(flow, code);
}

void FakeNet::Listener::onFlowAddressChanged(Flow* flow) { m_node->addressChanged.push_back(flow); }

// Host.

uint32_t FakeNet::Host::now() { return m_node->net->m_now; }

void FakeNet::Host::post(int32_t type, RtmfpObject* object, void*) {
    if (object != nullptr) object->retain();
    m_node->work.emplace_back(type, object);
}

void FakeNet::Host::wantWrite(int32_t interfaceId) {
    auto& wanting = m_node->wantsWrite;
    if (std::find(wanting.begin(), wanting.end(), interfaceId) == wanting.end()) wanting.push_back(interfaceId);
}

bool FakeNet::Host::sendDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* address, uint32_t, int32_t) {
    m_node->net->send(m_node->index, bytes, length, address);
    return true;
}

void FakeNet::Host::onInstanceClosed() { m_node->closed = true; }

// Nodes.

FakeNet::Node::Node(FakeNet* owner, int i, RandomSource* random, bool connectionFlows)
    : net(owner), index(i), host(this), listener(this) {
    crypto = CryptoAdapter::create(random, nullptr);
    codec = new FlowMetadataCodec(connectionFlows);
    instance = new Instance(&host, &listener, crypto, codec);
    interfaceId = instance->addInterface(1);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(1935);
    in.sin_addr.s_addr = htonl(0x0a000001u + static_cast<uint32_t>(i));
    address.setSockaddr(reinterpret_cast<sockaddr*>(&in));
}

FakeNet::Node::~Node() {
    for (RecvFlow* flow : recvFlows) flow->release();
    for (auto& item : work) RtmfpObject::releaseIfAny(item.second);
    instance->release();
    codec->release();
    crypto->release();
}

FakeNet::Bytes FakeNet::Node::epd() const {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    crypto->epdForCertificate(crypto->ownCertificate(), &bytes, &length);
    Bytes out(bytes, bytes + length);
    RtmfpFree(bytes);
    return out;
}

SendFlow* FakeNet::Node::openFlowTo(const Node& other, uint64_t streamId, int32_t priority, uint32_t capacity) {
    const Bytes peer = other.epd();
    sockaddr_storage storage;
    uint32_t length = sizeof(storage);
    other.address.getSockaddr(&storage, &length);
    const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&storage)};
    FlowMetadata metadata(0, streamId);
    return instance->openFlowByPeerId(addresses, 1, peer.data(), static_cast<uint32_t>(peer.size()), &metadata,
                                      priority, capacity, nullptr);
}

Session* FakeNet::Node::sessionTo(const Node& other) const { return instance->sessionByAddress(&other.address); }

// The net.

FakeNet::FakeNet(int nodes, uint32_t seed, bool connectionFlows)
    : m_links(static_cast<size_t>(nodes * nodes)), m_linkFree(static_cast<size_t>(nodes * nodes), 0), m_random(seed),
      m_randomSource(new SeededRandom(seed * 7919u + 1)) {
    for (int i = 0; i < nodes; ++i) m_nodes.push_back(std::make_unique<Node>(this, i, m_randomSource, connectionFlows));
}

FakeNet::~FakeNet() {
    m_nodes.clear();
    m_randomSource->release();
}

FakeNet::Link& FakeNet::link(int from, int to) { return m_links[static_cast<size_t>(from * size() + to)]; }

void FakeNet::setAllLinks(const Link& link) {
    for (auto& l : m_links) l = link;
}

void FakeNet::send(int from, const uint8_t* bytes, uint32_t length, const sockaddr* address) {
    int to = -1;
    RtmfpSocketAddress target;
    target.setSockaddr(address);
    for (int i = 0; i < size(); ++i) {
        if (node(i).address.equals(&target)) to = i;
    }
    char text[RtmfpSocketAddress::kTextCapacity];
    target.toText(text, false);
    Datagram record{m_now, m_now, from, to, Bytes(bytes, bytes + length), true, text};
    if (to >= 0) {
        Link& l = link(from, to);
        // When the link is next free, in microseconds of the virtual clock.
        uint64_t& free = m_linkFree[static_cast<size_t>(from * size() + to)];
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        bool drop = l.down || length > l.mtu || chance(m_random) < l.loss;
        if (!drop && l.dropNext > 0) {
            --l.dropNext;
            drop = true;
        }
        uint32_t departs = m_now;
        if (!drop && l.bandwidth > 0) {
            const uint64_t nowUs = m_clockUs + static_cast<uint32_t>(m_now - m_clockBase) * 1000ull;
            if (free < nowUs) free = nowUs;
            const uint64_t backlog = (free - nowUs) * l.bandwidth / 1000000;
            if (backlog + length > l.queueLimit) {
                drop = true;
            } else {
                free += static_cast<uint64_t>(length) * 1000000 / l.bandwidth;
                departs = m_now + static_cast<uint32_t>((free - nowUs + 999) / 1000);
            }
        }
        if (!drop) {
            const int copies = chance(m_random) < l.duplicate ? 2 : 1;
            for (int c = 0; c < copies; ++c) {
                uint32_t arrives = departs + l.delay;
                if (l.reorderSpread > 0 && chance(m_random) < l.reorder) {
                    arrives += 1 + static_cast<uint32_t>(m_random() % l.reorderSpread);
                }
                m_inFlight.push_back({arrives, m_order++, from, to, record.bytes});
                record.arrives = arrives;
            }
        }
        record.dropped = drop;
    }
    if (m_recording) m_log.push_back(std::move(record));
}

bool FakeNet::step(uint32_t deadline) {
    bool busy = false;
    for (auto& n : m_nodes) {
        while (!n->work.empty()) {
            auto [type, object] = n->work.front();
            n->work.pop_front();
            n->instance->runWorkItem(type, object);
            RtmfpObject::releaseIfAny(object);
            busy = true;
        }
    }
    for (auto& n : m_nodes) {
        if (n->wantsWrite.empty()) continue;
        const std::vector<int32_t> wanting = std::move(n->wantsWrite);
        n->wantsWrite.clear();
        for (int32_t id : wanting) {
            for (int guard = 0; guard < 100000 && n->instance->serviceInterface(id); ++guard) {
            }
        }
        busy = true;
    }
    if (busy) return true;
    // Datagrams due now, in arrival order.
    auto due = std::min_element(m_inFlight.begin(), m_inFlight.end(), [](const InFlight& a, const InFlight& b) {
        return a.arrives != b.arrives ? Timer::isBefore(a.arrives, b.arrives) : a.order < b.order;
    });
    if (due != m_inFlight.end() && !Timer::isBefore(m_now, due->arrives)) {
        InFlight datagram = std::move(*due);
        m_inFlight.erase(due);
        Node& to = node(datagram.to);
        to.instance->onDatagram(datagram.bytes.data(), static_cast<uint32_t>(datagram.bytes.size()),
                                &node(datagram.from).address, to.interfaceId);
        return true;
    }
    for (auto& n : m_nodes) {
        if (n->instance->timeToNextTimer(false) == 0) {
            n->instance->fireTimers();
            busy = true;
        }
    }
    if (busy) return true;
    // Nothing to do now: jump to the next event.
    uint32_t next = deadline;
    if (due != m_inFlight.end() && Timer::isBefore(due->arrives, next)) next = due->arrives;
    for (auto& n : m_nodes) {
        const uint32_t wait = n->instance->timeToNextTimer(false);
        if (Timer::isBefore(m_now + wait, next)) next = m_now + wait;
    }
    if (!Timer::isBefore(m_now, next)) return false;
    m_now = next;
    return true;
}

bool FakeNet::runUntil(const std::function<bool()>& condition, uint32_t limit) {
    const uint32_t deadline = m_now + limit;
    for (;;) {
        if (condition()) return true;
        if (!step(deadline)) return condition();
    }
}

void FakeNet::runFor(uint32_t ms) {
    runUntil([] { return false; }, ms);
}
