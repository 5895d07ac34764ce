#include "core/rtmfp_interface/testing/RendezvousServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/rtmfp_interface/FlowMessage.h"
#include "core/sharedobject/SolValue.h"
#include "rtmfp/Certificate.h"
#include "rtmfp/FlowMetadata.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/Session.h"

namespace {
constexpr uint32_t kMaxDatagram = 8192;
// Addresses a client may report; more are ignored.
constexpr size_t kMaxReported = 16;

uint32_t steadyMs() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

double numberMember(const SolValue& object, const char* key, double otherwise) {
    for (const auto& [name, value] : object.members) {
        if (name == key && value && value->marker == SolValue::kNumber) return value->number;
    }
    return otherwise;
}

bool sockaddrOf(const RtmfpSocketAddress& address, sockaddr_storage* storage) {
    uint32_t length = sizeof(*storage);
    return address.getSockaddr(storage, &length);
}
}  // namespace

RendezvousServer::RendezvousServer() : RendezvousServer(Options{}) {}

RendezvousServer::RendezvousServer(const Options& options) : m_options(options) {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(in);
    const int buffer = 4 << 20;
    if (m_fd < 0 || setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer)) != 0 ||
        bind(m_fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&in), &length) != 0 ||
        pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        m_ok = false;
        return;
    }
    m_port = ntohs(in.sin_port);
    // A server's certificate takes ancillary data: clients reach it by URL, not by identity.
    m_crypto = CryptoAdapter::create(nullptr, nullptr, true);
    m_codec = new FlowMetadataCodec(true);
    m_instance = new Instance(this, this, m_crypto, m_codec);
    m_interfaceId = m_instance->addInterface(1);
    m_thread = std::thread([this] { loop(); });
}

RendezvousServer::~RendezvousServer() {
    if (m_thread.joinable()) {
        m_stop.store(true);
        const char byte = 0;
        (void)!write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (Client& client : m_clients) {
        RtmfpObject::releaseIfAny(client.answer);
        RtmfpObject::releaseIfAny(client.control);
    }
    for (RecvFlow* flow : m_flows) flow->release();
    for (auto& item : m_work) RtmfpObject::releaseIfAny(item.second);
    RtmfpObject::releaseIfAny(m_instance);
    RtmfpObject::releaseIfAny(m_codec);
    RtmfpObject::releaseIfAny(m_crypto);
    for (int fd : {m_fd, m_wake[0], m_wake[1]}) {
        if (fd >= 0) close(fd);
    }
}

std::string RendezvousServer::url(const std::string& app) const {
    return "rtmfp://127.0.0.1:" + std::to_string(m_port) + "/" + app;
}

size_t RendezvousServer::reportingClients() {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<size_t>(std::count_if(m_clients.begin(), m_clients.end(),
                                             [](const Client& client) { return client.reportedAddresses; }));
}

std::vector<std::string> RendezvousServer::clientPeerIds() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> out;
    for (const Client& client : m_clients) out.push_back(client.peerIdHex);
    return out;
}

std::vector<std::string> RendezvousServer::reportedAddresses(const std::string& peerIdHex) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> out;
    for (const Client& client : m_clients) {
        if (client.peerIdHex != peerIdHex) continue;
        for (const sockaddr_storage& storage : client.reported) {
            RtmfpSocketAddress address;
            char text[RtmfpSocketAddress::kTextCapacity];
            if (address.setSockaddr(reinterpret_cast<const sockaddr*>(&storage)) && address.toText(text, false) != 0) {
                out.emplace_back(text);
            }
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> RendezvousServer::introductions() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_introductions;
}

void RendezvousServer::loop() {
    uint8_t buffer[kMaxDatagram];
    while (!m_stop.load()) {
        bool busy = false;
        while (!m_work.empty()) {
            auto [type, object] = m_work.front();
            m_work.pop_front();
            m_instance->runWorkItem(type, object);
            RtmfpObject::releaseIfAny(object);
            busy = true;
        }
        if (m_wantsWrite) {
            m_wantsWrite = false;
            for (int guard = 0; guard < 10000 && m_instance->serviceInterface(m_interfaceId); ++guard) {
            }
            busy = true;
        }
        if (m_instance->timeToNextTimer(false) == 0) {
            m_instance->fireTimers();
            busy = true;
        }
        const uint32_t wait = busy ? 0 : std::min<uint32_t>(m_instance->timeToNextTimer(false), 50);
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(wait)) <= 0 || (fds[0].revents & POLLIN) == 0) continue;
        for (int count = 0; count < 256; ++count) {
            sockaddr_storage from;
            socklen_t fromLength = sizeof(from);
            // A datagram longer than the buffer is dropped, not read cut.
            const ssize_t got =
                recvfrom(m_fd, buffer, sizeof(buffer), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) break;
            if (static_cast<size_t>(got) > sizeof(buffer)) continue;
            RtmfpSocketAddress source;
            source.setSockaddr(reinterpret_cast<sockaddr*>(&from));
            m_instance->onDatagram(buffer, static_cast<uint32_t>(got), &source, m_interfaceId);
        }
    }
}

uint32_t RendezvousServer::now() { return steadyMs(); }

void RendezvousServer::post(int32_t type, RtmfpObject* object, void*) {
    if (object != nullptr) object->retain();
    m_work.emplace_back(type, object);
}

void RendezvousServer::wantWrite(int32_t) { m_wantsWrite = true; }

bool RendezvousServer::sendDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* to, uint32_t toLength,
                                    int32_t) {
    return sendto(m_fd, bytes, length, 0, to, toLength) == static_cast<ssize_t>(length);
}

void RendezvousServer::onRecvFlow(RecvFlow* flow) {
    flow->accept(1 << 20, this, RecvFlow::kSequence);
    flow->retain();
    m_flows.push_back(flow);
}

// Commands come as AMF0 (type 20) or AMF3 (type 17, a zero byte then AMF0 values); everything
// else a client sends is taken and dropped.
void RendezvousServer::onRecvFlowData(RecvFlow* flow, void*, const uint8_t* bytes, uint32_t length, uint64_t,
                                      uint32_t) {
    const auto message = flowmessage::decode(bytes, length);
    if (!message) return;
    if (message->type == 20) onCommand(flow, message->payload, 0);
    if (message->type == 17 && !message->payload.empty() && message->payload[0] == 0) {
        onCommand(flow, message->payload, 1);
    }
}

void RendezvousServer::onCommand(RecvFlow* flow, const std::vector<uint8_t>& payload, size_t start) {
    SolAmf0Reader reader(payload.data(), payload.size(), start);
    reader.AcceptAmf3();
    std::shared_ptr<SolValue> name, transaction, object;
    if (!reader.ReadValue(&name) || name->marker != SolValue::kString || !reader.ReadValue(&transaction) ||
        transaction->marker != SolValue::kNumber) {
        return;
    }
    if (name->text == "connect") {
        if (!reader.ReadValue(&object) || clientOf(flow) != nullptr) return;
        answerConnect(flow, transaction->number,
                      object->marker == SolValue::kObject ? numberMember(*object, "objectEncoding", 0) : 0);
        return;
    }
    if (name->text != "setPeerInfo") return;
    std::vector<sockaddr_storage> reported;
    std::shared_ptr<SolValue> value;
    while (!reader.AtEnd() && reader.ReadValue(&value) && reported.size() < kMaxReported) {
        RtmfpSocketAddress address;
        sockaddr_storage storage{};
        if (value->marker == SolValue::kString && address.setFromText(value->text.c_str()) &&
            sockaddrOf(address, &storage)) {
            reported.push_back(storage);
        }
    }
    std::lock_guard<std::mutex> hold(m_lock);
    Client* client = clientOf(flow);
    if (client == nullptr) return;
    client->reported = std::move(reported);
    client->reportedAddresses = true;
}

void RendezvousServer::answerConnect(RecvFlow* flow, double transaction, double objectEncoding) {
    Client client;
    EndpointDiscriminator epd;
    if (flow->farCertificate() == nullptr || !epd.setFromCertificate(flow->farCertificate()) ||
        epd.peerId() == nullptr || epd.peerIdHex() == nullptr) {
        return;
    }
    client.peerId.assign(epd.peerId()->data(), epd.peerId()->data() + epd.peerId()->length());
    client.peerIdHex = epd.peerIdHex();
    // The answer goes on a flow associated with the client's control flow.
    FlowMetadata metadata(0, 0);
    client.answer = m_instance->openFlowOnSessionOf(flow, &metadata, 7, 1 << 16, flow);
    if (client.answer == nullptr) return;
    auto info = SolValue::Object();
    info->members.emplace_back("level", SolValue::String("status"));
    info->members.emplace_back("code", SolValue::String("NetConnection.Connect.Success"));
    info->members.emplace_back("description", SolValue::String("Connection succeeded."));
    info->members.emplace_back("objectEncoding", SolValue::Number(objectEncoding == 3 ? 3 : 0));
    std::vector<uint8_t> payload;
    SolAmf0Writer writer(&payload);
    writer.PutValue(SolValue::String("_result"));
    writer.PutValue(SolValue::Number(transaction));
    writer.PutValue(SolValue::Of(SolValue::kNull));
    writer.PutValue(info);
    const std::vector<uint8_t> bytes =
        flowmessage::encode(20, 0, payload.data(), static_cast<uint32_t>(payload.size()));
    client.answer->write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    flow->retain();
    client.control = flow;
    std::lock_guard<std::mutex> hold(m_lock);
    m_clients.push_back(std::move(client));
}

RendezvousServer::Client* RendezvousServer::clientOf(RecvFlow* flow) {
    for (Client& client : m_clients) {
        if (client.control == flow) return &client;
    }
    return nullptr;
}

void RendezvousServer::dropClient(RecvFlow* flow) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->control != flow) continue;
        if (it->answer != nullptr) {
            it->answer->close();
            it->answer->release();
        }
        it->control->release();
        m_clients.erase(it);
        return;
    }
}

void RendezvousServer::OnRecvFlowClose(RecvFlow* flow, void*, int32_t) {
    dropClient(flow);
    const auto it = std::find(m_flows.begin(), m_flows.end(), flow);
    if (it != m_flows.end()) {
        m_flows.erase(it);
        flow->release();
    }
}

bool RendezvousServer::onSendFlowWritable(SendFlow*, void*) { return false; }

void RendezvousServer::OnSendFlowException(SendFlow* flow, void*, uint64_t) { flow->close(); }

// An IHello for another client: the asker hears where that client is, and the client hears the
// asker's IHello with the address it came from, so each end can start toward the other.
void RendezvousServer::onForeignIHello(const uint8_t* epdBytes, uint32_t epdLength, const uint8_t* tag,
                                       uint32_t tagLength, const sockaddr* from, int32_t interfaceId) {
    EndpointDiscriminator epd;
    RtmfpSocketAddress asker;
    if (!epd.parse(epdBytes, epdLength) || epd.peerId() == nullptr || !asker.setSockaddr(from)) return;
    const std::vector<uint8_t> wanted(epd.peerId()->data(), epd.peerId()->data() + epd.peerId()->length());
    RtmfpBuffer redirect(nullptr, 0, RtmfpBuffer::kGrowable);
    bool ok = appendVlu(tagLength, &redirect) && redirect.append(tag, tagLength);
    uint32_t listed = 0;
    Session* session = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const Client* target = nullptr;
        std::string askerId;
        for (const Client& client : m_clients) {
            if (client.peerId == wanted) target = &client;
            if (client.control->session() != nullptr && client.control->session()->farAddress().equals(&asker)) {
                askerId = client.peerIdHex;
            }
        }
        if (target == nullptr || target->control->session() == nullptr || !target->control->session()->isOpen()) {
            return;
        }
        session = target->control->session();
        // Where its datagrams come from first, then what it reported.
        std::vector<sockaddr_storage> candidates(1);
        sockaddrOf(session->farAddress(), &candidates[0]);
        candidates.insert(candidates.end(), target->reported.begin(), target->reported.end());
        for (size_t i = 0; i < candidates.size(); ++i) {
            RtmfpSocketAddress address;
            if (!address.setSockaddr(reinterpret_cast<const sockaddr*>(&candidates[i]))) continue;
            if (m_options.listAddress && !m_options.listAddress(address)) continue;
            address.setOrigin(i == 0 ? 2 : 1);
            uint8_t encoded[RtmfpSocketAddress::kEncodedIPv6];
            const uint32_t used = address.encode(encoded);
            ok = ok && used != 0 && redirect.append(encoded, used);
            ++listed;
        }
        // A repeated IHello is answered again but counted once.
        const std::pair<std::string, std::string> introduction(askerId, target->peerIdHex);
        if (std::find(m_introductions.begin(), m_introductions.end(), introduction) == m_introductions.end()) {
            m_introductions.push_back(introduction);
        }
    }
    if (ok && listed != 0) {
        m_instance->handshake()->queueChunk(kChunkRedirect, redirect.data(), redirect.length(), nullptr, 0, interfaceId,
                                            &asker, true);
    }
    if (!m_options.forwardIHello) return;
    RtmfpBuffer forwarded(nullptr, 0, RtmfpBuffer::kGrowable);
    uint8_t encoded[RtmfpSocketAddress::kEncodedIPv6];
    asker.setOrigin(2);
    const uint32_t used = asker.encode(encoded);
    if (used != 0 && appendVlu(epdLength, &forwarded) && forwarded.append(epdBytes, epdLength) &&
        forwarded.append(encoded, used) && forwarded.append(tag, tagLength)) {
        session->sendChunk(kChunkForwardedIHello, forwarded.data(), forwarded.length());
    }
}
