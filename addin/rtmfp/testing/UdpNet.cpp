#include "UdpNet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {
constexpr uint32_t kMaxDatagram = 5000;

uint32_t steadyMs() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

UdpNet::Node::Node(UdpNet* owner, int i) : net(owner), index(i) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(in);
    const int buffer = 8 << 20;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer)) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer)) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        net->m_ok = false;
    }
    address.setSockaddr(reinterpret_cast<sockaddr*>(&in));
    crypto = CryptoAdapter::create(nullptr, nullptr, net->m_servers);
    // A server also reads the flows a connection's groups open to it.
    codec = new FlowMetadataCodec(net->m_servers);
    instance = new Instance(this, this, crypto, codec);
    interfaceId = instance->addInterface(1);
}

UdpNet::Node::~Node() {
    for (RecvFlow* flow : recvFlows) flow->release();
    for (auto& item : work) RtmfpObject::releaseIfAny(item.second);
    instance->release();
    codec->release();
    crypto->release();
    if (fd >= 0) close(fd);
}

uint32_t UdpNet::Node::now() { return steadyMs() + clockAhead; }

void UdpNet::Node::post(int32_t type, RtmfpObject* object, void*) {
    if (object != nullptr) object->retain();
    work.emplace_back(type, object);
}

void UdpNet::Node::wantWrite(int32_t) { wantsWrite = true; }

bool UdpNet::Node::sendDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* to, uint32_t toLength, int32_t) {
    if (outbound) return outbound(bytes, length, to, toLength);
    // A full socket buffer loses the datagram, as the network would.
    return sendto(fd, bytes, length, 0, to, toLength) == static_cast<ssize_t>(length);
}

void UdpNet::Node::onRecvFlow(RecvFlow* flow) {
    flow->accept(4 << 20, this, RecvFlow::kSequence);
    flow->retain();
    recvFlows.push_back(flow);
}

void UdpNet::Node::onRecvFlowData(RecvFlow*, void*, const uint8_t* bytes, uint32_t length, uint64_t, uint32_t) {
    if (check && !check(messages, bytes, length)) intact = false;
    if (keepMessages) heard.emplace_back(bytes, bytes + length);
    ++messages;
    receivedBytes += length;
}

uint16_t UdpNet::Node::port() const {
    sockaddr_storage at{};
    uint32_t atLength = sizeof(at);
    if (!address.getSockaddr(&at, &atLength)) return 0;
    return ntohs(reinterpret_cast<const sockaddr_in*>(&at)->sin_port);
}

void UdpNet::Node::OnRecvFlowClose(RecvFlow*, void*, int32_t) { ++closedFlows; }

bool UdpNet::Node::onSendFlowWritable(SendFlow* flow, void*) { return onWritable ? onWritable(flow) : false; }

void UdpNet::Node::OnSendFlowException(SendFlow*, void*, uint64_t) {}

UdpNet::Bytes UdpNet::Node::epd() const {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    crypto->epdForCertificate(crypto->ownCertificate(), &bytes, &length);
    Bytes out(bytes, bytes + length);
    RtmfpFree(bytes);
    return out;
}

UdpNet::Bytes UdpNet::Node::startupDatagram(const Bytes& chunks) {
    instance->beginPacket(Session::kPacketCapacity, true);
    if (!instance->appendPacketBytes(chunks.data(), static_cast<uint32_t>(chunks.size())) ||
        !instance->finishPacket(nullptr, 0))
        return {};
    return Bytes(instance->datagram(), instance->datagram() + instance->datagramLength());
}

void UdpNet::Node::floodFromMadeUpAddresses(const Bytes& datagram, uint64_t first, uint32_t count, uint32_t sources) {
    for (uint64_t i = first; i < first + count; ++i) {
        const auto n = static_cast<uint32_t>(i % sources);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(40000 + n % 20000));
        in.sin_addr.s_addr = htonl(0x7f100000u + n);
        RtmfpSocketAddress source;
        source.setSockaddr(reinterpret_cast<sockaddr*>(&in));
        instance->onDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()), &source, interfaceId);
    }
    wantsWrite = true;
}

SendFlow* UdpNet::Node::openFlowTo(const Node& other, uint32_t capacity) {
    const Bytes peer = other.epd();
    sockaddr_storage storage;
    uint32_t length = sizeof(storage);
    other.address.getSockaddr(&storage, &length);
    const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&storage)};
    FlowMetadata metadata(0, 1);
    return instance->openFlowByPeerId(addresses, 1, peer.data(), static_cast<uint32_t>(peer.size()), &metadata, 2,
                                      capacity, nullptr);
}

SendFlow* UdpNet::Node::answerFlow(RecvFlow* flow, const char* peerIdHex, uint64_t streamId) {
    EndpointDiscriminator epd;
    RtmfpBuffer epdBytes;
    sockaddr_storage far{};
    uint32_t farLength = sizeof(far);
    if (!epd.setPeerIdHex(peerIdHex) || !epd.encode(&epdBytes) || flow->farSockaddr(&far, &farLength) == 0) {
        return nullptr;
    }
    const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&far)};
    FlowMetadata metadata(0, streamId);
    return instance->openFlowByPeerId(addresses, 1, epdBytes.data(), epdBytes.length(), &metadata, 7, 1 << 16, flow);
}

SendFlow* UdpNet::Node::openStreamFlowTo(uint16_t port, const char* peerIdHex, uint64_t streamId) {
    EndpointDiscriminator epd;
    RtmfpBuffer epdBytes;
    if (!epd.setPeerIdHex(peerIdHex) || !epd.encode(&epdBytes)) return nullptr;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&to)};
    FlowMetadata metadata(0, streamId);
    return instance->openFlowByPeerId(addresses, 1, epdBytes.data(), epdBytes.length(), &metadata, 5, 1 << 16, nullptr);
}

UdpNet::UdpNet(int nodes, bool servers) : m_servers(servers) {
    for (int i = 0; i < nodes; ++i) m_nodes.push_back(std::make_unique<Node>(this, i));
}

UdpNet::~UdpNet() { m_nodes.clear(); }

void UdpNet::pump(uint32_t waitMs) {
    bool busy = false;
    for (auto& n : m_nodes) {
        while (!n->work.empty()) {
            auto [type, object] = n->work.front();
            n->work.pop_front();
            n->instance->runWorkItem(type, object);
            RtmfpObject::releaseIfAny(object);
            busy = true;
        }
        if (n->wantsWrite) {
            n->wantsWrite = false;
            for (int guard = 0; guard < 10000 && n->instance->serviceInterface(n->interfaceId); ++guard) {
            }
            busy = true;
        }
        if (n->instance->timeToNextTimer(false) == 0) {
            n->instance->fireTimers();
            busy = true;
        }
    }
    std::vector<pollfd> fds;
    for (auto& n : m_nodes) fds.push_back({n->fd, POLLIN, 0});
    uint32_t wait = busy ? 0 : waitMs;
    for (auto& n : m_nodes) {
        const uint32_t t = n->instance->timeToNextTimer(false);
        if (t < wait) wait = t;
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(wait)) <= 0) return;
    uint8_t buffer[kMaxDatagram];
    for (size_t i = 0; i < fds.size(); ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        Node& n = *m_nodes[i];
        for (int count = 0; count < 256; ++count) {
            sockaddr_storage from;
            socklen_t fromLength = sizeof(from);
            const ssize_t got =
                recvfrom(n.fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) break;
            if (n.intercept) {
                n.intercept(buffer, static_cast<uint32_t>(got), reinterpret_cast<sockaddr*>(&from), fromLength);
                continue;
            }
            RtmfpSocketAddress source;
            source.setSockaddr(reinterpret_cast<sockaddr*>(&from));
            if (n.record) n.recorded.emplace_back(buffer, buffer + got);
            n.instance->onDatagram(buffer, static_cast<uint32_t>(got), &source, n.interfaceId);
        }
    }
}

bool UdpNet::runUntil(const std::function<bool()>& condition, uint32_t limit) {
    const uint32_t start = steadyMs();
    while (!condition()) {
        if (steadyMs() - start > limit) return false;
        pump(50);
    }
    return true;
}
