#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rtmfp/Instance.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/SendFlow.h"
#include "rtmfp/Session.h"

// N instances on one virtual clock, joined by links that can lose, reorder, duplicate, delay,
// cap and cut datagrams. Every datagram is recorded. Nothing sleeps: the clock jumps to the next
// datagram arrival or timer.
class FakeNet {
public:
    using Bytes = std::vector<uint8_t>;

    struct Link {
        double loss = 0.0;
        double duplicate = 0.0;
        double reorder = 0.0;         // chance of an extra delay of up to reorderSpread
        uint32_t reorderSpread = 0;   // ms
        uint32_t delay = 1;           // ms, one way
        uint64_t bandwidth = 0;       // bytes per second; 0 unlimited
        uint64_t queueLimit = 65536;  // bytes waiting for the link before it drops
        uint32_t mtu = 1500;          // UDP payload bytes
        bool down = false;
        uint32_t dropNext = 0;  // the next datagrams over the link are lost
    };

    struct Datagram {
        uint32_t sent;
        uint32_t arrives;
        int from;
        int to;
        Bytes bytes;
        bool dropped;
        std::string target;  // the destination address as text
    };

    struct Message {
        RecvFlow* flow;
        Bytes bytes;
        uint64_t sequence;
    };

    class Node;

    // Receives flows and records what arrives.
    class Listener : public RtmfpListener {
    public:
        explicit Listener(Node* node) : m_node(node) {}
        void onRecvFlow(RecvFlow* flow) override;
        void onRecvFlowData(RecvFlow* flow, void* context, const uint8_t* bytes, uint32_t length, uint64_t sequence,
                            uint32_t fragments) override;
        void OnRecvFlowClose(RecvFlow* flow, void* context, int32_t reason) override;
        bool onSendFlowWritable(SendFlow* flow, void* context) override;
        void OnSendFlowException(SendFlow* flow, void* context, uint64_t code) override;
        void onFlowAddressChanged(Flow* flow) override;

    private:
        Node* m_node;
    };

    class Host : public RtmfpHost {
    public:
        explicit Host(Node* node) : m_node(node) {}
        uint32_t now() override;
        void post(int32_t type, RtmfpObject* object, void* argument) override;
        void wantWrite(int32_t interfaceId) override;
        bool sendDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* address, uint32_t addressLength,
                          int32_t interfaceId) override;
        void onInstanceClosed() override;

    private:
        Node* m_node;
    };

    class Node {
    public:
        Node(FakeNet* net, int index, RandomSource* random, bool connectionFlows);
        ~Node();

        FakeNet* net;
        int index;
        Host host;
        Listener listener;
        CryptoAdapter* crypto = nullptr;
        FlowMetadataCodec* codec = nullptr;
        Instance* instance = nullptr;
        int32_t interfaceId = -1;
        RtmfpSocketAddress address;
        std::vector<int32_t> wantsWrite;  // interfaces with something to send
        bool closed = false;
        std::deque<std::pair<int32_t, RtmfpObject*>> work;
        std::vector<Message> messages;
        std::vector<std::pair<RecvFlow*, int32_t>> recvClosed;
        std::vector<std::pair<SendFlow*, uint64_t>> exceptions;
        std::vector<const Flow*> addressChanged;  // flows told their session's far address moved
        uint32_t receiveCapacity = 1 << 20;
        int32_t receiveOrder = RecvFlow::kSequence;
        bool acceptFlows = true;
        std::vector<RecvFlow*> recvFlows;  // retained
        std::function<bool(SendFlow*)> onWritable;

        Bytes epd() const;
        // A flow to another node by its peer id, on its address.
        SendFlow* openFlowTo(const Node& other, uint64_t streamId = 1, int32_t priority = 2,
                             uint32_t capacity = 1 << 20);
        Session* sessionTo(const Node& other) const;
    };

    // With connectionFlows the nodes also read the flows of a NetGroup connection to its server.
    explicit FakeNet(int nodes, uint32_t seed = 1, bool connectionFlows = false);
    ~FakeNet();

    Node& node(int i) { return *m_nodes[static_cast<size_t>(i)]; }
    int size() const { return static_cast<int>(m_nodes.size()); }
    uint32_t now() const { return m_now; }
    Link& link(int from, int to);
    void setAllLinks(const Link& link);
    const std::vector<Datagram>& datagrams() const { return m_log; }
    void setRecording(bool on) { m_recording = on; }

    // Runs until the condition holds (true) or the clock passes now + limit (false).
    bool runUntil(const std::function<bool()>& condition, uint32_t limit);
    void runFor(uint32_t ms);
    // Moves the clock without running anything: for tests that drive an instance's loop by hand.
    void advanceClock(uint32_t ms) { m_now += ms; }

private:
    friend class Host;
    struct InFlight {
        uint32_t arrives;
        uint64_t order;
        int from;
        int to;
        Bytes bytes;
    };

    bool step(uint32_t deadline);
    void send(int from, const uint8_t* bytes, uint32_t length, const sockaddr* address);

    uint32_t m_now = 1000;
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<Link> m_links;
    std::vector<uint64_t> m_linkFree;
    uint64_t m_clockUs = 0;  // microseconds at m_clockBase
    uint32_t m_clockBase = 1000;
    std::vector<InFlight> m_inFlight;
    uint64_t m_order = 0;
    std::vector<Datagram> m_log;
    bool m_recording = true;
    std::mt19937 m_random;
    RandomSource* m_randomSource;
};
