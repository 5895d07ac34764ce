#include "core/rtmfp_interface/RtmfpConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>
#include <vector>

#include "core/CorePlayer/PlayerVersion.h"
#include "core/groupcore/GroupspecText.h"
#include "core/rtmfp_interface/GroupOperations.h"
#include "core/rtmfp_interface/PeerAddresses.h"
#include "platform/PlayerTrace.h"
#include "rtmfp/FlowSyncBarrier.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/SendFlow.h"

namespace {
std::atomic<RtmfpPeerDirectory*> g_peerDirectory{nullptr};
}  // namespace

namespace {
constexpr int32_t kInterfaceIPv4 = 1;
constexpr int32_t kInterfaceIPv6 = 2;
constexpr int32_t kInterfaceRelay = 3;
constexpr size_t kMaxCandidatesPerFamily = 6;
constexpr uint32_t kNonceBytes = 32;

// Lower-case hexadecimal, two digits a byte.
std::string hexEncode(const uint8_t* bytes, uint32_t length) { return encodeGroupspecHex(bytes, length); }

// A flow's nonce as text: its length asked first, then the nonce copied.
std::string nonceText(const Flow* flow, uint32_t (Flow::*nonce)(uint8_t*, uint32_t) const) {
    const uint32_t length = (flow->*nonce)(nullptr, 0);
    std::vector<uint8_t> bytes(length);
    const uint32_t copied = length == 0 ? 0 : (flow->*nonce)(bytes.data(), length);
    return hexEncode(bytes.data(), std::min(copied, length));
}
std::string nearNonceText(const Flow* flow) { return nonceText(flow, &Flow::nearNonce); }
std::string farNonceText(const Flow* flow) { return nonceText(flow, &Flow::farNonce); }
// What a receive flow buffers: 16 MiB less 1 KiB.
constexpr uint32_t kRecvFlowCapacity = 16776192;

uint32_t clockMs() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

int boundSocket(int family) {
    const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof(sockaddr_in);
    } else {
        const int only = 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        length = sizeof(sockaddr_in6);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

bool PlayerRandomSource::fill(void* bytes, uint32_t length) { return m_device.fill(bytes, length); }

RtmfpConnection::RtmfpConnection() {
    for (auto& channel : m_channels) {
        if (pipe2(channel, O_NONBLOCK | O_CLOEXEC) != 0) channel[0] = channel[1] = -1;
    }
    m_codec = new FlowMetadataCodec(true);
    m_random = new PlayerRandomSource();
    m_crypto = CryptoAdapter::create(m_random, nullptr);
    if (m_crypto != nullptr) m_nearIdText = m_crypto->ownPeerIdHex();
}

RtmfpConnection::~RtmfpConnection() {
    teardown();
    {
        std::lock_guard<std::mutex> hold(m_workLock);
        for (NetworkWorkItem& item : m_work) RtmfpObject::releaseIfAny(item.object);
        m_work.clear();
    }
    RtmfpObject::releaseIfAny(m_random);
    for (auto& channel : m_channels) {
        for (int fd : channel) {
            if (fd >= 0) close(fd);
        }
    }
    if (m_ipv4Socket >= 0) close(m_ipv4Socket);
    if (m_ipv6Socket >= 0) close(m_ipv6Socket);
    if (m_relaySocket >= 0) close(m_relaySocket);
}

uint16_t RtmfpConnection::localPort(int family) const {
    const int fd = family == AF_INET ? m_ipv4Socket : m_ipv6Socket;
    if (fd < 0) return 0;
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

// Wake-up channels: one byte wakes the loop; the loop empties the pipe before acting.

void RtmfpConnection::signal(Channel channel) {
    const uint8_t byte = 1;
    if (m_channels[channel][1] >= 0) (void)!write(m_channels[channel][1], &byte, 1);
}

void RtmfpConnection::drain(Channel channel) {
    uint8_t bytes[64];
    while (m_channels[channel][0] >= 0 && read(m_channels[channel][0], bytes, sizeof(bytes)) > 0) {
    }
}

void RtmfpConnection::setState(int32_t state) {
    {
        std::lock_guard<std::mutex> hold(m_callLock);
        m_state.store(state);
    }
    m_closed.notify_all();
}

// Player thread.

bool RtmfpConnection::callOnNetworkThread(const std::function<void()>& callback) {
    std::unique_lock<std::mutex> hold(m_callLock);
    if (m_state.load() != kConnected || m_loopEnded) return false;
    if (m_pendingCall != nullptr) {
        std::fprintf(stderr, "Assert failed: rtmfp_interface, line %d\n", 1481);
        return false;
    }
    m_pendingCall = &callback;
    signal(kCallChannel);
    m_callDone.wait(hold, [&] { return m_pendingCall != &callback; });
    return true;
}

void RtmfpConnection::queueWork(std::function<void()> callback) {
    {
        std::lock_guard<std::mutex> hold(m_workLock);
        NetworkWorkItem item;
        item.kind = 1;
        item.callback = std::move(callback);
        m_work.push_back(std::move(item));
    }
    signal(kWorkChannel);
}

void RtmfpConnection::requestClose() {
    if (m_state.load() != kConnected) return;
    signal(kCloseChannel);
    {
        std::lock_guard<std::mutex> hold(m_nearIdLock);
        m_nearIdText.clear();
    }
    std::unique_lock<std::mutex> hold(m_callLock);
    m_closed.wait(hold, [&] { return m_state.load() == kClosed || m_loopEnded; });
}

std::string RtmfpConnection::nearId() {
    std::string out;
    callOnNetworkThread([&] {
        std::lock_guard<std::mutex> hold(m_nearIdLock);
        out = m_nearIdText;
    });
    return out;
}

std::string RtmfpConnection::farId() {
    std::string out;
    callOnNetworkThread([&] {
        if (m_serverEpd != nullptr && m_serverEpd->peerIdHex() != nullptr) out = m_serverEpd->peerIdHex();
    });
    return out;
}

std::string RtmfpConnection::nearNonce() {
    std::string out;
    callOnNetworkThread([&] {
        if (m_controlFlow != nullptr) out = nearNonceText(m_controlFlow);
    });
    return out;
}

std::string RtmfpConnection::farNonce() {
    std::string out;
    callOnNetworkThread([&] {
        if (m_controlFlow != nullptr) out = farNonceText(m_controlFlow);
    });
    return out;
}

uint32_t RtmfpConnection::copyNearNonce(uint8_t* buffer, uint32_t capacity) {
    uint32_t out = 0;
    callOnNetworkThread([&] {
        if (m_controlFlow == nullptr) return;
        out = buffer == nullptr ? kNonceBytes : m_controlFlow->nearNonce(buffer, capacity);
    });
    return out;
}

// The connect thread.

void RtmfpConnection::openSockets() {
    if (m_ipv4Socket < 0) m_ipv4Socket = boundSocket(AF_INET);
    if (m_ipv6Socket < 0) m_ipv6Socket = boundSocket(AF_INET6);
}

void RtmfpConnection::waitForConnect() {
    std::unique_lock<std::mutex> hold(m_callLock);
    m_closed.wait(hold, [&] { return m_connectDone; });
}

bool RtmfpConnection::connect(const std::string& host, uint16_t port, const std::string& url) {
    const bool ok = connectOnce(host, port, url);
    {
        std::lock_guard<std::mutex> hold(m_callLock);
        m_connectDone = true;
    }
    m_closed.notify_all();
    return ok;
}

bool RtmfpConnection::connectOnce(const std::string& host, uint16_t port, const std::string& url) {
    if (m_state.load() == kConnected) return true;
    if (m_state.load() != kCreated || m_crypto == nullptr) return false;
    m_serverless = strcasecmp(url.c_str(), "rtmfp:") == 0;
    m_host = host;
    m_port = port;
    m_url = url;
    openSockets();
    m_loopTime = clockMs();
    if (m_instance == nullptr) m_instance = new Instance(this, this, m_crypto, m_codec);
    if (m_groupRegistry == nullptr) m_groupRegistry = new GroupRegistry(m_instance, &m_multicastHost);
    {
        std::lock_guard<std::mutex> hold(m_nearIdLock);
        m_nearIdText = m_crypto->ownPeerIdHex();
    }
    m_ipv4Interface = m_instance->addInterface(kInterfaceIPv4);
    m_ipv6Interface = m_instance->addInterface(kInterfaceIPv6);
    if (!m_turnProxy.empty()) setUpRelay();
    m_instance->setRetransmitLimit(kRetransmitLimit);
    m_instance->setKeepalivePeriod(kKeepalivePeriod);
    if (m_serverless) {
        if (RtmfpPeerDirectory* directory = g_peerDirectory.load()) {
            sockaddr_storage at{};
            auto* in = reinterpret_cast<sockaddr_in*>(&at);
            in->sin_family = AF_INET;
            in->sin_port = htons(localPort(AF_INET));
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            directory->Announce(m_crypto->ownPeerIdHex(), at);
        }
        m_flowPumpActive.store(true);
        setState(kConnected);
        onServerConnected();
        if (m_events != nullptr) m_events->PostRtmfpStatus("NetConnection.Connect.Success", "status");
        return true;
    }
    if (!openControlFlow()) return false;
    setState(kConnected);
    return true;
}

// The connection's control flow: toward whoever answers the URL as ancillary data, at the
// host's first addresses of each family.
bool RtmfpConnection::openControlFlow() {
    if (m_controlFlow != nullptr) return true;
    if (m_url.empty() || m_host.empty()) return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(m_port);
    if (getaddrinfo(m_host.c_str(), service.c_str(), &hints, &found) != 0) return false;
    std::vector<sockaddr_storage> candidates;
    size_t ipv4 = 0;
    size_t ipv6 = 0;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        size_t& count = entry->ai_family == AF_INET ? ipv4 : ipv6;
        if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) || count >= kMaxCandidatesPerFamily ||
            entry->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        ++count;
        sockaddr_storage address{};
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
        candidates.push_back(address);
    }
    freeaddrinfo(found);
    if (candidates.empty()) return false;
    std::vector<const sockaddr*> addresses;
    for (const sockaddr_storage& address : candidates) addresses.push_back(reinterpret_cast<const sockaddr*>(&address));
    auto* epd = new EndpointDiscriminator();
    epd->setAncillaryData(reinterpret_cast<const uint8_t*>(m_url.data()), static_cast<uint32_t>(m_url.size()));
    FlowMetadata metadata(0, 0);
    const flowmessage::FlowParameters control = flowmessage::flowParameters(flowmessage::kData, true);
    m_controlFlow = m_instance->openFlowByEpd(addresses.data(), static_cast<uint32_t>(addresses.size()), epd, &metadata,
                                              control.priority, control.capacity, nullptr);
    epd->release();
    if (m_controlFlow == nullptr) return false;
    PlayerTrace("Retaining sendflow %p\n", static_cast<void*>(m_controlFlow));
    m_controlFlow->setUserContext(&m_controlStream);
    m_controlFlow->requestWritableNotification();
    m_sendFlows.insert(m_sendFlows.begin(), m_controlFlow);
    return true;
}

// The relay: the proxy's addresses as resolved now; the first one that gives a socket is asked
// for an IPv4 relayed address.
void RtmfpConnection::setUpRelay() {
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(m_turnPort);
    if (getaddrinfo(m_turnProxy.c_str(), service.c_str(), &hints, &found) != 0) return;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) ||
            entry->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        sockaddr_storage address{};
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
        m_relayAddresses.push_back(address);
    }
    freeaddrinfo(found);
    if (m_relayAddresses.empty()) return;
    m_turnClient = new TurnClient(m_instance, &m_relayHost, this);
    m_turnClient->setSoftware((std::string("Velnor Zorvel Player; ") + kPlayerVersionText).c_str());
    if (startRelayAt(0)) m_relayInterface = m_instance->addInterface(kInterfaceRelay);
}

bool RtmfpConnection::startRelayAt(size_t index) {
    if (m_relaySocket >= 0) close(m_relaySocket), m_relaySocket = -1;
    m_relayCurrent = index;
    const sockaddr_storage& server = m_relayAddresses[index];
    m_relaySocket = boundSocket(server.ss_family);
    if (m_relaySocket < 0) return false;
    return requestRelayAllocation();
}

bool RtmfpConnection::requestRelayAllocation() {
    const sockaddr_storage& server = m_relayAddresses[m_relayCurrent];
    RtmfpSocketAddress address;
    char text[RtmfpSocketAddress::kTextCapacity];
    if (!address.setSockaddr(reinterpret_cast<const sockaddr*>(&server)) || address.toText(text, false) == 0) {
        return false;
    }
    return m_turnClient->setServer(text, AF_INET);
}

void RtmfpConnection::TurnRelayHost::onAllocated(TurnClient*, void*) {
    m_connection->setRelayAllocated(true);
    m_connection->m_relayEverAllocated = true;
    m_connection->schedulePeerInfoRefresh();
}

void RtmfpConnection::schedulePeerInfoRefresh() {
    if (m_peerInfoTimer != nullptr) return;
    queueWork([this] {
        if (m_instance == nullptr || m_tornDown) return;
        if (m_peerInfoTimer != nullptr) {
            m_peerInfoTimer->setNextFireIn(kPeerInfoDelay);
        } else {
            m_peerInfoTimer = m_instance->scheduleTimer(onPeerInfoTimer, this, kPeerInfoDelay, 0, false);
        }
        m_instance->sendKeepalivesNow();
    });
}

void RtmfpConnection::onNetworkChange() {
    queueWork([this] {
        if (m_instance == nullptr || m_tornDown) return;
        if (m_turnClient != nullptr && m_relaySocket >= 0) {
            // The old allocation is gone until the new one holds.
            setRelayAllocated(false);
            requestRelayAllocation();
        }
        schedulePeerInfoRefresh();
    });
}

void RtmfpConnection::onPeerInfoTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<RtmfpConnection*>(argument);
    if (self->m_peerInfoTimer != timer) return;
    self->m_peerInfoTimer->release();
    self->m_peerInfoTimer = nullptr;
    RtmfpEvent event;
    event.type = RtmfpEvent::kSendPeerInfo;
    if (self->m_events != nullptr) self->m_events->QueueRtmfpEvent(event);
}

void RtmfpConnection::setRelayAllocated(bool allocated) {
    {
        std::lock_guard<std::mutex> hold(m_relayLock);
        m_relayAllocated.store(allocated);
    }
    m_relayChanged.notify_all();
}

std::vector<std::string> RtmfpConnection::peerAddresses() {
    std::string relayed;
    callOnNetworkThread([&] {
        const RtmfpSocketAddress* address = m_turnClient != nullptr ? m_turnClient->relayedAddress() : nullptr;
        char text[RtmfpSocketAddress::kTextCapacity];
        if (address != nullptr && address->toText(text, false) != 0) relayed = text;
    });
    std::vector<std::string> texts =
        peerAddressTexts(interfaceAddresses(), localPort(AF_INET), localPort(AF_INET6), relayed);
    for (const std::string& text : texts) PlayerTrace("Address = %s\n", text.c_str());
    return texts;
}

bool RtmfpConnection::waitForRelayAllocated(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> hold(m_relayLock);
    return m_relayChanged.wait_for(hold, bound, [this] { return m_relayAllocated.load(); });
}

// The next of the server's addresses, while the connection still waits for its server or a relay
// worked before.
void RtmfpConnection::TurnRelayHost::onAllocationFailed(TurnClient*, void*) {
    RtmfpConnection* c = m_connection;
    c->setRelayAllocated(false);
    if (c->m_serverConnected.load() && !c->m_relayEverAllocated) return;
    c->startRelayAt((c->m_relayCurrent + 1) % c->m_relayAddresses.size());
}

bool RtmfpConnection::TurnRelayHost::sendDatagram(TurnClient*, void*, const uint8_t* data, uint32_t length,
                                                  const sockaddr* destination, uint32_t destinationLength) {
    const int fd = m_connection->m_relaySocket;
    return fd >= 0 && sendto(fd, data, length, 0, destination, destinationLength) == static_cast<ssize_t>(length);
}

void RtmfpConnection::onServerConnected() {
    m_serverConnected.store(true);
    RtmfpEvent event;
    event.type = RtmfpEvent::kSendPeerInfo;
    if (m_events != nullptr) m_events->QueueRtmfpEvent(event);
}

int32_t RtmfpConnection::run() {
    int32_t result = 0;
    while (m_state.load() != kClosed) {
        uint32_t wait = m_instance != nullptr ? m_instance->timeToNextTimer(false) : kMaxWait;
        if (m_wantWrite[0] || m_wantWrite[1]) wait = 0;
        wait = std::min(wait, kMaxWait);
        fd_set ready;
        FD_ZERO(&ready);
        int highest = -1;
        const int watched[] = {m_channels[kCloseChannel][0],
                               m_ipv4Socket,
                               m_ipv6Socket,
                               m_relaySocket,
                               m_channels[kWorkChannel][0],
                               m_channels[kPumpChannel][0],
                               m_channels[kCallChannel][0]};
        for (int fd : watched) {
            if (fd < 0 || fd >= FD_SETSIZE) continue;
            FD_SET(fd, &ready);
            highest = std::max(highest, fd);
        }
        m_multicastHost.watch(&ready, &highest);
        timeval timeout{static_cast<time_t>(wait / 1000), static_cast<suseconds_t>((wait % 1000) * 1000)};
        const int count = select(highest + 1, &ready, nullptr, nullptr, &timeout);
        m_loopTime = clockMs();
        auto isReady = [&](int fd) { return count > 0 && fd >= 0 && fd < FD_SETSIZE && FD_ISSET(fd, &ready); };
        if (count < 0 && errno != EINTR) {
            beginClose();
            result = -1;
        }
        if (isReady(m_channels[kCloseChannel][0])) {
            drain(kCloseChannel);
            beginClose();
        }
        if (isReady(m_channels[kWorkChannel][0])) drain(kWorkChannel);
        // Work is run on every turn: the instance's closing arrives this way even when select fails.
        runWorkItems();
        if (isReady(m_ipv4Socket)) receiveDatagram(m_ipv4Socket, m_ipv4Interface);
        if (isReady(m_ipv6Socket)) receiveDatagram(m_ipv6Socket, m_ipv6Interface);
        if (isReady(m_relaySocket)) receiveDatagram(m_relaySocket, m_relayInterface);
        if (count > 0) m_multicastHost.receiveReady(ready);
        if (isReady(m_channels[kPumpChannel][0])) {
            drain(kPumpChannel);
            runFlowPump();
        }
        if (isReady(m_channels[kCallChannel][0])) {
            drain(kCallChannel);
            runPendingCall();
        }
        if (m_instance == nullptr) continue;
        m_instance->fireTimers();
        if (m_wantWrite[0]) m_wantWrite[0] = m_instance->serviceInterface(m_ipv4Interface);
        if (m_wantWrite[1]) m_wantWrite[1] = m_instance->serviceInterface(m_ipv6Interface);
        if (m_wantWrite[2]) m_wantWrite[2] = m_instance->serviceInterface(m_relayInterface);
    }
    teardown();
    return result;
}

void RtmfpConnection::runWorkItems() {
    for (;;) {
        NetworkWorkItem item;
        {
            std::lock_guard<std::mutex> hold(m_workLock);
            if (m_work.empty()) return;
            item = std::move(m_work.front());
            m_work.pop_front();
        }
        if (item.kind == 1) {
            if (item.callback) item.callback();
        } else if (m_instance != nullptr) {
            m_instance->runWorkItem(item.type, item.object);
        }
        RtmfpObject::releaseIfAny(item.object);
    }
}

void RtmfpConnection::runPendingCall() {
    const std::function<void()>* call = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_callLock);
        call = m_pendingCall;
    }
    if (call == nullptr) return;
    // The caller waits with its arguments on its stack until the pending call is cleared; the
    // call runs with no lock held.
    (*call)();
    {
        std::lock_guard<std::mutex> hold(m_callLock);
        m_pendingCall = nullptr;
    }
    m_callDone.notify_all();
}

void RtmfpConnection::receiveDatagram(int fd, int32_t interfaceId) {
    uint8_t buffer[kMaxDatagram];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof(from);
    // A datagram longer than the buffer is dropped, not handled cut short.
    const ssize_t got =
        recvfrom(fd, buffer, sizeof(buffer), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0 || static_cast<size_t>(got) > sizeof(buffer) || m_instance == nullptr) return;
    if (fd == m_relaySocket && m_turnClient != nullptr) {
        m_turnClient->onDatagram(buffer, static_cast<uint32_t>(got), reinterpret_cast<sockaddr*>(&from), fromLength,
                                 interfaceId);
        return;
    }
    RtmfpSocketAddress source;
    if (!source.setSockaddr(reinterpret_cast<sockaddr*>(&from))) return;
    m_instance->onDatagram(buffer, static_cast<uint32_t>(got), &source, interfaceId);
}

void RtmfpConnection::releaseWaitingFlows(bool keepClaimed) {
    std::lock_guard<std::mutex> hold(m_waitingLock);
    // Each entry holds its own reference, and the accept's unless the flow closed.
    for (auto entry = m_waiting.begin(); entry != m_waiting.end();) {
        if (keepClaimed && entry->claimed) {
            ++entry;
            continue;
        }
        PlayerTrace("recvFlow->Release(), %08x\n", unsigned(uintptr_t(entry->flow)));
        if (!entry->closed) entry->flow->release();
        entry->flow->release();
        entry = m_waiting.erase(entry);
    }
}

void RtmfpConnection::beginClose() {
    const int32_t state = m_state.load();
    if (state == kClosing || state == kClosed) return;
    setState(kClosing);
    // What the streams hold at their synchronisation points and the flows no stream has claimed
    // are let go at once, not when the instance has finished closing; a flow the player thread
    // has claimed stays for its accept.
    for (TeleStreamFlows* stream : m_flowStreams) {
        RtmfpObject::releaseIfAny(stream->barrier);
        stream->barrier = nullptr;
    }
    releaseWaitingFlows(true);
    if (m_instance == nullptr) {
        setState(kClosed);
        return;
    }
    m_instance->shutdown();
}

void RtmfpConnection::teardown() {
    {
        std::lock_guard<std::mutex> hold(m_callLock);
        m_loopEnded = true;
        // A call that slipped in after the last turn is answered with its preset result.
        m_pendingCall = nullptr;
    }
    m_callDone.notify_all();
    m_closed.notify_all();
    if (m_tornDown) return;
    m_tornDown = true;
    if (m_serverRecvFlow != nullptr) m_serverRecvFlow->release(), m_serverRecvFlow = nullptr;
    // What the streams still held: the owner hears nothing more of them.
    for (TeleStreamFlows* stream : m_flowStreams) {
        for (RecvFlow* flow : stream->recvFlows) flow->release();
        stream->recvFlows.clear();
        stream->peer.sessionFlow = nullptr;
        for (MessageStream& messages : stream->streams) messages.sendFlow = nullptr;
    }
    m_flowStreams.clear();
    for (SendFlow* flow : m_sendFlows) flow->release();
    m_sendFlows.clear();
    m_controlFlow = nullptr;
    releaseWaitingFlows(false);
    if (m_peerInfoTimer != nullptr) m_peerInfoTimer->cancel(), m_peerInfoTimer->release(), m_peerInfoTimer = nullptr;
    RtmfpObject::releaseIfAny(m_serverEpd);
    m_serverEpd = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_workLock);
        for (NetworkWorkItem& item : m_work) RtmfpObject::releaseIfAny(item.object);
        m_work.clear();
    }
    if (m_turnClient != nullptr) {
        m_turnClient->close();
        m_turnClient->release();
        m_turnClient = nullptr;
    }
    if (m_groupRegistry != nullptr) {
        m_groupRegistry->closeAll();
        m_groupRegistry->release();
        m_groupRegistry = nullptr;
    }
    m_multicastHost.closeAll();
    // Handles closed meanwhile go here; once none is left, closeGroup releases them itself.
    for (;;) {
        std::vector<GroupHandle*> leftHandles;
        {
            std::lock_guard<std::mutex> hold(m_callLock);
            if (m_leftHandles.empty()) {
                m_groupsClosed = true;
                break;
            }
            leftHandles.swap(m_leftHandles);
        }
        for (GroupHandle* handle : leftHandles) handle->close(), handle->release();
    }
    RtmfpObject::releaseIfAny(m_instance);
    m_instance = nullptr;
    RtmfpObject::releaseIfAny(m_codec);
    m_codec = nullptr;
    RtmfpObject::releaseIfAny(m_crypto);
    m_crypto = nullptr;
}

// RtmfpHost.

void RtmfpConnection::post(int32_t type, RtmfpObject* object, void*) {
    if (object != nullptr) object->retain();
    {
        std::lock_guard<std::mutex> hold(m_workLock);
        NetworkWorkItem item;
        item.type = type;
        item.object = object;
        m_work.push_back(std::move(item));
    }
    signal(kWorkChannel);
}

void RtmfpConnection::wantWrite(int32_t interfaceId) {
    if (interfaceId == m_ipv4Interface) m_wantWrite[0] = true;
    if (interfaceId == m_ipv6Interface) m_wantWrite[1] = true;
    if (interfaceId == m_relayInterface && m_relayInterface >= 0) m_wantWrite[2] = true;
}

bool RtmfpConnection::sendDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* address,
                                   uint32_t addressLength, int32_t interfaceId) {
    const int32_t state = m_state.load();
    if ((state != kConnected && state != kClosing) || address == nullptr) return false;
    int fd = -1;
    if (interfaceId == m_ipv4Interface && address->sa_family == AF_INET) fd = m_ipv4Socket;
    if (interfaceId == m_ipv6Interface && address->sa_family == AF_INET6) fd = m_ipv6Socket;
    if (interfaceId == m_relayInterface && m_relayInterface >= 0 && m_relaySocket >= 0 && m_turnClient != nullptr) {
        RtmfpSocketAddress peer;
        char text[RtmfpSocketAddress::kTextCapacity];
        return peer.setSockaddr(address) && peer.toText(text, false) != 0 &&
               m_turnClient->sendIndication(bytes, length, text);
    }
    if (fd < 0) return false;
    return sendto(fd, bytes, length, 0, address, addressLength) == static_cast<ssize_t>(length);
}

void RtmfpConnection::onInstanceClosed() {
    if (m_state.load() == kClosing) setState(kClosed);
}

// Stream flows.

void RtmfpConnection::setNonces(TeleStreamFlows* stream, const Flow* flow) {
    stream->nearNonce = nearNonceText(flow);
    stream->farNonce = farNonceText(flow);
}

bool RtmfpConnection::GetOrCreateFlow(uint32_t streamId, int32_t flowClass, TeleStreamFlows* stream,
                                      SendFlow** result) {
    *result = nullptr;
    if (m_state.load() != kConnected || m_instance == nullptr) return false;
    if (flowClass < flowmessage::kAudio || flowClass >= flowmessage::kClasses) return true;
    if (stream != nullptr) {
        // A closed peer never opens a flow again; multicast streams of groups have no flows here.
        if (stream->peer.closed || stream->peer.isGroupspec()) return true;
        MessageStream& messages = stream->streams[flowClass];
        if (messages.owner == nullptr) messages.owner = stream;
        if (messages.sendFlow != nullptr) {
            *result = messages.sendFlow;
            return false;
        }
    } else {
        if (m_controlFlow != nullptr) {
            *result = m_controlFlow;
            return false;
        }
        // After the server dropped the control flow nothing more goes to it.
        if (m_serverless || m_serverFlowFailed.load()) return true;
    }
    PlayerTrace("GetOrCreateFlow(%d, %d, %p, %p)\n", static_cast<int>(streamId), static_cast<int>(flowClass),
                static_cast<void*>(stream), static_cast<const void*>(m_url.c_str()));
    if (stream == nullptr) {
        if (!openControlFlow()) return true;
        *result = m_controlFlow;
        return false;
    }
    SendFlow* flow = openStreamFlow(streamId, flowClass, stream);
    if (flow == nullptr) return true;
    PlayerTrace("Retaining sendflow %p\n", static_cast<void*>(flow));
    MessageStream& messages = stream->streams[flowClass];
    flow->setUserContext(&messages);
    flow->requestWritableNotification();
    PlayerTrace("MessageStream %p gets sendflow %p\n", static_cast<void*>(&messages), static_cast<void*>(flow));
    messages.sendFlow = flow;
    sendFlowSync(stream);
    m_sendFlows.insert(m_sendFlows.begin(), flow);
    if (std::find(m_flowStreams.begin(), m_flowStreams.end(), stream) == m_flowStreams.end()) {
        m_flowStreams.push_back(stream);
    }
    *result = flow;
    return false;
}

TeleStreamFlows* RtmfpConnection::flowStreamWithId(uint32_t streamId) const {
    const auto found = std::find_if(m_flowStreams.begin(), m_flowStreams.end(),
                                    [&](const TeleStreamFlows* s) { return s->streamId == streamId; });
    return found != m_flowStreams.end() ? *found : nullptr;
}

// A new send flow of a stream: on the peer's session when a flow of it reached us, toward the
// peer by its ID, or on the server's session.
SendFlow* RtmfpConnection::openStreamFlow(uint32_t streamId, int32_t flowClass, TeleStreamFlows* stream) {
    FlowMetadata metadata(0, streamId);
    const flowmessage::FlowParameters parameters =
        flowmessage::flowParameters(static_cast<flowmessage::FlowClass>(flowClass), false);
    PeerSpec& peer = stream->peer;
    if (peer.sessionFlow != nullptr) {
        return m_instance->openFlowOnSessionOf(peer.sessionFlow, &metadata, parameters.priority, parameters.capacity,
                                               peer.sessionFlow);
    }
    if (peer.farPeer) {
        // A stream a peer opened has nothing to reopen once its session went.
        if (peer.incoming) return nullptr;
        auto* epd = new EndpointDiscriminator();
        if (!epd->setPeerIdHex(peer.farText.c_str()) || epd->peerId() == nullptr) {
            epd->release();
            return nullptr;
        }
        sockaddr_storage far{};
        uint32_t farLength = sizeof(far);
        const sockaddr* candidates[] = {reinterpret_cast<const sockaddr*>(&far)};
        const bool viaServer = m_controlFlow != nullptr && m_controlFlow->farSockaddr(&far, &farLength) != 0;
        SendFlow* flow = m_instance->openFlowByEpd(viaServer ? candidates : nullptr, viaServer ? 1 : 0, epd, &metadata,
                                                   parameters.priority, parameters.capacity, nullptr);
        peer.setEpd(epd);
        epd->release();
        return flow;
    }
    if (m_serverRecvFlow == nullptr) return nullptr;
    return m_instance->openFlowOnSessionOf(m_serverRecvFlow, &metadata, parameters.priority, parameters.capacity,
                                           m_serverRecvFlow);
}

// The receiver holds each flow of the stream at the sync ID until all of them reached it.
void RtmfpConnection::sendFlowSync(TeleStreamFlows* stream) {
    const int32_t count = stream->sendFlowCount();
    if (count < 2) return;
    const std::vector<uint8_t> bytes = flowmessage::flowSync(m_syncCounter++, static_cast<uint32_t>(count));
    const SendDeadline::Limits full{SendDeadline::kNoLimit, SendDeadline::kNoLimit};
    for (MessageStream& messages : stream->streams) {
        if (messages.sendFlow != nullptr) {
            messages.sendFlow->write(bytes.data(), static_cast<uint32_t>(bytes.size()), &full);
        }
    }
}

bool RtmfpConnection::sendMessage(uint8_t type, uint32_t timestamp, const uint8_t* payload, uint32_t length) {
    return sendMessage(nullptr, type, timestamp, payload, length);
}

bool RtmfpConnection::sendMessage(TeleStreamFlows* stream, uint8_t type, uint32_t timestamp, const uint8_t* payload,
                                  uint32_t length) {
    if (m_state.load() != kConnected) return false;
    const flowmessage::FlowClass flowClass = flowmessage::flowClassOf(type);
    // Commands and data on one side, media on the other: a change of side synchronises the flows.
    const int32_t side = flowClass == flowmessage::kData ? 1 : 2;
    if (m_lastFlowClass != 0 && m_lastFlowClass != side && stream != nullptr) sendFlowSync(stream);
    m_lastFlowClass = side;
    if (stream != nullptr && stream->peer.isGroupspec()) {
        // A group stream's messages go to its publisher in the group (none: dropped).
        GroupHandle* handle = streamGroup(stream);
        if (handle == nullptr) return false;
        const uint32_t base = static_cast<uint32_t>(stream->timeBase * 1000);
        const std::vector<uint8_t> bytes = flowmessage::encode(type, timestamp - base, payload, length);
        handle->sendStreamMessage(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return true;
    }
    SendFlow* flow = nullptr;
    if (GetOrCreateFlow(stream != nullptr ? stream->streamId : 0, flowClass, stream, &flow) || flow == nullptr) {
        return false;
    }
    const uint32_t base = stream != nullptr ? static_cast<uint32_t>(stream->timeBase * 1000) : 0;
    const std::vector<uint8_t> bytes = flowmessage::encode(type, timestamp - base, payload, length);
    const SendDeadline::Limits limits =
        stream == nullptr ? SendDeadline::Limits{SendDeadline::kNoLimit, SendDeadline::kNoLimit}
                          : flowmessage::deliveryLimits(type, payload, length, &stream->reliability,
                                                        flowmessage::partialLimit(flow->sessionMrto()));
    // A flow past its capacity still queues the message: only a refused write loses it.
    const bool writable = flow->isWritable();
    if (!flow->write(bytes.data(), static_cast<uint32_t>(bytes.size()), &limits)) {
        PlayerTrace("Error - Send Flow refused the message - Data lost\n");
    } else if (!writable) {
        PlayerTrace("Warning - Send Flow is not writable - message queued beyond its capacity\n");
    }
    return true;
}

void RtmfpConnection::dropSendFlow(SendFlow* flow) {
    if (flow == nullptr) return;
    const auto found = std::find(m_sendFlows.begin(), m_sendFlows.end(), flow);
    if (found == m_sendFlows.end()) return;
    m_sendFlows.erase(found);
    flow->close();
    flow->release();
}

void RtmfpConnection::runFlowPump() {
    bool anyWritable = false;
    // Callbacks may open or drop flows: the pass goes over the list as it was.
    const std::vector<SendFlow*> flows = m_sendFlows;
    for (SendFlow* flow : flows) flow->retain();
    for (SendFlow* flow : flows) {
        while (flow->isOpen() && flow->isWritable()) {
            anyWritable = true;
            if (!onSendFlowWritable(flow, flow->userContext())) break;
        }
    }
    for (SendFlow* flow : flows) flow->release();
    if (!anyWritable && m_serverless && m_events != nullptr) m_events->RunRtmfpSendPump();
}

void RtmfpConnection::wakeFlowPump() {
    if (m_flowPumpActive.load()) signal(kPumpChannel);
}

bool RtmfpConnection::openStreamFlows(TeleStreamFlows* stream) {
    bool opened = false;
    callOnNetworkThread([&] {
        SendFlow* flow = nullptr;
        opened = !GetOrCreateFlow(stream->streamId, flowmessage::kData, stream, &flow) && flow != nullptr;
    });
    return opened;
}

void RtmfpConnection::closeStreamFlows(TeleStreamFlows* stream) {
    wakeFlowPump();
    callOnNetworkThread([&] {
        // Nothing opens for the stream again, not even from messages still queued for it.
        stream->peer.closed = true;
        RtmfpObject::releaseIfAny(stream->barrier);
        stream->barrier = nullptr;
        if (stream->group != nullptr) {
            GroupHandle* handle = stream->group;
            stream->group = nullptr;
            handle->close();
            handle->release();
        }
        for (RecvFlow* flow : stream->recvFlows) {
            flow->close();
            flow->release();
        }
        stream->recvFlows.clear();
        stream->peer.sessionFlow = nullptr;
        for (MessageStream& messages : stream->streams) {
            if (messages.sendFlow == nullptr) continue;
            PlayerTrace("Releasing sendflow %p\n", static_cast<void*>(messages.sendFlow));
            dropSendFlow(messages.sendFlow);
            messages.sendFlow = nullptr;
        }
        m_flowStreams.erase(std::remove(m_flowStreams.begin(), m_flowStreams.end(), stream), m_flowStreams.end());
    });
}

void RtmfpConnection::releaseControlFlow() {
    wakeFlowPump();
    callOnNetworkThread([&] {
        if (m_controlFlow == nullptr) return;
        SendFlow* flow = m_controlFlow;
        m_controlFlow = nullptr;
        dropSendFlow(flow);
        PlayerTrace("Releaseing sendflow %p\n", static_cast<void*>(flow));
    });
}

std::vector<RtmfpConnection::WaitingPeerFlow> RtmfpConnection::claimWaitingPeerFlows() {
    std::vector<WaitingPeerFlow> out;
    std::lock_guard<std::mutex> hold(m_waitingLock);
    for (PeerFlowEntry& entry : m_waiting) {
        if (entry.claimed) continue;
        entry.claimed = true;
        out.push_back({entry.entry, entry.farStreamId});
    }
    return out;
}

bool RtmfpConnection::acceptPeerFlow(TeleStreamFlows* stream, uint64_t entryId) {
    bool taken = false;
    callOnNetworkThread([&] {
        PeerFlowEntry entry;
        {
            std::lock_guard<std::mutex> hold(m_waitingLock);
            const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                            [&](const PeerFlowEntry& e) { return e.entry == entryId; });
            if (found == m_waiting.end()) return;
            entry = *found;
            m_waiting.erase(found);
        }
        RecvFlow* flow = entry.flow;
        if (stream != nullptr) {
            m_sessionCount.fetch_add(1);
            stream->streamId = static_cast<uint32_t>(entry.farStreamId);
            if (flow->isOpen()) {
                // The accept's reference now belongs to the stream's list.
                stream->recvFlows.push_back(flow);
                PeerSpec& peer = stream->peer;
                peer.sessionFlow = flow;
                peer.incoming = true;
                peer.farPeer = true;
                auto* epd = new EndpointDiscriminator();
                if (epd->setFromSession(flow->session())) {
                    peer.setEpd(epd);
                }
                epd->release();
                flow->setUserContext(&stream->streams[flowmessage::kData]);
                const FlowMetadata* metadata = flow->metadata();
                flow->setReceiveOrder(metadata != nullptr ? metadata->receiveIntent() : RecvFlow::kSequence);
                setNonces(stream, flow);
                if (std::find(m_flowStreams.begin(), m_flowStreams.end(), stream) == m_flowStreams.end()) {
                    m_flowStreams.push_back(stream);
                }
            }
        } else {
            flow->close();
            // A flow that closed while waiting dropped the accept's reference already.
            if (!entry.closed) flow->release();
        }
        flow->release();  // the entry's
        taken = true;
    });
    return taken;
}

// The stream's flows are gone: it opens none again, a peer's counts no more, and the owner hears
// it ended.
void RtmfpConnection::endPeerSession(TeleStreamFlows* stream) {
    if (stream->ended) return;
    stream->ended = true;
    stream->peer.closed = true;
    if (stream->peer.incoming) {
        PlayerTrace("Decrement session count\n");
        m_sessionCount.fetch_sub(1);
    }
    if (m_events != nullptr) m_events->RtmfpStreamEnded(stream);
}

// RtmfpListener.

void RtmfpConnection::onRecvFlow(RecvFlow* flow) {
    // Only stream flows carry RTMP messages.
    const FlowMetadata* metadata = flow->metadata();
    uint64_t streamId = 0;
    if (metadata == nullptr || metadata->kind() != FlowMetadata::kStream || !metadata->streamId(&streamId)) return;
    void* context = nullptr;
    int32_t order = metadata->receiveIntent();
    if (SendFlow* answered = flow->associatedSendFlow()) {
        auto* messages = static_cast<MessageStream*>(answered->userContext());
        if (messages == nullptr) return;
        if (messages->owner == nullptr) {
            if (answered != m_controlFlow) return;
            if (m_serverRecvFlow == nullptr && streamId == 0) {
                m_serverRecvFlow = flow;
                flow->retain();
                // Groups joined from now on talk to the server on this flow's session.
                if (m_groupRegistry != nullptr) m_groupRegistry->setServerFlow(flow);
            }
        } else {
            if (!messages->owner->peer.farPeer) {
                std::fprintf(stderr, "Assert failed: rtmfp_interface, line %d\n", 2373);
            }
            messages->owner->recvFlows.push_back(flow);
            flow->retain();  // the stream's list holds it
        }
        context = messages;
    } else {
        // A flow the far end opened by itself waits for the player thread.
        flow->retain();
        PlayerTrace("Retaining recvflow for m_createNewTeleStreamID %p\n", static_cast<void*>(flow));
        {
            std::lock_guard<std::mutex> hold(m_waitingLock);
            PeerFlowEntry entry;
            entry.entry = m_nextEntry++;
            entry.farStreamId = streamId;
            entry.flow = flow;
            m_waiting.push_front(entry);
        }
        order = RecvFlow::kHold;
        PlayerTrace("Retaining recvflow %p\n", static_cast<void*>(flow));
        flow->retain();
        flow->accept(kRecvFlowCapacity, nullptr, order);
        if (m_events != nullptr) m_events->RtmfpPeerFlowWaiting();
        return;
    }
    flow->accept(kRecvFlowCapacity, context, order);
}

void RtmfpConnection::onRecvFlowData(RecvFlow* flow, void* context, const uint8_t* bytes, uint32_t length, uint64_t,
                                     uint32_t) {
    uint64_t streamId = 0;
    const FlowMetadata* metadata = flow->metadata();
    if (metadata == nullptr || !metadata->streamId(&streamId)) return;
    auto message = flowmessage::decode(bytes, length);
    if (!message) return;
    auto* messages = static_cast<MessageStream*>(context);
    TeleStreamFlows* owner = messages != nullptr ? messages->owner : nullptr;
    // A stream without its ID is not ready for messages.
    if (owner != nullptr && owner->streamId == 0) return;
    bool isControl = false;
    const auto event = flowmessage::controlEvent(*message, &isControl);
    if (isControl) {
        if (event && event->event == flowmessage::kKeepaliveEvent && owner == nullptr) {
            // The server's keepalive periods: its own session's and the one peers' sessions keep.
            m_serverKeepalive = flowmessage::clampKeepalive(event->first);
            flow->setSessionKeepalivePeriod(m_serverKeepalive);
            m_instance->setKeepalivePeriod(flowmessage::clampKeepalive(event->second));
        } else if (event && event->event == flowmessage::kFlowSyncEvent) {
            // A connection-level flow synchronises with the stream its message names.
            TeleStreamFlows* target = owner != nullptr ? owner : flowStreamWithId(static_cast<uint32_t>(streamId));
            if (target != nullptr) {
                if (target->barrier == nullptr) target->barrier = new FlowSyncBarrier();
                target->barrier->hold(flow, event->first, event->second);
            }
        }
        return;
    }
    if (m_events == nullptr) return;
    if (owner != nullptr) {
        m_events->ReceiveRtmfpStreamMessage(owner, *message);
    } else {
        m_events->ReceiveRtmfpMessage(static_cast<uint32_t>(streamId), *message);
    }
}

void RtmfpConnection::OnRecvFlowClose(RecvFlow* flow, void* context, int32_t reason) {
    PlayerTrace("OnRecvFlowClose(%p, %p, %d)\n", static_cast<void*>(flow), context, static_cast<int>(reason));
    auto* messages = static_cast<MessageStream*>(context);
    TeleStreamFlows* owner = messages != nullptr ? messages->owner : nullptr;
    bool waiting = false;
    {
        std::lock_guard<std::mutex> hold(m_waitingLock);
        for (PeerFlowEntry& entry : m_waiting) {
            if (entry.flow == flow) entry.closed = waiting = true;
        }
    }
    if (owner != nullptr) {
        const auto found = std::find(owner->recvFlows.begin(), owner->recvFlows.end(), flow);
        if (found == owner->recvFlows.end()) return;
        owner->recvFlows.erase(found);
        if (owner->peer.sessionFlow == flow) owner->peer.sessionFlow = nullptr;
        if (messages == &owner->streams[flowmessage::kData] && !owner->hasSendFlow()) endPeerSession(owner);
        flow->release();
        return;
    }
    if (flow == m_serverRecvFlow) {
        if (m_groupRegistry != nullptr) m_groupRegistry->setServerFlow(nullptr);
        m_serverRecvFlow->release();
        m_serverRecvFlow = nullptr;
        return;
    }
    // A waiting flow: the accept's reference goes; the entry keeps its own.
    if (waiting) flow->release();
}

bool RtmfpConnection::onSendFlowWritable(SendFlow* flow, void* context) {
    m_flowPumpActive.store(true);
    auto* messages = static_cast<MessageStream*>(context);
    if (flow == m_controlFlow && m_serverEpd == nullptr) {
        // The first time: the server is known.
        auto* epd = new EndpointDiscriminator();
        if (flow->farCertificate() != nullptr && epd->setFromCertificate(flow->farCertificate())) {
            m_serverEpd = epd;
        } else {
            epd->release();
        }
        flow->setSessionKeepalivePeriod(m_serverKeepalive);
        flow->setSessionRetransmitLimit(kServerRetransmitLimit);
        if (m_events != nullptr) m_events->RtmfpServerFlowWritable();
    }
    if (messages == nullptr || messages->owner == nullptr) {
        flow->setSessionKeepalivePeriod(m_serverKeepalive);
        flow->setSessionRetransmitLimit(kServerRetransmitLimit);
    } else if (messages->owner->nearNonce.empty()) {
        setNonces(messages->owner, flow);
    }
    return m_events != nullptr && m_events->RunRtmfpSendPump();
}

void RtmfpConnection::OnSendFlowException(SendFlow* flow, void* context, uint64_t code) {
    PlayerTrace("OnSendFlowException(%p, %p, %08x)\n", static_cast<void*>(flow), context, static_cast<unsigned>(code));
    const auto found = std::find(m_sendFlows.begin(), m_sendFlows.end(), flow);
    if (found == m_sendFlows.end()) return;  // not one of ours any more
    m_sendFlows.erase(found);
    auto* messages = static_cast<MessageStream*>(context);
    if (messages == nullptr) {
        std::fprintf(stderr, "Assert failed: rtmfp_interface, line %d\n", 2684);
        flow->release();
        return;
    }
    if (TeleStreamFlows* owner = messages->owner) {
        if (messages == &owner->streams[flowmessage::kData]) {
            // Without its command flow the stream's media flows go too.
            for (int32_t c : {flowmessage::kAudio, flowmessage::kVideo, flowmessage::kClass3}) {
                dropSendFlow(owner->streams[c].sendFlow);
                owner->streams[c].sendFlow = nullptr;
            }
        }
        if (messages->sendFlow != flow) std::fprintf(stderr, "Assert failed: rtmfp_interface, line %d\n", 2650);
        messages->sendFlow = nullptr;
        if (!owner->hasSendFlow()) {
            PlayerTrace("All flows closed\n");
            if (owner->recvFlows.empty()) endPeerSession(owner);
        }
        flow->release();
        return;
    }
    // The control flow failed (the server refused or dropped it): the server is gone, and the
    // owner hears so as a failed connect or, once it was connected, a closed connection.
    flow->release();
    if (flow != m_controlFlow) return;
    m_controlFlow = nullptr;
    RtmfpObject::releaseIfAny(m_serverEpd);
    m_serverEpd = nullptr;
    m_serverFlowFailed.store(true);
    if (m_events == nullptr) return;
    if (m_serverConnected.load()) {
        m_events->PostRtmfpStatus("NetConnection.Connect.Closed", "status");
    } else {
        m_events->PostRtmfpStatus("NetConnection.Connect.Failed", "error");
    }
}

// Group streams.

GroupHandle* RtmfpConnection::streamGroup(TeleStreamFlows* stream) {
    if (stream->group != nullptr) return stream->group;
    if (stream->peer.closed || !stream->peer.isGroupspec() || m_groupRegistry == nullptr) return nullptr;
    stream->group = m_groupRegistry->joinGroup(stream->peer.farText, stream, &m_streamGroupSink);
    return stream->group;
}

bool RtmfpConnection::groupStreamPublish(TeleStreamFlows* stream, const std::string& name) {
    bool published = false;
    callOnNetworkThread([&] {
        GroupHandle* handle = streamGroup(stream);
        published = handle != nullptr && handle->publish(std::string_view(name).substr(0, kMaxStreamName));
    });
    return published;
}

void RtmfpConnection::groupStreamUnpublish(TeleStreamFlows* stream) {
    callOnNetworkThread([&] {
        if (stream->group != nullptr) stream->group->stopPublishing();
    });
}

bool RtmfpConnection::groupStreamPlay(TeleStreamFlows* stream, const std::string* name) {
    bool playing = false;
    callOnNetworkThread([&] {
        GroupHandle* handle = streamGroup(stream);
        if (handle == nullptr) return;
        const std::string cut = name != nullptr ? name->substr(0, kMaxStreamName) : std::string();
        playing = handle->play(name != nullptr ? &cut : nullptr);
    });
    return playing;
}

double RtmfpConnection::groupStreamSetting(TeleStreamFlows* stream, int32_t index) {
    uint32_t value = 0;
    callOnNetworkThread([&] {
        if (GroupHandle* handle = streamGroup(stream)) value = handle->setting(index);
    });
    return groupops::multicastSettingToScript(index, value);
}

void RtmfpConnection::setGroupStreamSetting(TeleStreamFlows* stream, int32_t index, double value) {
    const uint32_t stored = groupops::multicastSettingFromScript(index, value);
    // Waits for the loop: queued work could outlive the stream it names.
    callOnNetworkThread([&] {
        if (GroupHandle* handle = streamGroup(stream)) handle->setSetting(index, stored);
    });
}

bool RtmfpConnection::streamFlowSmoothedRtt(TeleStreamFlows* stream, uint32_t* srtt) {
    bool found = false;
    callOnNetworkThread([&] {
        for (const MessageStream& messages : stream->streams) {
            if (messages.sendFlow == nullptr) continue;
            *srtt = messages.sendFlow->sessionSmoothedRtt();
            found = true;
            return;
        }
    });
    return found;
}

bool RtmfpConnection::streamFlowDeliveryRatio(TeleStreamFlows* stream, int32_t flowClass, double* ratio) {
    if (flowClass < 0 || flowClass >= flowmessage::kClasses) return false;
    bool found = false;
    callOnNetworkThread([&] {
        const SendFlow* flow = stream->streams[flowClass].sendFlow;
        if (flow == nullptr || m_instance == nullptr) return;
        *ratio = flow->deliveryRatio(m_instance->now());
        found = true;
    });
    return found;
}

bool RtmfpConnection::groupStreamMulticastInfo(TeleStreamFlows* stream, double values[19]) {
    MulticastInfo info;
    bool filled = false;
    callOnNetworkThread([&] {
        GroupHandle* handle = stream->group;
        filled = handle != nullptr && handle->multicastInfo(&info);
    });
    if (!filled) return false;
    const double ordered[19] = {info.sendDataBytesPerSecond,
                                info.sendControlBytesPerSecond,
                                info.receiveDataBytesPerSecond,
                                info.receiveControlBytesPerSecond,
                                double(info.bytesPushedToPeers),
                                double(info.fragmentsPushedToPeers),
                                double(info.bytesRequestedByPeers),
                                double(info.fragmentsRequestedByPeers),
                                double(info.bytesPushedFromPeers),
                                double(info.fragmentsPushedFromPeers),
                                double(info.bytesRequestedFromPeers),
                                double(info.fragmentsRequestedFromPeers),
                                info.sendControlBytesPerSecondToServer,
                                info.receiveDataBytesPerSecondFromServer,
                                double(info.bytesReceivedFromServer),
                                double(info.fragmentsReceivedFromServer),
                                info.receiveDataBytesPerSecondFromIPMulticast,
                                double(info.bytesReceivedFromIPMulticast),
                                double(info.fragmentsReceivedFromIPMulticast)};
    std::copy(std::begin(ordered), std::end(ordered), values);
    return true;
}

void RtmfpConnection::StreamGroupSink::onStreamMessage(GroupHandle*, void* owner, const uint8_t* bytes, uint32_t length,
                                                       uint64_t, uint64_t) {
    m_connection->onMulticastStreamMessage(static_cast<TeleStreamFlows*>(owner), bytes, length);
}

void RtmfpConnection::onMulticastStreamMessage(TeleStreamFlows* stream, const uint8_t* bytes, uint32_t length) {
    if (stream == nullptr || length <= 4 || m_events == nullptr || stream->peer.closed) return;
    const std::optional<flowmessage::Message> message = flowmessage::decode(bytes, length);
    if (message) m_events->ReceiveRtmfpStreamMessage(stream, *message);
}

void RtmfpConnection::StreamGroupSink::onStreamChanged(GroupHandle*, void* owner, uint32_t, uint64_t, uint64_t) {
    if (owner == nullptr || m_connection->m_events == nullptr || m_connection->state() != kConnected ||
        !m_connection->serverConnected()) {
        return;
    }
    RtmfpEvent event;
    event.type = RtmfpEvent::kStreamReset;
    event.stream = static_cast<TeleStreamFlows*>(owner);
    m_connection->m_events->QueueRtmfpEvent(event);
}

void RtmfpConnection::NetGroupSink::streamNotify(void* owner, const char* code, const std::string& name) {
    // Publish notices mean nothing once the server is gone.
    if (owner == nullptr || m_connection->m_events == nullptr || m_connection->state() != kConnected ||
        !m_connection->serverConnected()) {
        return;
    }
    RtmfpEvent event;
    event.type = RtmfpEvent::kStreamPublishNotify;
    event.target = owner;
    event.code = code;
    event.name = name;
    m_connection->m_events->QueueRtmfpEvent(event);
}

void RtmfpConnection::NetGroupSink::onStreamPublished(GroupHandle*, void* owner, const std::string& name) {
    streamNotify(owner, "NetGroup.MulticastStream.PublishNotify", name);
}

void RtmfpConnection::NetGroupSink::onStreamUnpublished(GroupHandle*, void* owner, const std::string& name) {
    streamNotify(owner, "NetGroup.MulticastStream.UnpublishNotify", name);
}

GroupHandle* RtmfpConnection::joinGroup(const std::string& groupspec, void* owner) {
    GroupHandle* handle = nullptr;
    callOnNetworkThread([&] {
        if (m_groupRegistry == nullptr) return;
        handle = m_groupRegistry->joinGroup(groupspec, owner, &m_netGroupSink);
        if (m_events == nullptr) return;
        if (handle != nullptr) {
            m_events->PostRtmfpGroupStatus(owner, "NetGroup.Connect.Success", "status");
            // The neighbours the group already has follow the success.
            handle->replayGroupState();
        } else {
            m_events->PostRtmfpGroupStatus(owner, "NetGroup.Connect.Failed", "error");
        }
    });
    return handle;
}

void RtmfpConnection::closeGroup(GroupHandle* handle) {
    if (handle == nullptr) return;
    void* owner = handle->owner();  // set at the join, never changed
    const bool closed = callOnNetworkThread([&] {
        handle->close();
        if (m_events != nullptr) m_events->DropRtmfpEventsFor(owner);
        handle->release();
    });
    if (closed) return;
    // A connection that is over closes its groups with its loop; what the loop queued for the
    // owner before must not reach it once the owner goes. The handle goes with the loop's end, or
    // now when the loop is over (nothing touches the library any more).
    if (m_events != nullptr) m_events->DropRtmfpEventsFor(owner);
    {
        std::lock_guard<std::mutex> hold(m_callLock);
        if (!m_groupsClosed) {
            m_leftHandles.push_back(handle);
            return;
        }
    }
    handle->close();
    handle->release();
}

bool RtmfpConnection::groupPost(GroupHandle* handle, const uint8_t* bytes, uint32_t length) {
    bool posted = false;
    if (handle == nullptr) return posted;
    callOnNetworkThread([&] { posted = handle->post(bytes, length) != 0; });
    return posted;
}

double RtmfpConnection::groupEstimatedMemberCount(GroupHandle* handle) {
    double count = 0;
    if (handle == nullptr) return count;
    callOnNetworkThread([&] {
        if (RtmfpGroup* group = handle->joinedGroup()->group()) count = group->estimatedMemberCount();
    });
    return count;
}

double RtmfpConnection::groupNeighborCount(GroupHandle* handle) {
    double count = 0;
    if (handle == nullptr) return count;
    callOnNetworkThread([&] {
        if (RtmfpGroup* group = handle->joinedGroup()->group()) count = static_cast<double>(group->neighborCount());
    });
    return count;
}

void RtmfpConnection::groupStatistics(GroupHandle* handle, double out[8]) {
    for (int i = 0; i < 8; ++i) out[i] = 0;
    if (handle == nullptr) return;
    callOnNetworkThread([&] {
        if (RtmfpGroup* group = handle->joinedGroup()->group()) group->statistics(out);
    });
}

namespace {
std::vector<sockaddr_storage> KnownAddresses(const std::string& peerId, const std::vector<sockaddr_storage>& given) {
    RtmfpPeerDirectory* directory = g_peerDirectory.load();
    if (!given.empty() || directory == nullptr) return given;
    return directory->LookUp(peerId);
}
}  // namespace

void RtmfpConnection::setPeerDirectory(RtmfpPeerDirectory* directory) { g_peerDirectory.store(directory); }

bool RtmfpConnection::groupAddNeighbor(GroupHandle* handle, const std::string& peerId,
                                       const std::vector<sockaddr_storage>& addresses) {
    bool added = false;
    if (handle == nullptr) return added;
    const std::vector<sockaddr_storage> known = KnownAddresses(peerId, addresses);
    callOnNetworkThread([&] { added = handle->addPeer(peerId, known); });
    return added;
}

bool RtmfpConnection::groupAddMemberHint(GroupHandle* handle, const std::string& peerId,
                                         const std::vector<sockaddr_storage>& addresses) {
    constexpr int32_t kRememberOnly = 2;  // as the group's own hints: the overlay picks its neighbours
    bool added = false;
    if (handle == nullptr) return added;
    const std::vector<sockaddr_storage> known = KnownAddresses(peerId, addresses);
    callOnNetworkThread([&] { added = handle->addPeer(peerId, known, kRememberOnly); });
    return added;
}

std::string RtmfpConnection::groupConvertPeerIDToGroupAddress(GroupHandle* handle, const std::string& peerId) {
    std::string address;
    if (handle == nullptr) return address;
    callOnNetworkThread([&] { address = handle->convertPeerIDToGroupAddress(peerId); });
    return address;
}

std::string RtmfpConnection::groupSendToNeighbor(GroupHandle* handle, const uint8_t* bytes, uint32_t length,
                                                 const char* mode) {
    const std::optional<int32_t> value = groupops::sendModeValue(mode);
    if (handle == nullptr || !value) return "error";
    int32_t result = -2;
    callOnNetworkThread([&] {
        RtmfpGroup* group = handle->joinedGroup()->group();
        if (handle->isOpen() && handle->mayRoute() && group != nullptr) {
            result = group->sendToNeighbors(*value, bytes, length, nullptr);
        }
    });
    return groupops::sendResultText(result);
}

void RtmfpConnection::NetGroupSink::neighbor(void* owner, const char* code, const std::string& groupAddress,
                                             const std::string& peerId) {
    if (owner == nullptr || m_connection->m_events == nullptr) return;
    RtmfpEvent event;
    event.type = RtmfpEvent::kNeighbor;
    event.target = owner;
    event.code = code;
    event.neighbor = groupAddress;
    event.peerId = peerId;
    m_connection->m_events->QueueRtmfpEvent(event);
}

void RtmfpConnection::NetGroupSink::onNeighborConnected(GroupHandle*, void* owner, const std::string& groupAddress,
                                                        const std::string& peerId) {
    neighbor(owner, "NetGroup.Neighbor.Connect", groupAddress, peerId);
}

void RtmfpConnection::NetGroupSink::onNeighborDisconnected(GroupHandle*, void* owner, const std::string& groupAddress,
                                                           const std::string& peerId) {
    neighbor(owner, "NetGroup.Neighbor.Disconnect", groupAddress, peerId);
}

void RtmfpConnection::NetGroupSink::onPostingReceived(GroupHandle*, void* owner, const uint8_t* bytes,
                                                      uint32_t length) {
    if (owner == nullptr || m_connection->m_events == nullptr) return;
    RtmfpEvent event;
    event.type = RtmfpEvent::kPostingNotify;
    event.target = owner;
    event.code = "NetGroup.Posting.Notify";
    event.bytes.assign(bytes, bytes + length);
    m_connection->m_events->QueueRtmfpEvent(event);
}

namespace {
// A group address text as the ring's number, two digits a byte from the top: digits past 32
// bytes are ignored and a shorter text leaves the low bytes zero. False when the text is empty or
// holds anything but hexadecimal digits.
bool readGroupAddress(const std::string& text, UInt256* address) {
    if (text.empty()) return false;
    uint8_t bytes[32] = {};
    for (size_t i = 0; i < text.size(); ++i) {
        const int digit = groupspecHexDigit(text[i]);
        if (digit < 0) return false;
        if (i / 2 < sizeof(bytes)) bytes[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
    address->fromBytes(bytes);
    return true;
}

std::string groupAddressText(const UInt256& address) {
    uint8_t bytes[32];
    address.toBytes(bytes);
    return encodeGroupspecHex(bytes, sizeof(bytes));
}
}  // namespace

std::string RtmfpConnection::groupSendToNearest(GroupHandle* handle, const uint8_t* bytes, uint32_t length,
                                                const std::string& groupAddress, const std::string& from,
                                                const std::string& to) {
    UInt256 target, start, end;
    // Without range bounds the whole ring is in range; one bound alone is an error.
    const bool wholeRing = from.empty() && to.empty();
    if (handle == nullptr || !readGroupAddress(groupAddress, &target) ||
        (!wholeRing && (!readGroupAddress(from, &start) || !readGroupAddress(to, &end)))) {
        return "error";
    }
    if (wholeRing) readGroupAddress(std::string(64, 'f'), &end);
    int32_t result = -2;
    callOnNetworkThread([&] {
        RtmfpGroup* group = handle->joinedGroup()->group();
        if (handle->isOpen() && handle->mayRoute() && group != nullptr) {
            result = group->sendToNearest(target, start, end, bytes, length, nullptr);
        }
    });
    return groupops::sendResultText(result);
}

std::string RtmfpConnection::groupReceiveMode(GroupHandle* handle) {
    std::string mode;
    if (handle == nullptr) return mode;
    callOnNetworkThread([&] {
        if (RtmfpGroup* group = handle->joinedGroup()->group())
            mode = groupops::receiveModeText(group->receiveMode() != 0);
    });
    return mode;
}

bool RtmfpConnection::groupUpdateObjects(GroupHandle* handle, bool have, uint64_t start, uint64_t end, bool add) {
    bool done = false;
    if (handle != nullptr) {
        callOnNetworkThread([&] {
            done = have ? handle->updateHaveObjects(start, end, add) : handle->updateWantObjects(start, end, add);
        });
    }
    return done;
}

bool RtmfpConnection::groupWriteRequestedObject(GroupHandle* handle, int32_t request, const uint8_t* bytes,
                                                uint32_t length) {
    bool done = false;
    if (handle != nullptr) callOnNetworkThread([&] { done = handle->writeRequestedObject(request, bytes, length); });
    return done;
}

bool RtmfpConnection::groupDenyRequestedObject(GroupHandle* handle, int32_t request) {
    bool done = false;
    if (handle != nullptr) callOnNetworkThread([&] { done = handle->denyRequestedObject(request); });
    return done;
}

std::string RtmfpConnection::groupReplicationStrategy(GroupHandle* handle) {
    std::string text = groupops::replicationStrategyText(0);
    if (handle == nullptr) return groupops::replicationStrategyText(-1);
    callOnNetworkThread([&] {
        RtmfpGroup* group = handle->joinedGroup()->group();
        text = groupops::replicationStrategyText(group != nullptr ? static_cast<int32_t>(group->replicationStrategy())
                                                                  : -1);
    });
    return text;
}

void RtmfpConnection::setGroupReplicationStrategy(GroupHandle* handle, const char* strategy) {
    const std::optional<int32_t> value = groupops::replicationStrategyValue(strategy);
    if (handle == nullptr || !value) return;
    callOnNetworkThread([&] {
        if (RtmfpGroup* group = handle->joinedGroup()->group()) group->setReplicationStrategy(*value);
    });
}

void RtmfpConnection::NetGroupSink::replication(void* owner, int32_t type, const char* code, uint64_t index,
                                                int32_t request, const uint8_t* bytes, uint32_t length) {
    if (owner == nullptr || m_connection->m_events == nullptr) return;
    RtmfpEvent event;
    event.type = type;
    event.target = owner;
    event.code = code;
    event.index = index;
    event.requestId = request;
    if (length != 0) event.bytes.assign(bytes, bytes + length);
    m_connection->m_events->QueueRtmfpEvent(event);
}

void RtmfpConnection::NetGroupSink::onFetchRequestSent(GroupHandle*, void* owner, uint64_t index) {
    replication(owner, RtmfpEvent::kFetch, "NetGroup.Replication.Fetch.SendNotify", index, 0, nullptr, 0);
}

void RtmfpConnection::NetGroupSink::onFetchFailed(GroupHandle*, void* owner, uint64_t index) {
    replication(owner, RtmfpEvent::kFetch, "NetGroup.Replication.Fetch.Failed", index, 0, nullptr, 0);
}

void RtmfpConnection::NetGroupSink::onObjectRequested(GroupHandle*, void* owner, uint64_t index, int32_t request) {
    replication(owner, RtmfpEvent::kObjectRequest, "NetGroup.Replication.Request", index, request, nullptr, 0);
}

void RtmfpConnection::NetGroupSink::onFetchResult(GroupHandle*, void* owner, uint64_t index, const uint8_t* bytes,
                                                  uint32_t length) {
    replication(owner, RtmfpEvent::kFetchResult, "NetGroup.Replication.Fetch.Result", index, 0, bytes, length);
}

void RtmfpConnection::setGroupReceiveMode(GroupHandle* handle, const char* mode) {
    const std::optional<bool> nearest = groupops::receiveModeValue(mode);
    if (handle == nullptr || !nearest) return;
    callOnNetworkThread([&] {
        if (RtmfpGroup* group = handle->joinedGroup()->group()) group->setReceiveMode(*nearest ? 1 : 0);
    });
}

std::string RtmfpConnection::groupCoverage(GroupHandle* handle, bool from) {
    std::string text;
    if (handle == nullptr) return text;
    callOnNetworkThread([&] {
        RtmfpGroup* group = handle->joinedGroup()->group();
        if (group == nullptr) return;
        UInt256 start, end;
        group->localCoverage(&start, &end);
        text = groupAddressText(from ? start : end);
    });
    return text;
}

std::string RtmfpConnection::groupLocalCoverageFrom(GroupHandle* handle) { return groupCoverage(handle, true); }

std::string RtmfpConnection::groupLocalCoverageTo(GroupHandle* handle) { return groupCoverage(handle, false); }

void RtmfpConnection::NetGroupSink::onRoutedMessage(GroupHandle*, void* owner, const std::string& from, bool fromLocal,
                                                    const uint8_t* bytes, uint32_t length) {
    if (owner == nullptr || m_connection->m_events == nullptr) return;
    RtmfpEvent event;
    event.type = RtmfpEvent::kSendToNotify;
    event.target = owner;
    event.code = "NetGroup.SendTo.Notify";
    event.from = from;
    event.fromLocal = fromLocal;
    event.bytes.assign(bytes, bytes + length);
    m_connection->m_events->QueueRtmfpEvent(event);
}

void RtmfpConnection::NetGroupSink::onLocalCoverageChanged(GroupHandle*, void* owner) {
    if (owner == nullptr || m_connection->m_events == nullptr) return;
    RtmfpEvent event;
    event.type = RtmfpEvent::kLocalCoverageNotify;
    event.target = owner;
    event.code = "NetGroup.LocalCoverage.Notify";
    m_connection->m_events->QueueRtmfpEvent(event);
}
