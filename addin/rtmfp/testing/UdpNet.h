#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "rtmfp/Instance.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/SendFlow.h"
#include "rtmfp/Session.h"

// Instances on real UDP sockets bound to 127.0.0.1, driven by one poll loop on this thread with
// the steady clock. What each node receives is recorded when asked.
class UdpNet {
public:
    using Bytes = std::vector<uint8_t>;

    class Node : public RtmfpHost, public RtmfpListener {
    public:
        Node(UdpNet* net, int index);
        ~Node() override;

        // RtmfpHost.
        uint32_t now() override;
        void post(int32_t type, RtmfpObject* object, void* argument) override;
        void wantWrite(int32_t interfaceId) override;
        bool sendDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* address, uint32_t addressLength,
                          int32_t interfaceId) override;
        // RtmfpListener.
        void onRecvFlow(RecvFlow* flow) override;
        void onRecvFlowData(RecvFlow* flow, void* context, const uint8_t* bytes, uint32_t length, uint64_t sequence,
                            uint32_t fragments) override;
        void OnRecvFlowClose(RecvFlow* flow, void* context, int32_t reason) override;
        bool onSendFlowWritable(SendFlow* flow, void* context) override;
        void OnSendFlowException(SendFlow* flow, void* context, uint64_t code) override;

        SendFlow* openFlowTo(const Node& other, uint32_t capacity);
        // A stream flow back to the far end of a received flow, answering it (as a server answers
        // a client's flow); `peerIdHex` is the far end's peer ID.
        SendFlow* answerFlow(RecvFlow* flow, const char* peerIdHex, uint64_t streamId);
        Bytes epd() const;
        // A startup datagram holding these chunk bytes (and no padding but the cipher's), as this
        // node's instance would send it.
        Bytes startupDatagram(const Bytes& chunks);
        // Hands the instance `count` copies of a datagram, as a flood from made-up addresses
        // reaches it: the `first`th and on of `sources` addresses in 127.16.0.0/12, at ports no
        // one listens on (what the instance answers them is lost).
        void floodFromMadeUpAddresses(const Bytes& datagram, uint64_t first, uint32_t count, uint32_t sources);
        // A stream flow toward whoever has this peer ID at a loopback port (as a peer opens one
        // for a stream of its own).
        SendFlow* openStreamFlowTo(uint16_t port, const char* peerIdHex, uint64_t streamId);

        UdpNet* net;
        int index;
        int fd = -1;
        CryptoAdapter* crypto = nullptr;
        FlowMetadataCodec* codec = nullptr;
        Instance* instance = nullptr;
        int32_t interfaceId = -1;
        RtmfpSocketAddress address;
        bool wantsWrite = false;
        std::deque<std::pair<int32_t, RtmfpObject*>> work;
        std::vector<RecvFlow*> recvFlows;
        uint64_t receivedBytes = 0;
        uint64_t messages = 0;
        // Checks each message by its index; a false answer clears intact.
        std::function<bool(uint64_t index, const uint8_t* bytes, uint32_t length)> check;
        bool intact = true;
        int closedFlows = 0;
        std::function<bool(SendFlow*)> onWritable;
        std::vector<Bytes> recorded;
        bool record = false;
        // The flow messages received, in order, when keepMessages is set.
        std::vector<Bytes> heard;
        bool keepMessages = false;
        // The node's loopback port.
        uint16_t port() const;
        // When set, the instance's datagrams go here instead of out of the node's socket.
        std::function<bool(const uint8_t* bytes, uint32_t length, const sockaddr* to, uint32_t toLength)> outbound;
        // Added to the node's clock: a test moves the instance's timers due (hours of refreshes in
        // a moment) while the far end runs on real time.
        uint32_t clockAhead = 0;
        // When set, received datagrams go here instead of to the instance (a relay client in front).
        std::function<void(const uint8_t* bytes, uint32_t length, const sockaddr* from, uint32_t fromLength)> intercept;
    };

    // Servers' certificates accept ancillary data: clients reach them by URL, not by identity.
    explicit UdpNet(int nodes, bool servers = false);
    ~UdpNet();
    Node& node(int i) { return *m_nodes[static_cast<size_t>(i)]; }
    bool ok() const { return m_ok; }
    // Runs until the condition holds or limit milliseconds of real time pass.
    bool runUntil(const std::function<bool()>& condition, uint32_t limit);

private:
    void pump(uint32_t waitMs);
    std::vector<std::unique_ptr<Node>> m_nodes;
    bool m_ok = true;
    bool m_servers = false;
};
