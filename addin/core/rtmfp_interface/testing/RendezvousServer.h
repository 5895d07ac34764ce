#pragma once
// A rendezvous server for tests: an RTMFP instance on a loopback UDP port, run on a thread of its
// own. It answers "connect" with "NetConnection.Connect.Success", learns each connected client's
// peer ID (from its certificate) and the addresses it reports with "setPeerInfo", and introduces
// clients to each other: a client's IHello for another client's peer ID is answered with a
// Redirect listing that client's addresses, and forwarded to that client so it answers as well.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rtmfp/Instance.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/SendFlow.h"

class RendezvousServer final : public RtmfpHost, public RtmfpListener {
public:
    struct Options {
        // Which of a client's addresses (the one its datagrams come from, then those it reported)
        // a Redirect lists; all when unset. A test keeps only a relayed address, say.
        std::function<bool(const RtmfpSocketAddress&)> listAddress;
        // Whether the target client also hears the asker's IHello; off, only the asker starts.
        bool forwardIHello = true;
    };

    RendezvousServer();
    explicit RendezvousServer(const Options& options);
    ~RendezvousServer() override;
    RendezvousServer(const RendezvousServer&) = delete;
    RendezvousServer& operator=(const RendezvousServer&) = delete;

    bool ok() const { return m_ok; }
    uint16_t port() const { return m_port; }
    std::string url(const std::string& app = "app") const;

    // How many connected clients have reported their addresses. Clients send that report from
    // their own pump, so a caller keeps pumping them while it watches this count.
    size_t reportingClients();
    // The lower-case hex peer IDs of the connected clients, in the order they connected.
    std::vector<std::string> clientPeerIds();
    // The addresses the client of this peer ID last reported, as texts.
    std::vector<std::string> reportedAddresses(const std::string& peerIdHex);
    // The introductions made, each pair once: (asking peer ID, target peer ID).
    std::vector<std::pair<std::string, std::string>> introductions();

    // RtmfpHost, on the server's thread.
    uint32_t now() override;
    void post(int32_t type, RtmfpObject* object, void* argument) override;
    void wantWrite(int32_t interfaceId) override;
    bool sendDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* address, uint32_t addressLength,
                      int32_t interfaceId) override;
    // RtmfpListener, on the server's thread.
    void onRecvFlow(RecvFlow* flow) override;
    void onRecvFlowData(RecvFlow* flow, void* context, const uint8_t* bytes, uint32_t length, uint64_t sequence,
                        uint32_t fragments) override;
    void OnRecvFlowClose(RecvFlow* flow, void* context, int32_t reason) override;
    bool onSendFlowWritable(SendFlow* flow, void* context) override;
    void OnSendFlowException(SendFlow* flow, void* context, uint64_t code) override;
    void onForeignIHello(const uint8_t* epd, uint32_t epdLength, const uint8_t* tag, uint32_t tagLength,
                         const sockaddr* address, int32_t interfaceId) override;

private:
    struct Client {
        RecvFlow* control = nullptr;
        SendFlow* answer = nullptr;
        std::vector<uint8_t> peerId;
        std::string peerIdHex;
        std::vector<sockaddr_storage> reported;
        bool reportedAddresses = false;
    };

    void loop();
    void onCommand(RecvFlow* flow, const std::vector<uint8_t>& payload, size_t start);
    void answerConnect(RecvFlow* flow, double transaction, double objectEncoding);
    Client* clientOf(RecvFlow* flow);
    void dropClient(RecvFlow* flow);

    Options m_options;
    bool m_ok = true;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    CryptoAdapter* m_crypto = nullptr;
    FlowMetadataCodec* m_codec = nullptr;
    Instance* m_instance = nullptr;
    int32_t m_interfaceId = -1;
    bool m_wantsWrite = false;
    std::deque<std::pair<int32_t, RtmfpObject*>> m_work;
    std::vector<RecvFlow*> m_flows;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    // Guards what the test reads: the clients and the introductions.
    std::mutex m_lock;
    std::vector<Client> m_clients;
    std::vector<std::pair<std::string, std::string>> m_introductions;
};
